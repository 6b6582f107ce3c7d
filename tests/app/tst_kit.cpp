// The window's kit as the cards show it: type that follows the desktop's font size, looks set
// once that still show each state, and texts inside buttons drawn in their own colours.
#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QVBoxLayout>

#include "AppTestSupport.h"
#include "kit/Kit.h"
#include "cards/AppFooter.h"
#include "cards/FoldersCard.h"
#include "cards/ModeToggle.h"
#include "cards/OptionsCard.h"
#include "kit/RowButton.h"

using namespace talonby;
using namespace talonby::app;
using namespace talonby::apptest;
namespace fs = std::filesystem;

namespace {

bool chooseFolders(AppStore& store, const fs::path& source, const fs::path& sink) {
    store.setSource(source);
    store.setSink(sink);
    return QTest::qWaitFor([&] { return !store.scanning() && store.scan() && store.spaceEstimate(); }, 20000);
}

// The colour `widget` draws at `point` of itself, as "#rrggbb".
QString colourAt(QWidget& widget, QPoint point) { return widget.grab().toImage().pixelColor(point).name(); }

}  // namespace

class KitTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fontsFollowTheApplicationFont_data();
    void fontsFollowTheApplicationFont();
    void aRefreshRestylesNothingAndEachStateShows();
    void textsInsideRowsKeepTheirColours();
    void theFocusRingCrossesNothingAControlDraws_data();
    void theFocusRingCrossesNothingAControlDraws();
};

void KitTest::fontsFollowTheApplicationFont_data() {
    QTest::addColumn<double>("desktopPoints");
    QTest::newRow("9 points (12 pixels of body text at 96 DPI)") << 9.0;
    QTest::newRow("11 points") << 11.0;
    QTest::newRow("15 points") << 15.0;
}

// Every size of the kit is a fixed share of the desktop's font, in points: the body text (12 on
// the kit's scale) is the desktop's own size, a card title (11) 11/12 of it.
void KitTest::fontsFollowTheApplicationFont() {
    QFETCH(double, desktopPoints);
    const QFont original = QApplication::font();
    const auto restore = qScopeGuard([&] { QApplication::setFont(original); });
    QFont desktop = original;
    desktop.setPointSizeF(desktopPoints);
    QApplication::setFont(desktop);

    StoreFixture f;
    OptionsCard options(f.store.get());
    AppFooter footer(f.store.get());
    QCOMPARE(options.titleLabel()->font().pointSizeF(), desktopPoints * 11 / 12);
    QCOMPARE(options.keepRow()->titleLabel()->font().pointSizeF(), desktopPoints);
    QCOMPARE(options.keepRow()->hintLabel()->font().pointSizeF(), desktopPoints * 11 / 12);
    QCOMPARE(footer.findChild<QPushButton*>("primaryButton")->font().pointSizeF(), desktopPoints * 13 / 12);
    const QFont mono = uiFont(10, QFont::Normal, true);
    QCOMPARE(mono.pointSizeF(), desktopPoints * 10 / 12);
    // Monospaced means equal advances; fontconfig does not mark every monospaced face as such
    // (Noto Sans Mono has no spacing property), so its word is not asked.
    const QFontMetricsF metrics(mono);
    for (const QChar glyph : QStringLiteral("iW.0m_l"))
        QVERIFY2(qFuzzyCompare(metrics.horizontalAdvance(glyph), metrics.horizontalAdvance(QLatin1Char('x'))),
                 qPrintable(QStringLiteral("%1 in %2").arg(glyph, QFontInfo(mono).family())));
    // The drawn text grows with the desktop's font.
    QCOMPARE(QFontInfo(options.keepRow()->titleLabel()->font()).pixelSize(), qRound(desktopPoints * 96 / 72));
}

// The footer's button and the folders card's chips get their looks once; a change of state (the
// button enabled or not, the chips usable or not, the mode chosen) shows without a new style.
void KitTest::aRefreshRestylesNothingAndEachStateShows() {
    Folder source, otherSource, sink;
    QVERIFY(writeJpeg(source / "IMG_0001.jpg", 64, 64));
    QVERIFY(writeJpeg(otherSource / "IMG_0002.jpg", 64, 64));
    StoreFixture f;
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* toggle = new ModeToggle(f.store.get(), &window);
    auto* folders = new FoldersCard(f.store.get(), &window);
    auto* footer = new AppFooter(f.store.get(), &window);
    column->addWidget(toggle);
    column->addWidget(folders);
    column->addWidget(footer);
    window.resize(760, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* button = footer->findChild<QPushButton*>("primaryButton");
    const QPoint inFill(10, button->height() / 2);  // inside the rounded fill, left of the title
    QVERIFY(!button->isEnabled());
    QCOMPARE(colourAt(*button, inFill), qcolor(palette::tbTrack).name());

    StyleChangeCounter counter(window);
    QVERIFY(chooseFolders(*f.store, source.path(), sink.path()));
    QTRY_VERIFY(button->isEnabled());
    // The chips made for the first folders are there when the second ones are chosen.
    StyleChangeCounter chipCounter(*folders);
    QVERIFY(!folders->findChildren<QPushButton*>().isEmpty());
    QVERIFY(chooseFolders(*f.store, otherSource.path(), sink.path()));
    f.store->setAppMode(AppMode::find);
    f.store->setAppMode(AppMode::sort);
    QCOMPARE(counter.count, 0);
    QCOMPARE(chipCounter.count, 0);

    QTRY_VERIFY(button->isEnabled());
    QCOMPARE(colourAt(*button, inFill), qcolor(palette::tbAccent).name());
    auto* sortButton = toggle->findChild<QPushButton*>("sortAllButton");
    auto* findButton = toggle->findChild<QPushButton*>("findSpeciesButton");
    const auto leftEdge = [](QPushButton* b) { return QPoint(8, b->height() / 2); };
    QCOMPARE(colourAt(*sortButton, leftEdge(sortButton)), qcolor(palette::tbAccent).name());
    f.store->setAppMode(AppMode::find);
    QCOMPARE(colourAt(*findButton, leftEdge(findButton)), qcolor(palette::tbAccent).name());
    QVERIFY(colourAt(*sortButton, leftEdge(sortButton)) != qcolor(palette::tbAccent).name());
}

// A label inside a row button is drawn in the colour it was made with, not in the button's text
// colour: the title white, the hint and the card's notes in the secondary colour.
void KitTest::textsInsideRowsKeepTheirColours() {
    StoreFixture f;
    OptionsCard options(f.store.get());
    const auto drawn = [](const QLabel* label) { return label->palette().color(label->foregroundRole()); };
    for (RowButton* row : {options.keepRow(), options.renameRow(), options.levelRow(0)}) {
        QCOMPARE(drawn(row->titleLabel()), QColor(Qt::white));
        QCOMPARE(drawn(row->hintLabel()), qcolor(palette::tbSubtext));
    }
}

void KitTest::theFocusRingCrossesNothingAControlDraws_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("inset");  // how far in from the control's edge the focus may change a pixel
    QTest::newRow("outlined button (Browse)") << "outlined" << 3;
    QTest::newRow("a text alone (Choose a region…)") << "text" << 0;
    QTest::newRow("a text alone without padding (Discard)") << "bare" << 0;
    QTest::newRow("a radio row") << "row" << 0;
}

// A control given the focus by the keyboard shows the kit's ring and nothing else: an outlined
// button's ring lies on its edge, with no box of the style's behind its title; a control that is a
// text or a row alone has its ring around it, so that nothing it draws changes.
void KitTest::theFocusRingCrossesNothingAControlDraws() {
    QFETCH(QString, control);
    QFETCH(int, inset);
    QWidget window;
    window.setAutoFillBackground(true);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(20, 20, 20, 20);
    QAbstractButton* button = nullptr;
    if (control == "row") {
        auto* row = new RowButton(QStringLiteral("Keep originals"), QStringLiteral("— copies files"), 12, 6, &window);
        row->setSymbol(QStringLiteral("circle.fill"), qcolor(palette::tbAccent));
        button = row;
    } else {
        auto* push = new QPushButton(QStringLiteral("Choose a region…"), &window);
        if (control == "outlined")
            styleButton(*push, {.weight = QFont::DemiBold, .text = qcolor(palette::tbSubtext), .outline = qcolor(palette::tbBorder)});
        else if (control == "text")
            styleButton(*push, {.weight = QFont::Medium, .text = qcolor(palette::tbAccent), .radius = 0, .padding = {0, 1, 0, 0}});
        else
            styleButton(*push, {.size = 12, .text = qcolor(palette::tbSubtext), .radius = 0, .padding = {}});
        button = push;
    }
    column->addWidget(button, 0, Qt::AlignLeft);
    auto* other = new QPushButton(QStringLiteral("Other"), &window);
    column->addWidget(other);
    window.resize(400, 160);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.setAttribute(Qt::WA_KeyboardFocusChange);  // the keyboard has moved the focus in this window
    other->setFocus(Qt::TabFocusReason);
    const QImage before = window.grab().toImage();
    button->setFocus(Qt::TabFocusReason);
    QVERIFY(showsFocusRing(*button));
    const QImage after = window.grab().toImage();

    const QRect at = button->geometry();
    const QRect untouched = at.adjusted(inset, inset, -inset, -inset);
    // The ring's rounded corners reach a pixel or two into the control's square corners.
    const auto inCorner = [&](int x, int y) {
        const int corner = 6;
        return (x - at.left() < corner || at.right() - x < corner) && (y - at.top() < corner || at.bottom() - y < corner);
    };
    int changedInside = 0, changedOutside = 0;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x) {
            if (before.pixel(x, y) == after.pixel(x, y)) continue;
            if (untouched.contains(x, y) && !inCorner(x, y)) ++changedInside;
            else if (!at.contains(x, y)) ++changedOutside;
        }
    QCOMPARE(changedInside, 0);
    if (inset == 0) QVERIFY(changedOutside > 0);  // the ring around the control
    // The ring is the accent: at the middle of the control's left side, on or just outside its edge.
    const int middle = at.center().y();
    const int ringX = inset > 0 ? at.left() + 1 : at.left() - focusRingGap + 1;
    QCOMPARE(after.pixelColor(ringX, middle).name(), qcolor(palette::tbAccent).name());
}

QTEST_MAIN(KitTest)
#include "tst_kit.moc"
