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
#include "Identification/BirdClassifierLabels.h"
#include "Models/FileNameBytes.h"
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

std::string ReviewSpreadsheet::escapeField(std::string_view value) {
    std::string text;
    // Spreadsheet programs take a cell that begins with one of these for a formula (or, for a tab
    // or carriage return, strip it and look again): a leading apostrophe makes it text.
    if (!value.empty() && std::string_view("=+-@\t\r").find(value.front()) != std::string_view::npos)
        text = "'";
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

std::string ReviewSpreadsheet::formatConfidence(double confidence) {
    std::array<char, 64> buf{};
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), confidence,
                             std::chars_format::fixed, 4);
    if (res.ec != std::errc()) return "0.0000";
    return std::string(buf.data(), res.ptr);
}

std::string ReviewSpreadsheet::line(std::string_view fileName, const IdentifiedSpecies& species) {
    // The spreadsheet is UTF-8 text: a name that is not UTF-8 is written as the page shows it.
    std::string out = escapeField(FileNameBytes::shown(fileName));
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
