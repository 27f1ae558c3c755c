// Integer arrays and the 80-bit colour conversion.
#include "zovtypes.h"

#include <gtest/gtest.h>

#include <array>

TEST(IntArrays, ZeroFilledAndNullForZero)
{
    EXPECT_EQ(NewIntArray(0), nullptr);
    IntArray a = NewIntArray(1000);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(a[i], 0);

    EXPECT_FALSE(NewIntMatrix(5, 0));
    IntMatrix m = NewIntMatrix(5, 3);
    // Rows follow the pointer table back to back.
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(m[y], m[0] + 5 * y);
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(m[y][x], 0);
    }
    // The first row starts right behind the three row pointers, 24 bytes in where a pointer takes
    // 8.
    EXPECT_EQ(reinterpret_cast<char*>(m[0]), reinterpret_cast<char*>(m.Rows()) + 3 * sizeof(std::int32_t*));
    // Zero width still leaves a table of four row pointers, which all hold one address because the
    // stride is 0. Zero rows, in contrast, give a matrix that tests false.
    IntMatrix empty = NewIntMatrix(0, 4);
    EXPECT_EQ(empty[3], empty[0]);
}

TEST(ColourConversion, WorkedPixels)
{
    struct Case {
        std::array<int, 3> pixel;
        TYCbCr colour;
        std::array<int, 3> back;
    };
    // Fractions are cut towards zero in both directions, so a round trip can lose a level: pure
    // red has Cr 127.5, kept as 127, and comes back as 76 + 1.402 * 127 = 254.05, stored as 254.
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {{255, 255, 255}, {255, 0, 0}, {255, 255, 255}},
        {{255, 0, 0}, {76, -43, 127}, {254, 0, 0}},
        {{0, 255, 0}, {149, -84, -106}, {0, 253, 0}},
        {{0, 0, 255}, {29, 127, -20}, {0, 0, 254}},
        {{10, 20, 30}, {18, 6, -5}, {10, 19, 28}},
        {{200, 100, 50}, {124, -41, 54}, {199, 99, 51}},
        {{0, 128, 255}, {104, 85, -74}, {0, 127, 254}},
    };
    for (const Case& c : cases) {
        TYCbCr got = RGBToYCbCr(c.pixel[0], c.pixel[1], c.pixel[2]);
        EXPECT_EQ(got, c.colour) << c.pixel[0] << "," << c.pixel[1] << "," << c.pixel[2];
        std::uint8_t px[3];
        YCbCrToRGB(got, px);
        EXPECT_EQ((std::array<int, 3>{px[0], px[1], px[2]}), c.back);
    }
    // Packed form: b0 lowest byte, top byte ignored.
    EXPECT_EQ(RGBToYCbCr(0xFF1E140Au), (TYCbCr{18, 6, -5}));
}

TEST(ColourConversion, ChromaExtremesAtTheCorners)
{
    // Half of 255 is 127.5, cut towards zero on either side, so chroma from byte pixels stays
    // within -127 to 127.
    EXPECT_EQ(RGBToYCbCr(255, 255, 0).Cb, -127);
    EXPECT_EQ(RGBToYCbCr(0, 0, 255).Cb, 127);
    EXPECT_EQ(RGBToYCbCr(0, 255, 255).Cr, -127);
    EXPECT_EQ(RGBToYCbCr(255, 0, 0).Cr, 127);
}

// Only extended precision gets these right: double gives 65 wrong levels.
TEST(ColourConversion, AllGreyLevels)
{
    for (int v = 0; v < 256; ++v) {
        TYCbCr c = RGBToYCbCr(v, v, v);
        // At these five levels the weighted sum ends just short of v, and the cut then costs a
        // whole level: 63 becomes 62.
        bool low = v == 63 || v == 126 || v == 215 || v == 229 || v == 252;
        EXPECT_EQ(c.Y, low ? v - 1 : v) << v;
        EXPECT_EQ(c.Cb, 0) << v;
        EXPECT_EQ(c.Cr, 0) << v;
        std::uint8_t px[3];
        YCbCrToRGB(c, px);
        EXPECT_EQ(px[0], c.Y);
        EXPECT_EQ(px[1], c.Y);
        EXPECT_EQ(px[2], c.Y);
    }
}

TEST(ColourConversion, ClampsOutOfRangeValues)
{
    struct Case {
        TYCbCr colour;
        std::array<int, 3> bytes;
    };
    // The first row gives red 255 + 1.402 * 127 = 433, clamped to 255. The last two rows use the
    // limits of the integer type, where sums done in 32 bits would wrap before the clamp.
    const Case cases[] = {
        {{255, 127, 127}, {255, 120, 255}},
        {{0, -127, -127}, {0, 134, 0}},
        {{300, 0, 0}, {255, 255, 255}},
        {{-20, 0, 0}, {0, 0, 0}},
        {{100, 10, -10}, {85, 103, 117}},
        {{2147483647, 2147483647, -2147483647 - 1}, {0, 255, 255}},
        {{-2147483647 - 1, -2147483647 - 1, 2147483647}, {255, 0, 0}},
    };
    for (const Case& c : cases) {
        std::uint8_t px[3];
        YCbCrToRGB(c.colour, px);
        EXPECT_EQ((std::array<int, 3>{px[0], px[1], px[2]}), c.bytes) << c.colour.Y;
    }
}
