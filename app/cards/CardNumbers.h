#pragma once
// Number and name formatting shared by the run cards. Run counts are plain decimal integers
// without grouping; decimal points are always "."; fractions are clamped before they become
// integers, so no value that is not finite ever reaches an integer conversion.
#include <QString>
#include <cstdint>
#include <filesystem>

namespace talonby::app {

// current / total clamped to 0...1; 0 when total is 0 or less.
double progressFraction(std::int64_t current, std::int64_t total);
// The progress fraction times 100, rounded to the nearest whole number (halves away from zero).
int roundedPercent(std::int64_t current, std::int64_t total);
// A confidence times 100 truncated toward zero, clamped to 0...100; 0 when not finite.
int truncatedPercent(double confidence);
// "12.3s" below a minute (as "%.1fs" prints it, "." whatever the locale), else "{m}m {s}s" with
// both parts truncated; a value that is not finite or below 0 reads as 0.
QString timeLabel(double seconds);
// A run count: plain decimal digits, no grouping.
QString count(std::int64_t value);
// A file-system path (bytes as stored) as display text; invalid UTF-8 shows replacement marks.
QString pathText(const std::filesystem::path& path);
// UTF-8 text from the core as display text.
QString uiText(const std::string& utf8);

}  // namespace talonby::app
