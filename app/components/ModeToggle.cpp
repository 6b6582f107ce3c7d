/*
 * A two-segment switch between "Sort All" and "Find Species", bound to the AppStore. Pressing
 * either segment sets the store's mode and clears both the sort result and the find result.
 * refresh runs on every job-state or mode change. It enables the buttons only while the job is
 * idle, and restyles them only when the mode differs from the one last styled. paintEvent draws
 * the rounded outline around both segments.
 */
#include "ModeToggle.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include "AppStore.h"
#include "Style.h"

namespace talonby::app {

ModeToggle::ModeToggle(AppStore* store, QWidget* parent) : QWidget(parent), store_(store) {
    setObjectName(QStringLiteral("ModeToggle"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(1, 1, 1, 1);  // the outline stands around the buttons
    row->setSpacing(0);
    // Each button captures its own mode. A click clears both stored results, even when it
    // re-selects the mode already chosen.
    auto make = [&](const QString& title, AppMode mode) {
        auto* button = new QPushButton(title, this);
        button->setFont(uiFont(12, QFont::DemiBold));
        button->setCursor(Qt::PointingHandCursor);
        addFocusRing(button, 6);
        row->addWidget(button);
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
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Refreshes whenever the job state or the mode changes, so the buttons lock during a run and
    // follow a mode set elsewhere.
    connect(store_, &AppStore::jobStateChanged, this, &ModeToggle::refresh);
    connect(store_, &AppStore::appModeChanged, this, &ModeToggle::refresh);
    refresh();
}

void ModeToggle::refresh() {
    // Enabling is updated on every call, before the early return, because the job state can change
    // while the mode stays the same.
    const bool idle = store_->jobState() == JobState::idle;
    for (QPushButton* button : {sort_, find_}) button->setEnabled(idle);
    if (styledFor_ == store_->appMode()) return;  // restyling is costly: only when the mode changes
    styledFor_ = store_->appMode();
    for (auto [button, mode] : {std::pair{sort_, AppMode::sort}, std::pair{find_, AppMode::find}}) {
        const bool selected = store_->appMode() == mode;
        // The dynamic property records the choice on the button itself. Its colours come from the
        // style sheet set below.
        button->setProperty("selected", selected);
        const QColor text = selected ? qcolor(palette::tbBlack) : qcolor(palette::tbSubtext);
        const QString fill = selected ? css(qcolor(palette::tbAccent)) : QStringLiteral("transparent");
        // The outer corners follow the toggle's 7 px rounding.
        const QString corners = mode == AppMode::sort
                                    ? QStringLiteral("border-top-left-radius: 6px; border-bottom-left-radius: 6px;")
                                    : QStringLiteral("border-top-right-radius: 6px; border-bottom-right-radius: 6px;");
        // Disabled during a run: the same colours, fainter.
        const QString disabledFill = selected ? css(disabledColour(qcolor(palette::tbAccent))) : QStringLiteral("transparent");
        // The sheet sets the normal and disabled colours, the rounding of the segment's outer
        // corners, and the padding in one call. Setting it again replaces the whole previous
        // sheet.
        button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; %3"
                                             " padding: 7px 18px; } QPushButton:disabled { color: %4; background: %5; }")
                                  .arg(css(text), fill, corners, css(disabledColour(text)), disabledFill));
    }
    // Repaints the outline drawn in paintEvent.
    update();
}

void ModeToggle::paintEvent(QPaintEvent*) {
    QPainterPath path;
    // The half-pixel inset centres the 1 px pen on whole pixels inside the widget. The layout's 1
    // px margins keep the buttons clear of it.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(qcolor(palette::tbBorder), 1));
    p.drawPath(path);
}

}  // namespace talonby::app
