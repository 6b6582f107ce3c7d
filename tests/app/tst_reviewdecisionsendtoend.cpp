// From a real sort to filed decisions: a sort at the highest gate with the real classifier leaves
// the repository's bird photographs in _Uncertain; decisions written as the review page writes them go on
// the clipboard and are pasted in the settings sheet; the decided photographs move, with their
// shot partners and sidecars, into their species folders, and the others stay.
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "Identification/BirdIdentifierProvider.h"
#include "Review/ReviewDecisions.h"
#include "views/RootView.h"
#include "SettingsTestSupport.h"
#include "views/SettingsView.h"

using namespace talonby;
using namespace talonby::app;
using namespace talonby::settingstest;
namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::set<std::string> filesIn(const fs::path& folder) {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.is_regular_file()) out.insert(e.path().filename().string());
    return out;
}

// The first field of every line of review.csv after its header.
std::vector<std::string> reviewedNames(const fs::path& dest) {
    std::vector<std::string> out;
    const auto records = ReviewDecisions::readCSV(readAll(dest / "_Uncertain/review.csv"));
    for (std::size_t i = 1; i < records.size(); ++i)
        if (!records[i].front().empty()) out.push_back(records[i].front());
    return out;
}

// The decisions text that the review page's "Copy decisions" button puts on the clipboard.
QString asTheReviewPageCopiesThem(const std::vector<std::pair<std::string, std::string>>& decisions) {
    auto quoted = [](const std::string& s) {
        return "\"" + QString::fromStdString(s).replace("\"", "\"\"") + "\"";
    };
    QStringList lines{"filename,species"};
    for (const auto& [file, species] : decisions) lines << quoted(file) + "," + quoted(species);
    return lines.join("\n");
}

}  // namespace

class ReviewDecisionsEndToEndTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decisionsFromTheReviewPageFileARealSortsUncertainPhotos() {
        const fs::path photos = apptest::testBirds();
        if (!BirdIdentifierProvider::isModelBundled())
            QSKIP("the build was configured without a classifier (TALONBY_MODEL_DIR)");

        Folder dir;
        const fs::path source = dir / "source", dest = dir / "dest";
        fs::create_directories(source);
        fs::create_directories(dest);
        // The labelled photographs, by file name: their common names.
        std::map<std::string, std::string> commonName;
        {
            const auto records = ReviewDecisions::readCSV(readAll(photos / "labels.csv"));
            for (std::size_t i = 1; i < records.size(); ++i) {
                const auto& fields = records[i];
                if (fields.size() < 3 || !fs::exists(photos / fields[0])) continue;
                commonName[fields[0]] = fields[2];
                fs::copy_file(photos / fields[0], source / fields[0]);
            }
        }
        QVERIFY(commonName.size() >= 4);
        // A RAW+JPEG shot with a sidecar, and a still with its clip and a sidecar of its own.
        writeFile(dir.path(), "source/Bucephala_clangula.CR2", "raw bytes no decoder can read");
        writeFile(dir.path(), "source/Bucephala_clangula.xmp", "<x:xmpmeta/>");
        QCOMPARE(std::system(("ffmpeg -v quiet -y -loop 1 -i '" + (source / "Meleagris_gallopavo.jpg").string() +
                              "' -t 1 -vf scale=320:-2 -pix_fmt yuv420p -c:v libx264 '" +
                              (source / "Meleagris_gallopavo.mov").string() + "'")
                                 .c_str()),
                 0);
        writeFile(dir.path(), "source/Meleagris_gallopavo.jpg.xmp", "<x:xmpmeta/>");

        StoreFixture f(apptest::realIdentifier());
        SortOptions options = f.store->options();
        options.confidence = 100;  // the highest gate: 0.95
        f.store->setOptions(options);
        QCOMPARE(f.store->gate(), 0.95);
        f.store->setSource(source);
        f.store->setSink(dest);
        QTRY_VERIFY_WITH_TIMEOUT(f.store->foldersReady(), 30000);
        f.store->tapPrimaryCTA();
        QTRY_VERIFY_WITH_TIMEOUT(f.store->sortResult().has_value(), 300000);
        QTRY_COMPARE(f.store->jobState(), JobState::idle);

        // What the review page lists, and the shots whose decisions are pasted.
        const auto reviewed = reviewedNames(dest);
        auto listed = [&](const std::string& stem) -> std::string {
            for (const auto& name : reviewed)
                if (fs::path(name).stem() == stem) return name;
            return {};
        };
        const std::string goldeneye = listed("Bucephala_clangula"), turkey = listed("Meleagris_gallopavo");
        QVERIFY2(!goldeneye.empty() && !turkey.empty(), "the classifier was sure of a photograph beyond the 0.95 gate");
        // The labelled species of a listed file, by the still of its shot.
        auto speciesOf = [&](const std::string& name) { return commonName.at(fs::path(name).stem().string() + ".jpg"); };
        std::string lone;
        for (const auto& name : reviewed)
            if (name != goldeneye && name != turkey && commonName.count(name)) lone = name;
        QVERIFY(!lone.empty());
        std::set<std::string> untouched;
        for (const auto& name : reviewed)
            if (name != goldeneye && name != turkey && name != lone) untouched.insert(name);
        QVERIFY(!untouched.empty());
        const auto before = filesIn(dest / "_Uncertain");
        for (const char* partner : {"Bucephala_clangula.CR2", "Bucephala_clangula.jpg",
                                    "Bucephala_clangula.xmp", "Meleagris_gallopavo.mov",
                                    "Meleagris_gallopavo.jpg.xmp"})
            QVERIFY2(before.count(partner), partner);

        QGuiApplication::clipboard()->setText(asTheReviewPageCopiesThem({{goldeneye, speciesOf(goldeneye)},
                                                                         {turkey, speciesOf(turkey)},
                                                                         {lone, speciesOf(lone)}}),
                                              QClipboard::Clipboard);

        RootView root(f.store.get());
        root.show();
        f.store->setShowingSettings(true);
        QDialog* sheet = root.settingsSheet();
        QVERIFY(sheet);
        auto* view = sheet->findChild<SettingsView*>();
        QVERIFY(view);
        QSignalSpy noted(view, &SettingsView::applyNoteChanged);
        click(child<QAbstractButton>(view, "pasteButton"));
        QTRY_COMPARE(noted.size(), 1);  // the moves end off the main thread

        const std::set<std::string> species{speciesOf(goldeneye), speciesOf(turkey), speciesOf(lone)};
        QCOMPARE(*view->applyNote(), QString("Filed 3 photos into %1 folders.").arg(species.size()));
        QVERIFY(view->applyOK());

        const auto goldeneyes = filesIn(dest / speciesOf(goldeneye));
        for (const char* name : {"Bucephala_clangula.jpg", "Bucephala_clangula.CR2",
                                 "Bucephala_clangula.xmp"})
            QVERIFY2(goldeneyes.count(name), name);
        const auto turkeys = filesIn(dest / speciesOf(turkey));
        for (const char* name : {"Meleagris_gallopavo.jpg", "Meleagris_gallopavo.mov", "Meleagris_gallopavo.jpg.xmp"})
            QVERIFY2(turkeys.count(name), name);
        QVERIFY(filesIn(dest / speciesOf(lone)).count(lone));

        // Everything else stays in _Uncertain, with the review files.
        std::set<std::string> expected = untouched;
        for (const auto& name : before)
            if (name.rfind("review.", 0) == 0) expected.insert(name);
        QCOMPARE(filesIn(dest / "_Uncertain"), expected);
    }
};

QTEST_MAIN(ReviewDecisionsEndToEndTest)
#include "tst_reviewdecisionsendtoend.moc"
