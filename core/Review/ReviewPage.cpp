/*
 * Builds the review page by filling the compiled template's markers: `html` supplies the
 * photograph count, the gate as a percentage, the species count, the writing time and the JSON
 * rows that `items` makes, and `write` stores the result in _Uncertain. `items` sends every text
 * through `jsonString`, so no file name or label can end the page's script. `address`
 * percent-encodes each component of a picture path. The date and the number grouping follow ICU's
 * default locale.
 */
#include "Review/ReviewPage.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "Files/AtomicFile.h"
#include "Files/DestinationLayout.h"
#include "Files/FileNames.h"
#include "Identification/BirdClassifierLabels.h"
#include "Models/FileNameBytes.h"
#include "Models/UnicodeText.h"
#include "Review/ReviewSpreadsheet.h"
#include "Review/UncertainFolder.h"
#include "Util/RandomToken.h"

namespace talonby::ReviewPage {

// The page as core/resources/review-page.html holds it, compiled into the library (the build
// writes their definitions): the page with its style and script, and markers where the data go.
extern const char pageTemplateBytes[];
extern const std::size_t pageTemplateSize;

namespace {

// `text` with each marker of `values` replaced by its value, in one pass from the start, so that
// no value is ever read again for markers.
std::string fill(std::string_view text, const std::vector<std::pair<std::string_view, std::string>>& values) {
    // Each pass looks for every marker from `at` and replaces the earliest one found. Output is
    // built separately and `at` moves past the marker, so a value holding a marker is copied as it
    // stands. For example, "a{{COUNT}}b" with {{COUNT}} set to "3" gives "a3b".
    std::string out;
    std::size_t at = 0;
    for (;;) {
        std::size_t next = std::string_view::npos;
        const std::pair<std::string_view, std::string>* found = nullptr;
        for (const auto& value : values) {
            const std::size_t where = text.find(value.first, at);
            // The comparison is strict, so when two markers start at the same place, the one
            // listed first wins. When no marker is left, every find returns npos and `found` stays
            // null.
            if (where < next) next = where, found = &value;
        }
        if (!found) break;
        out.append(text.substr(at, next - at));
        out += found->second;
        at = next + found->first.size();
    }
    out.append(text.substr(at));
    return out;
}

std::string escapeHTML(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string toUTF8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// The writing time as "d MMMM yyyy, HH:mm" in the user's locale and time zone.
std::string stampText(std::chrono::system_clock::time_point generated) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString::fromUTF8("d MMMM yyyy, HH:mm"),
                                 icu::Locale::getDefault(), status);
    // If ICU cannot build the format, the result is an empty string, and the {{WRITTEN}} marker is
    // replaced by nothing.
    if (U_FAILURE(status)) return {};
    // ICU's UDate counts milliseconds since the Unix epoch, which is what this conversion gives.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        generated.time_since_epoch())
                        .count();
    icu::UnicodeString text;
    format.format(static_cast<UDate>(ms), text);
    return toUTF8(text);
}

// A whole number with the user's locale's digit grouping.
std::string groupedNumber(std::int64_t n) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(
        icu::NumberFormat::createInstance(icu::Locale::getDefault(), status));
    // If ICU cannot make a formatter, plain digits with no grouping are written instead.
    if (U_FAILURE(status) || !format) return std::to_string(n);
    icu::UnicodeString text;
    format->format(static_cast<int64_t>(n), text);
    return toUTF8(text);
}

std::string gateText(double gate) {
    std::array<char, 64> buf{};
    // The gate is shown as a whole percentage, rounded: a gate of 0.7 gives "70".
    std::snprintf(buf.data(), buf.size(), "%.0f", gate * 100);
    return buf.data();
}

// A path relative to the page, each of its components percent-encoded (FileNameBytes::carried).
std::string address(std::string_view relative) {
    std::string out;
    for (std::size_t at = 0;;) {
        const std::size_t slash = relative.find('/', at);
        // When no slash is left, `slash` is npos and substr takes the rest of the string. So "my
        // dir/x.jpg" becomes carried("my dir") + "/" + carried("x.jpg").
        out += FileNameBytes::carried(relative.substr(at, slash == std::string_view::npos ? slash : slash - at));
        if (slash == std::string_view::npos) break;
        out += '/';
        at = slash + 1;
    }
    return out;
}

}  // namespace

std::string newRowID() { return randomToken(16); }

bool showsInBrowser(std::string_view name) {
    // The extension is compared in lower case, so "IMG_1.JPG" counts as a JPEG.
    const std::string ext = FileNames::lowerExtension(name);
    return ext == "jpg" || ext == "jpeg" || ext == "png" || ext == "webp";
}

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    // `i` moves forward by hand. ASCII bytes advance by one at the loop's end, while the branch
    // for bytes from 0x80 up moves `i` itself and continues.
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '&': out += "\\u0026"; break;
            case '<': out += "\\u003c"; break;
            case '>': out += "\\u003e"; break;
            default:
                if (c < 0x20) {
                    std::array<char, 8> buf{};
                    std::snprintf(buf.data(), buf.size(), "\\u%04x", c);
                    out += buf.data();
                } else if (c >= 0x80) {
                    const std::size_t n = utf8SequenceLength(text, i);
                    // A byte that does not start a valid UTF-8 sequence becomes one U+FFFD and the
                    // walk moves on by one byte, so each bad byte gets its own replacement.
                    if (n == 0) {
                        out += "\xEF\xBF\xBD";  // U+FFFD
                        ++i;
                        continue;
                    }
                    out.append(text.substr(i, n));
                    i += n;
                    continue;
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    out += '"';
    return out;
}

std::string items(const std::vector<Row>& rows) {
    std::string out = "[";
    bool firstRow = true;
    for (const Row& row : rows) {
        if (!firstRow) out += ',';
        firstRow = false;
        out += "{\"f\":" + jsonString(row.fileName);
        // For a name that is not UTF-8, "f" holds U+FFFD in place of the bad bytes, so "x" carries
        // the exact bytes for addressing and copying.
        if (!isWellFormedUTF8(row.fileName)) out += ",\"x\":" + jsonString(FileNameBytes::carried(row.fileName));
        if (!row.picture.empty()) out += ",\"p\":" + jsonString(address(row.picture));
        out += ",\"k\":[";
        // At most the three best candidates are written; fewer if the row has fewer.
        const std::size_t n = std::min<std::size_t>(3, row.candidates.size());
        for (std::size_t r = 0; r < n; ++r) {
            const auto& c = row.candidates[r];
            if (r) out += ',';
            // The scientific name is the label with its underscores turned into spaces.
            std::string scientific = c.label;
            for (char& ch : scientific)
                if (ch == '_') ch = ' ';
            out += "{\"n\":" + jsonString(BirdClassifierLabels::displayName(c.label)) +
                   ",\"s\":" + jsonString(scientific) +
                   ",\"c\":" + ReviewSpreadsheet::formatConfidence(c.confidence) + "}";
        }
        out += "]";
        if (!row.id.empty()) out += ",\"i\":" + jsonString(row.id);
        out += "}";
    }
    out += "]";
    return out;
}

std::string html(const std::vector<Row>& rows, double gate,
                 std::chrono::system_clock::time_point generated) {
    const std::string count = std::to_string(rows.size());
    return fill(std::string_view(pageTemplateBytes, pageTemplateSize),
                {{"{{PHOTOGRAPHS}}", count + (rows.size() == 1 ? " photograph" : " photographs")},
                 {"{{GATE}}", gateText(gate)},
                 {"{{COUNT}}", count},
                 {"{{SPECIES_COUNT}}",
                  escapeHTML(groupedNumber(static_cast<std::int64_t>(BirdClassifierLabels::speciesCount())))},
                 {"{{WRITTEN}}", escapeHTML(stampText(generated))},
                 {"/*{{ROWS}}*/[]", items(rows)}});
}

Status write(const std::filesystem::path& baseDest, const std::vector<Row>& rows, double gate,
             std::chrono::system_clock::time_point generated) {
    // The check comes before anything touches the disk, so with no rows no folder is made, no
    // preview is pruned and an existing page stays.
    if (rows.empty()) return ok();
    const std::string page = html(rows, gate, generated);
    const std::filesystem::path folder = DestinationLayout::uncertainFolder(baseDest);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);  // a failure shows up when writing
    // Previews are pruned before the page is written, whether or not the write then succeeds.
    UncertainFolder::prunePreviews(folder);
    // Replaced whole for a browser that has it open; not synced: the page is rewritten at every
    // end of a run, and a sync there would wait for every copy the run made to reach the disk.
    return AtomicFile::replace(folder / fileName, page, std::nullopt, SafeFileOps::Durability::written);
}

}  // namespace talonby::ReviewPage
