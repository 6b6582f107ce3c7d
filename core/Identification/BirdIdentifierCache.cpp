// The compiled-classifier cache of BirdIdentifier.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "Files/FileBytes.h"
#include "Identification/BirdIdentifier.h"
#include "Identification/ClassifierModel.h"
#include "Util/Sha256.h"
#include "Util/BaseDirectories.h"
#include "Util/UniqueFd.h"

namespace talonby {
namespace fs = std::filesystem;

Expected<fs::path> BirdIdentifier::cachesDirectory() {
    const auto base = BaseDirectories::cacheHome();
    if (!base) return Error::posix(ENOENT, "The cache folder couldn't be found: no home folder is set.");
    fs::path dir = *base / "talonby";
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir)) {
        int err = ec ? ec.value() : ENOTDIR;
        return Error::posix(err, "The cache folder \u201c" + dir.string() +
                                     "\u201d couldn't be created: " + std::strerror(err) + ".");
    }
    return dir;
}

Expected<std::string> BirdIdentifier::contentFingerprint(const fs::path& location) {
    std::vector<fs::path> files;
    std::error_code ec;
    if (fs::is_directory(location, ec)) {
        fs::recursive_directory_iterator it(location, fs::directory_options::skip_permission_denied, ec);
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            // A link to a regular file counts as that file: its content is what gets compiled.
            std::error_code sec;
            if (it->status(sec).type() == fs::file_type::regular && !sec) files.push_back(it->path());
        }
    } else {
        files.push_back(location);
    }
    std::stable_sort(files.begin(), files.end(),
                     [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });

    Sha256 hash;
    std::vector<char> chunk(1 << 20);
    for (const auto& file : files) {
        hash.update(file.filename().native());
        const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd.valid()) return FileBytes::readError(file, errno);
        for (;;) {
            ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return FileBytes::readError(file, errno);
            if (n == 0) break;
            hash.update(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
        }
    }
    return hash.hexDigest().substr(0, 16);
}

Expected<fs::path> BirdIdentifier::compiledURL(const fs::path& model) {
    auto caches = cachesDirectory();
    if (!caches) return caches.error();
    auto fingerprint = contentFingerprint(model);
    if (!fingerprint) return fingerprint.error();

    const std::string extension = std::string(".") + ClassifierModel::compiledExtension;
    const fs::path destination = *caches / (std::string(resourceName) + "-" + *fingerprint + extension);
    std::error_code ec;
    if (fs::exists(destination, ec)) return destination;

    auto compiled = ClassifierModel::compile(model, *caches);
    if (!compiled) return compiled.error();

    // Clear the entries of earlier classifiers (top level only).
    for (fs::directory_iterator it(*caches, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& entry = it->path();
        if (entry == destination) continue;
        if (entry.filename().native().rfind(resourceName, 0) != 0) continue;
        if (entry.extension() != extension) continue;
        std::error_code rec;
        fs::remove_all(entry, rec);
    }
    if (fs::exists(destination, ec)) fs::remove_all(destination, ec);

    if (::rename(compiled->c_str(), destination.c_str()) != 0) {
        int err = errno;
        fs::remove_all(*compiled, ec);
        return Error::posix(err, "The compiled classifier couldn't be moved into the cache folder: " +
                                     std::string(std::strerror(err)) + ".");
    }
    return destination;
}

}  // namespace talonby
