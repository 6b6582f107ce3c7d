// Quitting with Ctrl+Q, in the real window under a window manager (Xvfb and openbox), with real
// input (xdotool) through window_quit_probe. From the settings sheet and from the credits over it,
// as from the main window, the program quits with status 0. In the middle of a run (Sort, Pause,
// then Ctrl+Q; or Sort, Ctrl+, and Ctrl+Q from the sheet while the run is going) the program quits
// once the run has ended, and the run's paused-run record stays in the destination. The next
// launch, the same folders chosen, offers Resume, and the resumed run files every photograph
// once: none is in the destination twice. The probe holds each run at a photograph until it is
// paused or quit, so that a busy machine cannot let it end before the input arrives. Skips only
// where Xvfb, openbox or xdotool cannot be started.
#include <QDir>
#include <QStandardPaths>
#include <QTest>

#include <filesystem>
#include <map>
#include <string>

#include "AppTestSupport.h"
#include "CyclingIdentifier.h"
#include "Files/DestinationLayout.h"
#include "Run/PausedRun.h"
#include "XSession.h"

using namespace talonby;
using namespace talonby::apptest;
namespace fs = std::filesystem;

namespace {

const QString probePath = QStringLiteral(TALONBY_QUIT_PROBE);
constexpr int photos = 120;

// How many times each file name stands in `destination`, its own folders left out.
std::map<std::string, int> filedNames(const fs::path& destination) {
    std::map<std::string, int> names;
    for (const auto& entry : fs::recursive_directory_iterator(destination)) {
        const fs::path relative = entry.path().lexically_relative(destination);
        if (!entry.is_regular_file() || *relative.begin() == DestinationLayout::pausedFolderName) continue;
        if (entry.path().extension() != ".jpg") continue;  // the review page and spreadsheet
        ++names[entry.path().filename().string()];
    }
    return names;
}

// The probe's arguments for `source` and `destination`.
QStringList folderArguments(const Folder& source, const Folder& destination) {
    return {QStringLiteral("--source"), QString::fromStdString(source.path().string()), QStringLiteral("--destination"),
            QString::fromStdString(destination.path().string())};
}

// After a launch that quit a run of `photos` photographs: its paused-run record is in the
// destination, and the photographs before the one it stopped at are filed. The next launch offers
// Resume, and the resumed run files every photograph once.
void resumedToItsEnd(XSession& session, const Folder& source, const Folder& destination, int photos) {
    const auto record = PausedRun::read(destination.path());
    QVERIFY2(record, "quitting left no paused-run record");
    QVERIFY(record->stoppedAtIndex > 0 && record->stoppedAtIndex < photos);
    QCOMPARE(int(filedNames(destination.path()).size()), int(record->stoppedAtIndex));

    QString said;
    const int resumed = session.runClient(
        probePath, folderArguments(source, destination) + QStringList{QStringLiteral("resume")}, 180000, &said);
    qInfo("%s", qPrintable(said.trimmed()));
    QCOMPARE(resumed, 0);
    const auto filed = filedNames(destination.path());
    QCOMPARE(int(filed.size()), photos);
    for (const auto& [name, times] : filed) QVERIFY2(times == 1, name.c_str());
    QVERIFY(!PausedRun::read(destination.path()));
}

}  // namespace

class QuitResumeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aRunQuitWhilePausedIsResumedAtTheNextLaunch();
    void ctrlQQuitsFromTheSheets_data();
    void ctrlQQuitsFromTheSheets();
    void aRunQuitFromTheSettingsSheetIsResumedAtTheNextLaunch();
};

void QuitResumeTest::aRunQuitWhilePausedIsResumedAtTheNextLaunch() {
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) QSKIP("xdotool is not installed");
    XSession session(QSize(1366, 768), true);
    if (!session.ready()) QSKIP(qPrintable(session.why()));
    Folder source, destination;
    QVERIFY(CyclingIdentifier::writePhotosByWidth(source.path(), photos));  // told apart for the probe's hold

    QString said;
    const int sorted = session.runClient(
        probePath, folderArguments(source, destination) + QStringList{QStringLiteral("sort")}, 180000, &said);
    qInfo("%s", qPrintable(said.trimmed()));
    QCOMPARE(sorted, 0);
    resumedToItsEnd(session, source, destination, photos);
}

// Ctrl+Q typed into the settings sheet, or into the credits shown from it, ends the program with
// status 0 (the probe gives it a minute): the sheet and the window close.
void QuitResumeTest::ctrlQQuitsFromTheSheets_data() {
    QTest::addColumn<QString>("shown");
    QTest::newRow("settings sheet") << QStringLiteral("settings");
    QTest::newRow("credits") << QStringLiteral("credits");
}

void QuitResumeTest::ctrlQQuitsFromTheSheets() {
    QFETCH(QString, shown);
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) QSKIP("xdotool is not installed");
    XSession session(QSize(1366, 768), true);
    if (!session.ready()) QSKIP(qPrintable(session.why()));
    Folder source, destination;
    QVERIFY(writeJpeg(source / "IMG_0001.jpg", 64, 64));
    QString said;
    const int quit = session.runClient(probePath, folderArguments(source, destination) + QStringList{shown}, 120000, &said);
    qInfo("%s", qPrintable(said.trimmed()));
    QCOMPARE(quit, 0);
}

// Ctrl+Q typed into the settings sheet while a run is going: the program quits once the run has
// ended, and the next launch offers to resume it.
void QuitResumeTest::aRunQuitFromTheSettingsSheetIsResumedAtTheNextLaunch() {
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) QSKIP("xdotool is not installed");
    XSession session(QSize(1366, 768), true);
    if (!session.ready()) QSKIP(qPrintable(session.why()));
    Folder source, destination;
    QVERIFY(CyclingIdentifier::writePhotosByWidth(source.path(), photos));  // told apart for the probe's hold

    QString said;
    const int sorted = session.runClient(
        probePath, folderArguments(source, destination) + QStringList{QStringLiteral("sort-settings")}, 180000, &said);
    qInfo("%s", qPrintable(said.trimmed()));
    QCOMPARE(sorted, 0);
    resumedToItsEnd(session, source, destination, photos);
}

QTEST_GUILESS_MAIN(QuitResumeTest)
#include "tst_quit_resume.moc"
