// The order-statistic step choice against the doubling and bisection search.
#include "fastpath.h"
#include "fastpath_fixtures.h"
#include "step_selection_kernels.h"
#include "step_scan.h"
#include "thread_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>

namespace {

using TFind = std::function<TStepChoice(const std::int32_t*, std::int32_t, std::int32_t)>;

// Runs one search over each target and compares its whole answer, and the values later derived
// from it, with the plain functions. The ASSERT macros return from this function only, so a
// mismatch drops the remaining targets of this block while the caller's loops go on to the next
// block.
void ExpectSameSteps(const std::vector<std::int32_t>& v, const std::vector<std::int32_t>& targets,
                     const std::string& what, const TFind& find = FindStepFast)
{
    const std::int32_t n = static_cast<std::int32_t>(v.size());
    // Kept in 64 bits because the magnitude of INT_MIN is 2^31, one more than an int32 can hold;
    // the widening must come before llabs for the same reason. An empty block would give 0.
    std::int64_t largest = 0;
    for (std::int32_t x : v)
        largest = std::max<std::int64_t>(largest, std::llabs(static_cast<std::int64_t>(x)));
    for (std::int32_t target : targets) {
        const TStepChoice fast = find(v.data(), n, target);
        ASSERT_EQ(fast.Step, FindStepPlain(v.data(), n, target)) << what << ", target " << target;
        ASSERT_EQ(fast.Largest, largest) << what;
        // Folds both outcomes into one string, the number or the text of the LimitError, so two
        // calls agree only if they return the same step or refuse with the same message. An
        // exception of another type passes through and fails the test.
        auto codable = [&](auto code) {
            try {
                return std::to_string(code());
            } catch (const LimitError& e) {
                return std::string(e.what());
            }
        };
        // The left side sees only the largest magnitude, the length and the step, the right side
        // the values themselves, so a wrong Largest could surface here as a different step or
        // message.
        ASSERT_EQ(codable([&] { return CodableStepFor(fast.Largest, n, fast.Step); }),
                  codable([&] { return CodableStep(v.data(), n, fast.Step); }))
            << what;
        ASSERT_EQ(KeepOneStepFor(v.data(), n, fast), KeepOneStep(v.data(), n, fast.Step))
            << what << ", target " << target;
        for (TStepRule rule : {TStepRule::KeepOne, TStepRule::Literal}) {
            // The same target fills all three entries, so whichever one RecordStep takes, its
            // answer is comparable with the plain call's single target. RecordStep is not given
            // find, so this part does not depend on the search passed in.
            const TStepRequest request{{target, target, target}, rule};
            ASSERT_EQ(codable([&] { return RecordStep(request, 1, v.data(), n); }),
                      codable([&] { return RecordStepPlain(v.data(), n, target, rule); }))
                << what << ", target " << target << (rule == TStepRule::KeepOne ? ", keeping one" : ", literally");
        }
    }
}

std::vector<std::int32_t> AllTargets()
{
    // 1005 targets, running past 0 and past 1000 by two, so values at and outside both ends are
    // compared as well.
    std::vector<std::int32_t> t;
    for (std::int32_t i = -2; i <= 1002; ++i)
        t.push_back(i);
    return t;
}

std::vector<TStepKernel> Kernels()
{
    // The portable kernel is always in the list, so the loops over it are never empty; without
    // AVX2 the tests still pass, having checked the portable kernel alone.
    std::vector<TStepKernel> kernels = {TStepKernel::Portable};
    if (StepKernelAvailable(TStepKernel::Avx2))
        kernels.push_back(TStepKernel::Avx2);
    return kernels;
}

std::string KernelName(TStepKernel kernel)
{
    return kernel == TStepKernel::Avx2 ? "avx2" : "portable";
}

// Magnitudes k * 2^11 - 1, k * 2^11 and k * 2^11 + 1 with random signs: the
// order statistic sits on the edge of a bin of every power-of-two width.
std::vector<std::int32_t> BinEdges(std::mt19937& rng, std::int32_t n)
{
    std::vector<std::int32_t> v(static_cast<std::size_t>(n));
    for (auto& x : v) {
        // The factor runs from 0 to 4999. Factor 0 gives -1, 0 or 1; factor 4096 gives 8388607,
        // 8388608 or 8388609, around 2^23; the largest result is 4999 * 2048 + 1 = 10237953, so
        // neither the product nor the negation below can overflow.
        const std::int32_t magnitude = static_cast<std::int32_t>(rng() % 5000) * 2048 - 1 + static_cast<std::int32_t>(rng() % 3);
        x = (rng() & 1) ? magnitude : -magnitude;
    }
    return v;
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
    // These twelve blocks and the 25 random ones below make 37, each searched at 1005 targets,
    // 37185 searches in all. They pass no search of their own and so go through FindStepFast.
    const Case cases[] = {
        {"worked example", {37, -5, 0, 12}},
        {"all zero", std::vector<std::int32_t>(16, 0)},
        {"one sample", {200}},
        {"just below the saturation 2^23", {8388607, 0, 1, -2}},
        {"at the saturation 2^23", {8388608, 0, 1, -2}},
        {"INT_MIN and INT_MAX", {INT32_MIN, INT32_MAX, 3, 0}},
        {"ties", {5, -5, 5, -5, 5, 5, 0, 0}},
        {"INT_MIN alone", {INT32_MIN}},
        {"saturated magnitudes only", {INT32_MIN, 8388608, -8388609, 1 << 30, INT32_MAX, -(1 << 24)}},
        {"one value left of nine zeros", {0, 0, 0, 0, 0, 0, 0, 0, -1, 0}},
        {"a flat block", {4000, 0, 0, 0, 0, 0, 0, 0}},
        {"a flat block with ties below", {-4000, 7, -7, 0, 7, 0, 0, 0}},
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
    ZOV_REQUIRE_CORPUS();
    // Nine targets for each block here, in place of the full list used on the small blocks.
    const std::vector<std::int32_t> targets = {1, 5, 33, 50, 300, 333, 500, 900, 999};
    for (const std::string& name : {std::string("astronaut-512x512"), std::string("camera-grey-512x512"),
                                     std::string("life-767x511"), std::string("storm-1920x1080")})
        for (const TCorpusBlock& block : CorpusBlocks(name))
            ExpectSameSteps(block.Coeffs, targets, block.What);
}

TEST(StepSelectionFast, EveryKernelOnOddLengthsAndLongBlocks)
{
    std::mt19937 rng(5);
    const std::vector<std::int32_t> every = AllTargets();
    const std::vector<std::int32_t> some = {-1, 0, 1, 2, 5, 33, 100, 333, 334, 500, 501, 667, 900, 999, 1000, 1001};
    struct Case {
        std::string what;
        std::vector<std::int32_t> v;
        // A reference, so the two target lists must outlive the cases; a temporary list given here
        // would be left dangling.
        const std::vector<std::int32_t>& targets;
    };
    std::vector<Case> cases;
    // 7, 9, 15 and 17 lie one off a multiple of the eight 32-bit lanes of an AVX2 vector, and 1001
    // = 125 * 8 + 1 leaves a single value over after many full vectors.
    for (std::int32_t n : {1, 7, 9, 15, 17, 1001})
        cases.push_back({"random n " + std::to_string(n), RandomCoefficients(rng, n, 1000), every});
    cases.push_back({"bin edges n 4099", BinEdges(rng, 4099), every});
    // Long enough to be sampled, longer than a scan chunk, not a multiple of 16.
    cases.push_back({"random n 40001", RandomCoefficients(rng, 40001, 1 << 12), some});
    cases.push_back({"bin edges n 65536", BinEdges(rng, 65536), some});
    cases.push_back({"saturating n 65536", RandomCoefficients(rng, 65536, 1 << 22), some});
    cases.push_back({"all zero n 65536", std::vector<std::int32_t>(65536, 0), some});
    // A single nonzero value, 2^23 - 1, among 69999 zeros: the largest magnitude just below the
    // saturation in a long run that is otherwise empty.
    std::vector<std::int32_t> flat(70000, 0);
    flat[0] = 8388607;
    cases.push_back({"flat n 70000", flat, some});
    for (TStepKernel kernel : Kernels())
        for (const Case& c : cases)
            ExpectSameSteps(c.v, c.targets, KernelName(kernel) + ", " + c.what,
                            [kernel](const std::int32_t* v, std::int32_t n, std::int32_t target) {
                                return FindStepWith(kernel, v, n, target);
                            });
}

// The window only steers the work: above, below, around or at the order
// statistic, and with no room to collect, the step must not change.
TEST(StepSelectionFast, AnyWindowAndRoomGiveTheSameStep)
{
    std::mt19937 rng(7);
    const std::vector<std::int32_t> targets = {1, 33, 333, 500, 999, 1000};
    struct Window {
        std::uint32_t lo, hi;
    };
    // The list holds the full span from 1 to 2^23, single points where lo equals hi, and 4095 ..
    // 4097, which straddles 2 * 2^11, a bin edge that the second block's values can hit.
    const Window windows[] = {{1, 1}, {1, 8388608}, {1, 100}, {100, 2000}, {2000, 8388608}, {4095, 4097},
                              {8388608, 8388608}, {3, 5}, {1000, 1000}};
    const std::vector<std::vector<std::int32_t>> blocks = {
        RandomCoefficients(rng, 5000, 1000), BinEdges(rng, 3000), RandomCoefficients(rng, 20000, 1 << 22),
        {INT32_MIN, 5, -5, 5, 1000, 0, 3, 8388608}};
    // Nine windows, four blocks, three rooms and six targets make 648 searches per kernel. The
    // largest room, 2^20, exceeds the longest block of 20000 values, so there everything can be
    // collected; rooms 0 and 1 are the tight cases.
    for (TStepKernel kernel : Kernels())
        for (const std::vector<std::int32_t>& v : blocks)
            for (const Window& w : windows)
                for (std::size_t room : {std::size_t{0}, std::size_t{1}, std::size_t{1} << 20})
                    ExpectSameSteps(v, targets,
                                    KernelName(kernel) + ", n " + std::to_string(v.size()) + ", window " +
                                        std::to_string(w.lo) + " .. " + std::to_string(w.hi) + ", room " +
                                        std::to_string(room),
                                    [&](const std::int32_t* c, std::int32_t n, std::int32_t target) {
                                        return FindStepInWindow(kernel, c, n, target, w.lo, w.hi, room);
                                    });
}

// A long run whose middle magnitudes all lie in its first sixteenth: the
// piece that scans them runs out of room, the others do not.
TEST(StepSelectionFast, ParallelPiecesOutOfRoom)
{
    // The three extra values keep the length from dividing evenly among four threads.
    const std::int32_t n = (1 << 21) + 3;
    std::vector<std::int32_t> v(static_cast<std::size_t>(n));
    // By magnitude there are 983041 tens, then 131072 values from 1000 to 1006, then 983042 of
    // 100000. The middle ones thus take the ranks from about 46.9 to 53.1 percent, though all sit
    // at the front of the run. They are negative, so a search that forgot the sign would miss
    // them.
    for (std::int32_t k = 0; k < n; ++k)
        v[static_cast<std::size_t>(k)] = k < n / 16 ? -(1000 + k % 7) : (k % 2 ? 10 : 100000);
    TThreadPool pool(4);
    for (std::int32_t target : {1, 400, 500, 600, 999}) {
        const TStepChoice parallel = FindStepParallel(v.data(), n, target, pool);
        EXPECT_EQ(parallel.Step, FindStepPlain(v.data(), n, target)) << "target " << target;
        EXPECT_EQ(parallel.Largest, 100000);
    }
}

// The keep-one rule's further scan, for long runs: in pieces on a pool when
// the share rule keeps nothing or reaches the search's end.
TEST(StepSelectionFast, KeepOneOnLongRunsInPiecesOnAPool)
{
    TThreadPool pool(4);
    const std::int32_t n = 1 << 22;
    struct Case {
        const char* what;
        std::vector<std::pair<std::int32_t, std::int32_t>> values;   // index, value; the rest are 0
    };
    // 1069547520 is 255 * 2^22, the sum of 2^22 samples of 255. The other cases place values in
    // different parts of the run, with near ties such as 299 beside 300 and -300, so an answer
    // taken from one piece alone can be wrong.
    const Case cases[] = {
        {"white 2048 x 2048 luma", {{0, 1069547520}}},
        {"flat with a few small ones late", {{0, 500000}, {n - 1, -300}, {n / 2 + 5, 299}, {n / 3, 300}}},
        {"saturated with one below 2^23 in the last piece", {{0, 9000000}, {7, 8500000}, {n - 3, -8388607}}},
        {"INT_MIN and ties", {{1, INT32_MIN}, {2, INT32_MIN}, {n - 1, 1 << 30}, {n - 2, 17}}},
        {"all zero", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::int32_t> v(static_cast<std::size_t>(n), 0);
        for (auto [k, x] : c.values)
            v[static_cast<std::size_t>(k)] = x;
        for (std::int32_t target : {-3, 1, 333, 999, 1001}) {
            // Both sides below start from this one choice, so the comparison covers the extension
            // of the step, not the step itself.
            const TStepChoice choice = FindStepParallel(v.data(), n, target, pool);
            EXPECT_EQ(KeepOneStepFor(v.data(), n, choice, &pool), KeepOneStep(v.data(), n, choice.Step))
                << c.what << ", target " << target;
        }
    }
}

// The largest magnitude up to a bound, on every kernel: bounds on, between
// and beyond the magnitudes (|INT_MIN| = 2^31 among them), every length
// around the vector width, and ranges that do not start at 0.
TEST(StepSelectionFast, LargestMagnitudeUpToABoundOnEveryKernel)
{
    std::mt19937 rng(7);
    std::vector<std::int32_t> v(300);
    for (auto& x : v)
        x = static_cast<std::int32_t>(rng() % 2001) - 1000;
    // The planted values tell the ranges apart: 5 .. 6 holds INT_MIN alone, so it gives 0 up to
    // the bound 0x7FFFFFFF and 2^31 from 0x80000000 on. Range 70 .. 300 with bound 0x7FFFFFFE
    // passes over INT32_MAX and gives 4096; with bound 4095 it gives at most 1000.
    v[5] = INT32_MIN;
    v[77] = INT32_MAX;
    v[150] = -4096;
    const std::uint32_t tops[] = {0, 1, 999, 1000, 4095, 4096, 0x7FFFFFFEu, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
    const std::int64_t ranges[][2] = {{0, 0}, {0, 1}, {0, 7}, {0, 8}, {0, 9}, {3, 19}, {5, 6}, {70, 300}, {0, 300}};
    for (const TStepKernel kernel : Kernels())
        for (const std::uint32_t top : tops)
            for (const auto& r : ranges) {
                // Stays 0 when the range is empty or nothing in it is within the bound, and the
                // kernels must return 0 then too.
                std::uint32_t expected = 0;
                for (std::int64_t k = r[0]; k < r[1]; ++k) {
                    // Negating as unsigned turns INT_MIN into 2^31, where a signed negation would
                    // overflow.
                    const std::uint32_t m = v[k] < 0 ? 0u - static_cast<std::uint32_t>(v[k]) : static_cast<std::uint32_t>(v[k]);
                    if (m <= top)
                        expected = std::max(expected, m);
                }
                EXPECT_EQ(StepKernels(kernel).LargestUpTo(v.data(), r[0], r[1], top), expected)
                    << KernelName(kernel) << ", top " << top << ", [" << r[0] << ", " << r[1] << ")";
            }
}
