// FromBitmap and ToBitmap: plane layout, colours, sizes.
#include "zov.h"

#include <gtest/gtest.h>

namespace {

// The three bytes go in as the bitmap stores them, which is also the order RGBToYCbCr takes them.
// Nothing checks x and y, so callers must stay inside the picture.
void SetPixel(TBitmap& b, int x, int y, std::uint8_t b0, std::uint8_t b1, std::uint8_t b2)
{
    std::uint8_t* p = b.ScanLine(y) + 3 * x;
    p[0] = b0;
    p[1] = b1;
    p[2] = b2;
}

} // namespace

TEST(PictureExchange, OnePixel)
{
    TBitmap in(1, 1);
    SetPixel(in, 0, 0, 10, 20, 30);
    TZOV z;
    z.FromBitmap(in);
    EXPECT_EQ(z.FTiling.BlockCount, 1);
    EXPECT_EQ(z.FPlaneY[0], 18);
    EXPECT_EQ(z.FPlaneCb[0], 6);
    EXPECT_EQ(z.FPlaneCr[0], -5);
    TBitmap out;
    z.ToBitmap(out);
    ASSERT_EQ(out.Width(), 1);
    // The conversion rounds, so 10, 20, 30 returns as 10, 19, 28.
    EXPECT_EQ(out.ScanLine(0)[0], 10);
    EXPECT_EQ(out.ScanLine(0)[1], 19);
    EXPECT_EQ(out.ScanLine(0)[2], 28);
}

// Each pixel's plane index, identical in all three planes.
TEST(PictureExchange, PlaneIndexOfEachPixel)
{
    struct Case {
        int width, height;
        // Neighbours in a row need not be neighbours in a plane: in the 5 x 3 case the pixel at x
        // = 2, y = 1 is entry 1 * 5 + 2 = 7, which holds plane index 6.
        std::vector<int> index;  // rows top to bottom
    };
    const Case cases[] = {
        {5, 3, {0, 1, 4, 5, 8, 2, 3, 6, 7, 9, 10, 11, 12, 13, 14}},
        {3, 1, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        TBitmap in(c.width, c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                SetPixel(in, x, y, static_cast<std::uint8_t>(y * c.width + x), 0, 0);
        TZOV z;
        z.FromBitmap(in);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                // Taking the expected colour from the converter itself leaves only the placement
                // under test.
                TYCbCr expect = RGBToYCbCr(static_cast<std::uint8_t>(y * c.width + x), 0, 0);
                int i = c.index[y * c.width + x];
                EXPECT_EQ(z.FPlaneY[i], expect.Y);
                EXPECT_EQ(z.FPlaneCb[i], expect.Cb);
                EXPECT_EQ(z.FPlaneCr[i], expect.Cr);
            }
    }
}

TEST(PictureExchange, RoundTripChangesOnlyWhatTheConversionChanges)
{
    TBitmap in(37, 11);
    // x * y reaches 360 and wraps to 104 in the byte; the other two ramps stay below 256.
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 37; ++x)
            SetPixel(in, x, y, static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 23),
                     static_cast<std::uint8_t>(x * y));
    // Set after the ramps, which would otherwise overwrite these two pixels.
    SetPixel(in, 0, 0, 63, 63, 63);
    SetPixel(in, 1, 0, 0, 0, 255);
    TZOV z;
    z.FromBitmap(in);
    TBitmap out;
    z.ToBitmap(out);
    // A wrong size must stop the test here, before the loop reads rows that may not exist.
    ASSERT_EQ(out.Width(), 37);
    ASSERT_EQ(out.Height(), 11);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 37; ++x) {
            std::uint8_t expect[3];
            const std::uint8_t* p = in.ScanLine(y) + 3 * x;
            YCbCrToRGB(RGBToYCbCr(p[0], p[1], p[2]), expect);
            const std::uint8_t* q = out.ScanLine(y) + 3 * x;
            ASSERT_EQ(q[0], expect[0]);
            ASSERT_EQ(q[1], expect[1]);
            ASSERT_EQ(q[2], expect[2]);
        }
    // Fixed numbers, because the loop's expectations would follow any change in the conversion.
    EXPECT_EQ(out.ScanLine(0)[0], 62);   // grey 63 comes back as 62
    EXPECT_EQ(out.ScanLine(0)[5], 254);  // pure red comes back as 254
}

TEST(PictureExchange, EmptyAndTooLarge)
{
    TBitmap empty;
    TZOV z;
    z.FromBitmap(empty);
    EXPECT_EQ(z.FTiling.BlockCount, 0);
    EXPECT_EQ(z.FPlaneY, nullptr);
    // Starts at 3 x 3 so that an empty result has to shrink it.
    TBitmap out(3, 3);
    z.ToBitmap(out);
    EXPECT_EQ(out.Width(), 0);
    EXPECT_EQ(out.Height(), 0);

    TZOV small;
    TBitmap pic(2, 2);
    small.FromBitmap(pic);
    TBitmap wide(4096, 1);
    EXPECT_THROW(small.FromBitmap(wide), LimitError);
    // The refused picture must leave the earlier 2 x 2 tiling in place.
    EXPECT_EQ(small.FTiling.Size, (TPoint{2, 2}));
}
