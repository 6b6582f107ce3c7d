#include "views/MainView.h"

#include <algorithm>
#include <utility>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>

#include "cards/AppFooter.h"
#include "cards/AppHeader.h"
#include "store/AppStore.h"
#include "kit/FocusInView.h"
#include "kit/Kit.h"

// The cards.
#include "cards/ModeToggle.h"
#include "cards/FoldersCard.h"
#include "cards/TargetSpeciesCard.h"
#include "cards/PausedRunCard.h"
#include "cards/OptionsCard.h"
#include "cards/ProgressCard.h"
#include "cards/PredictionStatusCard.h"
#include "cards/ResultCards.h"
#include "cards/PreviewCard.h"

namespace talonby::app {

MainView::MainView(AppStore* store, FolderChooser chooser, QWidget* parent)
    : QWidget(parent), store_(store), chooser_(std::move(chooser)) {
    setObjectName(QStringLiteral("MainView"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // Where the run's controls stand as the run ends, taken before any card changes for the
    // window at rest (a card shown lays the column out again at once).
    connect(store_, &AppStore::jobStateChanged, this, [this] {
        if (store_->jobState() == JobState::idle) holdBackPressOnRunControls();
    });

    header_ = new AppHeader(store_, this);
    stack->addWidget(header_);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("cardScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setFocusPolicy(Qt::NoFocus);  // Tab goes to the cards' controls; the column scrolls to them
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll bar is always there, so that the column never changes width as it grows past
    // the window or shrinks back: nothing in it moves sideways under the pointer.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("cardColumn"));
    content->setAutoFillBackground(true);
    QPalette pal = content->palette();
    pal.setColor(QPalette::Window, qcolor(palette::tbBackground));
    content->setPalette(pal);
    scroll_->viewport()->setAutoFillBackground(true);
    scroll_->viewport()->setPalette(pal);
    column_ = new QVBoxLayout(content);
    const int margin = metrics::windowMargin;
    column_->setContentsMargins(margin, margin, margin, margin);
    column_->setSpacing(metrics::cardGap);
    scroll_->setWidget(content);
    keepFocusInView(scroll_, column_->contentsMargins().top());
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, &MainView::revealProgress);
    connect(scroll_->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { revealingProgress_ = false; });
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && scroll_->widget()->isAncestorOf(now)) revealingProgress_ = false;
    });
    stack->addWidget(scroll_, 1);

    footer_ = new AppFooter(store_, this);
    stack->addWidget(footer_);

    auto place = [&](Slot slot, QWidget* card) {
        cards_[static_cast<int>(slot)] = card;
        column_->addWidget(card);
    };
    place(Slot::modeToggle, new ModeToggle(store_, content));
    column_->setAlignment(card(Slot::modeToggle), Qt::AlignLeft);
    place(Slot::folders, new FoldersCard(store_, content));
    place(Slot::targetSpecies, new TargetSpeciesCard(store_, content));
    place(Slot::pausedRun, new PausedRunCard(store_, content));
    place(Slot::options, new OptionsCard(store_, content));
    place(Slot::progress, new ProgressCard(store_, content));
    place(Slot::predictionStatus, new PredictionStatusCard(store_, content));
    place(Slot::sortResult, new SortResultCard(store_, content));
    place(Slot::findResult, new FindResultCard(store_, content));
    place(Slot::preview, new PreviewCard(store_, content));
    card(Slot::progress)->installEventFilter(this);
    static_cast<ProgressCard*>(card(Slot::progress))->pauseButton()->installEventFilter(this);
    content->installEventFilter(this);
    // The cards stand at the top; the room below them is left empty. (An alignment of the whole
    // column would cut it to the height of its unwrapped texts.)
    column_->addStretch(1);

    // The properties that decide which cards show (see shows()).
    for (auto signal : {&AppStore::jobStateChanged, &AppStore::appModeChanged, &AppStore::pausedRunChanged,
                        &AppStore::progressChanged, &AppStore::latestPredictionChanged,
                        &AppStore::identificationNoticeChanged, &AppStore::sortResultChanged,
                        &AppStore::findResultChanged, &AppStore::selectedSpeciesListChanged})
        connect(store_, signal, this, &MainView::refresh);
    // Only later changes of a request are served, never the value at start.
    connect(store_, &AppStore::pickingSourceChanged, this, &MainView::servePickingSource);
    connect(store_, &AppStore::pickingSinkChanged, this, &MainView::servePickingSink);
    refresh();
}

bool MainView::shows(Slot slot, const AppStore& s) {
    const bool idle = s.jobState() == JobState::idle;
    switch (slot) {
    case Slot::modeToggle:
    case Slot::folders:
        return true;
    case Slot::targetSpecies:
        return s.appMode() == AppMode::find && idle;
    case Slot::pausedRun:
        return idle && s.pausedRun().has_value();
    case Slot::options:
        return idle;
    case Slot::progress:
        return !idle && s.progress().has_value();
    case Slot::predictionStatus:
        return s.latestPrediction().has_value() || s.identificationNotice().has_value();
    case Slot::sortResult:
        return s.sortResult().has_value();
    case Slot::findResult:
        return !s.sortResult().has_value() && s.findResult().has_value();
    case Slot::preview:
        // Find mode without targets has nothing to draw: no card at all.
        return idle && !s.sortResult().has_value() && !s.findResult().has_value() && PreviewCard::hasContent(s);
    }
    return false;
}

void MainView::refresh() {
    auto* progress = static_cast<ProgressCard*>(card(Slot::progress));
    const bool progressWasShown = !progress->isHidden();
    // The cards that come are shown before those that go are hidden, so that the focus on a
    // card that goes can be handed to one that comes.
    for (bool show : {true, false}) {
        for (int i = 0; i < slotCount; ++i) {
            QWidget* c = cards_[i];
            if (c && shows(static_cast<Slot>(i), *store_) == show) c->setVisible(show);
        }
    }
    if (store_->jobState() == JobState::idle) {
        focusToPause_ = false;
    } else if (focusToPause_ && !progress->isHidden()) {
        focusToPause_ = false;
        progress->pauseButton()->setFocus(Qt::OtherFocusReason);
    }
    // A run has started: its card, with Pause and Stop, comes into view, and stays in view as
    // the column is laid out again around it (its rows filling in, the cards beside it going),
    // until the user scrolls the column or moves the focus into it, or the run ends.
    revealingProgress_ = !progress->isHidden() && (revealingProgress_ || !progressWasShown);
    revealProgress();
}

void MainView::revealProgress() {
    if (!revealingProgress_) return;
    // The card's top, where Pause and Stop stand, and as much of it below as the column shows:
    // a card that grows past the column's height as its rows fill in moves nothing.
    QWidget* progress = card(Slot::progress);
    const int margin = column_->contentsMargins().top();
    const int shown = std::max(0, std::min(progress->height(), scroll_->viewport()->height() - 2 * margin));
    const QPoint top = progress->mapTo(scroll_->widget(), QPoint(progress->width() / 2, 0));
    scroll_->ensureVisible(top.x(), top.y() + shown / 2, 0, shown - shown / 2 + margin);
}

bool MainView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == pointerWindow_) return pointerEvent(event);
    // Where the run's controls are seen: as Pause is drawn, and as the column scrolls under them.
    if ((event->type() == QEvent::Paint && watched == static_cast<ProgressCard*>(card(Slot::progress))->pauseButton()) ||
        (event->type() == QEvent::Move && watched == scroll_->widget()))
        noteRunControlsDrawn();
    if (watched == card(Slot::progress) && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        revealProgress();
    return QWidget::eventFilter(watched, event);
}

bool MainView::focusNextPrevChild(bool next) {
    // Called for Tab, and from a control that holds the focus as it is disabled or hidden: the
    // focus is then handed on here when a change of the run took the control away.
    QWidget* focus = QApplication::focusWidget();
    if (focus && isAncestorOf(focus) && (!focus->isEnabled() || !focus->isVisible())) {
        if (store_->jobState() != JobState::idle &&
            (focus == footer_->primaryButton() || inIdleCard(focus))) {
            // A run has started from it: the focus waits there, in this turn of the event loop,
            // for the run's card to show, and goes to its Pause (see refresh()).
            focusToPause_ = true;
            return true;
        }
        // "Resume sorting", pressed, waits for the record to be read: the focus waits with it.
        if (focus == static_cast<PausedRunCard*>(card(Slot::pausedRun))->resumeButton() && store_->pausedRunBusy())
            return true;
        if (store_->jobState() == JobState::idle && card(Slot::progress)->isAncestorOf(focus)) {
            if (QWidget* to = focusAfterRun()) {
                to->setFocus(Qt::OtherFocusReason);
                revealAsLaidOut(to, column_->contentsMargins().top());
                return true;
            }
        }
    }
    return QWidget::focusNextPrevChild(next);
}

QWidget* MainView::focusAfterRun() const {
    for (Slot slot : {Slot::sortResult, Slot::findResult}) {
        QWidget* result = card(slot);
        if (!result || result->isHidden()) continue;
        for (auto* button : result->findChildren<RevealButton*>())
            if (!button->isHidden() && button->isEnabled()) return button;
    }
    QWidget* primary = footer_->primaryButton();
    return primary->isEnabled() ? primary : nullptr;
}

bool MainView::inIdleCard(const QWidget* widget) const {
    for (Slot slot : {Slot::targetSpecies, Slot::pausedRun, Slot::options, Slot::preview})
        if (card(slot) && card(slot)->isAncestorOf(widget)) return true;
    return false;
}

void MainView::noteRunControlsDrawn() {
    QWidget* row = static_cast<ProgressCard*>(card(Slot::progress))->controlRow();
    if (!row->isVisible()) return;
    const QRect shown(scroll_->viewport()->mapTo(window(), QPoint(0, 0)), scroll_->viewport()->size());
    runControlsDrawnAt_ = QRect(row->mapTo(window(), QPoint(0, 0)), row->size()) & shown;
}

void MainView::holdBackPressOnRunControls() {
    heldBackAt_.reset();
    const std::optional<QRect> drawn = std::exchange(runControlsDrawnAt_, std::nullopt);
    // A press already down (on Pause, say) ends as it began; no press is held back for it.
    if (!pointer_ || !drawn || QGuiApplication::mouseButtons() != Qt::NoButton) return;
    if (drawn->contains(*pointer_)) heldBackAt_ = drawn;
}

void MainView::watchPointer() {
    QWindow* handle = window()->windowHandle();
    if (!handle || handle == pointerWindow_) return;
    if (pointerWindow_) pointerWindow_->removeEventFilter(this);
    handle->installEventFilter(this);
    pointerWindow_ = handle;
}

bool MainView::pointerEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = mouse->position().toPoint();
        pointer_ = at;
        if (event->type() == QEvent::MouseButtonRelease) {
            if (!pressHeldBack_) return false;
            if (mouse->buttons() == Qt::NoButton) pressHeldBack_ = false;
            return true;
        }
        const bool there = heldBackAt_ && heldBackAt_->contains(at);
        if (event->type() == QEvent::MouseMove) {
            if (!there) heldBackAt_.reset();
            return false;
        }
        heldBackAt_.reset();
        if (there) pressHeldBack_ = true;
        return there;
    }
    case QEvent::Leave:
        pointer_.reset();
        heldBackAt_.reset();
        return false;
    default:
        return false;
    }
}

void MainView::servePickingSource() {
    if (!store_->pickingSource()) return;
    store_->setPickingSource(false);
    chooser_(window(), [store = QPointer<AppStore>(store_)](std::optional<std::filesystem::path> folder) {
        if (folder && store) store->setSource(*folder);
    });
}

void MainView::servePickingSink() {
    if (!store_->pickingSink()) return;
    store_->setPickingSink(false);
    chooser_(window(), [store = QPointer<AppStore>(store_)](std::optional<std::filesystem::path> folder) {
        if (folder && store) store->setSink(*folder);
    });
}

bool MainView::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) store_->checkSource();
    if (event->type() == QEvent::Show) watchPointer();
    return QWidget::event(event);
}

void MainView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), qcolor(palette::tbBackground));
}

}  // namespace talonby::app
