// Step selection: shares, the worked searches, single coefficients, and the
// search against an exhaustive scan.
#include "reference.h"
#include "zov.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

using Ints = std::vector<std::int32_t>;

TEST(StepSelection, SharesRoundAwayFromHalf)
{
    Ints example = {37, -5, 0, 12};
    struct Case {
        std::int32_t from, to, share;
    };
    for (Case c : {Case{1, 10, 1000}, Case{11, 24, 667}, Case{25, 74, 333}, Case{75, 200, 0}})
        for (std::int32_t s = c.from; s <= c.to; ++s)
            ASSERT_EQ(TZOV::KeptPermille(example.data(), 4, s), c.share) << s;
    Ints seven = {100, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(TZOV::KeptPermille(seven.data(), 7, 3), 142);
    Ints six = {100, 100, 100, 100, 100, 100, 1};
    EXPECT_EQ(TZOV::KeptPermille(six.data(), 7, 3), 858);
    Ints two = {100, 1};
    EXPECT_EQ(TZOV::KeptPermille(two.data(), 2, 3), 500);
    Ints zeros(8, 0);
    EXPECT_EQ(TZOV::KeptPermille(zeros.data(), 8, 5), 1000);
}

TEST(StepSelection, WorkedSearches)
{
    Ints example = {37, -5, 0, 12};
    struct Case {
        std::int32_t target, step;
    };
    for (Case c : {Case{333, 75}, Case{500, 25}, Case{999, 11}, Case{334, 25}, Case{0, 16777216}, Case{1001, 1}}) {
        EXPECT_EQ(TZOV::FindStep(example.data(), 4, c.target), c.step) << c.target;
        EXPECT_EQ(FindStepPlain(example.data(), 4, c.target), c.step) << c.target;
    }
}

TEST(StepSelection, SingleCoefficientAndEmptyBlocks)
{
    struct Case {
        std::int32_t v, step;
    };
    for (Case c : {Case{1, 3}, Case{200, 401}, Case{-200, 401}, Case{8388607, 16777215}, Case{8388608, 16777216}})
        for (std::int32_t target : {1, 333, 1000}) {
            Ints block = {c.v, 0, 0, 0};
            EXPECT_EQ(TZOV::FindStep(block.data(), 4, target), c.step) << c.v << " " << target;
        }
    Ints zeros(16, 0);
    for (std::int32_t target : {1, 500, 1000})
        EXPECT_EQ(TZOV::FindStep(zeros.data(), 16, target), 16777216);
}

// The result is the smallest step whose share is below the target.
TEST(StepSelection, SmallestStepBelowTarget)
{
    std::mt19937 rng(37);
    for (int trial = 0; trial < 300; ++trial) {
        std::int32_t n = 1 << (rng() % 8);
        std::int32_t range = 1 + static_cast<std::int32_t>(rng() % 300);
        Ints block(n);
        for (auto& v : block)
            v = rng() % 4 == 0 ? 0 : static_cast<std::int32_t>(rng() % (2 * range + 1)) - range;
        std::int32_t target = static_cast<std::int32_t>(rng() % 1000) + 1;
        std::int32_t expect = 16777216;
        for (std::int32_t s = 1; s <= 2 * range + 2; ++s)
            if (TZOV::KeptPermille(block.data(), n, s) < target) {
                expect = s;
                break;
            }
        ASSERT_EQ(TZOV::FindStep(block.data(), n, target), expect);
    }
}

// The keep-one rule: the smallest step that keeps what the share rule's
// step keeps, or the block's largest coefficients where that is nothing.
TEST(StepSelection, KeepOneKeepsWhatTheStepKeepsOrTheLargest)
{
    struct Case {
        const char* what;
        Ints v;
        std::int32_t s, step;
    };
    const Case cases[] = {
        {"keeps nothing: 37 instead", {37, -5, 0, 12}, 75, 25},
        {"keeps 37 at its smallest step", {37, -5, 0, 12}, 25, 25},
        {"keeps 37 at a larger step", {37, -5, 0, 12}, 40, 25},
        {"keeps 37 and 12", {37, -5, 0, 12}, 11, 11},
        {"drops nothing", {37, -5, 0, 12}, 2, 1},
        {"lossless already", {37, -5, 0, 12}, 1, 1},
        {"one coefficient", {200}, 401, 1},
        {"a flat block", {-4000, 0, 0, 0}, 8001, 1},
        {"ties at the largest", {5, -5, 5, 0}, 11, 1},
        {"ties at the largest above smaller ones", {5, -5, 3, -3}, 11, 7},
        {"all zero: the step stays", {0, 0, 0, 0}, 16777216, 16777216},
        {"past the search's end", {8388608, 100, -3, 0}, 16777216, 201},
        {"past the search's end alone", {-8388608, 0, 0, 0}, 16777216, 1},
    };
    for (const Case& c : cases) {
        const std::int32_t n = static_cast<std::int32_t>(c.v.size());
        const std::int32_t step = KeepOneStep(c.v.data(), n, c.s);
        EXPECT_EQ(step, c.step) << c.what;
        // The same coefficients survive, or the largest ones where s keeps none.
        const bool keepsAny = TZOV::KeptPermille(c.v.data(), n, c.s) > 0;
        std::int32_t largest = 0;
        for (std::int32_t x : c.v)
            largest = std::max(largest, std::abs(x));
        for (std::int32_t x : c.v) {
            const bool kept = std::abs(x) >= step - step / 2 && x != 0;
            const bool before = std::abs(x) >= c.s - c.s / 2 && x != 0;
            EXPECT_EQ(kept, keepsAny || largest == 0 ? before : std::abs(x) == largest) << c.what << ", " << x;
        }
    }
}

// At the worked targets: the share rule's steps, then the rule over them.
TEST(StepSelection, RecordStepsOfTheWorkedSearches)
{
    Ints example = {37, -5, 0, 12};
    struct Case {
        std::int32_t target, literal, keepOne;
    };
    for (Case c : {Case{333, 75, 25}, Case{500, 25, 25}, Case{999, 11, 11}, Case{0, 16777216, 25}, Case{1001, 1, 1}}) {
        EXPECT_EQ(RecordStepPlain(example.data(), 4, c.target, TStepRule::Literal), c.literal) << c.target;
        EXPECT_EQ(RecordStepPlain(example.data(), 4, c.target, TStepRule::KeepOne), c.keepOne) << c.target;
    }
    // The guards come after the rule: a white 2048 x 2048 luma block is coded
    // at step 1 (its thresholds stay below 2^30), and where keeping the
    // largest coefficient needs a step beyond the 10-bit field of n = 4, the
    // largest step the field carries is used (it keeps 600 as well).
    Ints white(1 << 22, 0);
    white[0] = 1069547520;
    EXPECT_EQ(RecordStepPlain(white.data(), 1 << 22, 333, TStepRule::KeepOne), 1);
    EXPECT_EQ(RecordStepPlain(white.data(), 1 << 22, 333, TStepRule::Literal), 8388607);
    Ints wide = {1000, 600, 0, 0};
    EXPECT_EQ(KeepOneStep(wide.data(), 4, 2001), 1201);
    EXPECT_EQ(RecordStepPlain(wide.data(), 4, 333, TStepRule::KeepOne), 1023);
    EXPECT_EQ(RecordStepPlain(wide.data(), 4, 333, TStepRule::Literal), 2001);
}

TEST(StepSelection, CodableStepMendsTheTwoUncodableCases)
{
    // A surviving coefficient at a step the 24-bit field of n = 65536 cannot
    // carry: use the largest step that fits.
    Ints big(65536, 0);
    big[0] = 255 * 65536;
    EXPECT_EQ(CodableStep(big.data(), 65536, 16777216), 16777215);
    big[0] = 100;  // nothing survives: the step stays as chosen
    EXPECT_EQ(CodableStep(big.data(), 65536, 16777216), 16777216);
    // Thresholds past 2^30: the largest step keeping |v| + s/2 below 2^30.
    Ints white(1 << 22, 0);
    white[0] = 1069547520;  // a white 2048 x 2048 luma block
    EXPECT_EQ(CodableStep(white.data(), 1 << 22, 16777216), 8388607);
    Ints ordinary = {1000, -3};
    EXPECT_EQ(CodableStep(ordinary.data(), 2, 77), 77);
    white[0] = 1 << 30;  // only damaged data re-encoded gets here
    EXPECT_THROW(CodableStep(white.data(), 1 << 22, 5), LimitError);
}
