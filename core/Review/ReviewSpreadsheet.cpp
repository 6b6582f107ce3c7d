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
#include "Files/OwnFiles.h"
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

// The line the program writes for the row `fields` (as read back): its photograph's name, and for
// each rank a guess and a confidence as `line` writes them; none when the fields cannot be one.
std::optional<std::string> rebuiltLine(const std::vector<CommaSeparatedText::Field>& fields) {
    if (fields.size() != 7 || fields.front().text.empty()) return std::nullopt;
    const std::string name = ReviewSpreadsheet::fileNameOf(fields.front().text);
    if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
        return std::nullopt;
    std::string out = ReviewSpreadsheet::nameField(name);
    for (std::size_t rank = 0; rank < 3; ++rank) {
        const std::string& guess = fields[1 + 2 * rank].text;
        const std::string& confidence = fields[2 + 2 * rank].text;
        out += ',';
        if (guess.empty() && confidence.empty()) {
            out += ',';
            continue;
        }
        double value = 0;
        const auto [end, ec] = std::from_chars(confidence.data(), confidence.data() + confidence.size(), value);
        if (guess.empty() || ec != std::errc() || end != confidence.data() + confidence.size() ||
            ReviewSpreadsheet::formatConfidence(value) != confidence)
            return std::nullopt;
        // The guess as it was before escapeField (fileNameOf takes its guard off), written again.
        out += ReviewSpreadsheet::escapeField(ReviewSpreadsheet::fileNameOf(guess)) + ',' + confidence;
    }
    return out + '\n';
}

// Whether a row of review.csv runs on past the end of `line` (a quoted field left open in it),
// given whether it ran into `line` open.
bool runsOn(std::string_view line, bool open) {
    bool quoted = open, fieldStart = !open;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c != '"') continue;
            if (i + 1 < line.size() && line[i + 1] == '"') ++i;
            else quoted = false;
        } else if (c == ',') {
            fieldStart = true;
        } else if (!(fieldStart && (c == ' ' || c == '\t'))) {
            quoted = fieldStart && c == '"';
            fieldStart = false;
        }
    }
    return quoted;
}

// The _Uncertain folder of `baseDest` (as named: a user's folder may be a link).
UniqueFd uncertainFolder(const std::filesystem::path& baseDest, int& error) {
    return OwnFiles::openFolder(DestinationLayout::uncertainFolder(baseDest), error);
}

Error refusalError(std::string_view item, const std::filesystem::path& where, int err) {
    return Error::app(Error::appNotOwnFile, OwnFiles::refusal(item, where, err));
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
// file that is there but cannot be read, or is not what the program would have made (OwnFiles). The
// file is read back from the destination: only a line that is exactly the line the program writes
// for its row counts.
Expected<std::vector<KeptLine>> keptLines(const std::filesystem::path& baseDest) {
    std::vector<KeptLine> lines;
    const std::filesystem::path paused = baseDest / DestinationLayout::pausedFolderName;
    int err = 0;
    const UniqueFd folder = OwnFiles::openFolder(baseDest, DestinationLayout::pausedFolderName, false, err);
    auto text = folder.valid() ? OwnFiles::read(folder.get(), ReviewSpreadsheet::keptName, OwnFiles::recordLimit, err) : std::nullopt;
    if (!text) {
        if (err == ENOENT) return lines;
        if (OwnFiles::isRefusal(err))
            return folder.valid() ? refusalError(ReviewSpreadsheet::keptName, paused, err)
                                  : refusalError(DestinationLayout::pausedFolderName, baseDest, err);
        return Error::posix(err, "Could not read " + std::string(ReviewSpreadsheet::keptName) + ": " + std::strerror(err));
    }
    const nlohmann::json j = nlohmann::json::parse(*text, nullptr, false);
    text.reset();
    if (!j.is_object() || !j.contains("lines") || !j["lines"].is_array()) return lines;
    for (const nlohmann::json& item : j["lines"]) {
        if (!item.is_string()) continue;
        std::string line = item.get<std::string>();
        const auto records = CommaSeparatedText::read(line);
        if (records.size() != 1 || rebuiltLine(records.front()) != line) continue;
        KeptLine kept{std::move(line), {}};
        addNames(records.front().front(), kept.names);
        lines.push_back(std::move(kept));
    }
    return lines;
}

Status writeKeptLines(const std::filesystem::path& baseDest, const std::vector<KeptLine>& lines) {
    const std::filesystem::path paused = baseDest / DestinationLayout::pausedFolderName;
    int err = 0;
    const UniqueFd folder = OwnFiles::openFolder(baseDest, DestinationLayout::pausedFolderName, !lines.empty(), err);
    if (!folder.valid()) {
        if (lines.empty() && err == ENOENT) return ok();
        if (OwnFiles::isRefusal(err)) return refusalError(DestinationLayout::pausedFolderName, baseDest, err);
        return Error::posix(err, "Could not create the folder " + std::string(DestinationLayout::pausedFolderName) +
                                     ": " + std::strerror(err));
    }
    if (lines.empty()) {
        if (const int removed = OwnFiles::remove(folder.get(), ReviewSpreadsheet::keptName); removed != 0 && removed != ENOENT)
            return Error::posix(removed, "Could not remove " + std::string(ReviewSpreadsheet::keptName) + ": " + std::strerror(removed));
        return ok();
    }
    nlohmann::json list = nlohmann::json::array();
    for (const KeptLine& line : lines) list.push_back(line.text);
    return AtomicFile::replaceAt(folder.get(), ReviewSpreadsheet::keptName,
                                 nlohmann::json{{"lines", list}}.dump(-1, ' ', false,
                                                                      nlohmann::json::error_handler_t::replace));
}

}  // namespace

std::set<std::string> ReviewSpreadsheet::listedNames(const std::filesystem::path& baseDest) {
    std::set<std::string> names;
    int err = 0;
    const UniqueFd folder = uncertainFolder(baseDest, err);
    const UniqueFd file = folder.valid() ? OwnFiles::openFile(folder.get(), DestinationLayout::reviewCSVName, O_RDONLY,
                                                              false, err)
                                         : UniqueFd();
    if (!file.valid()) return names;
    // Read row by row: the file's size never decides the memory taken. A row longer than any the
    // program writes is passed over.
    std::string row;
    bool open = false;
    OwnFiles::forEachLine(
        file.get(), OwnFiles::lineLimit,
        [&](std::string_view line) {
            if (row.size() + line.size() > OwnFiles::lineLimit) {
                row.clear();
                open = false;
            }
            row.append(line);
            open = runsOn(line, open);
            if (open) {
                row += '\n';
                return true;
            }
            for (const auto& fields : CommaSeparatedText::read(row)) {
                const CommaSeparatedText::Field& field = fields.front();
                if (field.text.empty() || FileNames::asciiLower(field.text) == "filename") continue;
                addNames(field, names);
            }
            row.clear();
            return true;
        },
        true);
    return names;
}

std::filesystem::path ReviewSpreadsheet::keptURL(const std::filesystem::path& baseDest) {
    return baseDest / DestinationLayout::pausedFolderName / keptName;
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
    int err = 0;
    // What a process that died while it kept a line left beside the file.
    if (const UniqueFd paused = OwnFiles::openFolder(baseDest, DestinationLayout::pausedFolderName, false, err);
        paused.valid())
        (void)AtomicFile::removeTemporariesAt(paused.get(), keptName);
    const auto lines = keptLines(baseDest);
    if (!lines) return lines.error();
    if (lines->empty()) return writeKeptLines(baseDest, {});
    // Nothing is written, nor forgotten, until review.csv is found writable.
    if (Status opened = openExisting(baseDest); !opened) return opened;
    std::set<std::string> listed = listedNames(baseDest);
    const UniqueFd uncertain = uncertainFolder(baseDest, err);
    for (const KeptLine& line : *lines) {
        bool written = false;
        for (const std::string& name : line.names) written = written || listed.count(name) > 0;
        if (written) continue;
        // A line is written only for a photograph in _Uncertain now; one that a decision has moved
        // on since has no row to wait for.
        struct stat st;
        const std::string& name = *line.names.begin();
        if (!uncertain.valid() || ::fstatat(uncertain.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        if (Status appended = appendText(baseDest, line.text); !appended) return appended;
        listed.insert(line.names.begin(), line.names.end());
    }
    // Every line is in review.csv now, or has no photograph to list (a file with nothing usable
    // in it goes too).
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
        // The file is opened from its folder, never through a link, nor waiting on a pipe, nor
        // when it has other links (what is appended here would be there too).
        int err = 0;
        const UniqueFd uncertain = uncertainFolder(baseDest, err);
        if (!uncertain.valid()) return fileError(err, "Could not open");
        const std::string name(DestinationLayout::reviewCSVName);
        UniqueFd fd = OwnFiles::openFile(uncertain.get(), name, O_WRONLY | O_APPEND | O_CREAT | O_EXCL, true, err, 0666);
        if (fd.valid()) {
            std::string head(header);
            head += '\n';
            if (!writeAll(fd.get(), head)) {
                // A file holding part of the header would be appended to for good: remove it so
                // that the next line starts it again.
                err = errno;
                fd.reset();
                ::unlinkat(uncertain.get(), name.c_str(), 0);
                return fileError(err, "Could not write");
            }
            fd_ = std::move(fd);
        } else if (err != EEXIST) {
            return fileError(err, "Could not create");
        } else if (Status opened = openExisting(baseDest); !opened) {
            return opened;
        }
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

Status ReviewSpreadsheet::openExisting(const std::filesystem::path& baseDest) {
    if (fd_.valid()) return ok();
    int err = 0;
    const UniqueFd uncertain = uncertainFolder(baseDest, err);
    if (!uncertain.valid()) return err == ENOENT ? ok() : fileError(err, "Could not open");
    const std::string name(DestinationLayout::reviewCSVName);
    fd_ = OwnFiles::openFile(uncertain.get(), name, O_WRONLY | O_APPEND, true, err);
    if (fd_.valid() || err == ENOENT) return ok();
    if (OwnFiles::isRefusal(err)) return refusalError(name, DestinationLayout::uncertainFolder(baseDest), err);
    return fileError(err, "Could not open");
}

void ReviewSpreadsheet::close() { fd_.reset(); }

}  // namespace talonby
