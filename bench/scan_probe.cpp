// scan_probe: what choosing a source folder costs the window, as one whole process: lists the
// folder's photographs and videos as the window does when a folder is chosen (the walk, in walk
// order) and writes one path a line, as find(1) does; with --sizes it also sums their size on
// disk, which the window reads afterwards for its space estimate. It links only what the scan
// needs (none of the media libraries), as the scan in the window needs nothing more loaded.
// The last line is a JSON object with the number of files found (and their bytes on disk).
//
//   scan_probe --source DIR [--sizes]
#include <cstdio>
#include <iostream>
#include <string>

#include "Files/FileScanner.h"

using namespace talonby;

int main(int argc, char** argv) {
    std::string source;
    bool sizes = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--source" && i + 1 < argc) source = argv[++i];
        else if (a == "--sizes") sizes = true;
        else source.clear(), i = argc;
    }
    if (source.empty()) {
        std::cerr << "usage: scan_probe --source DIR [--sizes]\n";
        return 2;
    }
    const FileScanner::Scan scan = FileScanner::list(source);
    for (std::size_t i = 0; i < scan.images.size(); ++i) {
        std::fputs(scan.images.c_str(i), stdout);
        std::fputc('\n', stdout);
    }
    if (sizes)
        std::printf("{\"photos\": %zu, \"bytes\": %lld}\n", scan.images.size(),
                    static_cast<long long>(FileScanner::bytesOnDisk(scan.images)));
    else
        std::printf("{\"photos\": %zu}\n", scan.images.size());
    return 0;
}
