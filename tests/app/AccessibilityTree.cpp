/*
 * Walks the Qt accessibility tree under a widget depth first, skipping invisible nodes and
 * everything below them, and builds the node list that the public queries share. unreadable()
 * applies the screen-reader checks to that list. Read roles must carry a letter or digit not led
 * by a lone glyph, and unnamed leaves of other roles must not draw anything. The name and object
 * lookups scan the same list.
 */
#include "AccessibilityTree.h"

#include <QImage>
#include <QWidget>

namespace talonby::apptest {

namespace {

void collect(QAccessibleInterface* iface, const QString& where, QList<AccessibleNode>& out) {
    // A null, invalid or invisible interface ends the branch, so children of hidden widgets never
    // appear.
    if (!iface || !iface->isValid() || iface->state().invisible) return;
    QString label = iface->object() ? iface->object()->objectName() : QString();
    // With no object name the class name stands in, so every path segment is non-empty.
    if (label.isEmpty() && iface->object()) label = QString::fromLatin1(iface->object()->metaObject()->className());
    const QString path = where + QLatin1Char('/') + label;
    out.push_back({iface, iface->role(), iface->text(QAccessible::Name), path});
    // A scroll bar's children are not walked, so it stays a single node.
    if (iface->role() == QAccessible::ScrollBar) return;
    for (int i = 0; i < iface->childCount(); ++i) collect(iface->child(i), path, out);
}

// The roles a user reads or works: controls, texts and symbols.
bool isRead(QAccessible::Role role) {
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ButtonMenu:
    case QAccessible::ComboBox:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::Dial:
    case QAccessible::EditableText:
    case QAccessible::StaticText:
    case QAccessible::Graphic:
    case QAccessible::ProgressBar:
    case QAccessible::Link:
    case QAccessible::ListItem:
    case QAccessible::MenuItem:
        return true;
    default:
        return false;
    }
}

bool hasWord(const QString& name) {
    for (QChar c : name)
        if (c.isLetterOrNumber()) return true;
    return false;
}

// Whether `name` is led by a lone glyph read before its words ("✓ 8 photos", "? 125 moved"): a
// symbol or a mark other than a dash or bracket, then a space.
bool ledByGlyph(const QString& name) {
    // This needs a glyph, a space and at least one more character. For "? 125 moved", '?' is
    // Punctuation_Other and name[1] is a space, so the result is true. A leading dash or bracket
    // falls in other categories and gives false.
    if (name.size() < 3 || name[1] != QLatin1Char(' ')) return false;
    switch (name[0].category()) {
    case QChar::Symbol_Math:
    case QChar::Symbol_Currency:
    case QChar::Symbol_Modifier:
    case QChar::Symbol_Other:
    case QChar::Punctuation_Other:
        return true;
    default:
        return false;
    }
}

// Whether the widget, drawn alone, shows more than one colour.
bool drawsSomething(QWidget* widget) {
    if (widget->width() <= 0 || widget->height() <= 0) return false;
    const QImage image = widget->grab().toImage();
    // Every pixel is compared with the top-left one, so a single-colour image counts as drawing
    // nothing.
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first) return true;
    return false;
}

}  // namespace

QList<AccessibleNode> shownNodes(QWidget* root) {
    QList<AccessibleNode> out;
    collect(QAccessible::queryAccessibleInterface(root), QString(), out);
    return out;
}

QStringList unreadable(QWidget* root) {
    QStringList problems;
    for (const AccessibleNode& node : shownNodes(root)) {
        auto* widget = qobject_cast<QWidget*>(node.iface->object());
        const bool leaf = node.iface->childCount() == 0;
        if (node.role == QAccessible::ScrollBar) continue;  // read by its role and value
        if (isRead(node.role)) {
            if (hasWord(node.name) && !ledByGlyph(node.name)) continue;
            // An empty label shows nothing and says nothing.
            if (node.role == QAccessible::StaticText && node.name.isEmpty() && widget && !drawsSomething(widget))
                continue;
            problems << node.where + QStringLiteral(" (role %1) is named \"%2\"").arg(int(node.role)).arg(node.name);
        } else if (leaf && node.name.isEmpty() && widget && drawsSomething(widget)) {
            problems << node.where + QStringLiteral(" (role %1) draws something but has no name").arg(int(node.role));
        }
    }
    return problems;
}

QStringList shownNames(QWidget* root) {
    QStringList out;
    for (const AccessibleNode& node : shownNodes(root)) out << node.name;
    return out;
}

QAccessibleInterface* shownInterface(QWidget* root, const QObject* object) {
    for (const AccessibleNode& node : shownNodes(root))
        if (node.iface->object() == object) return node.iface;
    return nullptr;
}

}  // namespace talonby::apptest
