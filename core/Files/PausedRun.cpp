/*
 * Saves and restores the record of a sort that stopped before its last photograph, as a JSON
 * manifest in a folder under the destination. It also reserves disk room so that record can still
 * be written when the volume fills. json and fromJSON are a pair: fromJSON reads back every key
 * json writes, and refuses the whole record when a required key is missing or of the wrong kind,
 * names an unknown reason, carries another version or holds counts that cannot describe a run.
 * reserve creates the spare file that writeFile falls back on when the atomic replace fails, and a
 * successful fallback renames that spare over the target, so reserve must run again before another
 * fallback can work. read, write and clear all address the path manifestURL builds.
 */
#include "Files/PausedRun.h"

#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <algorithm>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "Files/AtomicFile.h"
#include "Files/PathBytes.h"
#include "Identification/FileBytes.h"
#include "Models/UnicodeText.h"
#include "Util/UniqueFd.h"
#include "Util/WriteAll.h"

namespace talonby {

namespace fs = std::filesystem;
using nlohmann::json;

// Any reason other than diskFull is written as "userCancelled"; reasonNamed maps both texts back.
std::string_view PausedRun::text(Reason reason) {
    return reason == Reason::diskFull ? "diskFull" : "userCancelled";
}

std::optional<PausedRun::Reason> PausedRun::reasonNamed(std::string_view text) {
    if (text == "diskFull") return Reason::diskFull;
    if (text == "userCancelled") return Reason::userCancelled;
    // Matching is exact and case-sensitive, so any other text has no reason and fromJSON then
    // refuses the record.
    return std::nullopt;
}

// Uses the stored carried state when there is one; otherwise rebuilds one from the flat counts.
// Example: stoppedAtIndex 40, sortedSoFar 30, uncertainSoFar 10 gives sort.sorted 30,
// sort.unidentified and unidentified both 10, and sort.processed and find.processed both 40.
CarriedState PausedRun::carriedOrCounts() const {
    if (carried) return *carried;
    CarriedState counts;
    counts.sort.sorted = sortedSoFar;
    counts.sort.unidentified = uncertainSoFar;
    counts.unidentified = uncertainSoFar;
    counts.sort.processed = counts.find.processed = stoppedAtIndex;
    return counts;
}

std::int64_t PausedRun::remainingCount() const {
    // Zero when nothing is left, including a stop index past the total. Example: totalPhotos 10,
    // stoppedAtIndex 4 gives 6.
    if (stoppedAtIndex >= totalPhotos) return 0;
    std::int64_t remaining = 0;
    // Guards the subtraction itself: a negative stoppedAtIndex with a total near INT64_MAX would
    // overflow, and the result is then 0 rather than a wrapped value.
    if (__builtin_sub_overflow(totalPhotos, stoppedAtIndex, &remaining)) return 0;
    return remaining;
}

std::string PausedRun::summary() const {
    const std::int64_t n = remainingCount();
    // A trailing separator leaves filename() empty, so "/photos/birds/" falls back to the parent
    // path's last component, "birds".
    std::string folder = fs::path(destination).filename().string();
    if (folder.empty()) folder = fs::path(destination).parent_path().filename().string();
    // Example: 1 remaining reads "1 photo left to sort into birds", 3 remaining reads "3 photos
    // left to sort into birds".
    return (n == 1 ? std::string("1 photo left to sort into ")
                   : std::to_string(n) + " photos left to sort into ") + folder;
}

bool PausedRun::settingsMatch(double currentGate, const std::optional<std::string>& location,
                              std::string_view currentCopyMode) const {
    // Written as a negated less-than so a NaN on either side fails the match; gates closer than
    // 0.001 count as equal, e.g. 0.85 and 0.8504.
    if (!(std::abs(gate - currentGate) < 0.001)) return false;
    // An unset assumed location matches only an unset current one; set ones must be equal text.
    if (assumedLocation != location) return false;
    return copyMode == currentCopyMode;
}

// The same path write and writeFile produce when given fileName.
fs::path PausedRun::manifestURL(const fs::path& folder) {
    return folder / folderName / fileName;
}

// Shortest round-trip text from to_chars, then forced to read as a decimal: 2.0 gives "2" and
// becomes "2.0", while "0.5" and "1e+20" already carry a mark and stay as they are.
std::string PausedRun::numberText(double value) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec != std::errc{}) return "0.0";
    std::string text(buf, end);
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";  // n: inf/nan
    return text;
}

std::string PausedRun::locationText(const PhotoLocation& location) {
    // Example: latitude -33.5 and longitude 151 give "-33.5,151.0".
    return numberText(location.latitude) + "," + numberText(location.longitude);
}

namespace {

std::string isoText(PausedRun::TimeStamp t) {
    // Splits the time at the start of its UTC day: the date comes from the day count and the clock
    // time from what remains. Any fraction of a second is not written, and the zone is always "Z",
    // which parseIso accepts.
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
    // Reads n decimal digits starting at at, failing when the text is too short or a character is
    // not 0-9.
    auto digits = [&](std::size_t at, std::size_t n, int& out) {
        if (at + n > s.size()) return false;
        out = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            if (s[i] < '0' || s[i] > '9') return false;
            out = out * 10 + (s[i] - '0');
        }
        return true;
    };
    int y, mo, d, h, mi, se;
    // The fixed 19-character date and time must be followed by at least one zone character.
    if (s.size() < 20 || !digits(0, 4, y) || s[4] != '-' || !digits(5, 2, mo) || s[7] != '-' ||
        !digits(8, 2, d) || s[10] != 'T' || !digits(11, 2, h) || s[13] != ':' ||
        !digits(14, 2, mi) || s[16] != ':' || !digits(17, 2, se))
        return std::nullopt;
    int offset = 0;
    // Example: a stamp ending "T12:00:00+10:00" leaves zone "+10:00". The digits at 20 and 23 are
    // zone[1..2] and zone[4..5], giving an offset of 36000 seconds that is subtracted below, so
    // the time becomes 02:00:00 UTC.
    const std::string zone = s.substr(19);
    if (zone != "Z") {
        int oh, om;
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':' ||
            !digits(20, 2, oh) || !digits(23, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        offset = (oh * 60 + om) * 60 * (zone[0] == '-' ? -1 : 1);
    }
    const std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month(mo),
                                          std::chrono::day(d)};
    // Impossible dates such as month 13 or day 31 of a 30-day month fail ok(); a second of 60 is
    // refused.
    if (!ymd.ok() || h > 23 || mi > 59 || se > 59) return std::nullopt;
    // Adding the parts as durations lets an offset carry the result across midnight into the
    // neighbouring day.
    return PausedRun::TimeStamp{std::chrono::sys_days{ymd}.time_since_epoch() +
                                std::chrono::hours{h} + std::chrono::minutes{mi} +
                                std::chrono::seconds{se - offset}};
}

}  // namespace

std::string PausedRun::json() const {
    nlohmann::json j;  // an ordered map: keys come out sorted
    j["version"] = version;
    j["pausedAt"] = isoText(pausedAt);
    j["reason"] = std::string(text(reason));
    // Paths go in as text; those that are not well-formed UTF-8 are also kept byte for byte in
    // sourcePathBytes below.
    j["sourcePaths"] = sourcePaths;
    j["destination"] = destination;
    j["mode"] = mode;
    j["gate"] = gate;
    // Unset optional fields are left out, and interrupted is written only when true; fromJSON
    // reads a missing key as the default.
    if (callLevel) j["callLevel"] = *callLevel;
    if (assumedLocation) j["assumedLocation"] = *assumedLocation;
    j["burstInheritance"] = burstInheritance;
    j["copyMode"] = copyMode;
    j["rename"] = rename;
    j["dateSubfolders"] = dateSubfolders;
    j["totalPhotos"] = totalPhotos;
    j["stoppedAtIndex"] = stoppedAtIndex;
    j["sortedSoFar"] = sortedSoFar;
    j["uncertainSoFar"] = uncertainSoFar;
    if (carried) j["carried"] = carried->toJSON();
    if (interrupted) j["interrupted"] = true;
    // Keys are the path's index as decimal text, e.g. "2" when only the third path is not UTF-8;
    // the object is omitted when every path is well-formed.
    nlohmann::json exact = nlohmann::json::object();
    for (std::size_t i = 0; i < sourcePaths.size(); ++i)
        if (!isWellFormedUTF8(sourcePaths[i])) exact[std::to_string(i)] = PathBytes::hex(sourcePaths[i]);
    if (!exact.empty()) j["sourcePathBytes"] = std::move(exact);
    // Invalid UTF-8 in a path is replaced rather than failing the whole record.
    return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::optional<PausedRun> PausedRun::fromJSON(std::string_view text) {
    // Parsing without exceptions: malformed text gives a discarded value, which is refused here,
    // as is any top-level value that is not an object.
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    auto integer = [&](const char* key) -> std::optional<std::int64_t> {
        auto it = j.find(key);
        if (it == j.end() || !it->is_number_integer()) return std::nullopt;
        // An unsigned number above INT64_MAX cannot become an int64 and counts as absent.
        if (it->is_number_unsigned() && it->get<std::uint64_t>() > INT64_MAX) return std::nullopt;
        return it->get<std::int64_t>();
    };
    auto string = [&](const char* key) -> std::optional<std::string> {
        auto it = j.find(key);
        if (it == j.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    auto boolean = [&](const char* key) -> std::optional<bool> {
        auto it = j.find(key);
        if (it == j.end() || !it->is_boolean()) return std::nullopt;
        return it->get<bool>();
    };
    // A missing key or null is absent; any other kind than text makes the record unreadable.
    auto optionalString = [&](const char* key, bool& bad) -> std::optional<std::string> {
        auto it = j.find(key);
        if (it == j.end() || it->is_null()) return std::nullopt;
        // Once bad is set it stays set, so every later call returns nothing; the caller checks bad
        // once after both fields.
        if (!it->is_string()) bad = true;
        return bad ? std::nullopt : std::optional(it->get<std::string>());
    };

    PausedRun r;
    auto version = integer("version");
    auto pausedAt = string("pausedAt");
    auto reasonText = string("reason");
    auto destination = string("destination");
    auto mode = string("mode");
    auto burst = string("burstInheritance");
    auto copyMode = string("copyMode");
    auto rename = boolean("rename");
    auto dateSubfolders = boolean("dateSubfolders");
    auto total = integer("totalPhotos");
    auto stopped = integer("stoppedAtIndex");
    auto sorted = integer("sortedSoFar");
    auto uncertain = integer("uncertainSoFar");
    auto gate = j.find("gate");
    // Required keys; gate may be any JSON number, integer or floating.
    auto paths = j.find("sourcePaths");
    if (!version || !pausedAt || !reasonText || !destination || !mode || !burst || !copyMode ||
        !rename || !dateSubfolders || !total || !stopped || !sorted || !uncertain ||
        gate == j.end() || !gate->is_number() || paths == j.end() || !paths->is_array())
        return std::nullopt;
    bool bad = false;
    r.callLevel = optionalString("callLevel", bad);
    r.assumedLocation = optionalString("assumedLocation", bad);
    if (bad) return std::nullopt;
    // Every element must be text; one non-string entry refuses the record.
    for (const auto& p : *paths) {
        if (!p.is_string()) return std::nullopt;
        r.sourcePaths.push_back(p.get<std::string>());
    }
    // Exact bytes of paths that are not UTF-8; a malformed entry makes the record unusable.
    if (auto exact = j.find("sourcePathBytes"); exact != j.end() && !exact->is_null()) {
        if (!exact->is_object()) return std::nullopt;
        for (const auto& [key, value] : exact->items()) {
            std::size_t index = 0;
            // A key such as "2x", a negative or an index past the path list refuses the record; a
            // valid entry replaces the text path at that index with its decoded bytes.
            auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), index);
            if (ec != std::errc{} || end != key.data() + key.size() || index >= r.sourcePaths.size() ||
                !value.is_string())
                return std::nullopt;
            auto bytes = PathBytes::fromHex(value.get<std::string>());
            if (!bytes) return std::nullopt;
            r.sourcePaths[index] = *bytes;
        }
    }
    // Carried state that cannot be read is left out: the record still continues the run.
    if (auto carried = j.find("carried"); carried != j.end() && !carried->is_null())
        r.carried = CarriedState::fromJSON(*carried);
    if (auto interrupted = j.find("interrupted"); interrupted != j.end() && !interrupted->is_null()) {
        if (!interrupted->is_boolean()) return std::nullopt;
        r.interrupted = interrupted->get<bool>();
    }
    auto when = parseIso(*pausedAt);
    auto why = reasonNamed(*reasonText);
    if (!when || !why) return std::nullopt;
    // Only the exact current version is accepted; a record of any other version is treated as
    // absent.
    if (*version != currentVersion) return std::nullopt;
    // Counts that cannot describe a run: the record is not used.
    if (*total < 0 || *stopped < 0 || *stopped > *total || *sorted < 0 || *uncertain < 0)
        return std::nullopt;

    // Fields are copied only after every check has passed, so no partly filled record is returned.
    r.version = *version;
    r.pausedAt = *when;
    r.reason = *why;
    r.destination = *destination;
    r.mode = *mode;
    r.gate = gate->get<double>();
    r.burstInheritance = *burst;
    r.copyMode = *copyMode;
    r.rename = *rename;
    r.dateSubfolders = *dateSubfolders;
    r.totalPhotos = *total;
    r.stoppedAtIndex = *stopped;
    r.sortedSoFar = *sorted;
    r.uncertainSoFar = *uncertain;
    return r;
}

std::optional<fs::path> PausedRun::write(const fs::path& folder) const {
    // The folder has to exist before writeFile runs, because writeFile does not create it.
    const fs::path dir = folder / folderName;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return std::nullopt;
    const fs::path target = dir / fileName;
    // Returns the manifest path on success; nothing when the folder cannot be made or neither
    // route can write the file.
    if (!writeFile(folder, fileName, json())) return std::nullopt;
    return target;
}

bool PausedRun::writeFile(const fs::path& folder, std::string_view name, std::string_view bytes) {
    const fs::path dir = folder / folderName;
    const fs::path target = dir / name;
    // The normal route is an atomic replace with mode 0644; any false return from it, not only a
    // full volume, moves on to the spare.
    if (AtomicFile::replace(target, bytes, 0644)) return true;
    // A full volume: the room reserved beforehand takes the file.
    const fs::path spare = dir / spareName;
    // Opened without O_CREAT so a missing spare fails instead of making a new file that would need
    // fresh space; O_NOFOLLOW refuses a symbolic link in its place.
    UniqueFd fd(::open(spare.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) return false;
    struct stat st;
    // The spare must be a regular file at least as long as the new contents, so overwriting it
    // reuses blocks it already holds.
    bool ok = ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) >= bytes.size();
    ok = ok && writeAllAt(fd.get(), bytes, 0);
    // Truncating to the exact length drops the leftover reserved bytes. fchmod widens the spare's
    // 0600 to the manifest's 0644, and fsync makes the data durable before the rename exposes it.
    ok = ok && ::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) == 0 && ::fchmod(fd.get(), 0644) == 0 &&
         ::fsync(fd.get()) == 0;
    // close runs even after an earlier failure, and its own error also fails the write.
    ok = fd.close() == 0 && ok;
    // The rename uses up the spare, so a later fallback needs a new reserve call.
    if (!ok || ::rename(spare.c_str(), target.c_str()) != 0) return false;
    // Syncing the folder records the rename; failing to open or sync it does not change the
    // result.
    if (const UniqueFd folderFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); folderFd.valid())
        ::fsync(folderFd.get());
    return true;
}

bool PausedRun::reserve(const fs::path& folder, std::uint64_t bytes) {
    const fs::path dir = folder / folderName;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return false;
    const fs::path spare = dir / spareName;
    // Created 0600 when absent; an existing spare is reused, and one already at least bytes long
    // is left as it is.
    UniqueFd fd(::open(spare.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) return false;
    struct stat st;
    bool ok = ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode);
    if (ok && static_cast<std::uint64_t>(st.st_size) < bytes) {
        // Blocks that are really allocated: fallocate allocates them at once where the volume
        // has it; else zeros, synced so that a volume that allocates late allocates them now.
        // (No sync after fallocate: it would wait for everything the volume has yet to write.)
        if (::fallocate(fd.get(), 0, 0, static_cast<off_t>(bytes)) != 0) {
            static const char zeros[65536] = {};
            for (std::uint64_t done = 0; ok && done < bytes; done += sizeof zeros) {
                // Example: bytes 100000 is written as a 65536-byte chunk, then a 34464-byte chunk.
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof zeros, bytes - done));
                ok = writeAllAt(fd.get(), std::string_view(zeros, n), static_cast<off_t>(done));
            }
            ok = ok && ::fsync(fd.get()) == 0;
        }
    }
    ok = fd.close() == 0 && ok;
    // On any failure the spare path is unlinked, so a spare that could not be sized is not kept.
    if (!ok) ::unlink(spare.c_str());
    return ok;
}

// The unlink result is ignored, so releasing when no spare exists does nothing.
void PausedRun::releaseReserve(const fs::path& folder) {
    ::unlink((folder / folderName / spareName).c_str());
}

std::optional<PausedRun> PausedRun::read(const fs::path& folder) {
    // Gives nothing when FileBytes::read returns nothing or fromJSON refuses the record.
    const auto text = FileBytes::read(manifestURL(folder));
    if (!text) return std::nullopt;
    return fromJSON(*text);
}

bool PausedRun::clear(const fs::path& folder) {
    // True only when the manifest was removed; an already missing one gives false.
    return ::unlink(manifestURL(folder).c_str()) == 0;
}

}  // namespace talonby
