#pragma once
// A review page that could not be written at the end of a run (a full volume, say) is kept as
// its rows in the destination's `_Paused/review-page.json` and written at the next run into that
// destination, so that the photographs the run left in _Uncertain are not left without their page.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Models/Error.h"
#include "Review/ReviewPage.h"

namespace talonby::PendingReviewPage {

inline constexpr std::string_view fileName = "review-page.json";

// Writes the review page of `rows` (ReviewPage::write). When that fails, keeps the rows and the
// gate for `writeKept` (into the room the run reserved when the volume is full) and gives the
// run's warning: "The review page couldn't be written: " and why.
Expected<bool> write(const std::filesystem::path& destination, const std::vector<ReviewPage::Row>& rows, double gate);

// Writes the page kept in `destination`, if any, and forgets it once written; true when a page
// was written.
bool writeKept(const std::filesystem::path& destination);

// The warning of a page that could not be written because of `error`.
std::string warning(const Error& error);

}  // namespace talonby::PendingReviewPage
