#include "Review/ReviewSpreadsheet.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>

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

std::set<std::string> ReviewSpreadsheet::listedNames(const std::filesystem::path& baseDest) {
    std::set<std::string> names;
    // Never waits on what stands in the file's place (a FIFO).
    const UniqueFd fd = RegularFile::open(fileURL(baseDest));
    if (!fd.valid()) return names;
    std::string text;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {};
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    for (const auto& fields : CommaSeparatedText::read(text)) {
        const CommaSeparatedText::Field& field = fields.front();
        if (field.text.empty() || FileNames::asciiLower(field.text) == "filename") continue;
        names.insert(fileNameOf(field.text));
        if (field.unquoted && !field.unquoted->empty()) names.insert(fileNameOf(*field.unquoted));
    }
    return names;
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

    const std::string text = line(fileName, species);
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
