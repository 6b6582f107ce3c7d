#pragma once
// The small value types that the engine, the store and the cards pass between them.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Models/PathList.h"
#include "Models/PhotoLocation.h"

namespace talonby {

enum class AppMode { sort, find };
enum class JobState { idle, running, paused };
enum class CopyMode { keep, del };  // `delete` is a keyword: the case is `del`, stored as "delete"

std::string_view storedText(AppMode mode);   // "sort", "find"
std::string_view storedText(CopyMode mode);  // "keep", "delete"

enum class BurstInheritance { off, confirmedOnly, confirmedAndCorrected };

namespace burst_inheritance {
std::string_view storedText(BurstInheritance value);
// Exact, case-sensitive match with a stored text; anything else gives no value.
std::optional<BurstInheritance> fromStoredText(std::string_view text);
const std::vector<BurstInheritance>& allCases();
}  // namespace burst_inheritance

struct SortOptions {
    CopyMode mode = CopyMode::keep;
    bool rename = false;
    bool dateSubfolders = false;
    std::int64_t confidence = 0;
    BurstInheritance burstInheritance = BurstInheritance::off;
    std::optional<PhotoLocation> assumedLocation;

    SortOptions() = default;
    // burstInheritance is not among the arguments: it is always `off` afterwards.
    SortOptions(CopyMode mode, bool rename, bool dateSubfolders, std::int64_t confidence,
                std::optional<PhotoLocation> assumedLocation = std::nullopt)
        : mode(mode), rename(rename), dateSubfolders(dateSubfolders), confidence(confidence),
          assumedLocation(assumedLocation) {}

    bool operator==(const SortOptions&) const = default;
};

struct ScanResult {
    std::int64_t total = 0;
    PathList paths;
};

struct ProgressUpdate {
    std::int64_t current = 0;
    std::int64_t total = 0;
    std::string fileName;
    std::map<std::string, std::int64_t> perSpecies;
    std::int64_t unidentified = 0;
    bool operator==(const ProgressUpdate&) const = default;
};

struct StopReason {
    enum class Kind { fatalError, completed, userCancelled, diskFull };
    Kind kind = Kind::completed;
    std::string message;  // only for fatalError

    static StopReason fatalError(std::string message) { return {Kind::fatalError, std::move(message)}; }
    static StopReason completed() { return {Kind::completed, {}}; }
    static StopReason userCancelled() { return {Kind::userCancelled, {}}; }
    static StopReason diskFull() { return {Kind::diskFull, {}}; }

    bool isResumable() const { return kind == Kind::diskFull; }
    bool operator==(const StopReason& o) const {
        return kind == o.kind && (kind != Kind::fatalError || message == o.message);
    }
};

struct SortResult {
    std::int64_t sorted = 0;
    std::int64_t burstPromoted = 0;
    std::int64_t unidentified = 0;
    std::int64_t lowConfidence = 0;
    std::int64_t errors = 0;
    std::int64_t processed = 0;
    std::int64_t total = 0;
    bool stopped = false;
    StopReason stopReason;
    std::map<std::string, std::int64_t> perSpecies;
    double elapsedSeconds = 0;
    std::vector<std::string> warnings;

    SortResult() = default;
    // Every field but burstPromoted, which starts at 0.
    SortResult(std::int64_t sorted, std::int64_t unidentified, std::int64_t lowConfidence,
               std::int64_t errors, std::int64_t processed, std::int64_t total, bool stopped,
               StopReason stopReason, std::map<std::string, std::int64_t> perSpecies,
               double elapsedSeconds, std::vector<std::string> warnings)
        : sorted(sorted), unidentified(unidentified), lowConfidence(lowConfidence), errors(errors),
          processed(processed), total(total), stopped(stopped), stopReason(std::move(stopReason)),
          perSpecies(std::move(perSpecies)), elapsedSeconds(elapsedSeconds),
          warnings(std::move(warnings)) {}
};

struct FindResult {
    std::int64_t matched = 0;
    std::int64_t scanned = 0;
    std::int64_t lowConfidence = 0;
    std::int64_t errors = 0;
    std::int64_t processed = 0;
    std::int64_t total = 0;
    bool stopped = false;
    StopReason stopReason;
    double elapsedSeconds = 0;
    std::vector<std::string> warnings;
};

struct BirdSpecies {
    std::string commonName;
    std::string scientificName;

    // commonName when not empty (blanks count as not empty), else scientificName.
    const std::string& displayName() const { return commonName.empty() ? scientificName : commonName; }
    // commonName + "|" + scientificName, lower-cased (Unicode default mapping), trimmed at the ends.
    std::string id() const;
    bool operator==(const BirdSpecies&) const = default;
};

}  // namespace talonby
