/*
 * Turns the paused-run record into JSON and back through one tuple of fields, where each field
 * pairs a key, a member pointer and a codec, so that writing and reading walk the same list in the
 * same order. Reading goes through OwnFiles in the `_Paused` folder, and any malformed key,
 * version or count gives "no record". Writing replaces the file atomically and, when that fails,
 * renames a spare file into place; `reserve` must have set that spare aside earlier. Helpers keep
 * the record's indexes and counts consistent when photographs are dropped, and derive the text
 * shown to the user.
 */
#include "Run/PausedRun.h"

#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <algorithm>
#include <tuple>
#include <type_traits>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "Files/AtomicFile.h"
#include "Files/OwnFiles.h"
#include "Files/PathBytes.h"
#include "Files/SafeFileOps.h"
#include "Files/SourceClaim.h"
#include "Identification/CallLevel.h"
#include "Identification/IdentifiedSpecies.h"
#include "Models/UnicodeText.h"
#include "Util/UniqueFd.h"
#include "Util/WriteAll.h"

namespace talonby {

namespace fs = std::filesystem;
using nlohmann::json;

// Any reason other than diskFull gives "userCancelled". `reasonNamed` is the inverse; an unknown
// name gives none, and that makes `fromJSON` refuse the record.
std::string_view PausedRun::text(Reason reason) {
    return reason == Reason::diskFull ? "diskFull" : "userCancelled";
}

std::optional<PausedRun::Reason> PausedRun::reasonNamed(std::string_view text) {
    if (text == "diskFull") return Reason::diskFull;
    if (text == "userCancelled") return Reason::userCancelled;
    return std::nullopt;
}

// Example: a record with no carried state, stoppedAtIndex 40, sortedSoFar 30 and uncertainSoFar 10
// gives sort.processed = find.processed = 40, sort.sorted 30, and 10 in both unidentified tallies.
// Per-species maps, warnings and review rows stay empty.
CarriedState PausedRun::carriedOrCounts() const {
    if (carried) return *carried;
    CarriedState counts;
    counts.sort.sorted = sortedSoFar;
    counts.sort.unidentified = uncertainSoFar;
    counts.unidentified = uncertainSoFar;
    counts.sort.processed = counts.find.processed = stoppedAtIndex;
    return counts;
}

// The innermost folder holding every source path is what ListedFolder compares against. The stop
// index and samples tell it which photographs are still to be filed.
ListedFolder PausedRun::listedFolder() const {
    PathList paths;
    for (const std::string& p : sourcePaths) paths.push_back(p);
    return ListedFolder::of(SourceClaim::commonFolder(paths), paths, stoppedAtIndex, sourceSamples);
}

// The indexes are sorted and deduplicated so that each is dropped once, then walked from highest
// to lowest so that erasing one never shifts an index still to come. Example: {5,2,5} with
// stoppedAtIndex 4 and totalPhotos 10. Index 5 leaves the stop at 4 and makes the total 9. Index 2
// makes the stop 3 and the total 8, and lowers carried processed by one. A sample at index 7 ends
// at 5.
void PausedRun::dropPhotographs(const std::vector<std::size_t>& indexes) {
    std::vector<std::size_t> sorted = indexes;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
        if (*it >= sourcePaths.size()) continue;
        const auto index = static_cast<std::int64_t>(*it);
        sourcePaths.erase(sourcePaths.begin() + static_cast<std::ptrdiff_t>(*it));
        if (index < totalPhotos) --totalPhotos;
        if (index < stoppedAtIndex) {
            --stoppedAtIndex;
            if (carried) {
                carried->sort.processed = std::max<std::int64_t>(0, carried->sort.processed - 1);
                carried->find.processed = std::max<std::int64_t>(0, carried->find.processed - 1);
            }
        }
        std::erase_if(sourceSamples, [&](const ListedFolder::Sample& s) { return s.index == index; });
        for (ListedFolder::Sample& s : sourceSamples)
            if (s.index > index) --s.index;
        if (begunShot && begunShot->index == index) begunShot.reset();
        else if (begunShot && begunShot->index > index) --begunShot->index;
    }
}

// Example: totalPhotos 250 and stoppedAtIndex 0 give 250. The overflow check turns an
// unrepresentable difference into 0.
std::int64_t PausedRun::remainingCount() const {
    if (stoppedAtIndex >= totalPhotos) return 0;
    std::int64_t remaining = 0;
    if (__builtin_sub_overflow(totalPhotos, stoppedAtIndex, &remaining)) return 0;
    return remaining;
}

// A destination ending in a separator has an empty filename, so its parent path's last component
// is used instead: "…/Birds/" still gives "Birds".
std::string PausedRun::summary() const {
    const std::int64_t n = remainingCount();
    std::string folder = fs::path(destination).filename().string();
    if (folder.empty()) folder = fs::path(destination).parent_path().filename().string();
    return (n == 1 ? std::string("1 photo left to sort into ")
                   : std::to_string(n) + " photos left to sort into ") + folder;
}

// A call level that CallLevel does not know falls back to the gate, just as an absent one does.
std::int64_t PausedRun::sliderPosition() const {
    if (callLevel) {
        if (auto level = CallLevel::fromRawValue(*callLevel)) return level->slider();
    }
    return ConfidencePolicy::sliderPosition(gate);
}

bool PausedRun::settingsMatch(double currentGate, const std::optional<std::string>& location,
                              std::string_view currentCopyMode) const {
    if (!(std::abs(gate - currentGate) < 0.001)) return false;
    if (assumedLocation != location) return false;
    return copyMode == currentCopyMode;
}

fs::path PausedRun::manifestURL(const fs::path& folder) {
    return folder / folderName / fileName;
}

// std::to_chars without a precision gives the shortest text that reads back as the same double. A
// failed conversion gives "0.0". Whole numbers get ".0" appended, so 45 becomes "45.0", while
// "1e+20", "inf" and "nan" are left as they are.
std::string PausedRun::numberText(double value) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec != std::errc{}) return "0.0";
    std::string text(buf, end);
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";  // n: inf/nan
    return text;
}

// The latitude comes first, then a comma, then the longitude, with no space, for example
// "51.5,-0.1".
std::string PausedRun::locationText(const PhotoLocation& location) {
    return numberText(location.latitude) + "," + numberText(location.longitude);
}

namespace {

// Always written in UTC with "Z". Example: 90 seconds after a midnight gives "…T00:01:30Z".
std::string isoText(PausedRun::TimeStamp t) {
    const auto day = std::chrono::floor<std::chrono::days>(t);
    const std::chrono::year_month_day ymd{day};
    const std::chrono::hh_mm_ss hms{t - day};
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count()));
    return buf;
}

// "YYYY-MM-DDTHH:MM:SS" followed by "Z" or "+HH:MM"/"-HH:MM"; none for anything else.
std::optional<PausedRun::TimeStamp> parseIso(const std::string& s) {
    // Reads `n` decimal digits starting at `at`; it is false when the string is too short or a
    // character is not a digit.
    auto digits = [&](std::size_t at, std::size_t n, int& out) {
        if (at + n > s.size()) return false;
        out = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            if (s[i] < '0' || s[i] > '9') return false;
            out = out * 10 + (s[i] - '0');
        }
        return true;
    };
    // Twenty characters is the minimum: nineteen for the date and time and at least one for the
    // zone.
    int y, mo, d, h, mi, se;
    if (s.size() < 20 || !digits(0, 4, y) || s[4] != '-' || !digits(5, 2, mo) || s[7] != '-' ||
        !digits(8, 2, d) || s[10] != 'T' || !digits(11, 2, h) || s[13] != ':' ||
        !digits(14, 2, mi) || s[16] != ':' || !digits(17, 2, se))
        return std::nullopt;
    // The zone is either "Z" or exactly six characters "±HH:MM", whose digits sit at positions
    // 20–21 and 23–24 of `s`. Example: "+02:00" gives an offset of 7200 seconds, which is
    // subtracted, so 12:00:00+02:00 is stored as 10:00:00 UTC.
    int offset = 0;
    const std::string zone = s.substr(19);
    if (zone != "Z") {
        int oh, om;
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':' ||
            !digits(20, 2, oh) || !digits(23, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        offset = (oh * 60 + om) * 60 * (zone[0] == '-' ? -1 : 1);
    }
    // `ok()` rejects dates such as February 30. A seconds value of 60 is rejected as well.
    const std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month(mo),
                                          std::chrono::day(d)};
    if (!ymd.ok() || h > 23 || mi > 59 || se > 59) return std::nullopt;
    return PausedRun::TimeStamp{std::chrono::sys_days{ymd}.time_since_epoch() +
                                std::chrono::hours{h} + std::chrono::minutes{mi} +
                                std::chrono::seconds{se - offset}};
}

// Each kind of value in the record has a codec: how it is written under its key (`write`) and read
// back (`read`, false when the value is missing where it may not be, or is of the wrong kind).

// A value of one kind, written as it is; `is` tells its kind.
template <class T, bool (json::*is)() const noexcept>
struct Plain {
    using Value = T;
    // Writes the value as it is. On read, a missing key or a value whose `is` test fails is false
    // and leaves `out` unchanged.
    static void write(json& j, const char* key, const Value& v) { j[key] = v; }
    static bool read(const json& j, const char* key, Value& out) {
        auto it = j.find(key);
        if (it == j.end() || !((*it).*is)()) return false;
        out = it->template get<T>();
        return true;
    }
};
using Number = Plain<double, &json::is_number>;
using Boolean = Plain<bool, &json::is_boolean>;
using Text = Plain<std::string, &json::is_string>;

// A whole number that fits in 64 bits with a sign.
struct Integer : Plain<std::int64_t, &json::is_number_integer> {
    // An unsigned JSON integer above INT64_MAX passes is_number_integer but cannot be held as
    // int64_t, so it is refused before the plain read.
    static bool read(const json& j, const char* key, Value& out) {
        auto it = j.find(key);
        if (it != j.end() && it->is_number_unsigned() && it->get<std::uint64_t>() > INT64_MAX) return false;
        return Plain::read(j, key, out);
    }
};

// Any element that is not a string fails the whole field. Items are appended to `out`, which is
// empty in a freshly made record.
struct Texts {
    using Value = std::vector<std::string>;
    static void write(json& j, const char* key, const Value& v) { j[key] = v; }
    static bool read(const json& j, const char* key, Value& out) {
        auto it = j.find(key);
        if (it == j.end() || !it->is_array()) return false;
        for (const auto& item : *it) {
            if (!item.is_string()) return false;
            out.push_back(item.get<std::string>());
        }
        return true;
    }
};

// Left out when absent; a missing key or null reads as absent.
struct OptionalText {
    using Value = std::optional<std::string>;
    // A null or missing key reads as absent; a value of any other kind than a string fails the
    // record.
    static void write(json& j, const char* key, const Value& v) {
        if (v) j[key] = *v;
    }
    static bool read(const json& j, const char* key, Value& out) {
        auto it = j.find(key);
        if (it == j.end() || it->is_null()) return true;
        if (!it->is_string()) return false;
        out = it->get<std::string>();
        return true;
    }
};

// Written only when true; a missing key or null reads as false.
struct TrueOnly {
    using Value = bool;
    // Nothing is written for false. A missing key or null leaves `out` at the record's default of
    // false.
    static void write(json& j, const char* key, Value v) {
        if (v) j[key] = true;
    }
    static bool read(const json& j, const char* key, Value& out) {
        auto it = j.find(key);
        if (it == j.end() || it->is_null()) return true;
        if (!it->is_boolean()) return false;
        out = it->get<bool>();
        return true;
    }
};

// Read as text, then parsed by parseIso; a malformed date fails the field and leaves `out` as it
// was.
struct Date {
    using Value = PausedRun::TimeStamp;
    static void write(json& j, const char* key, Value v) { j[key] = isoText(v); }
    static bool read(const json& j, const char* key, Value& out) {
        std::string text;
        if (!Text::read(j, key, text)) return false;
        auto when = parseIso(text);
        if (when) out = *when;
        return when.has_value();
    }
};

// Written as the case name. A name that reasonNamed does not know fails the whole record.
struct ReasonName {
    using Value = PausedRun::Reason;
    static void write(json& j, const char* key, Value v) { j[key] = std::string(PausedRun::text(v)); }
    static bool read(const json& j, const char* key, Value& out) {
        std::string text;
        if (!Text::read(j, key, text)) return false;
        auto reason = PausedRun::reasonNamed(text);
        if (reason) out = *reason;
        return reason.has_value();
    }
};

// Left out when absent; carried state that cannot be read is left out too, and the record still
// continues the run.
struct Carried {
    using Value = std::optional<CarriedState>;
    // Read with every key required. A carried object that fails to read becomes none, but `read`
    // still returns true.
    static void write(json& j, const char* key, const Value& v) {
        if (v) j[key] = v->toJSON();
    }
    static bool read(const json& j, const char* key, Value& out) {
        if (auto it = j.find(key); it != j.end() && !it->is_null()) out = CarriedState::fromJSON(*it);
        return true;
    }
};

// Left out when empty; samples that cannot be read are left out too, and the record still
// continues the run. A sample holds the digest of its photograph's head ("headSha256"), or, in
// records of the older form, its modification time ("modified").
struct Samples {
    using Value = std::vector<ListedFolder::Sample>;
    // The digest is written only when non-empty and the modification time only when present, so
    // each sample carries whichever of the two it has.
    static void write(json& j, const char* key, const Value& v) {
        if (v.empty()) return;
        json list = json::array();
        for (const ListedFolder::Sample& s : v) {
            json item{{"index", s.index}, {"size", s.size}};
            if (!s.headDigest.empty()) item["headSha256"] = s.headDigest;
            if (s.modified) item["modified"] = *s.modified;
            list.push_back(std::move(item));
        }
        j[key] = std::move(list);
    }
    // `out` is assigned only after every item has passed, so one bad item drops all samples, not
    // just that one. An item needs an integer index and size, plus a non-empty digest or a
    // modification time. A present but empty "headSha256" disqualifies it.
    static bool read(const json& j, const char* key, Value& out) {
        auto it = j.find(key);
        if (it == j.end() || !it->is_array()) return true;
        Value samples;
        for (const auto& item : *it) {
            ListedFolder::Sample s;
            if (!item.is_object() || !Integer::read(item, "index", s.index) || !Integer::read(item, "size", s.size))
                return true;
            std::int64_t modified = 0;
            if (Integer::read(item, "modified", modified)) s.modified = modified;
            if (Text::read(item, "headSha256", s.headDigest) && s.headDigest.empty()) return true;
            if (s.headDigest.empty() && !s.modified) return true;
            samples.push_back(std::move(s));
        }
        out = std::move(samples);
        return true;
    }
};

// Left out when absent; one that cannot be read is left out too, and the record still continues
// the run (the shot is then filed afresh).
struct Begun {
    using Value = std::optional<BegunShot>;
    // As with Carried, a begun shot that BegunShot cannot read is replaced by none without failing
    // the record.
    static void write(json& j, const char* key, const Value& v) {
        if (v) j[key] = v->toJSON();
    }
    static bool read(const json& j, const char* key, Value& out) {
        if (auto it = j.find(key); it != j.end() && !it->is_null()) out = BegunShot::fromJSON(*it);
        return true;
    }
};

// The member pointer's type is the codec's Value, so a field paired with the wrong codec does not
// compile.
template <class C>
struct Field {
    using Codec = C;
    const char* key;
    typename C::Value PausedRun::*member;
};

// The lambda's parameter is deduced as a const reference, so const and the reference are stripped
// to reach Field::Codec.
template <class F>
using CodecOf = typename std::remove_cvref_t<F>::Codec;

// Every field of the record under its key, but the exact bytes of source paths that are not
// UTF-8 ("sourcePathBytes"), which follow from "sourcePaths".
constexpr auto fields = std::tuple{
    Field<Integer>{"version", &PausedRun::version},
    Field<Date>{"pausedAt", &PausedRun::pausedAt},
    Field<ReasonName>{"reason", &PausedRun::reason},
    Field<Texts>{"sourcePaths", &PausedRun::sourcePaths},
    Field<Text>{"destination", &PausedRun::destination},
    Field<Text>{"mode", &PausedRun::mode},
    Field<Number>{"gate", &PausedRun::gate},
    Field<OptionalText>{"callLevel", &PausedRun::callLevel},
    Field<OptionalText>{"assumedLocation", &PausedRun::assumedLocation},
    Field<Text>{"burstInheritance", &PausedRun::burstInheritance},
    Field<Text>{"copyMode", &PausedRun::copyMode},
    Field<Boolean>{"rename", &PausedRun::rename},
    Field<Boolean>{"dateSubfolders", &PausedRun::dateSubfolders},
    Field<Integer>{"totalPhotos", &PausedRun::totalPhotos},
    Field<Integer>{"stoppedAtIndex", &PausedRun::stoppedAtIndex},
    Field<Integer>{"sortedSoFar", &PausedRun::sortedSoFar},
    Field<Integer>{"uncertainSoFar", &PausedRun::uncertainSoFar},
    Field<Carried>{"carried", &PausedRun::carried},
    Field<TrueOnly>{"interrupted", &PausedRun::interrupted},
    Field<TrueOnly>{"sourceMissing", &PausedRun::sourceMissing},
    Field<Samples>{"sourceSamples", &PausedRun::sourceSamples},
    Field<Begun>{"begunShot", &PausedRun::begunShot},
};

}  // namespace

// The fold writes every field in tuple order. Each path that is not UTF-8 is then also written as
// hex under its decimal index, for example {"3": "<hex>"}, so its exact bytes survive the
// replacement applied when dumping.
std::string PausedRun::json() const {
    nlohmann::json j;  // an ordered map: keys come out sorted
    std::apply(
        [&](const auto&... field) { (CodecOf<decltype(field)>::write(j, field.key, this->*field.member), ...); },
        fields);
    nlohmann::json exact = nlohmann::json::object();
    for (std::size_t i = 0; i < sourcePaths.size(); ++i)
        if (!isWellFormedUTF8(sourcePaths[i])) exact[std::to_string(i)] = PathBytes::hex(sourcePaths[i]);
    if (!exact.empty()) j["sourcePathBytes"] = std::move(exact);
    // Invalid UTF-8 in a path is replaced rather than failing the whole record.
    return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// Parsing with exceptions off turns malformed text into a discarded value instead of throwing.
std::optional<PausedRun> PausedRun::fromJSON(std::string_view text) {
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    PausedRun r;
    // The && fold stops at the first field that fails, so a missing required key or a value of the
    // wrong kind ends the read.
    const bool readable = std::apply(
        [&](const auto&... field) { return (CodecOf<decltype(field)>::read(j, field.key, r.*field.member) && ...); },
        fields);
    if (!readable) return std::nullopt;
    // Exact bytes of paths that are not UTF-8; a malformed entry makes the record unusable.
    if (auto exact = j.find("sourcePathBytes"); exact != j.end() && !exact->is_null()) {
        if (!exact->is_object()) return std::nullopt;
        for (const auto& [key, value] : exact->items()) {
            std::size_t index = 0;
            // The key must be a whole decimal index below the number of paths: "3x" fails the end
            // check, "-1" fails to parse, and an index equal to sourcePaths.size() fails. The
            // decoded bytes then replace the replaced text of that path.
            auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), index);
            if (ec != std::errc{} || end != key.data() + key.size() || index >= r.sourcePaths.size() ||
                !value.is_string())
                return std::nullopt;
            auto bytes = PathBytes::fromHex(value.get<std::string>());
            if (!bytes) return std::nullopt;
            r.sourcePaths[index] = *bytes;
        }
    }
    // The version is checked only after the whole object has been read, and only currentVersion
    // (1) is accepted.
    if (r.version != currentVersion) return std::nullopt;
    // Counts that cannot describe a run: the record is not used.
    if (r.totalPhotos < 0 || r.stoppedAtIndex < 0 || r.stoppedAtIndex > r.totalPhotos || r.sortedSoFar < 0 ||
        r.uncertainSoFar < 0)
        return std::nullopt;
    return r;
}

UniqueFd PausedRun::openFolder(const fs::path& folder, bool create, int& error) {
    return OwnFiles::openFolder(folder, folderName, create, error);
}

// `_Paused` is created first because writeFile opens it without creating it.
std::optional<fs::path> PausedRun::write(const fs::path& folder) const {
    int error = 0;
    if (!openFolder(folder, true, error).valid()) return std::nullopt;
    if (!writeFile(folder, fileName, json())) return std::nullopt;
    return manifestURL(folder);
}

// Any failure of the atomic replace, not only a full volume, falls back to the spare. The spare
// must already hold at least as many bytes as the record. It is overwritten from offset 0, cut to
// the record's exact length so no reserved bytes trail the text, made 0644 (reserve creates it
// 0600) and synced. It is then renamed over `name`, which uses up the reservation. Example: a 64
// KiB spare and a 3 KB record leave a 3 KB file.
bool PausedRun::writeFile(const fs::path& folder, std::string_view name, std::string_view bytes) {
    int error = 0;
    const UniqueFd dir = openFolder(folder, false, error);
    if (!dir.valid()) return false;
    if (AtomicFile::replaceAt(dir.get(), name, bytes, 0644)) return true;
    // A full volume: the room reserved beforehand takes the file.
    UniqueFd fd = OwnFiles::openFile(dir.get(), spareName, O_WRONLY, true, error);
    if (!fd.valid()) return false;
    struct stat st;
    bool ok = ::fstat(fd.get(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) >= bytes.size();
    ok = ok && writeAllAt(fd.get(), bytes, 0);
    ok = ok && ::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) == 0 && ::fchmod(fd.get(), 0644) == 0 &&
         ::fsync(fd.get()) == 0;
    ok = fd.close() == 0 && ok;
    if (!ok || ::renameat(dir.get(), std::string(spareName).c_str(), dir.get(), std::string(name).c_str()) != 0)
        return false;
    SafeFileOps::syncFolderAt(dir.get());
    return true;
}

// Up to eight attempts: ENOENT while creating the spare means `_Paused` was removed after it was
// opened, so the folder is made again. Any other error fails at once, and eight ENOENTs fail with
// ENOENT. A spare already at least `bytes` long is kept as it is, never shrunk.
Status PausedRun::reserve(const fs::path& folder, std::uint64_t bytes) {
    const fs::path dir = folder / folderName;
    const auto failure = [&](int err) {
        return Error::posix(err, "The room for the record of the run in \u201C" + dir.string() +
                                     "\u201D couldn't be set aside (" + std::strerror(err) + ").");
    };
    UniqueFd fd, paused;
    // An empty _Paused that another run's end takes away in between is made again.
    int err = 0;
    for (int attempt = 0; attempt < 8 && !fd.valid(); ++attempt) {
        paused = openFolder(folder, true, err);
        if (!paused.valid()) return failure(err);
        fd = OwnFiles::openFile(paused.get(), spareName, O_WRONLY | O_CREAT, true, err, 0600);
        if (!fd.valid() && err != ENOENT) return failure(err);
    }
    if (!fd.valid()) return failure(ENOENT);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return failure(errno);
    const auto had = static_cast<std::uint64_t>(st.st_size);
    if (had < bytes) {
        // Blocks that are really allocated: fallocate allocates them at once where the volume
        // has it; else zeros, synced so that a volume that allocates late allocates them now.
        // (No sync after fallocate: it would wait for everything the volume has yet to write.)
        if (::fallocate(fd.get(), 0, 0, static_cast<off_t>(bytes)) != 0) {
            err = errno;
            if (!isOutOfSpaceErrno(err)) {
                err = 0;
                static const char zeros[65536] = {};
                for (std::uint64_t done = had; !err && done < bytes; done += sizeof zeros) {
                    const std::size_t n =
                        static_cast<std::size_t>(std::min<std::uint64_t>(sizeof zeros, bytes - done));
                    if (!writeAllAt(fd.get(), std::string_view(zeros, n), static_cast<off_t>(done))) err = errno;
                }
                if (!err && ::fsync(fd.get()) != 0) err = errno;
            }
        }
        // What could not be had is given back; what was reserved before stays.
        if (err) (void)::ftruncate(fd.get(), static_cast<off_t>(had));
    }
    if (const int closed = fd.close(); closed != 0 && !err) err = closed;
    if (err && had == 0) (void)OwnFiles::remove(paused.get(), spareName);
    return err ? Status(failure(err)) : ok();
}

// Failures are ignored, and `_Paused` is not created just to remove the spare.
void PausedRun::releaseReserve(const fs::path& folder) {
    int error = 0;
    if (const UniqueFd dir = openFolder(folder, false, error); dir.valid()) (void)OwnFiles::remove(dir.get(), spareName);
}

// The record is read through OwnFiles with recordLimit as its bound. A folder that cannot be
// opened, or a failed read, gives none, as does text that fromJSON refuses.
std::optional<PausedRun> PausedRun::read(const fs::path& folder) {
    int error = 0;
    const UniqueFd dir = openFolder(folder, false, error);
    const auto text = dir.valid() ? OwnFiles::read(dir.get(), fileName, OwnFiles::recordLimit, error) : std::nullopt;
    if (!text) return std::nullopt;
    return fromJSON(*text);
}

// True only when `_Paused` opened and OwnFiles::remove returned 0.
bool PausedRun::clear(const fs::path& folder) {
    int error = 0;
    const UniqueFd dir = openFolder(folder, false, error);
    return dir.valid() && OwnFiles::remove(dir.get(), fileName) == 0;
}

}  // namespace talonby
