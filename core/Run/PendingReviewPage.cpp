#include "Run/PendingReviewPage.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <nlohmann/json.hpp>

#include "Files/FileBytes.h"
#include "Run/CarriedState.h"
#include "Run/PausedRun.h"

namespace talonby::PendingReviewPage {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

fs::path keptFile(const fs::path& destination) { return destination / PausedRun::folderName / fileName; }

}  // namespace

std::string warning(const Error& error) {
    std::string why;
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
        if (!rows.empty()) ::unlink(keptFile(destination).c_str());
        return !rows.empty();
    }
    CarriedState kept;
    kept.reviewRows = rows;
    const json j = {{"gate", gate}, {"rows", kept.toJSON(true)}};
    std::error_code ec;
    fs::create_directories(destination / PausedRun::folderName, ec);
    (void)PausedRun::writeFile(destination, fileName, j.dump(-1, ' ', false, json::error_handler_t::replace));
    Error failed = written.error();
    failed.message = warning(failed);
    return failed;
}

bool writeKept(const fs::path& destination) {
    const fs::path file = keptFile(destination);
    const auto text = FileBytes::read(file);
    if (!text) return false;
    const json j = json::parse(*text, nullptr, false);
    const auto rows = j.is_object() && j.contains("rows") ? CarriedState::fromJSON(j["rows"], false) : std::nullopt;
    const auto gate = j.is_object() ? j.find("gate") : j.end();
    if (!rows || gate == j.end() || !gate->is_number()) {
        ::unlink(file.c_str());  // unreadable: nothing to write
        return false;
    }
    if (!ReviewPage::write(destination, rows->reviewRows, gate->get<double>(), std::chrono::system_clock::now()))
        return false;
    ::unlink(file.c_str());
    return true;
}

}  // namespace talonby::PendingReviewPage
