#include "Files/ListedFolder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "Files/FileNames.h"
#include "Util/UniqueFd.h"

namespace talonby {

namespace fs = std::filesystem;

namespace {

// Up to `most` indices evenly spread over from ... n - 1, the first and the last among them.
std::vector<std::size_t> spread(std::size_t from, std::size_t n, std::size_t most) {
    std::vector<std::size_t> indices;
    if (from >= n) return indices;
    const std::size_t count = n - from;
    if (count <= most) {
        for (std::size_t i = from; i < n; ++i) indices.push_back(i);
        return indices;
    }
    for (std::size_t j = 0; j < most; ++j) indices.push_back(from + (count - 1) * j / (most - 1));
    return indices;
}

std::size_t startOf(std::int64_t from) { return from > 0 ? static_cast<std::size_t>(from) : 0; }

}  // namespace

std::vector<ListedFolder::Sample> ListedFolder::sample(const PathList& photographs, std::int64_t from) {
    std::vector<Sample> samples;
    for (const std::size_t i : spread(startOf(from), photographs.size(), samplesTaken)) {
        struct stat st;
        if (::stat(photographs.c_str(i), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        samples.push_back({static_cast<std::int64_t>(i), static_cast<std::int64_t>(st.st_size),
                           static_cast<std::int64_t>(st.st_mtim.tv_sec)});
    }
    return samples;
}

ListedFolder ListedFolder::of(fs::path folder, const PathList& photographs, std::int64_t from,
                              const std::vector<Sample>& samples) {
    ListedFolder listed;
    listed.folder = std::move(folder);
    const std::size_t start = startOf(from);
    for (const Sample& s : samples)
        if (s.index >= 0 && static_cast<std::size_t>(s.index) >= start &&
            static_cast<std::size_t>(s.index) < photographs.size())
            listed.witnesses.push_back({std::string(photographs.view(static_cast<std::size_t>(s.index))), s});
    if (listed.witnesses.empty())
        for (const std::size_t i : spread(start, photographs.size(), samplesTaken))
            listed.witnesses.push_back({std::string(photographs.view(i)), std::nullopt});
    return listed;
}

ListedFolder::Look ListedFolder::look() const {
    const int opened = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int error = errno;
    const UniqueFd fd(opened);
    if (!fd.valid()) return {false, error};
    if (witnesses.empty()) return {true, 0};
    for (const Witness& witness : witnesses) {
        struct stat st;
        if (::stat(witness.path.c_str(), &st) != 0) continue;
        if (!witness.sample) return {true, 0};
        if (S_ISREG(st.st_mode) && st.st_size == witness.sample->size && st.st_mtim.tv_sec == witness.sample->modified)
            return {true, 0};
    }
    return {false, 0};
}

std::string ListedFolder::absentMessage(const fs::path& folder, const Look& look, bool continues) {
    const std::string name = "\u201C" + FileNames::folderName(folder) + "\u201D";
    const std::string why = look.error == 0 || look.error == ENOENT || look.error == ENOTDIR
                                ? "isn't there (it may have been moved, renamed or unplugged)"
                                : "can't be opened (" + std::string(std::strerror(look.error)) + ")";
    return "The folder of the photographs, " + name + ", " + why + ", so nothing was filed. Once it is back, " +
           (continues ? "the run can be resumed." : "try again.");
}

}  // namespace talonby
