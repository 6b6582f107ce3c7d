// The settings sheet and the credits screen of a build whose resource folder holds neither the
// classifier nor the data files: the model line says the classifier is missing, the region section
// is absent, and the credits screen shows its empty state.
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "views/CreditsView.h"
#include "Identification/BirdClassifierLabels.h"
#include "Identification/Credits.h"
#include "Identification/PlaceGazetteer.h"
#include "Identification/RangeTable.h"
#include "SettingsTestSupport.h"
#include "views/SettingsView.h"

using namespace talonby;
using namespace talonby::app;
using namespace talonby::settingstest;

class SettingsNoResourcesTest : public QObject {
    Q_OBJECT
    Folder emptyResources_;
    // The tables the process keeps, replaced by none (whatever read them before).
    std::unique_ptr<ProcessWide<std::optional<RangeTable>>::Replacement> noRanges_;
    std::unique_ptr<ProcessWide<std::optional<PlaceGazetteer>>::Replacement> noPlaces_;
    std::unique_ptr<ProcessWide<std::optional<Credits::Payload>>::Replacement> noCredits_;
    std::unique_ptr<ProcessWide<BirdClassifierLabels::Table>::Replacement> noLabels_;

private Q_SLOTS:
    void initTestCase() {
        // The process has read its tables from the build's resource folder; the test puts none in
        // their place, and points the resource folder, where the classifier is looked for each
        // time, at an empty one.
        QVERIFY(AppStore::rangeTable());
        QVERIFY(AppStore::credits());
        QVERIFY(BirdClassifierLabels::speciesCount() > 0);
        qputenv("TALONBY_RESOURCES", QByteArray::fromStdString(emptyResources_.path().string()));
        noRanges_ = std::make_unique<ProcessWide<std::optional<RangeTable>>::Replacement>(
            RangeTable::shared(), std::nullopt);
        noPlaces_ = std::make_unique<ProcessWide<std::optional<PlaceGazetteer>>::Replacement>(
            PlaceGazetteer::shared(), std::nullopt);
        noCredits_ = std::make_unique<ProcessWide<std::optional<Credits::Payload>>::Replacement>(
            Credits::bundledPayload(), std::nullopt);
        noLabels_ = std::make_unique<ProcessWide<BirdClassifierLabels::Table>::Replacement>(
            BirdClassifierLabels::bundledTable(), BirdClassifierLabels::Table());
    }

    void cleanupTestCase() {
        noLabels_.reset();
        noCredits_.reset();
        noPlaces_.reset();
        noRanges_.reset();
    }

    void theSheetShowsFourSectionsAndTheMissingModel() {
        StoreFixture f;
        QVERIFY(!AppStore::rangeTable());
        SettingsView view(f.store.get());
        view.show();
        QStringList titles;
        for (auto* card : view.sections()) titles << card->titleLabel()->text();
        QCOMPARE(titles, QStringList({"ON-DEVICE IDENTIFICATION", "REVIEWED DECISIONS", "BURSTS", "CREDITS"}));
        QVERIFY(!view.findChild<QWidget*>("regionPicker"));
        const auto rows = view.sections().at(0)->findChildren<QWidget*>("row");
        QCOMPARE(sheet::rowText(rows.at(0)), SettingsView::modelMissingText);
        QVERIFY(!SettingsView::modelMissingText.contains("DEBUG"));
    }

    void theCreditsScreenShowsItsEmptyState() {
        StoreFixture f;
        QVERIFY(!AppStore::credits());
        SettingsView sheet(f.store.get());
        sheet.show();
        click(child<QAbstractButton>(&sheet, "creditsButton"));
        CreditsView* view = sheet.creditsView();
        QVERIFY(view);
        QStringList titles;
        for (auto* card : view->sections()) titles << card->titleLabel()->text();
        QCOMPARE(titles, QStringList({"THE PHOTOGRAPHS", "PHOTOGRAPHERS", "BUILT WITH"}));
        QVERIFY(!view->findChild<QLineEdit*>("rosterSearch"));
        QVERIFY(view->findChildren<RowButton*>("link").isEmpty());
    }
};

QTEST_MAIN(SettingsNoResourcesTest)
#include "tst_settingsnoresources.moc"
