// The settings sheet and the credits screen of a build whose resource folder holds neither the
// classifier nor the data files: the model line says the classifier is missing, the region section
// is absent, and the credits screen shows its empty state.
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "CreditsView.h"
#include "SettingsTestSupport.h"
#include "SettingsView.h"

using namespace talonby;
using namespace talonby::app;
using namespace talonby::settingstest;

class SettingsNoResourcesTest : public QObject {
    Q_OBJECT
    Folder emptyResources_;

private Q_SLOTS:
    void initTestCase() {
        // Before anything reads the resource folder: the tables load once per process.
        qputenv("TALONBY_RESOURCES", QByteArray::fromStdString(emptyResources_.path().string()));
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
        QVERIFY(view->findChildren<sheet::RowButton*>("link").isEmpty());
    }
};

QTEST_MAIN(SettingsNoResourcesTest)
#include "tst_settingsnoresources.moc"
