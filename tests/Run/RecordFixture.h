#pragma once
// A paused-run record written by hand, for the tests that put a run's record into a destination.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "Run/PausedRun.h"

namespace talonby::test {

// A sort of `paths` into `dest` in `copyMode` ("keep" or "delete"), stopped by the user before its
// first photograph, carrying nothing yet.
inline PausedRun sortRecord(const std::filesystem::path& dest, std::vector<std::string> paths,
                            const std::string& copyMode) {
    PausedRun record;
    record.pausedAt = PausedRun::TimeStamp{std::chrono::seconds{1765750000}};
    record.reason = PausedRun::Reason::userCancelled;
    record.sourcePaths = std::move(paths);
    record.destination = dest.string();
    record.mode = "sort";
    record.gate = 0.5375;
    record.burstInheritance = "off";
    record.copyMode = copyMode;
    record.totalPhotos = static_cast<std::int64_t>(record.sourcePaths.size());
    record.carried = CarriedState();
    return record;
}

}  // namespace talonby::test
