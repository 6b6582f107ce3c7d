// The extension lists of camera RAW files and of clips, apart from the code that reads those
// files: a program that only lists folders (the scan) then links none of the media libraries.
#include "Files/MediaExtensions.h"
#include "Files/Shots.h"

namespace talonby {

const std::set<std::string>& Shots::rawExtensions() {
    static const std::set<std::string> extensions{"raw", "cr2", "cr3", "nef", "arw", "dng", "orf", "rw2"};
    return extensions;
}

const std::set<std::string>& VideoDecoder::videoExtensions() {
    static const std::set<std::string> extensions{"mov", "mp4", "m4v"};
    return extensions;
}

}  // namespace talonby
