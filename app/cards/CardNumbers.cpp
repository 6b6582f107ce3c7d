/*
 * Turns run numbers, times and paths into display text, clamping every fraction before it becomes
 * an integer.
 */
#include "cards/CardNumbers.h"

#include <charconv>
#include <cmath>

namespace talonby::app {

double progressFraction(std::int64_t current, std::int64_t total) {
    // For example, 3 of 4 gives 0.75, 5 of 4 gives 1, and -1 of 4 gives 0.
    if (total <= 0) return 0;
    const double f = static_cast<double>(current) / static_cast<double>(total);
    if (!std::isfinite(f) || f <= 0) return 0;
    return f >= 1 ? 1 : f;
}

int roundedPercent(std::int64_t current, std::int64_t total) {
    // 1 of 8 gives 12.5, which std::round takes to 13.
    return static_cast<int>(std::round(progressFraction(current, total) * 100));
}

int truncatedPercent(double confidence) {
    if (!std::isfinite(confidence) || confidence <= 0) return 0;
    if (confidence >= 1) return 100;
    // 0.999 gives 99; truncation never rounds up to 100.
    return static_cast<int>(std::trunc(confidence * 100));
}

namespace {
QString fixed(double value, int decimals) {
    // 400 characters hold the fixed form of any finite double; if conversion still fails, the
    // result is "0".
    char buffer[400];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (end.ec != std::errc()) return QStringLiteral("0");
    return QString::fromLatin1(buffer, static_cast<qsizetype>(end.ptr - buffer));
}
}  // namespace

QString timeLabel(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    // 12.34 gives "12.3s", and 125.7 gives 2 minutes and 5 seconds, "2m 5s".
    if (seconds < 60) return fixed(seconds, 1) + QLatin1Char('s');
    const double minutes = std::trunc(seconds / 60);
    const double rest = std::trunc(std::fmod(seconds, 60));
    return fixed(minutes, 0) + QStringLiteral("m ") + fixed(rest, 0) + QLatin1Char('s');
}

QString count(std::int64_t value) { return QString::number(value); }

QString pathText(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

QString uiText(const std::string& utf8) { return QString::fromStdString(utf8); }

}  // namespace talonby::app
