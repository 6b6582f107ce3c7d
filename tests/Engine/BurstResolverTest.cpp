/*
 * Checks BurstResolver, built from a frame window, a seconds window, a candidate search depth and
 * a confidence gate, in that order, as the initializer test shows. resolve takes the frames of a
 * burst. Each frame is a sequence number, an optional capture second and ranked candidates. A
 * frame whose top candidate falls below the gate is uncertain, and confident frames near it vote
 * for a label. The tests trace which uncertain frames gain a Promotion, and that promotion's kind,
 * label, rank and corroborating frame, along with the kind-name and file-name helpers.
 */
#include <cstdint>
#include <gtest/gtest.h>

#include "Engine/BurstResolver.h"

using talonby::BurstResolver;
using Frame = BurstResolver::Frame;
using Kind = BurstResolver::Kind;
using C = talonby::IdentifiedSpecies::Candidate;

namespace {
Frame frame(std::int64_t seq, std::vector<C> cands, std::optional<std::int64_t> second = std::nullopt) {
    return Frame{seq, second, std::move(cands)};
}
}  // namespace

TEST(BurstResolver, FewOrConfidentFramesGiveNoPromotions) {
    BurstResolver r(2, 4, 3, 0.5);
    EXPECT_TRUE(r.resolve({}).empty());
    EXPECT_TRUE(r.resolve({frame(1, {{"A", 0.2}})}).empty());
    // An uncertain frame with no neighbour, or frames that are all confident, give nothing to
    // promote.
    EXPECT_TRUE(r.resolve({frame(1, {{"A", 0.9}}), frame(2, {{"A", 0.8}})}).empty());
}

TEST(BurstResolver, ConfirmedCorrectedAndTooDeep) {
    BurstResolver r(2, 4, 3, 0.5);
    auto around = [](std::vector<C> middle) {
        return std::vector<Frame>{frame(12, {{"A", 0.8}}), frame(11, std::move(middle)), frame(10, {{"A", 0.9}})};
    };
    auto p = r.resolve(around({{"A", 0.4}}));
    ASSERT_EQ(p.size(), 1u);
    // Frame 11 keeps its top label A with A's own confidence 0.4 at rank 0, corroborated by frame
    // 10. Frames 10 and 12 are both one away, and the lower one is reported.
    EXPECT_EQ(p[0], (BurstResolver::Promotion{Kind::confirmed, 11, "A", "A", 0.4, 10, 0}));

    p = r.resolve(around({{"B", 0.4}, {"A", 0.3}, {"C", 0.2}}));
    ASSERT_EQ(p.size(), 1u);
    // A sits at rank 1 with 0.3, so the top label B is corrected to A.
    EXPECT_EQ(p[0], (BurstResolver::Promotion{Kind::corrected, 11, "B", "A", 0.3, 10, 1}));

    // A at rank 3 lies beyond a search depth of 3, which reaches ranks 0 to 2.
    EXPECT_TRUE(r.resolve(around({{"B", 0.4}, {"C", 0.3}, {"D", 0.2}, {"A", 0.1}})).empty());
}

TEST(BurstResolver, EarlierWalkWinsCorroborationTies) {
    BurstResolver r(4, 4, 3, 0.5);
    auto p = r.resolve({frame(13, {{"A", 0.8}}), frame(11, {{"A", 0.3}}), frame(9, {{"A", 0.8}})});
    ASSERT_EQ(p.size(), 1u);
    // Frames 13 and 9 are both two away, and the lower sequence number is reported.
    EXPECT_EQ(p[0].corroboratedBy, 9);
}

TEST(BurstResolver, WinnerByCountThenBestThenName) {
    BurstResolver r(4, 4, 3, 0.5);
    // A: two votes best 0.7; B: two votes best 0.9 -> B.
    auto p = r.resolve({frame(8, {{"A", 0.7}}), frame(9, {{"A", 0.6}}), frame(10, {{"X", 0.3}, {"A", 0.2}, {"B", 0.1}}),
                        frame(11, {{"B", 0.9}}), frame(12, {{"B", 0.6}})});
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].to, "B");
    // B wins on its best vote, 0.9 over 0.7, and stands third in frame 10's list.
    EXPECT_EQ(p[0].ownRank, 2);
    // Equal counts and equal best: the label that sorts first.
    p = r.resolve({frame(9, {{"B", 0.7}}), frame(10, {{"X", 0.3}, {"B", 0.2}, {"A", 0.1}}), frame(11, {{"A", 0.7}})});
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].to, "A");
    // Three votes beat a more confident single one.
    p = r.resolve({frame(7, {{"A", 0.6}}), frame(8, {{"A", 0.6}}), frame(9, {{"A", 0.6}}),
                   frame(10, {{"X", 0.3}, {"B", 0.2}, {"A", 0.1}}), frame(11, {{"B", 0.99}})});
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].to, "A");
}

TEST(BurstResolver, LimitDistanceVotesAndOneMoreDoesNot) {
    BurstResolver r(2, 4, 3, 0.5);
    EXPECT_EQ(r.resolve({frame(10, {{"A", 0.4}}), frame(12, {{"A", 0.9}})}).size(), 1u);
    // With a window of 2, a gap of 2 still votes and a gap of 3 does not.
    EXPECT_TRUE(r.resolve({frame(10, {{"A", 0.4}}), frame(13, {{"A", 0.9}})}).empty());
    // Uncertain frames in between are passed over without ending the walk.
    EXPECT_EQ(r.resolve({frame(10, {{"A", 0.4}}), frame(11, {{"B", 0.1}}), frame(12, {{"A", 0.9}})}).size(), 1u);
}

TEST(BurstResolver, SecondsDecideUnlessOneFrameLacksThem) {
    BurstResolver r(2, 4, 3, 0.5);
    // Sequence numbers far apart, capture times 4 s apart: neighbours by seconds.
    std::vector<Frame> frames{frame(100, {{"A", 0.4}}, 1000), frame(500, {{"A", 0.9}}, 1004)};
    // The seconds differ by 1004 − 1000 = 4, which fits the seconds window of 4.
    EXPECT_EQ(r.resolve(frames).size(), 1u);
    frames.push_back(frame(900, {{"C", 0.9}}));  // no capture second: back to sequence numbers
    // Once any frame lacks a second, all frames fall back to sequence numbers. Frames 100 and 500
    // are then 400 apart, beyond the window of 2.
    EXPECT_TRUE(r.resolve(frames).empty());
    // Equal seconds are ordered by sequence number.
    auto p = r.resolve({frame(3, {{"A", 0.4}}, 50), frame(2, {{"A", 0.4}}, 50), frame(1, {{"A", 0.9}}, 50)});
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].sequence, 2);
    // Both uncertain frames are promoted, and they are returned in sequence order.
    EXPECT_EQ(p[1].sequence, 3);
}

TEST(BurstResolver, UncertainAndEmptyFramesNeverVoteAndGateIsAVoter) {
    BurstResolver r(2, 4, 3, 0.5);
    EXPECT_TRUE(r.resolve({frame(1, {{"A", 0.4}}), frame(2, {{"A", 0.4}}), frame(3, {{"A", 0.4}})}).empty());
    EXPECT_TRUE(r.resolve({frame(1, {}), frame(2, {{"A", 0.9}})}).empty());
    EXPECT_TRUE(r.resolve({frame(1, {{"A", 0.9}}), frame(2, {})}).empty());
    // 0.5 equals the gate and counts as confident, while 0.4999 does not.
    auto p = r.resolve({frame(1, {{"A", 0.5}}), frame(2, {{"A", 0.4999}})});
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].sequence, 2);
}

TEST(BurstResolver, InitializerRaisesSmallValuesToOne) {
    // Zero and negative windows are raised to 1, and the gate is kept as given.
    BurstResolver r(0, -3, 1, 0.7);
    EXPECT_EQ(r.window, 1);
    EXPECT_EQ(r.secondsWindow, 1);
    EXPECT_EQ(r.searchDepth, 1);
    EXPECT_EQ(r.gate, 0.7);
    EXPECT_EQ(BurstResolver::kind("corrected"), Kind::corrected);
    // kind matches names case-sensitively, so only the lowercase spelling parses.
    EXPECT_EQ(BurstResolver::kind("Confirmed"), std::nullopt);
    EXPECT_EQ(BurstResolver::text(Kind::confirmed), "confirmed");
}

TEST(BurstResolver, KeysNearTheIntegerLimitsDoNotOverflow) {
    BurstResolver r(2, 4, 3, 0.5);
    const auto lo = std::numeric_limits<std::int64_t>::min(), hi = std::numeric_limits<std::int64_t>::max();
    // min and max lie farther apart than int64 can hold, yet the pair must still read as too far
    // apart rather than wrap.
    EXPECT_TRUE(r.resolve({frame(lo, {{"A", 0.4}}), frame(hi, {{"A", 0.9}})}).empty());
    EXPECT_EQ(r.resolve({frame(hi - 1, {{"A", 0.4}}), frame(hi, {{"A", 0.9}})}).size(), 1u);
}

TEST(BurstResolver, SequenceNumberReadsTrailingAsciiDigits) {
    const std::pair<const char*, std::int64_t> cases[] = {
        {"IMG_0042.CR3", 42}, {"DSC09999.jpg", 9999}, {"frame.001.png", 1}, {"shot12", 12},
        {"bird.jpg", -7}, {"IMG_0042 (1).jpg", -7}, {"IMG_99999999999999999999.jpg", -7},
        {"IMG_9223372036854775807.jpg", INT64_MAX}, {"IMG_٣٤.jpg", -7}, {"IMG_٣42.jpg", -7}, {"", -7},
    };
    // The digits must end the name before its extension. A run too large for int64, Arabic-Indic
    // digits beside it, no digits at all, or an empty name each give the fallback, here -7.
    for (const auto& [name, expected] : cases) EXPECT_EQ(BurstResolver::sequenceNumber(name, -7), expected) << name;
}
