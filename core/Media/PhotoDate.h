#pragma once
// When a photograph was taken, read from the camera's wall-clock text without any time zone:
// the capture day ("YYYY-MM-DD") and the capture second (seconds from 1970-01-01 00:00:00,
// the wall-clock reading counted as if it were UTC).
//
// The date text is EXIF DateTimeOriginal when the EXIF part holds that key, else TIFF DateTime;
// it must be text. A DateTimeOriginal text that names no calendar day (the EXIF form of an
// unknown date, "    :  :     :  :  ", a damaged or impossible date) counts as absent; one of
// another kind than text gives nothing. Characters are counted as user-perceived characters.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "Media/PhotoMetadata.h"
#include "Models/PropertyDictionary.h"

namespace talonby::PhotoDate {

// Characters 1-4, "-", 6-7, "-", 9-10 of the date text when they are digits naming a real
// calendar day (year 0000-9999, month 01-12, a day that its month has; the separators are not
// examined); otherwise nothing.
std::optional<std::string> dateString(const PropertyDictionary& properties);

// Nothing when the text has fewer than 19 characters, its first ten name no calendar day (as
// for `dateString`), a time field is not a signed decimal integer, or hour 0-23, minute 0-59,
// second 0-60 fail (a leap second runs into the next minute).
std::optional<std::int64_t> captureSecond(const PropertyDictionary& properties);

// The metadata's capture day when present; else the day of the file's last modification, else
// today, both in the system's current time zone. Always gives a day.
std::string string(const PhotoMetadata& metadata, const std::filesystem::path& file);

// `string(metadata, file)` for the capture day read from the file's own properties.
std::string string(const std::filesystem::path& file);

// The day formatter: "yyyy-MM-dd" of `time` in the system's current time zone, ASCII digits
// whatever the locale.
std::string formatDay(std::time_t time);

}  // namespace talonby::PhotoDate
