// setup_probe: choosing a source folder and setting a sort run up over it, as one whole process:
// lists the folder as the window does, then starts a run through the sort engine over the list
// with nothing left to file (its start index is the end of the list), so the process does the
// run's whole set-up and its closing and exits. The process loads the libraries of the engine,
// which the window has loaded before any folder can be chosen; the media module, which the
// window loads as it starts (when it builds the identifier), is needed by neither the listing
// nor the set-up and stays unloaded here. With no --source the process does only that start-up,
// so the set-up's own cost is the difference. Prints one JSON line with the
// number of photographs and videos found.
//
//   setup_probe [--source DIR]
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "Engine/JobController.h"
#include "Engine/SortEngine.h"
#include "Files/FileScanner.h"
#include "Identification/UnavailableBirdIdentifier.h"

using namespace talonby;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
    std::string source;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--source" && i + 1 < argc) {
            source = argv[++i];
        } else {
            std::cerr << "usage: setup_probe [--source DIR]\n";
            return 2;
        }
    }
    // The engine is made either way: its objects are part of the start-up.
    auto identifier = std::make_shared<UnavailableBirdIdentifier>(
        ConfidencePolicy::defaultPolicy(), BirdIdentifierError{BirdIdentifierError::Kind::modelNotFound, ""});
    SortEngine engine(identifier, std::make_shared<JobController>());
    if (source.empty()) {
        std::printf("{\"photos\": 0}\n");
        return 0;
    }
    FileScanner::Scan scan = FileScanner::list(source);
    const std::size_t found = scan.images.size();
    const fs::path dest = fs::temp_directory_path() / ("talonby-setup-probe-" + std::to_string(::getpid()));
    fs::create_directories(dest);
    {
        SortEngine::RunInput input;
        input.mode = AppMode::sort;
        input.paths = std::move(scan.images);
        input.destination = dest;
        input.options = SortOptions(CopyMode::keep, false, false, ConfidencePolicy::defaultSlider);
        input.startIndex = static_cast<std::int64_t>(found);
        auto stream = engine.run(std::move(input));
        while (stream->next()) {
        }
    }
    std::error_code ec;
    fs::remove_all(dest, ec);
    std::printf("{\"photos\": %zu}\n", found);
    return 0;
}
