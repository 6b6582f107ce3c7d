#pragma once
// Reading the run cards back through their own widgets.
#include <QLayout>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <algorithm>

#include "kit/RunText.h"
#include "kit/Kit.h"

namespace talonby::apptest {

// The children of `parent` named `name` that are not on their way out (a card rebuilt drops its
// old children with deleteLater), in creation order.
template <class W>
QList<W*> liveChildren(const QWidget& parent, const QString& name = {}) {
    QList<W*> out;
    for (W* w : parent.findChildren<W*>(name)) {
        bool hidden = false;
        for (const QWidget* p = w; p && p != &parent; p = p->parentWidget())
            if (p->isHidden() && p->testAttribute(Qt::WA_WState_ExplicitShowHide)) hidden = true;
        if (!hidden) out.push_back(w);
    }
    return out;
}

// Widgets of one parent in the order its layout places them.
template <class W>
QList<W*> inLayoutOrder(QList<W*> widgets) {
    std::stable_sort(widgets.begin(), widgets.end(), [](W* a, W* b) {
        return a->parentWidget()->layout()->indexOf(a) < b->parentWidget()->layout()->indexOf(b);
    });
    return widgets;
}

inline QStringList texts(const QList<app::RunText*>& views) {
    QStringList out;
    for (auto* v : views) out << v->text();
    return out;
}

// The text of the one live RunText called `name` (empty when there is none).
inline QString textOf(const QWidget& parent, const QString& name) {
    const auto found = liveChildren<app::RunText>(parent, name);
    return found.isEmpty() ? QString() : found.front()->text();
}

}  // namespace talonby::apptest
