/*
 * Turns a decoded RGB image into PhotoQuality figures, turns those figures into tags, and maps
 * tags to and from their stored and shown texts. measure samples 36 squares centred on a 6 x 6
 * grid, converts each one to 8-bit gray, scores its sharpness by the variance of a four-neighbour
 * Laplacian, and pools every gray value for mean level and clipping; iso reads the EXIF part. tags
 * only compares measure's figures with fixed thresholds, so it depends on their scales: sharpness
 * in units of 1/255 squared, the rest fractions from 0 to 1.
 */
#include "Media/PhotoQualityMeter.h"

#include <algorithm>
#include <cmath>

namespace talonby {
namespace quality_tag {

std::string_view storedText(QualityTag tag) {
    switch (tag) {
    case QualityTag::soft: return "soft";
    case QualityTag::verySoft: return "verySoft";
    case QualityTag::highISO: return "highISO";
    case QualityTag::underexposed: return "underexposed";
    case QualityTag::overexposed: return "overexposed";
    case QualityTag::clipped: return "clipped";
    }
    return "";
}

std::string_view label(QualityTag tag) {
    switch (tag) {
    case QualityTag::soft: return "Soft";
    case QualityTag::verySoft: return "Very soft";
    case QualityTag::highISO: return "High ISO";
    case QualityTag::underexposed: return "Underexposed";
    case QualityTag::overexposed: return "Overexposed";
    case QualityTag::clipped: return "Clipped highlights";
    }
    return "";
}

const std::vector<QualityTag>& allCases() {
    static const std::vector<QualityTag> all = {QualityTag::soft, QualityTag::verySoft,
                                                QualityTag::highISO, QualityTag::underexposed,
                                                QualityTag::overexposed, QualityTag::clipped};
    return all;
}

// A linear search over allCases, so a tag that is missing from allCases can never be read back
// from its text.
std::optional<QualityTag> fromStoredText(std::string_view text) {
    for (QualityTag t : allCases())
        if (storedText(t) == text) return t;
    return std::nullopt;
}

}  // namespace quality_tag

std::vector<QualityTag> tags(const PhotoQuality& q) {
    std::vector<QualityTag> out;
    // Below 0.003 gives verySoft alone, and 0.003 up to 0.01 gives soft; the two are never both
    // set.
    if (q.sharpness < 0.003) out.push_back(QualityTag::verySoft);
    else if (q.sharpness < 0.01) out.push_back(QualityTag::soft);
    if (q.iso && *q.iso >= 3200) out.push_back(QualityTag::highISO);
    // Mean gray under 0.18 or over 0.82 of white; highlights count as clipped when more than 5% of
    // the sampled pixels are at 254 or 255.
    if (q.meanLuminance < 0.18) out.push_back(QualityTag::underexposed);
    else if (q.meanLuminance > 0.82) out.push_back(QualityTag::overexposed);
    if (q.clippedHighlights > 0.05) out.push_back(QualityTag::clipped);
    return out;
}

namespace PhotoQualityMeter {

std::optional<std::int64_t> iso(const PropertyDictionary* properties) {
    if (!properties || properties->empty()) return std::nullopt;
    const PropertyDictionary* exif = properties->dictionary(ImagePropertyKey::exifDictionary);
    if (!exif) return std::nullopt;
    // A NaN, an infinity or a magnitude near the int64 limit cannot be cast meaningfully, so each
    // of these gives nothing.
    auto integer = [](double v) -> std::optional<std::int64_t> {
        if (!std::isfinite(v) || std::fabs(v) >= 9.2e18) return std::nullopt;
        return static_cast<std::int64_t>(v);  // truncates, as an integer reading of a number
    };
    // A list counts only when it is non-empty and every entry is a number; a list that fails gives
    // nothing, without trying a single number under the same key.
    if (const PropertyValue::List* list = exif->list(ImagePropertyKey::exifISOSpeedRatings)) {
        if (!list->empty() && std::all_of(list->begin(), list->end(), [](const PropertyValue& v) { return v.number(); }))
            return integer(*list->front().number());
        return std::nullopt;
    }
    if (auto n = exif->number(ImagePropertyKey::exifISOSpeedRatings)) return integer(*n);
    return std::nullopt;
}

int sampleSide(int shorterSide) {
    // Examples: a shorter side of 300 gives 50, 1000 is capped at 96, and 20 gives 4. The side
    // never exceeds the shorter side, so the clamps below get a non-negative upper bound.
    return shorterSide < 24 ? 4 : std::min(shorterSide / 6, 96);
}

PhotoQuality measure(const Image& image, const PropertyDictionary* properties) {
    PhotoQuality q;
    q.iso = iso(properties);
    const int w = image.width, h = image.height;
    // The buffer must hold w * h packed RGB triples; an image that is too small or a buffer that
    // is too short leaves every figure at zero and sets only the ISO.
    if (w < 8 || h < 8 || image.rgb.size() < static_cast<std::size_t>(w) * h * 3) return q;
    const int side = sampleSide(std::min(w, h));

    std::vector<std::uint8_t> gray(static_cast<std::size_t>(side) * side);
    std::vector<double> scores;
    scores.reserve(36);
    std::int64_t total = 0, highlights = 0, shadows = 0;
    double sum = 0;
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 6; ++c) {
            // Centres sit at odd twelfths: for w = 1200 the columns are 100, 300, ..., 1100. The
            // clamp shifts a square at an edge back inside the image.
            const int cx = (2 * c + 1) * w / 12, cy = (2 * r + 1) * h / 12;
            const int x0 = std::clamp(cx - side / 2, 0, w - side);
            const int y0 = std::clamp(cy - side / 2, 0, h - side);
            for (int y = 0; y < side; ++y) {
                const std::uint8_t* p = &image.rgb[(static_cast<std::size_t>(y0 + y) * w + x0) * 3];
                for (int x = 0; x < side; ++x, p += 3)
                    gray[static_cast<std::size_t>(y) * side + x] =
                        static_cast<std::uint8_t>((299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000);
            }
            double sl = 0, sl2 = 0;
            for (int y = 1; y < side - 1; ++y)
                for (int x = 1; x < side - 1; ++x) {
                    auto g = [&](int xx, int yy) { return static_cast<double>(gray[static_cast<std::size_t>(yy) * side + xx]); };
                    // The border row and column are skipped because each point needs all four
                    // neighbours; dividing by 255 keeps the score independent of the 8-bit scale.
                    const double l = (g(x, y - 1) + g(x, y + 1) + g(x - 1, y) + g(x + 1, y) - 4 * g(x, y)) / 255.0;
                    sl += l;
                    sl2 += l * l;
                }
            const double n = static_cast<double>(side - 2) * (side - 2);
            // Variance as the mean of the squares minus the square of the mean; the check below
            // turns a small negative rounding result or a NaN into 0.
            double score = sl2 / n - (sl / n) * (sl / n);
            if (!(score >= 0)) score = 0;
            scores.push_back(score);
            // Clipping and mean level count every pixel of the square, border included, at 254-255
            // for highlights and 0-1 for shadows.
            for (std::uint8_t v : gray) {
                if (v >= 254) ++highlights;
                else if (v <= 1) ++shadows;
                sum += v;
            }
            total += static_cast<std::int64_t>(side) * side;
        }
    }
    if (total == 0 || scores.empty()) return q;
    std::sort(scores.begin(), scores.end());
    // The second-highest of the 36 scores, so a single very sharp square does not decide the
    // result alone.
    q.sharpness = scores.size() >= 2 ? scores[scores.size() - 2] : scores.back();
    q.meanLuminance = sum / static_cast<double>(total) / 255.0;
    q.clippedHighlights = static_cast<double>(highlights) / static_cast<double>(total);
    q.clippedShadows = static_cast<double>(shadows) / static_cast<double>(total);
    return q;
}

}  // namespace PhotoQualityMeter
}  // namespace talonby
