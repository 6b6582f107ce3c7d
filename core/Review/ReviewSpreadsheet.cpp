#include "Review/ReviewSpreadsheet.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "Files/AtomicFile.h"
#include "Files/DestinationLayout.h"
#include "Files/FileNames.h"
#include "Files/RegularFile.h"
#include "Identification/BirdClassifierLabels.h"
#include "Models/FileNameBytes.h"
#include "Models/UnicodeText.h"
#include "Review/CommaSeparatedText.h"
#include "Util/WriteAll.h"

namespace talonby {

namespace {

Error fileError(int err, std::string_view what) {
    return Error::posix(err, std::string(what) + " " + std::string(DestinationLayout::reviewCSVName) +
                                 ": " + std::strerror(err));
}

}  // namespace

std::filesystem::path ReviewSpreadsheet::fileURL(const std::filesystem::path& baseDest) {
    return baseDest / DestinationLayout::uncertainFolderName / DestinationLayout::reviewCSVName;
}

namespace {

// What a spreadsheet program takes for the start of a formula, or strips before it looks (a tab,
// a carriage return), and the apostrophe that marks a field written as text.
constexpr std::string_view guardedStarts = "=+-@\t\r'";
// What begins the file name field of a name that is not UTF-8, before its percent-encoding.
constexpr std::string_view carriedStart = "'%";

}  // namespace

std::string ReviewSpreadsheet::escapeField(std::string_view value) {
    std::string text;
    // A leading apostrophe makes the cell text; one before an apostrophe keeps the two apart.
    if (!value.empty() && guardedStarts.find(value.front()) != std::string_view::npos) text = "'";
    text += value;
    // Quoted also where it begins or ends with a space or a tab, which a reader trims from an
    // unquoted field.
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    if (text.find_first_of(",\"\n\r") == std::string::npos &&
        (text.empty() || (!blank(text.front()) && !blank(text.back()))))
        return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string ReviewSpreadsheet::nameField(std::string_view fileName) {
    if (isWellFormedUTF8(fileName)) return escapeField(fileName);
    // Begins with an apostrophe: written as it stands.
    return std::string(carriedStart) + FileNameBytes::carried(fileName);
}

std::string ReviewSpreadsheet::fileNameOf(std::string_view field) {
    if (field.size() >= 2 && field[0] == '\'' && guardedStarts.find(field[1]) != std::string_view::npos)
        return std::string(field.substr(1));
    if (field.starts_with(carriedStart))
        if (auto exact = FileNameBytes::fromCarried(field.substr(carriedStart.size()))) return *exact;
    return std::string(field);
}

namespace {

// The whole of the regular file at `path`; none when there is none or it cannot be read (errno
// then says why: ENOENT for no file). Never waits on what stands in the file's place (a FIFO).
std::optional<std::string> readWhole(const std::filesystem::path& path) {
    const UniqueFd fd = RegularFile::open(path);
    if (!fd.valid()) return std::nullopt;
    std::string text;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

// Adds the names a row's file name field gives (listedNames).
void addNames(const CommaSeparatedText::Field& field, std::set<std::string>& names) {
    names.insert(ReviewSpreadsheet::fileNameOf(field.text));
    if (field.unquoted && !field.unquoted->empty()) names.insert(ReviewSpreadsheet::fileNameOf(*field.unquoted));
}

// A kept line: its text and the names its file name field gives.
struct KeptLine {
    std::string text;
    std::set<std::string> names;
};

// The kept lines of *baseDest*, in the order kept (none when there is no file); the error of a
// file that is there but cannot be read. The file is read back from the destination: only a line
// that is one whole row of seven fields with a file name counts.
Expected<std::vector<KeptLine>> keptLines(const std::filesystem::path& baseDest) {
    std::vector<KeptLine> lines;
    const std::filesystem::path file = ReviewSpreadsheet::keptURL(baseDest);
    const auto text = readWhole(file);
    if (!text) {
        if (errno == ENOENT) return lines;
        const int err = errno;
        return Error::posix(err, "Could not read " + file.filename().string() + ": " + std::strerror(err));
    }
    const nlohmann::json j = nlohmann::json::parse(*text, nullptr, false);
    if (!j.is_object() || !j.contains("lines") || !j["lines"].is_array()) return lines;
    for (const nlohmann::json& item : j["lines"]) {
        if (!item.is_string()) continue;
        std::string line = item.get<std::string>();
        if (line.empty() || line.back() != '\n') continue;
        const auto records = CommaSeparatedText::read(line);
        if (records.size() != 1 || records.front().size() != 7 || records.front().front().text.empty()) continue;
        KeptLine kept{std::move(line), {}};
        addNames(records.front().front(), kept.names);
        lines.push_back(std::move(kept));
    }
    return lines;
}

Status writeKeptLines(const std::filesystem::path& baseDest, const std::vector<KeptLine>& lines) {
    const std::filesystem::path file = ReviewSpreadsheet::keptURL(baseDest);
    if (lines.empty()) {
        if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
            const int err = errno;
            return Error::posix(err, "Could not remove " + file.filename().string() + ": " + std::strerror(err));
        }
        return ok();
    }
    nlohmann::json list = nlohmann::json::array();
    for (const KeptLine& line : lines) list.push_back(line.text);
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return Error::posix(ec.value(), "Could not create the folder " +
                                                std::string(DestinationLayout::pausedFolderName) + ": " + ec.message());
    return AtomicFile::replace(file, nlohmann::json{{"lines", list}}.dump(-1, ' ', false,
                                                                        nlohmann::json::error_handler_t::replace));
}

}  // namespace

std::set<std::string> ReviewSpreadsheet::listedNames(const std::filesystem::path& baseDest) {
    std::set<std::string> names;
    const auto text = readWhole(fileURL(baseDest));
    if (!text) return names;
    for (const auto& fields : CommaSeparatedText::read(*text)) {
        const CommaSeparatedText::Field& field = fields.front();
        if (field.text.empty() || FileNames::asciiLower(field.text) == "filename") continue;
        addNames(field, names);
    }
    return names;
}

std::filesystem::path ReviewSpreadsheet::keptURL(const std::filesystem::path& baseDest) {
    return baseDest / DestinationLayout::pausedFolderName / "review-rows.json";
}

std::set<std::string> ReviewSpreadsheet::keptNames(const std::filesystem::path& baseDest) {
    std::set<std::string> names;
    if (const auto lines = keptLines(baseDest))
        for (const KeptLine& line : *lines) names.insert(line.names.begin(), line.names.end());
    return names;
}

std::set<std::string> ReviewSpreadsheet::takenNames(const std::filesystem::path& baseDest) {
    std::set<std::string> names = listedNames(baseDest);
    for (const std::string& name : keptNames(baseDest)) names.insert(name);
    return names;
}

Status ReviewSpreadsheet::keep(const std::filesystem::path& baseDest, std::string_view line) {
    auto lines = keptLines(baseDest);
    if (!lines) return lines.error();  // the lines kept before are not written over
    for (const KeptLine& kept : *lines)
        if (kept.text == line) return ok();
    lines->push_back(KeptLine{std::string(line), {}});
    return writeKeptLines(baseDest, *lines);
}

void ReviewSpreadsheet::forgetKept(const std::filesystem::path& baseDest, const std::set<std::string>& names) {
    auto lines = keptLines(baseDest);
    if (!lines) return;
    const auto named = [&](const KeptLine& line) {
        for (const std::string& name : line.names)
            if (names.count(name)) return true;
        return false;
    };
    if (std::erase_if(*lines, named) == 0) return;
    (void)writeKeptLines(baseDest, *lines);
}

Status ReviewSpreadsheet::writeKept(const std::filesystem::path& baseDest) {
    // What a process that died while it kept a line left beside the file.
    (void)AtomicFile::removeTemporaries(keptURL(baseDest));
    const auto lines = keptLines(baseDest);
    if (!lines) return lines.error();
    std::set<std::string> listed = lines->empty() ? std::set<std::string>() : listedNames(baseDest);
    for (const KeptLine& line : *lines) {
        bool written = false;
        for (const std::string& name : line.names) written = written || listed.count(name) > 0;
        if (written) continue;
        if (Status appended = appendText(baseDest, line.text); !appended) return appended;
        listed.insert(line.names.begin(), line.names.end());
    }
    // Every line is in review.csv now (a file with nothing usable in it goes too).
    return writeKeptLines(baseDest, {});
}

std::string ReviewSpreadsheet::formatConfidence(double confidence) {
    std::array<char, 64> buf{};
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), confidence,
                             std::chars_format::fixed, 4);
    if (res.ec != std::errc()) return "0.0000";
    return std::string(buf.data(), res.ptr);
}

std::string ReviewSpreadsheet::line(std::string_view fileName, const IdentifiedSpecies& species) {
    std::string out = nameField(fileName);
    for (std::size_t rank = 0; rank < 3; ++rank) {
        out += ',';
        if (rank < species.topK.size()) {
            const auto& c = species.topK[rank];
            out += escapeField(BirdClassifierLabels::displayName(c.label));
            out += ',';
            out += formatConfidence(c.confidence);
        } else {
            out += ',';
        }
    }
    out += '\n';
    return out;
}

Status ReviewSpreadsheet::append(const std::filesystem::path& baseDest, std::string_view fileName,
                                 const IdentifiedSpecies& species) {
    return appendText(baseDest, line(fileName, species));
}

Status ReviewSpreadsheet::appendText(const std::filesystem::path& baseDest, std::string_view text) {
    const std::filesystem::path folder = baseDest / DestinationLayout::uncertainFolderName;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        return Error::posix(ec.value(), "Could not create the folder " +
                                            std::string(DestinationLayout::uncertainFolderName) + ": " +
                                            ec.message());
    }
    if (!fd_.valid()) {
        const std::string path = fileURL(baseDest).string();
        UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_CREAT | O_EXCL, 0666));
        if (fd.valid()) {
            std::string head(header);
            head += '\n';
            if (!writeAll(fd.get(), head)) {
                // A file holding part of the header would be appended to for good: remove it so
                // that the next line starts it again.
                int err = errno;
                fd.reset();
                ::unlink(path.c_str());
                return fileError(err, "Could not write");
            }
        } else if (errno == EEXIST) {
            fd.reset(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
            if (!fd.valid()) return fileError(errno, "Could not open");
        } else {
            return fileError(errno, "Could not create");
        }
        fd_ = std::move(fd);
    }

    struct stat before {};
    const bool sized = ::fstat(fd_.get(), &before) == 0;
    if (!writeAll(fd_.get(), text)) {
        int err = errno;
        // Part of a line followed by the next one would garble both rows: cut the part off.
        if (sized) {
            while (::ftruncate(fd_.get(), before.st_size) != 0 && errno == EINTR) {
            }
        }
        return fileError(err, "Could not write");
    }
    return ok();
}

void ReviewSpreadsheet::close() { fd_.reset(); }

}  // namespace talonby
