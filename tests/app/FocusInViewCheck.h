#pragma once
// What a keyboard user sees of the focus: the control that has it lies wholly in the visible
// part of every scroll area that holds it, and it is a control, not a scroll area, its viewport
// or the column inside it.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollArea>
#include <QString>
#include <QWidget>

namespace talonby::apptest {

// Empty when the focus is on a control shown whole; else what is wrong, for the failure message.
inline QString focusOutOfView() {
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return QStringLiteral("no focus");
    const QString name = focus->objectName() + QStringLiteral(" (") + focus->metaObject()->className() + QStringLiteral(")");
    if (qobject_cast<QAbstractScrollArea*>(focus)) return QStringLiteral("a scroll area has the focus: ") + name;
    for (QWidget* p = focus->parentWidget(); p; p = p->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(p);
        if (!area) continue;
        if (focus == area->viewport() || (qobject_cast<QScrollArea*>(area) && focus == static_cast<QScrollArea*>(area)->widget()))
            return QStringLiteral("a scroll area's filler has the focus: ") + name;
        const QRect shown = area->viewport()->rect();
        const QRect at(focus->mapTo(area->viewport(), QPoint(0, 0)), focus->size());
        if (!shown.contains(at))
            return QStringLiteral("%1 at y %2..%3 outside %4 (0..%5)")
                .arg(name).arg(at.top()).arg(at.bottom()).arg(area->objectName()).arg(shown.bottom());
    }
    return QString();
}

}  // namespace talonby::apptest
