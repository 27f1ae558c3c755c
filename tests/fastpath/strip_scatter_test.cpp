// The three-run inverse transform that hands its strips on, and the strips
// turned into pixels, against the inverse transform and ScatterRuns.
#include "block_order.h"
#include "fastpath.h"
#include "fastpath_fixtures.h"
#include "strip_scatter.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using TThreeToStrips = void (*)(std::int32_t* const (&)[3], std::int32_t, const TCoefficientFill (&)[3],
                                const std::vector<std::int32_t>&, const TInverseStripSink&);

// Coefficients for three runs of n: the forward butterflies of random
// samples from -40 to 300 (the inverse gives them back), the third run
// with zero blocks of 4096 (the smallest column block) in a random half
// and in its last quarter.
std::vector<std::vector<std::int32_t>> ThreeRuns(std::mt19937& rng, std::int32_t n)
{
    std::vector<std::vector<std::int32_t>> runs;
    std::uniform_int_distribution<std::int32_t> sample(-40, 300);
    for (int p = 0; p < 3; ++p) {
        std::vector<std::int32_t> run(static_cast<std::size_t>(n));
        for (std::int32_t& v : run)
            v = sample(rng) - (p == 0 ? 0 : 128);
        ForwardButterflies(run.data(), n);
        runs.push_back(std::move(run));
    }
    for (std::int32_t b = 0; b < n; b += 4096)
        if (rng() % 2)
            std::fill(runs[2].begin() + b, runs[2].begin() + b + 4096, 0);
    // and its last quarter all zero: whole groups of rows the strips skip.
    std::fill(runs[2].begin() + 3 * (n / 4), runs[2].end(), 0);
    return runs;
}

// Fills that copy from the coefficients and leave blocks of zeros unwritten;
// Calls lists the blocks asked for, as plane * n + from.
struct TCopyFills {
    TCopyFills(const std::vector<std::vector<std::int32_t>>& source, std::int32_t* const (&runs)[3])
    {
        for (int p = 0; p < 3; ++p)
            Fill[p] = [this, &source, &runs, p](std::int32_t from, std::int32_t count) {
                Calls.push_back(static_cast<std::int64_t>(p) * static_cast<std::int64_t>(source[0].size()) + from);
                const auto begin = source[static_cast<std::size_t>(p)].begin() + from;
                if (std::all_of(begin, begin + count, [](std::int32_t v) { return v == 0; }))
                    return false;
                std::copy(begin, begin + count, runs[p] + from);
                return true;
            };
    }
    TCoefficientFill Fill[3];
    std::vector<std::int64_t> Calls;
};

} // namespace

TEST(StripScatter, ThreeRunsToStripsGiveTheInverseSamples)
{
    std::mt19937 rng(41);
    std::vector<std::pair<std::string, TThreeToStrips>> builds = {{"portable", TransformKernels(TKernelSet::Portable).InverseThreeToStrips},
                                                                  {"dispatched", InverseThreeToStrips}};
    if (CpuHasAvx2())
        builds.push_back({"avx2", TransformKernels(TKernelSet::Avx2).InverseThreeToStrips});
    EXPECT_EQ(InverseStripShape(1 << 17).Columns, 0);   // below, the row levels read the run
    for (int m = 18; m <= 22; ++m) {
        const std::int32_t n = 1 << m;
        const TStripShape shape = InverseStripShape(n);
        ASSERT_NE(shape.Columns, 0) << m;
        ASSERT_EQ(static_cast<std::int64_t>(shape.Columns) * shape.Rows, n);
        const auto source = ThreeRuns(rng, n);
        std::vector<std::vector<std::int32_t>> expected = source;
        for (auto& run : expected)
            InverseButterfliesAscending(run.data(), n);
        // Ascending, and in an order of the caller's (backwards).
        std::vector<std::int32_t> backwards(static_cast<std::size_t>(shape.Columns / shape.Width));
        for (std::size_t i = 0; i < backwards.size(); ++i)
            backwards[i] = static_cast<std::int32_t>(backwards.size() - 1 - i);
        for (const auto& [name, toStrips] : builds)
            for (const std::vector<std::int32_t>& order : {std::vector<std::int32_t>{}, backwards}) {
            std::vector<std::vector<std::int32_t>> work(3, std::vector<std::int32_t>(static_cast<std::size_t>(n), 0x5A5A5A5A));
            std::int32_t* const runs[3] = {work[0].data(), work[1].data(), work[2].data()};
            const TCopyFills fills(source, runs);
            std::vector<std::vector<std::int32_t>> got(3, std::vector<std::int32_t>(static_cast<std::size_t>(n), -1));
            std::vector<std::int32_t> seen;
            toStrips(runs, n, fills.Fill, order, [&](std::int32_t c0, const std::int32_t* const (&strips)[3]) {
                seen.push_back(c0 / shape.Width);
                for (int p = 0; p < 3; ++p)
                    for (std::int32_t r = 0; r < shape.Rows; ++r)
                        std::copy(strips[p] + r * shape.Width, strips[p] + (r + 1) * shape.Width,
                                  got[static_cast<std::size_t>(p)].begin() + r * shape.Columns + c0);
            });
            // Every block of run 0 in order, then those of run 1, then of
            // run 2: the decoder reads each record when its run's first
            // block is asked for.
            std::vector<std::int64_t> blocks;
            for (std::int64_t b = 0; b < 3 * std::int64_t{n}; b += shape.Columns)
                blocks.push_back(b);
            ASSERT_EQ(fills.Calls, blocks) << name << " 2^" << m;
            if (order.empty()) {
                ASSERT_EQ(seen.size(), backwards.size()) << name << " 2^" << m;
                ASSERT_TRUE(std::is_sorted(seen.begin(), seen.end())) << name << " 2^" << m;
            } else {
                ASSERT_EQ(seen, order) << name << " 2^" << m;
            }
            for (int p = 0; p < 3; ++p)
                ASSERT_EQ(got[static_cast<std::size_t>(p)], expected[static_cast<std::size_t>(p)])
                    << name << " 2^" << m << " plane " << p;
        }
    }
}

// Every block shape of 2^18 places or more, inside a larger picture: the
// same picture as transforming the runs and scattering them, and the pixels
// around the block untouched. Samples reach beyond the usual range, so the
// colour conversion clamps.
TEST(StripScatter, EveryLargeBlockShapeGivesTheScatteredPicture)
{
    std::mt19937 rng(43);
    for (std::int32_t w = 128; w <= 2048; w *= 2)
        for (std::int32_t h = 128; h <= 2048; h *= 2) {
            const std::int32_t n = w * h;
            const TBlockOrder order = MakeOrder({w, h});
            const TStripShape shape = InverseStripShape(n);
            const std::string what = std::to_string(w) + " x " + std::to_string(h);
            if (n < (1 << 18)) {
                TBitmap picture(w, h);
                EXPECT_FALSE(TStripScatter(order, shape, {0, 0}, picture).Fits()) << what;
                continue;
            }
            const auto source = ThreeRuns(rng, n);
            const TPoint pos{3, 2};
            TBitmap expected(w + 5, h + 4);
            for (std::size_t i = 0; i < expected.Pixels().size(); ++i)
                expected.Pixels()[i] = static_cast<std::uint8_t>(i * 7);
            TBitmap got = expected;

            std::vector<std::vector<std::int32_t>> samples = source;
            for (auto& run : samples)
                InverseButterfliesAscending(run.data(), n);
            std::int32_t* const transformed[3] = {samples[0].data(), samples[1].data(), samples[2].data()};
            TRowBuffers rows;
            ScatterRuns(transformed, order, pos, rows, expected);
            // Samples mostly in range (clamped now and then), so that pixels
            // differ and a misplaced one shows.
            const auto [low, high] = std::minmax_element(samples[0].begin(), samples[0].end());
            ASSERT_LT(*low, 0) << what;
            ASSERT_GT(*high, 255) << what;
            ASSERT_GT(std::count_if(samples[0].begin(), samples[0].end(), [](std::int32_t v) { return v > 0 && v < 255; }),
                      n / 2) << what;

            std::vector<std::vector<std::int32_t>> work(3, std::vector<std::int32_t>(static_cast<std::size_t>(n)));
            std::int32_t* const runs[3] = {work[0].data(), work[1].data(), work[2].data()};
            const TCopyFills fills(source, runs);
            TStripScatter scatter(order, shape, pos, got);
            ASSERT_TRUE(scatter.Fits()) << what;
            InverseThreeToStrips(runs, n, fills.Fill, scatter.StripOrder(),
                                 [&](std::int32_t c0, const std::int32_t* const (&strips)[3]) {
                scatter(c0, strips);
            });
            ASSERT_TRUE(got == expected) << what;
        }
}
