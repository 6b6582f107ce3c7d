/*
 * Samples a list's photographs and later checks, by those samples, that the folder they were
 * listed from still holds them. sampled picks indices, sample reads each picked photograph once
 * through sampleOf (its size and the SHA-256 of its head), of turns the samples into witnesses
 * with those still to be filed first, and look opens the folder and answers at the first witness
 * that holds. absentMessage words a look that failed; its error 0 case is a folder that opened but
 * matched no witness.
 */
#include "Files/ListedFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "Files/FileNames.h"
#include "Files/RegularFile.h"
#include "Files/Shots.h"
#include "Util/Sha256.h"
#include "Util/UniqueFd.h"

namespace talonby {

namespace fs = std::filesystem;

namespace {

// Up to `most` indices evenly spread over from ... n - 1, the first and the last among them.
std::vector<std::size_t> spread(std::size_t from, std::size_t n, std::size_t most) {
    std::vector<std::size_t> indices;
    // An empty range, with from at or past n, gives no index.
    if (from >= n) return indices;
    const std::size_t count = n - from;
    if (count <= most) {
        for (std::size_t i = from; i < n; ++i) indices.push_back(i);
        return indices;
    }
    // With from 0, n 100 and most 16, the indices are 99 * j / 15: 0, 6, 13, 19 ... 99, so the
    // first and last of the range are both in.
    for (std::size_t j = 0; j < most; ++j) indices.push_back(from + (count - 1) * j / (most - 1));
    return indices;
}

// A negative start counts as the start of the list.
std::size_t startOf(std::int64_t from) { return from > 0 ? static_cast<std::size_t>(from) : 0; }

// The photograph at `path` as it is now, its head read once; none when it cannot be read as a
// regular file.
std::optional<ListedFolder::Sample> sampleOf(const char* path) {
    const UniqueFd fd = RegularFile::open(path);
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return std::nullopt;
    // The head is the whole file up to headBytes: a 10-byte file is read whole, a 1 MB one only
    // its first 65536 bytes.
    std::string head(static_cast<std::size_t>(
                         std::min<std::uintmax_t>(ListedFolder::headBytes, static_cast<std::uintmax_t>(st.st_size))),
                     '\0');
    std::size_t got = 0;
    while (got < head.size()) {
        const ssize_t n = ::pread(fd.get(), head.data() + got, head.size() - got, static_cast<off_t>(got));
        // pread at offset got leaves the file position alone, and an interrupted read is tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;  // cut short meanwhile: the digest is of what is there
        got += static_cast<std::size_t>(n);
    }
    head.resize(got);
    ListedFolder::Sample sample;
    sample.size = static_cast<std::int64_t>(st.st_size);
    sample.headDigest = Sha256::hex(head);
    return sample;
}

// Whether what stands at `path` is the photograph `sample` was taken of.
bool matches(const std::string& path, const ListedFolder::Sample& sample) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != sample.size) return false;
    // A sample of the older form, with no digest, matches only by its modification time in whole
    // seconds; one with neither digest nor time never matches.
    if (sample.headDigest.empty()) return sample.modified && st.st_mtim.tv_sec == *sample.modified;
    // The head is read afresh and the size compared again, since the file may change between the
    // stat above and this read.
    const auto now = sampleOf(path.c_str());
    return now && now->size == sample.size && now->headDigest == sample.headDigest;
}

}  // namespace

std::vector<std::size_t> ListedFolder::sampled(std::size_t from, std::size_t count) {
    std::set<std::size_t> indices;
    // The set sorts the indices and drops repeats. With from 0 and count 100, the loop below steps
    // back 0, 1, 2, 3, then 7, 15, 31, 63, adding 99, 98, 97, 96, 92, 84, 68 and 36; a step back
    // of 127 passes the start and ends it.
    for (const std::size_t i : spread(from, count, evenSamples)) indices.insert(i);
    // From the end: the last few, then ever further back (the gaps double).
    for (std::size_t back = 0; from + back < count; back = back < lastSamples - 1 ? back + 1 : 2 * back + 1)
        indices.insert(count - 1 - back);
    return {indices.begin(), indices.end()};
}

std::vector<ListedFolder::Sample> ListedFolder::sample(const PathList& photographs, std::int64_t from) {
    std::vector<Sample> samples;
    for (const std::size_t i : sampled(startOf(from), photographs.size())) {
        auto sample = sampleOf(photographs.c_str(i));
        if (!sample) continue;
        // The index is the photograph's place in the given list, which is what of and matches
        // later check against.
        sample->index = static_cast<std::int64_t>(i);
        samples.push_back(std::move(*sample));
    }
    return samples;
}

ListedFolder ListedFolder::of(fs::path folder, const PathList& photographs, std::int64_t from,
                              const std::vector<Sample>& samples) {
    ListedFolder listed;
    listed.folder = std::move(folder);
    const std::size_t start = startOf(from);
    // A start at or past the end of the list leaves no witness, so look asks only that the folder
    // opens.
    if (start >= photographs.size()) return listed;
    // A photograph from the start on whose shot is led by one before it was filed with that shot
    // (and, where originals go to the Trash, went with it): it is not left to file.
    std::set<std::size_t> filedWithLeader;
    const Shots::Grouping grouping = Shots::group(photographs);
    for (const auto& [leader, partners] : grouping.partners)
        if (static_cast<std::size_t>(leader) < start)
            for (const std::int64_t p : partners)
                if (static_cast<std::size_t>(p) >= start) filedWithLeader.insert(static_cast<std::size_t>(p));
    std::vector<std::size_t> left;
    for (std::size_t i = start; i < photographs.size(); ++i)
        if (!filedWithLeader.count(i)) left.push_back(i);
    if (left.empty()) return listed;

    const auto witness = [&](const Sample& s) {
        listed.witnesses.push_back({std::string(photographs.view(static_cast<std::size_t>(s.index))), s});
    };
    // Samples may come from a stored list of another length; an index outside this list is ignored
    // rather than used.
    const auto inList = [&](const Sample& s) {
        return s.index >= 0 && static_cast<std::size_t>(s.index) < photographs.size();
    };
    const auto isLeft = [&](const Sample& s) {
        return static_cast<std::size_t>(s.index) >= start && !filedWithLeader.count(static_cast<std::size_t>(s.index));
    };
    // Samples of photographs still to be filed become witnesses first, so look tries them before
    // any other.
    for (const Sample& s : samples)
        if (inList(s) && isLeft(s)) witness(s);
    // With no such sample, up to evenSamples of those left are looked for by name alone; j walks
    // positions in left, not list indices, so a photograph filed with its leader is never chosen.
    if (listed.witnesses.empty())
        for (const std::size_t j : spread(0, left.size(), evenSamples))
            listed.witnesses.push_back({std::string(photographs.view(left[j])), std::nullopt});
    // Samples from before the start, or filed with a leader, come last: a run that keeps its
    // originals leaves them in the folder.
    for (const Sample& s : samples)
        if (inList(s) && !isLeft(s)) witness(s);
    return listed;
}

ListedFolder::Look ListedFolder::look() const {
    // errno is read at once, before anything else can overwrite it.
    const int opened = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int error = errno;
    const UniqueFd fd(opened);
    if (!fd.valid()) return {false, error};
    if (witnesses.empty()) return {true, 0};
    for (const Witness& witness : witnesses) {
        struct stat st;
        // A witness with a sample must match in size and head; one kept by name needs only
        // something at its path. The first that holds ends the look.
        if (witness.sample ? matches(witness.path, *witness.sample) : ::stat(witness.path.c_str(), &st) == 0)
            return {true, 0};
    }
    // there false with error 0 is what absentMessage reports as a folder that opens but holds none
    // of the list.
    return {false, 0};
}

std::string ListedFolder::absentMessage(const fs::path& folder, const Look& look, bool continues) {
    const std::string name = "\u201C" + FileNames::folderName(folder) + "\u201D";
    std::string why;
    if (look.error == 0)
        why = "opens but holds none of the photographs the run listed (another card or folder may be in its place)";
    else if (look.error == ENOENT || look.error == ENOTDIR)
        why = "isn't there (it may have been moved, renamed or unplugged)";
    else
        why = "can't be opened (" + std::string(std::strerror(look.error)) + ")";
    return "The folder of the photographs, " + name + ", " + why + ", so nothing was filed. Once it is back, " +
           (continues ? "the run can be resumed." : "try again.");
}

}  // namespace talonby
