#pragma once
// Reading a screen as assistive technology reads it: the accessibility tree under a window.
#include <QAccessible>
#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

namespace talonby::apptest {

// One shown node of the tree.
struct AccessibleNode {
    QAccessibleInterface* iface;
    QAccessible::Role role;
    QString name;
    QString where;  // the path of object names (or class names) down to it
};

// Every shown node under `root`, depth first (hidden widgets and what they hold left out; a
// scroll bar counts as one node).
QList<AccessibleNode> shownNodes(QWidget* root);

// What a screen-reader user could not read under `root`, one line each: a control, text or
// symbol without a name, named without a letter or digit (a bare glyph such as "⏸") or read
// with a glyph before its words ("? 125 moved to _Uncertain/"), and a widget that draws
// something (more than one colour) yet is no more than an unnamed container.
// Scroll bars are read by their role and value, and need no name.
QStringList unreadable(QWidget* root);

// The names of the shown nodes under `root`.
QStringList shownNames(QWidget* root);

// The shown node of `object`, or null.
QAccessibleInterface* shownInterface(QWidget* root, const QObject* object);

}  // namespace talonby::apptest
