// Decisions pasted as users paste them: again after a partial paste, again after a paste whose
// process died halfway, and again after a later run into the same destination. review.csv is as
// the run wrote it (a name with blanks around it quoted) or saved again bare by a spreadsheet, and
// the decisions are copied in the same form. Every photograph ends in the species of its own row,
// or stays in _Uncertain, and a paste that finishes a shot another left half moved says it filed it.
#include <climits>
#include <functional>

#include <gtest/gtest.h>

#include "Engine/EngineTestSupport.h"
#include "Engine/JobController.h"
#include "Engine/SortEngine.h"
#include "Files/DestinationLayout.h"
#include "Files/FileNames.h"
#include "Files/StemRegistry.h"
#include "Review/CommaSeparatedText.h"
#include "Review/ReviewDecisions.h"
#include "Review/ReviewSpreadsheet.h"
#include "Review/ShotMove.h"
#include "support/TempDir.h"

using namespace talonby;
using namespace talonby::test;
namespace fs = std::filesystem;

namespace {

// How a field is written: quoted, as the review page copies it, or bare, as a spreadsheet (and
// Python's csv module) saves it, quoted only where it holds a comma, a quote or a line end.
enum class Fields { quoted, bare };

// How the user's texts stand: review.csv as the run wrote it or saved again by a spreadsheet, and
// the decisions as the page copies them or as a spreadsheet or a script saves them.
struct Form {
    std::string label;
    bool sheetSavedBare = false;
    Fields decisions = Fields::quoted;
};

const std::vector<Form> forms = {
    {"copied from the page", false, Fields::quoted},
    {"review.csv and the decisions saved by a spreadsheet", true, Fields::bare},
    {"the decisions written by a script from review.csv", false, Fields::bare},
};

// One decision: the photograph's name in _Uncertain and its species.
struct Row {
    std::string name;
    std::string species;
};

std::string field(const std::string& text, Fields fields) {
    if (fields == Fields::bare && text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string lineEnd(Fields fields) { return fields == Fields::bare ? "\r\n" : "\n"; }

IdentifiedSpecies uncertainHeron() {
    IdentifiedSpecies s;
    s.topK = {{"Ardea_cinerea", 0.3}};
    s.top = s.topK.front();
    return s;
}

// Widths of the photographs that the later runs file into _Uncertain.
constexpr int firstCardBird = 402, secondCardBird = 406;

class Destination {
public:
    explicit Destination(Form form) : form_(form) {
        identifier_->script(firstCardBird, {{"Ardea_cinerea", 0.3}});
        identifier_->script(secondCardBird, {{"Ardea_purpurea", 0.25}});
        fs::create_directories(uncertain);
    }

    TempDir dir;
    const fs::path dest = dir / "dest";
    const fs::path uncertain = dest / "_Uncertain";

    // A shot in _Uncertain, a photograph and its RAW partner, with its row in review.csv as a run
    // files it; it belongs in `folder` (_Uncertain: it stays).
    void uncertainShot(const std::string& name, const std::string& folder) {
        const std::string raw = FileNames::stem(name) + ".CR2";
        writeFile(uncertain, name, "the bird of " + name);
        writeFile(uncertain, raw, "the RAW of " + name);
        belongs("the bird of " + name, name, folder);
        belongs("the RAW of " + name, raw, folder);
        ReviewSpreadsheet sheet;
        ASSERT_TRUE(sheet.append(dest, name, uncertainHeron()));
        savedAgain();
    }

    // A run of the photograph `name` of a card (a JPEG `width` pixels wide, which the run finds
    // uncertain) into the destination; it belongs in `folder`. Gives its name in _Uncertain.
    std::string laterRun(const std::string& card, const std::string& name, int width, const std::string& folder) {
        const fs::path photo = dir / card / name;
        makePhoto(photo, width);
        SortEngine engine(identifier_, std::make_shared<JobController>());
        SortEngine::RunInput in;
        in.paths = {photo};
        in.destination = dest;
        in.options = SortOptions(CopyMode::keep, false, false, 38);
        drain(*engine.run(in));
        savedAgain();
        belongs(readText(photo), card + "/" + name, folder);
        for (const auto& e : fs::directory_iterator(uncertain))
            if (e.is_regular_file() && readText(e.path()) == readText(photo)) return e.path().filename().string();
        ADD_FAILURE() << "the run filed no copy of " << card << "/" << name << " into _Uncertain";
        return {};
    }

    // The names review.csv's rows give, in order.
    std::vector<std::string> rows() const {
        std::vector<std::string> names;
        const auto records = ReviewDecisions::readCSV(readText(uncertain / "review.csv"));
        for (std::size_t i = 1; i < records.size(); ++i)
            if (!records[i].front().empty()) names.push_back(ReviewSpreadsheet::fileNameOf(records[i].front()));
        return names;
    }

    std::string text(const std::vector<Row>& decisions) const {
        const Fields f = form_.decisions;
        std::string out = "filename,species" + lineEnd(f);
        for (const Row& r : decisions) out += field(r.name, f) + "," + field(r.species, f) + lineEnd(f);
        return out;
    }

    ReviewDecisions::Outcome paste(const std::vector<Row>& decisions) const {
        return ReviewDecisions::apply(ReviewDecisions::parse(text(decisions)), dest);
    }

    // What a paste of `decisions` leaves when its process dies before its `step`-th step (from 1):
    // for each shot in turn, as ShotMove carries one out, its record written, each of its files
    // renamed into the species folder, its record removed. Gives the steps it took.
    int killedPaste(const std::vector<Row>& decisions, int step) const {
        int taken = 0;
        const auto take = [&] { return ++taken < step; };
        StemRegistry stems;
        const fs::path record = uncertain / ShotMove::recordName;
        for (const Row& r : decisions) {
            std::vector<std::string> listing;
            for (const auto& e : fs::directory_iterator(uncertain)) listing.push_back(e.path().filename().string());
            const std::string folder = DestinationLayout::speciesFolderName(r.species);
            fs::create_directories(dest / folder);
            const ShotMove::Plan plan = ShotMove::plan(uncertain, listing, r.name, folder, dest / folder, stems);
            if (!take()) return taken - 1;
            writeFile(uncertain, std::string(ShotMove::recordName), ShotMove::recordText(plan));
            for (const ShotMove::Move& m : plan.moves) {
                if (!take()) return taken - 1;
                fs::rename(uncertain / m.from, dest / folder / m.to);
                stems.add(dest / folder, {dest / folder / m.to});
            }
            if (!take()) return taken - 1;
            fs::remove(record);
        }
        return taken;
    }

    // The photographs of `decisions` that a paste of them now files: those still in _Uncertain,
    // and the one of a shot a paste left half moved, in decision order.
    std::vector<std::string> stillToFile(const std::vector<Row>& decisions) const {
        std::string halfMoved;
        if (fs::exists(uncertain / ShotMove::recordName))
            if (const auto plan = ShotMove::planFromRecord(readText(uncertain / ShotMove::recordName)))
                halfMoved = plan->moves.front().from;
        std::vector<std::string> names;
        for (const Row& r : decisions)
            if (r.name == halfMoved || fs::exists(uncertain / r.name)) names.push_back(r.name);
        return names;
    }

    // Every file of a photograph lies once, in the folder it belongs in, and nothing else is there.
    void expectEachInItsPlace() const {
        std::map<std::string, std::vector<std::string>> found;  // bytes -> folders holding them
        for (auto it = fs::recursive_directory_iterator(dest); it != fs::recursive_directory_iterator(); ++it) {
            const std::string name = it->path().filename().string();
            if (name.front() == '.' || it->path() == dest / DestinationLayout::pausedFolderName) {
                if (it->is_directory()) it.disable_recursion_pending();
                continue;
            }
            if (!it->is_regular_file() || name == "review.csv" || name == "review.html") continue;
            const std::string bytes = readText(it->path());
            EXPECT_TRUE(belongs_.count(bytes)) << "a file of no photograph: " << it->path();
            found[bytes].push_back(it->path().parent_path().lexically_relative(dest).string());
        }
        for (const auto& [bytes, place] : belongs_)
            EXPECT_EQ(found[bytes], std::vector<std::string>{place.second}) << place.first;
    }

private:
    void belongs(const std::string& bytes, const std::string& label, const std::string& folder) {
        belongs_[bytes] = {label, folder};
    }

    // review.csv as the form leaves it: as the run wrote it, or saved again bare by a spreadsheet
    // (which keeps the blanks of each cell, as it read them).
    void savedAgain() const {
        if (!form_.sheetSavedBare) return;
        std::string text;
        for (const auto& record : CommaSeparatedText::read(readText(uncertain / "review.csv"))) {
            for (std::size_t i = 0; i < record.size(); ++i)
                text += (i ? "," : "") + field(record[i].unquoted.value_or(record[i].text), Fields::bare);
            text += lineEnd(Fields::bare);
        }
        writeFile(uncertain, "review.csv", text);
    }

    Form form_;
    std::shared_ptr<ScriptedIdentifier> identifier_ = std::make_shared<ScriptedIdentifier>();
    std::map<std::string, std::pair<std::string, std::string>> belongs_;  // bytes -> name, folder
};

// Three birds whose names differ only in the blanks before them.
const std::vector<Row> sheet = {{" lead.jpg", "Blue Jay"}, {"lead.jpg", "Green Heron"}, {"  lead.jpg", "Wren"}};

void threeBirds(Destination& d) {
    for (const Row& r : sheet) d.uncertainShot(r.name, r.species);
}

struct Story {
    std::string label;
    std::function<void(Destination&)> told;  // what the user does, with what each step must say
};

std::vector<Story> stories() {
    std::vector<Story> list = {
        {"one row, then the whole sheet, then the row again",
         [](Destination& d) {
             threeBirds(d);
             EXPECT_EQ(d.paste({sheet[0]}).moved, 1);
             const auto outcome = d.paste(sheet);
             EXPECT_EQ(outcome.moved, 2);
             EXPECT_EQ(outcome.notFound, std::vector<std::string>{" lead.jpg"});
             EXPECT_EQ(d.paste({sheet[0]}).notFound, std::vector<std::string>{" lead.jpg"});
         }},
        {"a card's photograph decided, then another card's of the same name sorted and the first "
         "decision pasted again",
         [](Destination& d) {
             const std::string first = d.laterRun("card1", "IMG_0001.JPG", firstCardBird, "Blue Jay");
             ASSERT_EQ(first, "IMG_0001.JPG");
             EXPECT_EQ(d.paste({{first, "Blue Jay"}}).moved, 1);
             const std::string second = d.laterRun("card2", "IMG_0001.JPG", secondCardBird, "_Uncertain");
             EXPECT_EQ(second, "IMG_0001_1.JPG");
             EXPECT_EQ(d.rows(), (std::vector<std::string>{first, second}));
             EXPECT_EQ(d.paste({{first, "Blue Jay"}}).notFound, std::vector<std::string>{first});
         }},
        {"a row with blanks decided, then a later run's photograph of the trimmed name and the row again",
         [](Destination& d) {
             d.uncertainShot(" IMG_0002.JPG", "Blue Jay");
             EXPECT_EQ(d.paste({{" IMG_0002.JPG", "Blue Jay"}}).moved, 1);
             EXPECT_NE(d.laterRun("card", "IMG_0002.JPG", secondCardBird, "_Uncertain"), " IMG_0002.JPG");
             EXPECT_EQ(d.paste({{" IMG_0002.JPG", "Blue Jay"}}).moved, 0);
         }},
    };
    // The sheet pasted, its process killed at each step, then the sheet pasted again (which
    // says it filed the shot it finished) and its first row once more.
    int steps = 0;
    {
        Destination counting(forms.front());
        threeBirds(counting);
        steps = counting.killedPaste(sheet, INT_MAX);
    }
    EXPECT_EQ(steps, 12) << "a record, two renames and the record's removal for each of three shots";
    for (int step = 1; step <= steps; ++step)
        list.push_back({"the sheet killed before step " + std::to_string(step) + ", then pasted again",
                        [step](Destination& d) {
                            threeBirds(d);
                            d.killedPaste(sheet, step);
                            const std::vector<std::string> toFile = d.stillToFile(sheet);
                            const auto outcome = d.paste(sheet);
                            std::vector<std::string> filed;
                            for (const auto& f : outcome.filed) filed.push_back(f.name);
                            EXPECT_EQ(filed, toFile);
                            EXPECT_EQ(outcome.moved, static_cast<std::int64_t>(toFile.size()));
                            EXPECT_EQ(outcome.notFound.size() + filed.size(), sheet.size());
                            EXPECT_EQ(d.paste({sheet[0]}).moved, 0);
                        }});
    return list;
}

}  // namespace

TEST(ReviewRows, EachPhotographEndsInItsOwnRowsSpeciesOrStays) {
    for (const Story& story : stories()) {
        for (const Form& form : forms) {
            SCOPED_TRACE(story.label + ", " + form.label);
            Destination d(form);
            story.told(d);
            d.expectEachInItsPlace();
            EXPECT_FALSE(fs::exists(d.uncertain / ShotMove::recordName));
        }
    }
}
