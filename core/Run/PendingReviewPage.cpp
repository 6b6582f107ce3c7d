/*
 * Writes a run's review page and, when that fails, saves its rows and gate as JSON in the
 * destination's _Paused folder so that writeKept can write the page at a later run and then delete
 * the saved file. write returns the failure with its message replaced by warning's text, which
 * names a full volume, a read-only destination or the system's own error text.
 */
#include "Run/PendingReviewPage.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <nlohmann/json.hpp>

#include "Files/OwnFiles.h"
#include "Run/CarriedState.h"
#include "Run/PausedRun.h"

namespace talonby::PendingReviewPage {

namespace fs = std::filesystem;
using nlohmann::json;

std::string warning(const Error& error) {
    std::string why;
    // Checked in order, so a full volume wins over everything else; a non-posix error, or a posix
    // one with code 0, falls back to the error's own description. Example: EROFS gives "The review
    // page couldn't be written: the destination is read only."
    if (error.domain == Error::Domain::posix && isOutOfSpaceErrno(error.code)) why = "there isn't enough space.";
    else if (error.domain == Error::Domain::posix && error.code == EROFS) why = "the destination is read only.";
    else if (error.domain == Error::Domain::posix && error.code != 0) why = std::string(std::strerror(error.code)) + ".";
    else why = error.localizedDescription();
    return "The review page couldn't be written: " + why;
}

Expected<bool> write(const fs::path& destination, const std::vector<ReviewPage::Row>& rows, double gate) {
    auto written = ReviewPage::write(destination, rows, gate, std::chrono::system_clock::now());
    if (written) {
        // A page kept from before is out of date now that a newer one stands.
        int error = 0;
        // The folder is opened without being made, and the kept file is removed only when the new
        // page has rows, so writing an empty page leaves an earlier kept page in place.
        if (const UniqueFd paused = PausedRun::openFolder(destination, false, error); paused.valid() && !rows.empty())
            (void)OwnFiles::remove(paused.get(), fileName);
        return !rows.empty();
    }
    // The rows go through CarriedState so that writeKept can read them back with
    // CarriedState::fromJSON; the replace handler keeps invalid UTF-8 in a name from stopping the
    // dump.
    CarriedState kept;
    kept.reviewRows = rows;
    const json j = {{"gate", gate}, {"rows", kept.toJSON(true)}};
    int error = 0;
    (void)PausedRun::openFolder(destination, true, error);
    (void)PausedRun::writeFile(destination, fileName, j.dump(-1, ' ', false, json::error_handler_t::replace));
    Error failed = written.error();
    failed.message = warning(failed);
    return failed;
}

bool writeKept(const fs::path& destination) {
    int error = 0;
    const UniqueFd paused = PausedRun::openFolder(destination, false, error);
    if (!paused.valid()) return false;
    // A file larger than any kept page, or not a file of the program's own, is left alone.
    const auto text = OwnFiles::read(paused.get(), fileName, OwnFiles::recordLimit, error);
    if (!text) return false;
    // Parsed without exceptions: text that is not JSON becomes a discarded value, is not an
    // object, and is removed as unreadable below.
    const json j = json::parse(*text, nullptr, false);
    const auto rows = j.is_object() && j.contains("rows") ? CarriedState::fromJSON(j["rows"], false) : std::nullopt;
    const auto gate = j.is_object() ? j.find("gate") : j.end();
    if (!rows || gate == j.end() || !gate->is_number()) {
        (void)OwnFiles::remove(paused.get(), fileName);  // unreadable: nothing to write
        return false;
    }
    // When the page still cannot be written, the kept file stays for the next run.
    if (!ReviewPage::write(destination, rows->reviewRows, gate->get<double>(), std::chrono::system_clock::now()))
        return false;
    (void)OwnFiles::remove(paused.get(), fileName);
    return true;
}

}  // namespace talonby::PendingReviewPage
