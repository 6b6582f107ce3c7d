/*
 * Makes a two-button switch inside a rounded outline that paintEvent() draws, with a 1 px layout
 * margin leaving room for that outline. A click writes the mode to AppStore and clears both
 * results. refresh(), driven by appModeChanged and jobStateChanged, enables the buttons only when
 * the job is idle and marks the button matching the store's mode as selected, both in its look and
 * through setChosen.
 */
#include "cards/ModeToggle.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include "store/AppStore.h"
#include "kit/ButtonKeys.h"
#include "kit/Kit.h"
#include "kit/PaintedAccessibility.h"

namespace talonby::app {

ModeToggle::ModeToggle(AppStore* store, QWidget* parent) : QWidget(parent), store_(store) {
    setObjectName(QStringLiteral("ModeToggle"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(1, 1, 1, 1);  // the outline stands around the buttons
    row->setSpacing(0);
    // make builds one half of the switch: sort rounds its left corners and find its right, with a
    // radius 1 px smaller than the outline's so each corner fits inside it.
    auto make = [&](const QString& title, AppMode mode) {
        auto* button = new QPushButton(title, this);
        // Selected: black on the accent; disabled during a run: the same colours, fainter. The
        // outer corners follow the toggle's rounding, inside its 1-pixel outline.
        styleButton(*button, {.size = 12,
                              .weight = QFont::DemiBold,
                              .text = qcolor(palette::tbSubtext),
                              .radius = metrics::toggleRadius - 1,
                              .padding = {18, 7, 18, 7},
                              .disabledText = disabledColour(qcolor(palette::tbSubtext)),
                              .selectedText = qcolor(palette::tbBlack),
                              .selectedFill = qcolor(palette::tbAccent),
                              .corners = mode == AppMode::sort ? ButtonLook::Corners::left : ButtonLook::Corners::right});
        presentAsChoice(button);
        row->addWidget(button);
        // Both results are cleared on every click, even a click on the mode already chosen.
        connect(button, &QPushButton::clicked, this, [this, mode] {
            store_->setAppMode(mode);
            store_->setSortResult(std::nullopt);
            store_->setFindResult(std::nullopt);
        });
        return button;
    };
    sort_ = make(QStringLiteral("Sort All"), AppMode::sort);
    sort_->setObjectName(QStringLiteral("sortAllButton"));
    find_ = make(QStringLiteral("Find Species"), AppMode::find);
    find_->setObjectName(QStringLiteral("findSpeciesButton"));
    keyAsOneChoice({sort_, find_});
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(store_, &AppStore::jobStateChanged, this, &ModeToggle::refresh);
    connect(store_, &AppStore::appModeChanged, this, &ModeToggle::refresh);
    refresh();
}

void ModeToggle::refresh() {
    const bool idle = store_->jobState() == JobState::idle;
    for (QPushButton* button : {sort_, find_}) button->setEnabled(idle);
    for (QPushButton* button : {sort_, find_}) {
        // The chosen button is sort_ when the store's mode is sort, and find_ for any other mode.
        const bool chosen = button == (store_->appMode() == AppMode::sort ? sort_ : find_);
        setSelected(*button, chosen);
        setChosen(button, chosen);
    }
}

void ModeToggle::paintEvent(QPaintEvent*) {
    QPainterPath path;
    // The half-pixel inset puts the 1 px outline on whole pixels so its edges are not clipped.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), metrics::toggleRadius, metrics::toggleRadius);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(qcolor(palette::tbBorder), 1));
    p.drawPath(path);
}

}  // namespace talonby::app
