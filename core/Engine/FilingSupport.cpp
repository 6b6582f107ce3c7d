#include "Engine/FilingSupport.h"

#include "Engine/LinkedFolders.h"

#include <cerrno>
#include <unistd.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "Files/DestinationLayout.h"
#include "Files/SafeFileOps.h"
#include "Media/PhotoDate.h"

namespace talonby {

namespace fs = std::filesystem;

namespace filing {

namespace {

// Whether `name` names one folder inside its parent: not empty, not "." or "..", no slash or NUL.
bool isOneComponent(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}  // namespace

Expected<fs::path> targetFolder(const fs::path& baseDest, const std::string& folder, bool dateSubfolders,
                                const PhotoMetadata& metadata, const fs::path& source) {
    // A folder that became a link since the run set up (LinkedFolders) stops the run.
    if (LinkedFolders::isLink(baseDest, folder)) return LinkedFolders::refusal(baseDest, folder, true);
    fs::path url = baseDest / folder;
    if (dateSubfolders && folder != DestinationLayout::uncertainFolderName) {
        std::string day = PhotoDate::string(metadata, source);
        // A capture day that would not stay one folder inside the species folder counts as no
        // capture day: the file's own day names the folder.
        if (!isOneComponent(day)) {
            PhotoMetadata undated = metadata;
            undated.captureDate.reset();
            day = PhotoDate::string(undated, source);
        }
        if (!isOneComponent(day)) return Error::posix(EINVAL, "The capture day of " + source.filename().string() +
                                                                  " cannot name a folder.");
        url /= day;
        // The day's folder is filed into as its species folder is: never through a link.
        if (const std::string dayFolder = folder + '/' + day; LinkedFolders::isLink(baseDest, dayFolder))
            return LinkedFolders::refusal(baseDest, dayFolder, true);
    }
    return url;
}

Status makeFolder(const fs::path& folder, std::vector<fs::path>& made) {
    made.clear();
    std::error_code ec;
    for (fs::path p = folder; !p.empty() && p.has_relative_path(); p = p.parent_path()) {
        if (fs::symlink_status(p, ec).type() != fs::file_type::not_found) break;
        made.push_back(p);
    }
    auto status = SafeFileOps::createDirectories(folder);
    if (!status) removeEmptyFolders(made);
    return status;
}

void removeEmptyFolders(const std::vector<fs::path>& made) {
    for (const fs::path& p : made) ::rmdir(p.c_str());  // fails, harmlessly, when not empty
}

std::string cleanedForFileName(const std::string& folder) {
    std::string out;
    const auto* s = reinterpret_cast<const uint8_t*>(folder.data());
    const int32_t length = static_cast<int32_t>(folder.size());
    bool keptLast = false;
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) {  // not UTF-8: dropped
            keptLast = false;
            continue;
        }
        const uint32_t category = U_GET_GC_MASK(c);
        bool keep;
        if (c == ' ' || c == '_') {
            out += '_';
            keptLast = true;
            continue;
        } else if (category & U_GC_M_MASK) {
            keep = keptLast;  // a combining mark stays with the letter it belongs to
        } else {
            keep = (category & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
        }
        if (keep) out.append(folder, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
        keptLast = keep;
    }
    return out;
}

}  // namespace filing

}  // namespace talonby
