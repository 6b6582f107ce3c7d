#include "Media/PhotoDate.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "Media/ImageProperties.h"

namespace talonby::PhotoDate {
namespace {

// The first `limit` user-perceived characters (grapheme clusters) of UTF-8 `text`.
std::vector<std::string> characters(std::string_view text, std::size_t limit) {
    std::vector<std::string> out;
    bool plain = true;  // ASCII without CR LF: every byte is one character
    for (std::size_t i = 0; i < text.size() && plain; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80 ||
            (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            plain = false;
    if (plain) {
        for (std::size_t i = 0; i < text.size() && out.size() < limit; ++i) out.emplace_back(1, text[i]);
        return out;
    }
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) return out;
    it->setText(u);
    for (int32_t start = it->first(), end = it->next(); end != icu::BreakIterator::DONE && out.size() < limit;
         start = end, end = it->next()) {
        std::string s;
        u.tempSubStringBetween(start, end).toUTF8String(s);
        out.push_back(std::move(s));
    }
    return out;
}

// An optional "+" or "-" followed by one or more ASCII digits and nothing else.
std::optional<std::int64_t> field(const std::vector<std::string>& chars, std::size_t from, std::size_t to) {
    std::string s;
    for (std::size_t i = from; i < to; ++i) s += chars[i];
    std::size_t digitsFrom = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
    if (digitsFrom == s.size()) return std::nullopt;
    for (std::size_t i = digitsFrom; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
    std::int64_t value = 0;
    auto [p, ec] = std::from_chars(s.data() + digitsFrom, s.data() + s.size(), value);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return s[0] == '-' ? -value : value;
}

// Days from 1970-01-01 in the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

bool isLeapYear(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::int64_t daysInMonth(std::int64_t y, std::int64_t m) {
    static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeapYear(y) ? 29 : days[m - 1];
}

// Exactly `width` ASCII digits in characters [from, from + width).
std::optional<std::int64_t> digits(const std::vector<std::string>& chars, std::size_t from, std::size_t width) {
    std::int64_t value = 0;
    for (std::size_t i = from; i < from + width; ++i) {
        if (chars[i].size() != 1 || chars[i][0] < '0' || chars[i][0] > '9') return std::nullopt;
        value = value * 10 + (chars[i][0] - '0');
    }
    return value;
}

struct CalendarDay {
    std::int64_t year, month, day;
};

// The day of a date text's first ten characters when they name a real calendar day: four
// digits of year, two of month (1-12) and two of day (1 to the length of that month), the
// separators at 5 and 8 not examined. The EXIF form of an unknown date (blanks and colons),
// letters, signs, day 0 or 31 February give nothing.
std::optional<CalendarDay> calendarDay(const std::vector<std::string>& chars) {
    if (chars.size() < 10) return std::nullopt;
    auto year = digits(chars, 0, 4), month = digits(chars, 5, 2), day = digits(chars, 8, 2);
    if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month))
        return std::nullopt;
    return CalendarDay{*year, *month, *day};
}

// The date text: DateTimeOriginal of the EXIF part when that key is present and its text names
// a calendar day, else DateTime of the TIFF part; nothing when the chosen value is not text.
// A DateTimeOriginal of another kind than text blocks the TIFF time.
const std::string* dateText(const PropertyDictionary& properties) {
    const PropertyDictionary* exif = properties.dictionary(ImagePropertyKey::exifDictionary);
    const PropertyDictionary* tiff = properties.dictionary(ImagePropertyKey::tiffDictionary);
    if (const PropertyValue* original = exif ? exif->find(ImagePropertyKey::exifDateTimeOriginal) : nullptr) {
        const std::string* text = original->text();
        if (!text || calendarDay(characters(*text, 10))) return text;
    }
    const PropertyValue* modified = tiff ? tiff->find(ImagePropertyKey::tiffDateTime) : nullptr;
    return modified ? modified->text() : nullptr;
}

}  // namespace

std::optional<std::string> dateString(const PropertyDictionary& properties) {
    const std::string* text = dateText(properties);
    if (!text) return std::nullopt;
    auto c = characters(*text, 10);
    if (!calendarDay(c)) return std::nullopt;
    return c[0] + c[1] + c[2] + c[3] + "-" + c[5] + c[6] + "-" + c[8] + c[9];
}

std::optional<std::int64_t> captureSecond(const PropertyDictionary& properties) {
    const std::string* text = dateText(properties);
    if (!text) return std::nullopt;
    auto c = characters(*text, 19);
    if (c.size() < 19) return std::nullopt;
    auto day = calendarDay(c);
    auto hour = field(c, 11, 13), minute = field(c, 14, 16), second = field(c, 17, 19);
    if (!day || !hour || !minute || !second) return std::nullopt;
    if (*hour < 0 || *hour > 23 || *minute < 0 || *minute > 59 || *second < 0 || *second > 60)
        return std::nullopt;
    return daysFromCivil(day->year, day->month, day->day) * 86400 + *hour * 3600 + *minute * 60 + *second;
}

std::string formatDay(std::time_t time) {
    ::tzset();  // follow a change of the system's time zone
    std::tm local{};
    if (!::localtime_r(&time, &local)) return "1970-01-01";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return buf;
}

std::string string(const PhotoMetadata& metadata, const std::filesystem::path& file) {
    if (metadata.captureDate) return *metadata.captureDate;
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) return formatDay(st.st_mtim.tv_sec);
    return formatDay(std::time(nullptr));
}

std::string string(const std::filesystem::path& file) {
    PhotoMetadata metadata;
    if (auto properties = ImageProperties::read(file)) metadata.captureDate = dateString(*properties);
    return string(metadata, file);
}

}  // namespace talonby::PhotoDate
