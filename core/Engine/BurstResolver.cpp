#include "Engine/BurstResolver.h"

#include <algorithm>
#include <limits>
#include <map>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "Files/FileNames.h"

namespace talonby {

namespace {

struct Tally {
    std::int64_t count = 0;
    double best = 0;
    std::int64_t from = 0;
};

// |a - b| > limit, without overflow for keys anywhere in the 64-bit range.
bool fartherThan(std::int64_t a, std::int64_t b, std::int64_t limit) {
    const std::uint64_t ua = static_cast<std::uint64_t>(a), ub = static_cast<std::uint64_t>(b);
    const std::uint64_t distance = a >= b ? ua - ub : ub - ua;
    return distance > static_cast<std::uint64_t>(limit);
}

}  // namespace

std::int64_t BurstResolver::sequenceNumber(std::string_view fileName, std::int64_t fallback) {
    const std::string stem = FileNames::stem(fileName);
    const auto* s = reinterpret_cast<const uint8_t*>(stem.data());
    // The trailing run of characters that Unicode counts as numeric; only ASCII digits are read.
    int32_t begin = static_cast<int32_t>(stem.size());
    bool asciiOnly = true;
    while (begin > 0) {
        int32_t i = begin;
        UChar32 c;
        U8_PREV(s, 0, i, c);
        if (c < 0 || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) == U_NT_NONE) break;
        if (c < '0' || c > '9') asciiOnly = false;
        begin = i;
    }
    if (begin == static_cast<int32_t>(stem.size()) || !asciiOnly) return fallback;
    std::int64_t value = 0;
    for (std::size_t i = static_cast<std::size_t>(begin); i < stem.size(); ++i) {
        const int digit = stem[i] - '0';
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return fallback;
        value = value * 10 + digit;
    }
    return value;
}

std::string_view BurstResolver::text(Kind kind) {
    return kind == Kind::confirmed ? "confirmed" : "corrected";
}

std::optional<BurstResolver::Kind> BurstResolver::kind(std::string_view text) {
    if (text == "confirmed") return Kind::confirmed;
    if (text == "corrected") return Kind::corrected;
    return std::nullopt;
}

BurstResolver::BurstResolver(std::int64_t window, std::int64_t secondsWindow,
                             std::int64_t searchDepth, double gate)
    : window(window < 2 ? 1 : window),
      searchDepth(searchDepth < 2 ? 1 : searchDepth),
      gate(gate),
      secondsWindow(secondsWindow < 2 ? 1 : secondsWindow) {}

std::vector<BurstResolver::Promotion> BurstResolver::resolve(const std::vector<Frame>& frames) const {
    const bool bySeconds = std::all_of(frames.begin(), frames.end(),
                                       [](const Frame& f) { return f.second.has_value(); });
    const std::int64_t limit = bySeconds ? secondsWindow : window;
    auto key = [&](const Frame& f) { return bySeconds ? *f.second : f.sequence; };

    std::vector<const Frame*> order;
    order.reserve(frames.size());
    for (const Frame& f : frames) order.push_back(&f);
    std::stable_sort(order.begin(), order.end(), [&](const Frame* a, const Frame* b) {
        if (key(*a) != key(*b)) return key(*a) < key(*b);
        return a->sequence < b->sequence;
    });

    std::vector<Promotion> promotions;
    if (order.size() < 2) return promotions;

    auto votes = [&](const Frame& f) { return !f.candidates.empty() && f.candidates[0].confidence >= gate; };

    for (std::size_t i = 0; i < order.size(); ++i) {
        const Frame& frame = *order[i];
        if (frame.candidates.empty() || !(frame.candidates[0].confidence < gate)) continue;
        const std::int64_t k = key(frame);

        std::map<std::string, Tally> tallies;  // ordered by label: ties go to the first in text order
        auto vote = [&](const Frame& voter) {
            const auto& c = voter.candidates[0];
            auto [it, fresh] = tallies.try_emplace(c.label);
            Tally& t = it->second;
            if (fresh) {
                t = Tally{1, c.confidence < 0 ? 0 : c.confidence, voter.sequence};
            } else {
                ++t.count;
                if (c.confidence > t.best) {
                    t.best = c.confidence;
                    t.from = voter.sequence;
                }
            }
        };
        for (std::size_t j = i; j-- > 0;) {
            if (fartherThan(k, key(*order[j]), limit)) break;
            if (votes(*order[j])) vote(*order[j]);
        }
        for (std::size_t j = i + 1; j < order.size(); ++j) {
            if (fartherThan(key(*order[j]), k, limit)) break;
            if (votes(*order[j])) vote(*order[j]);
        }
        if (tallies.empty()) continue;

        auto winner = tallies.begin();
        for (auto it = std::next(tallies.begin()); it != tallies.end(); ++it) {
            const Tally& a = it->second;
            const Tally& w = winner->second;
            if (a.count > w.count || (a.count == w.count && a.best > w.best)) winner = it;
        }

        const std::size_t depth = std::min<std::size_t>(
            frame.candidates.size(), static_cast<std::size_t>(std::min<std::int64_t>(
                                         searchDepth, std::numeric_limits<std::int32_t>::max())));
        for (std::size_t r = 0; r < depth; ++r) {
            if (frame.candidates[r].label != winner->first) continue;
            promotions.push_back(Promotion{
                r == 0 ? Kind::confirmed : Kind::corrected, frame.sequence,
                frame.candidates[0].label, winner->first, frame.candidates[r].confidence,
                winner->second.from, static_cast<std::int64_t>(r),
                static_cast<std::int64_t>(&frame - frames.data())});
            break;
        }
    }
    return promotions;
}

}  // namespace talonby
