// The latest identification card over the predictions and notices that matter: the confidence
// floor of 0.4, truncated percentages, the badge's tier and colour against the call threshold.
#include <QPointer>
#include <QTest>
#include <cmath>
#include <limits>

#include "AppTestSupport.h"
#include "CardTestSupport.h"
#include "cards/ConfidenceBadge.h"
#include "cards/OnDeviceBadge.h"
#include "cards/PredictionStatusCard.h"

using namespace talonby;
using namespace talonby::app;
using namespace talonby::apptest;

namespace {
// Builds a prediction whose top-K list holds only the top guess, so the card sees a single
// candidate. With the default label, the cases test expects the species line to read "Indian
// Roller".
std::optional<IdentifiedSpecies> prediction(double confidence, std::string label = "Coracias_benghalensis") {
    IdentifiedSpecies s;
    s.top = {std::move(label), confidence};
    s.topK = {s.top};
    return s;
}
}  // namespace

class PredictionCardTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cases_data();
    void cases();
    void nameIsPlainText();
    void drawnInPlace();
};

void PredictionCardTest::cases_data() {
    QTest::addColumn<double>("confidence");  // NaN column value -1 means no prediction
    QTest::addColumn<QString>("notice");     // "-" means none
    QTest::addColumn<double>("gate");
    QTest::addColumn<QString>("line");       // the percentage line, or the notice line
    QTest::addColumn<QString>("badge");      // empty: no confidence badge
    QTest::addColumn<QColor>("fill");
    // An invalid QColor. It is the expected fill for rows with no badge, and it is never compared
    // because those rows take the no-badge branch.
    const QColor none;
    const QColor accent = qcolor(palette::tbAccent);
    // The "Good confidence" fill is the accent colour built with 0.75, kept apart from the full
    // accent of the "High confidence" badge.
    const QColor good = qcolor(palette::tbAccent, 0.75);
    const QColor warn = qcolor(palette::tbWarn);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The -1 sentinel becomes no prediction at all, so the notice alone fills the notice line.
    QTest::newRow("failure only") << -1.0 << "The file couldn’t be opened." << 0.5375 << "The file couldn’t be opened." << "" << none;
    // Below the 0.4 floor with no notice, the card falls back to its own "No confirmed call" line
    // instead of a percentage.
    QTest::newRow("0.35, no notice") << 0.35 << "-" << 0.5375 << "No confirmed call on this one" << "" << none;
    QTest::newRow("0.35 with notice") << 0.35 << "Low confidence — review _Uncertain/" << 0.5375
                                      << "Low confidence — review _Uncertain/" << "" << none;
    // The floor is inclusive: 0.4 shows a percentage and a badge. Being below the 0.5375 gate, it
    // is tiered low in the warning colour.
    QTest::newRow("exactly 0.4") << 0.4 << "-" << 0.5375 << "40% confidence" << "Low confidence" << warn;
    // Percentages are truncated, not rounded: 0.999 × 100 = 99.9 gives 99%, not 100%.
    QTest::newRow("0.999 truncates") << 0.999 << "-" << 0.5375 << "99% confidence" << "High confidence" << accent;
    QTest::newRow("1.0") << 1.0 << "-" << 0.5375 << "100% confidence" << "High confidence" << accent;
    // In binary floating point, 0.57 × 100 is 56.99999999999999, so truncation yields 56%. This
    // row catches code that rounds or formats with printf.
    QTest::newRow("0.57 truncates") << 0.57 << "-" << 0.5375 << "56% confidence" << "Good confidence" << good;
    QTest::newRow("0.80 high") << 0.80 << "-" << 0.5375 << "80% confidence" << "High confidence" << accent;
    QTest::newRow("0.60 good") << 0.60 << "-" << 0.5375 << "60% confidence" << "Good confidence" << good;
    // Once a prediction clears the floor, a notice passed alongside it is not shown.
    QTest::newRow("0.45 low, notice hidden") << 0.45 << "Low confidence — review _Uncertain/" << 0.5375
                                             << "45% confidence" << "Low confidence" << warn;
    QTest::newRow("gate 0.80: 0.95 high") << 0.95 << "-" << 0.80 << "95% confidence" << "High confidence" << accent;
    QTest::newRow("gate 0.80: 0.94 good") << 0.94 << "-" << 0.80 << "94% confidence" << "Good confidence" << good;
    // A gate below the floor does not lower the floor: 0.35 clears the 0.30 gate but still falls
    // under 0.4.
    QTest::newRow("gate 0.30: 0.35 not shown") << 0.35 << "-" << 0.30 << "No confirmed call on this one" << "" << none;
    // Confidences no identifier should send: never above 100 %, never converted when not finite.
    QTest::newRow("above 1") << 1.7 << "-" << 0.5375 << "100% confidence" << "High confidence" << accent;
    // Non-finite values take the no-call form, so no percentage is ever computed from NaN or
    // infinity.
    QTest::newRow("NaN") << nan << "-" << 0.5375 << "No confirmed call on this one" << "" << none;
    QTest::newRow("infinite") << inf << "-" << 0.5375 << "No confirmed call on this one" << "" << none;
}

void PredictionCardTest::cases() {
    QFETCH(double, confidence);
    QFETCH(QString, notice);
    QFETCH(double, gate);
    QFETCH(QString, line);
    QFETCH(QString, badge);
    QFETCH(QColor, fill);
    StoreFixture fixture;
    PredictionStatusCard card(fixture.store.get());
    // Exact comparison is sound here because -1.0 is a literal sentinel and no row computes it.
    const auto p = confidence == -1.0 ? std::nullopt : prediction(confidence);
    const auto n = notice == QLatin1String("-") ? std::nullopt : std::optional<std::string>(notice.toStdString());
    card.draw(p, n, gate);

    QCOMPARE(card.title(), QStringLiteral("Latest Identification"));
    // The on-device badge appears exactly once in every form, with or without a prediction.
    QCOMPARE(liveChildren<OnDeviceBadge>(card).size(), 1);
    const auto badges = liveChildren<ConfidenceBadge>(card);
    if (badge.isEmpty()) {
        QVERIFY(badges.isEmpty());
        // In the no-badge form, the notice line carries either the notice or the fallback text,
        // always drawn in the warning colour, and the species line stays empty.
        QCOMPARE(textOf(card, "noticeText"), line);
        QCOMPARE(liveChildren<RunText>(card, "noticeText").front()->runs().front().colour, qcolor(palette::tbWarn));
        QVERIFY(textOf(card, "speciesName").isEmpty());
    } else {
        QCOMPARE(badges.size(), 1);
        QCOMPARE(badges.front()->text(), badge);
        QCOMPARE(badges.front()->fill(), fill);
        // The raw label is never shown; the card turns it into the common name.
        QCOMPARE(textOf(card, "speciesName"), QStringLiteral("Indian Roller"));
        QCOMPARE(textOf(card, "confidenceText"), line);
        QVERIFY(textOf(card, "noticeText").isEmpty());
    }
}

// A label without a common name is title-cased and shown as it is, markup characters included.
void PredictionCardTest::nameIsPlainText() {
    // The label contains HTML-like markup, and the expected name must still contain the literal
    // tags.
    StoreFixture fixture;
    PredictionStatusCard card(fixture.store.get());
    card.draw(prediction(0.9, "<b>bold</b> & <i>co</i>"), std::nullopt, 0.5375);
    const QString name = textOf(card, "speciesName");
    // Either capitalisation of the tags is accepted; the point is that the tags survive as visible
    // text rather than being rendered as bold or italic.
    QVERIFY2(name.contains(QStringLiteral("<B>Bold</B>")) || name.contains(QStringLiteral("<b>bold</b>")), qPrintable(name));
    // The ampersand stays a bare '&' and is not escaped or swallowed as an entity.
    QVERIFY(name.contains(QLatin1Char('&')));
}

// A shown card changes between its two forms by showing and hiding the widgets it has, complete
// at once: never a card with only its title while new widgets wait to be shown.
void PredictionCardTest::drawnInPlace() {
    StoreFixture fixture;
    PredictionStatusCard card(fixture.store.get());
    // A real size and show give the card a laid-out, exposed state, so visibility checks mean
    // something.
    card.resize(500, 200);
    card.draw(prediction(0.9), std::nullopt, 0.5375);
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    // A QPointer nulls itself if the widget is deleted. The final comparison then proves the
    // species name widget survived every switch between forms.
    const QPointer<RunText> name = liveChildren<RunText>(card, "speciesName").front();
    // The sequence alternates below-floor and confident predictions, so each draw changes form.
    // Two of the steps also carry a notice.
    for (const auto& [confidence, notice] : std::vector<std::pair<double, std::string>>{
             {0.3, "Low confidence — review _Uncertain/"}, {0.95, ""}, {0.1, "The file couldn’t be opened."}, {0.6, ""}}) {
        const auto n = notice.empty() ? std::nullopt : std::optional<std::string>(notice);
        card.draw(prediction(confidence), n, 0.5375);
        // Mirrors the card's inclusive 0.4 floor to decide which form each draw should produce.
        const bool confident = confidence >= 0.4;
        QCOMPARE(liveChildren<ConfidenceBadge>(card).size(), confident ? 1 : 0);
        // In the notice form both entries name "noticeText", so that single widget is checked
        // twice. In the confident form, the name and percentage widgets are each checked.
        for (const char* shown : {confident ? "speciesName" : "noticeText", confident ? "confidenceText" : "noticeText"}) {
            const auto found = liveChildren<RunText>(card, shown);
            QCOMPARE(found.size(), 1);
            QVERIFY(found.front()->isVisible());
            QVERIFY(!found.front()->text().isEmpty());
        }
        if (!confident) QCOMPARE(textOf(card, "noticeText"), QString::fromStdString(notice));
    }
    QCOMPARE(liveChildren<RunText>(card, "speciesName").front(), name.data());
    // The last draw, 0.6, leaves the percentage widget showing its own value and not an earlier
    // one.
    QCOMPARE(textOf(card, "confidenceText"), QStringLiteral("60% confidence"));
}

// QTEST_MAIN supplies main() and the QApplication that widget tests need.
QTEST_MAIN(PredictionCardTest)
#include "tst_prediction_card.moc"
