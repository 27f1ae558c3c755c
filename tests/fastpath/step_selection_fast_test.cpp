// The order-statistic step choice against the doubling and bisection search.
#include "fastpath.h"
#include "fastpath_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

void ExpectSameSteps(const std::vector<std::int32_t>& v, const std::vector<std::int32_t>& targets,
                     const std::string& what)
{
    const std::int32_t n = static_cast<std::int32_t>(v.size());
    std::int64_t largest = 0;
    for (std::int32_t x : v)
        largest = std::max<std::int64_t>(largest, std::llabs(static_cast<std::int64_t>(x)));
    for (std::int32_t target : targets) {
        const TStepChoice fast = FindStepFast(v.data(), n, target);
        ASSERT_EQ(fast.Step, FindStepPlain(v.data(), n, target)) << what << ", target " << target;
        ASSERT_EQ(fast.Largest, largest) << what;
        auto codable = [&](auto code) {
            try {
                return std::to_string(code());
            } catch (const LimitError& e) {
                return std::string(e.what());
            }
        };
        ASSERT_EQ(codable([&] { return CodableStepFor(fast.Largest, n, fast.Step); }),
                  codable([&] { return CodableStep(v.data(), n, fast.Step); }))
            << what;
    }
}

std::vector<std::int32_t> AllTargets()
{
    std::vector<std::int32_t> t;
    for (std::int32_t i = -2; i <= 1002; ++i)
        t.push_back(i);
    return t;
}

} // namespace

TEST(StepSelectionFast, SmallBlocksAtEveryTarget)
{
    std::mt19937 rng(3);
    const std::vector<std::int32_t> targets = AllTargets();
    struct Case {
        const char* what;
        std::vector<std::int32_t> v;
    };
    const Case cases[] = {
        {"worked example", {37, -5, 0, 12}},
        {"all zero", std::vector<std::int32_t>(16, 0)},
        {"one sample", {200}},
        {"just below the saturation 2^23", {8388607, 0, 1, -2}},
        {"at the saturation 2^23", {8388608, 0, 1, -2}},
        {"INT_MIN and INT_MAX", {INT32_MIN, INT32_MAX, 3, 0}},
        {"ties", {5, -5, 5, -5, 5, 5, 0, 0}},
    };
    for (const Case& c : cases)
        ExpectSameSteps(c.v, targets, c.what);
    for (std::int32_t n : {2, 8, 32, 256, 2048})
        for (std::int32_t scale : {1, 10, 3000, 1 << 22, 1 << 24})
            ExpectSameSteps(RandomCoefficients(rng, n, scale), targets,
                            "random n " + std::to_string(n) + " scale " + std::to_string(scale));
}

TEST(StepSelectionFast, CorpusBlocksAtTheSliderTargets)
{
    const std::vector<std::int32_t> targets = {1, 5, 33, 50, 300, 333, 500, 900, 999};
    for (const std::string& name : {std::string("astronaut-512x512"), std::string("camera-grey-512x512"),
                                     std::string("life-767x511"), std::string("storm-1920x1080")})
        for (const TCorpusBlock& block : CorpusBlocks(name))
            ExpectSameSteps(block.Coeffs, targets, block.What);
}
