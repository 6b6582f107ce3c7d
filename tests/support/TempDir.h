#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it at the end.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace talonby::test {

// Writes `contents` to `root`/`relative`, creating its folders; gives the full path.
inline std::filesystem::path writeFile(const std::filesystem::path& root, std::string_view relative,
                                       std::string_view contents) {
    std::filesystem::path p = root / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << contents;
    return p;
}

class TempDir {
public:
    TempDir() {
        std::string templ = (std::filesystem::temp_directory_path() / "talonby-test-XXXXXX").string();
        if (char* p = ::mkdtemp(templ.data())) path_ = p;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

    // Writes `contents` to `relative` (creating its folders) and returns the full path.
    std::filesystem::path write(std::string_view relative, std::string_view contents) const {
        return writeFile(path_, relative, contents);
    }

private:
    std::filesystem::path path_;
};

}  // namespace talonby::test
