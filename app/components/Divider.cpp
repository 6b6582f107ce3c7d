/*
 * Builds a divider from stock widgets: a holder whose layout margins give the vertical padding,
 * and a 1 px QFrame painted in the border colour through its palette's Window role.
 */
#include "Divider.h"

#include <QFrame>
#include <QVBoxLayout>

#include "Style.h"

namespace talonby::app {

QWidget* makeDivider(int padding, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, padding, 0, padding);
    auto* line = new QFrame(holder);
    line->setObjectName(QStringLiteral("divider"));
    line->setFixedHeight(1);
    // Without auto-fill the frame does not paint its Window colour, and the line would not show.
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, qcolor(palette::tbBorder));
    line->setPalette(pal);
    layout->addWidget(line);
    holder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return holder;
}

}  // namespace talonby::app
