#include "Files/SourceClaim.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <utility>

#include "Files/Trash.h"

namespace talonby {

namespace fs = std::filesystem;

namespace {

int openFolder(const fs::path& folder) { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

}  // namespace

std::string SourceClaim::keptWarning(const fs::path& original, const fs::path& folder) {
    return Trash::Failure{Trash::Failure::Kind::notTrashable, original.filename().string(),
                          "Another run is still filing the photographs of \u201C" + folder.filename().string() +
                              "\u201D."}
        .localizedDescription();
}

fs::path SourceClaim::commonFolder(const PathList& paths) {
    if (paths.empty()) return {};
    std::string_view common = paths.view(0);
    common = common.substr(0, common.rfind('/') == std::string_view::npos ? 0 : common.rfind('/'));
    for (std::size_t i = 1; i < paths.size() && !common.empty(); ++i) {
        const std::string_view p = paths.view(i);
        // `common` stays while `p` lies inside it; otherwise it loses its last component.
        while (!common.empty() && !(p.size() > common.size() && p.starts_with(common) && p[common.size()] == '/')) {
            const std::size_t slash = common.rfind('/');
            common = common.substr(0, slash == std::string_view::npos ? 0 : slash);
        }
    }
    if (common.empty() && paths.view(0).starts_with('/')) return fs::path("/");
    return fs::path(std::string(common));
}

SourceClaim::SourceClaim(const PathList& photographs) {
    const fs::path folder = commonFolder(photographs);
    if (folder.empty()) return;
    source_ = folder;
    UniqueFd fd(openFolder(folder));
    if (!fd.valid()) return;
    struct stat st;
    if (::fstat(fd.get(), &st) == 0) identity_ = {st.st_dev, st.st_ino};
    struct flock shared{};
    shared.l_type = F_RDLCK;
    shared.l_whence = SEEK_SET;
    if (::fcntl(fd.get(), F_OFD_SETLKW, &shared) != 0) return;
    folder_ = folder;
    fd_ = std::move(fd);
}

SourceClaim::SourceClaim(SourceClaim&& other) noexcept
    : folder_(std::move(other.folder_)), fd_(std::move(other.fd_)), source_(std::move(other.source_)),
      identity_(std::exchange(other.identity_, std::nullopt)) {
    other.folder_.clear();
    other.source_.clear();
}

SourceClaim& SourceClaim::operator=(SourceClaim&& other) noexcept {
    if (this != &other) {
        fd_ = std::move(other.fd_);
        folder_ = std::move(other.folder_);
        other.folder_.clear();
        source_ = std::move(other.source_);
        other.source_.clear();
        identity_ = std::exchange(other.identity_, std::nullopt);
    }
    return *this;
}

bool SourceClaim::lost() const {
    if (!identity_) return false;
    struct stat st;
    if (::stat(source_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return true;
    return std::pair<std::uint64_t, std::uint64_t>(st.st_dev, st.st_ino) != *identity_;
}

std::optional<fs::path> SourceClaim::claimedByAnother(const fs::path& item) const {
    for (fs::path folder = item.parent_path(); !folder.empty(); folder = folder.parent_path()) {
        // Our own claim is asked through its own descriptor, whose lock does not count.
        const bool own = fd_.valid() && folder == folder_;
        const UniqueFd opened(own ? -1 : openFolder(folder));
        const int fd = own ? fd_.get() : opened.get();
        if (fd >= 0) {
            struct flock probe{};
            probe.l_type = F_WRLCK;
            probe.l_whence = SEEK_SET;
            if (::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) return folder;
        }
        if (folder == folder.root_path()) break;
    }
    return std::nullopt;
}

}  // namespace talonby
