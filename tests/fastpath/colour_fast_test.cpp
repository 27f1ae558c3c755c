// The integer colour conversion against the 80-bit formula.
#include "colour_fast.h"

#include <gtest/gtest.h>

#include <random>

// Checks the integer conversions RGBToYCbCrFast and YCbCrToRGBFast for exact equality with the
// formula functions RGBToYCbCr and YCbCrToRGB. The forward test can try each possible pixel, since
// three bytes give only 2^24 cases. The back test takes 32-bit inputs, so it combines a dense
// grid, chosen edges and seeded random triples.
TEST(ColourFast, ForwardEqualsTheExtendedFormulaForAll16777216Pixels)
{
    std::int64_t mismatches = 0;
    for (int b0 = 0; b0 < 256; ++b0)
        for (int b1 = 0; b1 < 256; ++b1)
            for (int b2 = 0; b2 < 256; ++b2) {
                const auto p0 = static_cast<std::uint8_t>(b0), p1 = static_cast<std::uint8_t>(b1),
                           p2 = static_cast<std::uint8_t>(b2);
                // The order of the && matters: the count rises only on a mismatch, so five pixels
                // at most are printed while the total stays complete.
                if (!(RGBToYCbCrFast(p0, p1, p2) == RGBToYCbCr(p0, p1, p2)) && ++mismatches <= 5)
                    ADD_FAILURE() << "pixel " << b0 << " " << b1 << " " << b2;
            }
    EXPECT_EQ(mismatches, 0);
}

TEST(ColourFast, BackEqualsTheExtendedFormulaOnADenseGridAndAtTheEdgesOfItsRange)
{
    auto check = [](std::int32_t y, std::int32_t cb, std::int32_t cr) {
        std::uint8_t fast[3], plain[3];
        YCbCrToRGBFast(y, cb, cr, fast);
        YCbCrToRGB({y, cb, cr}, plain);
        return fast[0] == plain[0] && fast[1] == plain[1] && fast[2] == plain[2];
    };
    std::int64_t mismatches = 0;
    // Every value a lossy reconstruction of a picture comes near, and beyond.
    for (std::int32_t y = -64; y <= 320; ++y)
        for (std::int32_t cb = -192; cb <= 192; ++cb)
            for (std::int32_t cr = -192; cr <= 192; ++cr)
                if (!check(y, cb, cr) && ++mismatches <= 5)
                    ADD_FAILURE() << "Y Cb Cr " << y << " " << cb << " " << cr;
    // Exact quotients with the multiplied inputs non-zero, the integer form's
    // range limit of 2^20 and arbitrary 32-bit values.
    std::mt19937 rng(7);
    const std::int32_t edges[] = {-(1 << 20) - 1, -(1 << 20), -(1 << 20) + 1, (1 << 20) - 1, 1 << 20, INT32_MIN, INT32_MAX};
    // Each edge takes each of the three places in turn. A v of 500 makes 1.402 * Cr exactly 701,
    // and 250 makes 1.772 * Cb exactly 443.
    for (std::int32_t e : edges)
        for (std::int32_t v : {-500, 0, 250, 500})
            EXPECT_TRUE(check(e, v, v) && check(v, e, v) && check(v, v, e)) << e << " " << v;
    for (int i = 0; i < 1000000; ++i) {
        std::int32_t v[3];
        // Shifts of 0 to 31 spread the magnitudes: 0 keeps all 32 bits, 31 leaves 0 or -1.
        for (auto& x : v)
            x = static_cast<std::int32_t>(rng()) >> (rng() % 32);
        if (!check(v[0], v[1], v[2]) && ++mismatches <= 10)
            ADD_FAILURE() << "Y Cb Cr " << v[0] << " " << v[1] << " " << v[2];
    }
    EXPECT_EQ(mismatches, 0);
}
