// scan_probe: what choosing a source folder costs, as one whole process: scans the folder as the
// application does and, with --set-up, sets a sort run up over the scan (the run's set-up with
// nothing left to file: it starts at the end of the list) before exiting. Prints one JSON line
// with the number of photographs and videos found.
//
//   scan_probe --source DIR [--set-up]
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "Engine/SortEngine.h"
#include "Files/FileScanner.h"
#include "Identification/UnavailableBirdIdentifier.h"

using namespace talonby;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
    std::string source;
    bool setUp = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--source" && i + 1 < argc) source = argv[++i];
        else if (a == "--set-up") setUp = true;
        else {
            std::cerr << "usage: scan_probe --source DIR [--set-up]\n";
            return 2;
        }
    }
    if (source.empty()) {
        std::cerr << "usage: scan_probe --source DIR [--set-up]\n";
        return 2;
    }
    FileScanner::Scan scan = FileScanner::scan(source);
    const std::size_t found = scan.images.size();
    if (setUp) {
        const fs::path dest = fs::temp_directory_path() / ("talonby-scan-probe-" + std::to_string(::getpid()));
        fs::create_directories(dest);
        {
            auto identifier = std::make_shared<UnavailableBirdIdentifier>(
                ConfidencePolicy::defaultPolicy(),
                BirdIdentifierError{BirdIdentifierError::Kind::modelNotFound, ""});
            SortEngine engine(identifier, std::make_shared<JobController>());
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
    }
    std::printf("{\"photos\": %zu}\n", found);
    return 0;
}
