// Walsh-Hadamard transform: worked runs, exactness, the fast form against the
// plain one, and wrap-around on extreme data.
#include "reference.h"
#include "zov.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using Ints = std::vector<std::int32_t>;

TEST(Transform, WorkedRuns)
{
    struct Case {
        Ints samples, coefficients;
    };
    // Coefficient 0 is the sum, coefficient 1 the second half minus the first, and later ones
    // compare ever finer parts. For 10, 20, 30, 40 that is 100, then 70 - 30 = 40, then (20 + 40)
    // - (10 + 30) = 20, then 10 - 10 = 0. No scaling is applied going forward; the inverse does
    // the halving.
    const Case cases[] = {
        {{9}, {9}},
        {{7, 3}, {10, -4}},
        {{10, 20, 30, 40}, {100, 40, 20, 0}},
        {{1, 2, 3, 4, 5, 6, 7, 8}, {36, 16, 8, 0, 4, 0, 0, 0}},
        {{3, 1, 4, 1, 5, 9, 2, 6}, {31, 13, -5, -7, 3, 13, -1, 1}},
        {{5, 5, 5, 5, 5, 5, 5, 5}, {40, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Ints x = c.samples, y = c.samples;
        TZOV::ForwardWHT(x.data(), 0, static_cast<std::int32_t>(x.size()));
        ForwardWHTPlain(y.data(), 0, static_cast<std::int32_t>(y.size()));
        EXPECT_EQ(x, c.coefficients);
        EXPECT_EQ(y, c.coefficients);
        TZOV::InverseWHT(x.data(), 0, static_cast<std::int32_t>(x.size()));
        InverseWHTPlain(y.data(), 0, static_cast<std::int32_t>(y.size()));
        EXPECT_EQ(x, c.samples);
        EXPECT_EQ(y, c.samples);
    }
}

TEST(Transform, InverseHalvesTowardZero)
{
    struct Case {
        Ints coefficients, samples;
    };
    // These coefficients cannot come from integer samples, since a sum and its difference always
    // have the same parity. With 3 and 0 the second sample is 3 / 2 cut to 1 and the first takes
    // the remaining 2. With four, 5 splits into 3 and 2, then into 2, 1 and 1, 1.
    const Case cases[] = {
        {{3, 0}, {2, 1}},
        {{-3, 0}, {-2, -1}},
        {{5, 0, 0, 0}, {2, 1, 1, 1}},
        {{-5, 0, 0, 0}, {-2, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        Ints x = c.coefficients;
        TZOV::InverseWHT(x.data(), 0, static_cast<std::int32_t>(x.size()));
        EXPECT_EQ(x, c.samples);
    }
    Ints x = {2, 1, 1, 1};
    TZOV::ForwardWHT(x.data(), 0, 4);
    EXPECT_EQ(x, (Ints{5, -1, -1, 1}));  // forward after inverse is not the identity
}

// Random runs of every length, including values that make the sums wrap.
TEST(Transform, FastMatchesPlainAndInverts)
{
    std::mt19937 rng(17);
    for (int m = 0; m <= 14; ++m) {
        std::int32_t n = 1 << m;
        for (int trial = 0; trial < 3; ++trial) {
            // Three spare entries on each side of the run, which starts at 3, are compared too, so
            // a write outside the run fails the test.
            Ints x(n + 6);
            // Trials 0 and 1 draw from -255 to 255; trial 2 takes full 32-bit values.
            for (auto& v : x)
                v = trial == 2 ? static_cast<std::int32_t>(rng()) : static_cast<std::int32_t>(rng() % 511) - 255;
            Ints fast = x, plain = x;
            TZOV::ForwardWHT(fast.data(), 3, n);
            ForwardWHTPlain(plain.data(), 3, n);
            ASSERT_EQ(fast, plain) << n;
            // At most 16384 * 255 = 4177920 is reached in the first two trials, so nothing wraps
            // and the inverse is exact. In trial 2 a wrapped sum has lost its top bit, and halving
            // cannot bring it back.
            if (trial < 2) {
                TZOV::InverseWHT(fast.data(), 3, n);
                ASSERT_EQ(fast, x) << n;  // exact for picture-range samples
            }
            // The inverse on arbitrary coefficients (odd sums, wrap).
            Ints coeffs(n + 6);
            for (auto& v : coeffs)
                v = static_cast<std::int32_t>(rng());
            Ints ifast = coeffs, iplain = coeffs;
            TZOV::InverseWHT(ifast.data(), 3, n);
            InverseWHTPlain(iplain.data(), 3, n);
            ASSERT_EQ(ifast, iplain) << n;
        }
    }
}

TEST(Transform, WholePicturePlanesSurvive)
{
    std::mt19937 rng(23);
    TZOV z;
    z.SetSize({397, 213});
    for (std::int32_t i = 0; i < z.FTiling.PixelCount; ++i) {
        z.FPlaneY[i] = static_cast<std::int32_t>(rng() % 256);
        z.FPlaneCb[i] = static_cast<std::int32_t>(rng() % 255) - 127;
        z.FPlaneCr[i] = static_cast<std::int32_t>(rng() % 255) - 127;
    }
    Ints y(z.FPlaneY.get(), z.FPlaneY.get() + z.FTiling.PixelCount);
    Ints cr(z.FPlaneCr.get(), z.FPlaneCr.get() + z.FTiling.PixelCount);
    z.TransformAll();
    // Without this check, a pair of transforms that both did nothing would pass the comparisons
    // below.
    EXPECT_NE(Ints(z.FPlaneY.get(), z.FPlaneY.get() + z.FTiling.PixelCount), y);
    z.UntransformAll();
    EXPECT_EQ(Ints(z.FPlaneY.get(), z.FPlaneY.get() + z.FTiling.PixelCount), y);
    EXPECT_EQ(Ints(z.FPlaneCr.get(), z.FPlaneCr.get() + z.FTiling.PixelCount), cr);
    // No size was ever set here; the test only asks that both calls return normally.
    TZOV empty;
    empty.TransformAll();
    empty.UntransformAll();
}
