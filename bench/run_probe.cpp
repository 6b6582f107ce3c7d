// run_probe: scans a source folder as the application does, runs a real sort (or, with --find, a
// find) through the sort engine with the real identifier, and prints every event as one JSON
// line, then a summary line with the run's speed over the photographs it processed (none when it
// was refused) and the time spent in each stage.
//
//   run_probe --source DIR --dest DIR [--find NAME]... [--confidence N] [--rename]
//             [--date-subfolders] [--delete] [--burst off|confirmedOnly|confirmedAndCorrected]
//             [--region ID] [--start-index N] [--lookahead N]
//   run_probe --resume --dest DIR [--find NAME]... [--lookahead N]
//   run_probe --decisions FILE --dest DIR
//
// --decisions files the decisions in FILE (the text as the review page copies it) out of DIR's
// _Uncertain folder as the settings sheet's Paste does, and prints one line for each photograph
// filed ("filed": its name in _Uncertain, its folder, its name there) and each decision not
// filed ("notFound", "controlInSpecies": a species holding a control character, "refused": a
// species of the application's own folders or a hidden one, "failed"), then a line of the totals
// ("decisionsFiled", with "quoteLeftOpen" when the text left a quote open and nothing after it
// was read); "noDecisions" when FILE holds none. A shot that an earlier filing left half moved
// when its process died is finished first, and is "filed" by the decision that names it.
// A name that is not UTF-8 is printed with U+FFFD and, percent-encoded, as "nameBytes".
// --resume continues the paused run recorded in DIR as the application does: the record's own
// photographs from its stop index, its options, and the totals, numbering and review rows it
// carried. A run whose process died after its last photograph, which settling finishes, is told
// by its finished event, completed, with its totals and settling's warnings. It exits with status
// 1 when DIR holds no usable record (nor such a run), and with status 3 when another
// live run is filing into DIR. A run that ends refused or failed (its finished event a fatalError
// with its "message": its photographs' folder not there, a destination that takes no files,
// another run that started filing meanwhile) exits with status 4.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "Engine/JobController.h"
#include "Engine/SortEngine.h"
#include "Files/FileScanner.h"
#include "Identification/BirdClassifierLabels.h"
#include "Identification/BirdIdentifierProvider.h"
#include "Identification/RangeTable.h"
#include "Identification/SeasonTable.h"
#include "Models/FileNameBytes.h"
#include "Models/UnicodeText.h"
#include "Review/ReviewDecisions.h"
#include "Run/RunJournal.h"

using namespace talonby;
using nlohmann::json;

namespace {

[[noreturn]] void usage(const std::string& why) {
    std::cerr << "run_probe: " << why << "\n"
              << "usage: run_probe --source DIR --dest DIR [--find NAME]... [--confidence N] [--rename]\n"
                 "       [--date-subfolders] [--delete] [--burst off|confirmedOnly|confirmedAndCorrected]\n"
                 "       [--region ID] [--start-index N] [--lookahead N]\n"
                 "       run_probe --resume --dest DIR [--find NAME]... [--lookahead N]\n"
                 "       run_probe --decisions FILE --dest DIR\n";
    std::exit(2);
}

std::string reasonText(const StopReason& r) {
    switch (r.kind) {
    case StopReason::Kind::completed: return "completed";
    case StopReason::Kind::userCancelled: return "userCancelled";
    case StopReason::Kind::diskFull: return "diskFull";
    case StopReason::Kind::fatalError: return "fatalError";
    }
    return "";
}

json speciesJSON(const IdentifiedSpecies& s) {
    json topK = json::array();
    for (const auto& c : s.topK) topK.push_back({{"label", c.label}, {"confidence", c.confidence}});
    return {{"top", {{"label", s.top.label}, {"confidence", s.top.confidence}}}, {"topK", topK}};
}

json eventJSON(const SortEngine::Event& event) {
    if (auto* p = std::get_if<SortEngine::Progress>(&event)) {
        const auto& u = p->update;
        return {{"event", "progress"}, {"current", u.current}, {"total", u.total}, {"fileName", u.fileName},
                {"perSpecies", u.perSpecies}, {"unidentified", u.unidentified}};
    }
    if (auto* p = std::get_if<SortEngine::Prediction>(&event))
        return {{"event", "prediction"},
                {"species", p->species ? speciesJSON(*p->species) : json(nullptr)},
                {"notice", p->notice ? json(*p->notice) : json(nullptr)}};
    if (auto* d = std::get_if<SortEngine::DiskFull>(&event)) return {{"event", "diskFull"}, {"atIndex", d->atIndex}};
    if (auto* s = std::get_if<SortEngine::SortFinished>(&event)) {
        const auto& r = s->outcome.result;
        return {{"event", "sortFinished"}, {"lastProcessedIndex", s->outcome.lastProcessedIndex},
                {"stopReason", reasonText(s->outcome.stopReason)}, {"message", s->outcome.stopReason.message},
                {"result",
                 {{"sorted", r.sorted}, {"burstPromoted", r.burstPromoted}, {"unidentified", r.unidentified},
                  {"lowConfidence", r.lowConfidence}, {"errors", r.errors}, {"processed", r.processed},
                  {"total", r.total}, {"stopped", r.stopped}, {"stopReason", reasonText(r.stopReason)},
                  {"perSpecies", r.perSpecies}, {"elapsedSeconds", r.elapsedSeconds}, {"warnings", r.warnings}}}};
    }
    const auto& f = std::get<SortEngine::FindFinished>(event);
    const auto& r = f.outcome.result;
    return {{"event", "findFinished"}, {"lastProcessedIndex", f.outcome.lastProcessedIndex},
            {"stopReason", reasonText(f.outcome.stopReason)}, {"message", f.outcome.stopReason.message},
            {"result",
             {{"matched", r.matched}, {"scanned", r.scanned}, {"lowConfidence", r.lowConfidence},
              {"errors", r.errors}, {"processed", r.processed}, {"total", r.total}, {"stopped", r.stopped},
              {"stopReason", reasonText(r.stopReason)}, {"elapsedSeconds", r.elapsedSeconds},
              {"warnings", r.warnings}}}};
}

void print(const json& j) {
    std::cout << j.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
}

std::int64_t number(const std::string& text, const char* flag) {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end || errno) usage(std::string("not a number for ") + flag + ": " + text);
    return v;
}

// A decision's line: the event and the name, with its bytes where they are not UTF-8.
json nameJSON(const char* event, const std::string& name) {
    json j = {{"event", event}, {"name", name}};
    if (!isWellFormedUTF8(name)) j["nameBytes"] = FileNameBytes::carried(name);
    return j;
}

// Files the decisions of the text in `file` out of `dest`'s _Uncertain folder, as the settings
// sheet's Paste does with the clipboard's text.
int fileDecisions(const std::string& file, const std::string& dest) {
    std::ifstream in(file, std::ios::binary);
    if (!in) usage("cannot read " + file);
    std::stringstream text;
    text << in.rdbuf();
    const auto parsed = ReviewDecisions::parseText(text.str());
    const auto& decisions = parsed.decisions;
    if (decisions.empty()) {
        print({{"event", "noDecisions"}, {"quoteLeftOpen", parsed.quoteLeftOpen}});
        return 0;
    }
    const auto outcome = ReviewDecisions::apply(decisions, dest);
    for (const auto& f : outcome.filed) {
        json j = nameJSON("filed", f.name);
        j["folder"] = f.folder;
        j["filedName"] = f.filedName;
        print(j);
    }
    for (const auto& name : outcome.notFound) print(nameJSON("notFound", name));
    for (const auto& name : outcome.controlInSpecies) print(nameJSON("controlInSpecies", name));
    for (const auto& name : outcome.refused) print(nameJSON("refused", name));
    for (const auto& name : outcome.failed) print(nameJSON("failed", name));
    print({{"event", "decisionsFiled"},
           {"decisions", decisions.size()},
           {"moved", outcome.moved},
           {"folders", outcome.folders},
           {"notFound", outcome.notFound.size()},
           {"controlInSpecies", outcome.controlInSpecies.size()},
           {"refused", outcome.refused.size()},
           {"failed", outcome.failed.size()},
           {"quoteLeftOpen", parsed.quoteLeftOpen}});
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string source, dest, region;
    std::vector<std::string> finds;
    SortOptions options(CopyMode::keep, false, false, ConfidencePolicy::defaultSlider);
    std::int64_t startIndex = 0;
    int lookahead = SortEngine::defaultLookahead();
    bool resume = false;
    std::string decisionsFile;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage("missing value for " + a);
            return argv[++i];
        };
        if (a == "--source") source = value();
        else if (a == "--dest") dest = value();
        else if (a == "--find") finds.push_back(value());
        else if (a == "--confidence") options.confidence = number(value(), "--confidence");
        else if (a == "--rename") options.rename = true;
        else if (a == "--date-subfolders") options.dateSubfolders = true;
        else if (a == "--delete") options.mode = CopyMode::del;
        else if (a == "--burst") {
            auto b = burst_inheritance::fromStoredText(value());
            if (!b) usage("unknown --burst value");
            options.burstInheritance = *b;
        } else if (a == "--region") region = value();
        else if (a == "--start-index") startIndex = number(value(), "--start-index");
        else if (a == "--resume") resume = true;
        else if (a == "--decisions") decisionsFile = value();
        else if (a == "--lookahead") lookahead = static_cast<int>(number(value(), "--lookahead"));
        else usage("unknown argument " + a);
    }
    // Folders are taken whole, as the window's chooser gives them: the paused-run record names
    // the photographs by the paths the run was given, and a resume from another working folder
    // must find the same files.
    if (!source.empty()) source = std::filesystem::absolute(source).string();
    if (!dest.empty()) dest = std::filesystem::absolute(dest).string();
    if (!decisionsFile.empty()) {
        if (dest.empty() || !source.empty() || resume) usage("--decisions takes --dest alone");
        // Like a paste in the window, never while a run files into the destination.
        if (RunJournal::liveRunIn(dest)) {
            std::cerr << "run_probe: " << RunJournal::busyError(dest).localizedDescription() << "\n";
            return 3;
        }
        return fileDecisions(decisionsFile, dest);
    }
    if (dest.empty() || (source.empty() && !resume)) usage("--source and --dest are required");

    if (!region.empty()) {
        auto table = RangeTable::bundled();
        auto info = table ? table->region(region) : std::nullopt;
        if (!info) usage("unknown region " + region);
        options.assumedLocation = info->representativePoint();
    }

    SortEngine::RunInput input;
    input.mode = finds.empty() ? AppMode::sort : AppMode::find;
    for (const auto& name : finds) {
        if (auto match = BirdClassifierLabels::species(name))
            input.targetSpecies.push_back(BirdSpecies{match->commonName, match->scientificName});
        else
            input.targetSpecies.push_back(BirdSpecies{name, ""});
    }
    // One run at a time into a destination: a run that another live process is filing into it
    // is refused (the engine refuses it too, should the other start meanwhile).
    if (RunJournal::liveRunIn(dest)) {
        std::cerr << "run_probe: " << RunJournal::busyError(dest).localizedDescription() << "\n";
        return 3;
    }
    if (resume) {
        // A run whose process died after its last photograph is finished by settling: its end is
        // told as the run's finished event.
        std::vector<RunJournal::Ended> ended;
        (void)RunJournal::settle(dest, &ended);
        auto resumed = SortEngine::resumeInput(dest, options, input.targetSpecies);
        if (!resumed && !ended.empty()) {
            const RunJournal::Ended& run = ended.back();
            const std::int64_t last = run.totalPhotos - 1;
            if (run.findMode)
                print(eventJSON(SortEngine::FindFinished{{last, StopReason::completed(), run.findResult()}}));
            else
                print(eventJSON(SortEngine::SortFinished{{last, StopReason::completed(), run.sortResult()}}));
            return 0;
        }
        if (!resumed) {
            std::cerr << "run_probe: no paused run in " << dest << "\n";
            return 1;
        }
        input = std::move(*resumed);
        startIndex = input.startIndex;
    } else {
        const auto scan = FileScanner::scan(source);
        input.paths = scan.images;
        input.destination = dest;
        input.options = options;
        input.startIndex = startIndex;
    }

    auto identifier =
        BirdIdentifierProvider::make(ConfidencePolicy::defaultPolicy(), SeasonTable::bundledCombinedPrior(std::nullopt));
    SortEngine engine(identifier, std::make_shared<JobController>(), lookahead);

    const auto started = std::chrono::steady_clock::now();
    auto stream = engine.run(input);
    bool failed = false;
    std::int64_t lastProcessed = -1;
    while (auto event = stream->next()) {
        print(eventJSON(*event));
        if (auto* s = std::get_if<SortEngine::SortFinished>(&*event)) {
            failed = s->outcome.stopReason.kind == StopReason::Kind::fatalError;
            lastProcessed = s->outcome.lastProcessedIndex;
        } else if (auto* f = std::get_if<SortEngine::FindFinished>(&*event)) {
            failed = f->outcome.stopReason.kind == StopReason::Kind::fatalError;
            lastProcessed = f->outcome.lastProcessedIndex;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    const auto stages = engine.lastStageTimes();
    // The photographs this process went through: a run refused, or stopped, went through fewer
    // than it was given.
    const std::int64_t photos = std::max<std::int64_t>(0, lastProcessed + 1 - std::max<std::int64_t>(0, startIndex));
    print({{"event", "summary"},
           {"photos", photos},
           {"seconds", seconds},
           {"photosPerSecond", seconds > 0 ? photos / seconds : 0.0},
           {"ms",
            {{"decode", stages.decode * 1000},
             {"identify", stages.identify * 1000},
             {"file", stages.file * 1000},
             {"waitForIdentification", stages.waitForIdentification * 1000}}}});
    return failed ? 4 : 0;
}
