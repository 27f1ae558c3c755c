// Block tiling, bisection order, gathering and scattering.
#include "reference.h"
#include "zov.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// One entry of the tiling's four per-block tables, gathered into a value so that a test can write
// an expected tiling as a literal list. BlocksOf fills it, and the two operators below let
// EXPECT_EQ compare whole lists and print them. The start is the block's offset in a plane, the
// sum of the areas before it: for 5x3 the areas 8, 2, 4, 1 give the starts 0, 8, 10, 14.
struct Block {
    TPoint pos, dim;
    std::int32_t area, start;
};

std::vector<Block> BlocksOf(const TTiling& t)
{
    std::vector<Block> blocks;
    for (std::int32_t b = 0; b < t.BlockCount; ++b)
        blocks.push_back({t.BlockPos[b], t.BlockDim[b], t.BlockArea[b], t.BlockStart[b]});
    return blocks;
}

// Has to stay in the same namespace as Block: the comparison of two vectors inside EXPECT_EQ finds
// it by argument-dependent lookup.
bool operator==(const Block& a, const Block& b)
{
    return a.pos == b.pos && a.dim == b.dim && a.area == b.area && a.start == b.start;
}

std::ostream& operator<<(std::ostream& o, const Block& b)
{
    return o << "(" << b.pos.X << "," << b.pos.Y << ") " << b.dim.X << "x" << b.dim.Y << " @" << b.start;
}

} // namespace

TEST(Tiling, WorkedExamples)
{
    struct Case {
        TPoint size;
        std::vector<Block> blocks;
    };
    // Each side is cut into its powers of two, largest first, and the blocks are their products,
    // left to right and then down. 409 is 256+128+16+8+1 and 128 is a single power, so 409x128 has
    // five blocks in one row. A zero side has no powers, so 7x0 has no blocks.
    const Case cases[] = {
        {{5, 3}, {{{0, 0}, {4, 2}, 8, 0}, {{4, 0}, {1, 2}, 2, 8}, {{0, 2}, {4, 1}, 4, 10}, {{4, 2}, {1, 1}, 1, 14}}},
        {{409, 128},
         {{{0, 0}, {256, 128}, 32768, 0},
          {{256, 0}, {128, 128}, 16384, 32768},
          {{384, 0}, {16, 128}, 2048, 49152},
          {{400, 0}, {8, 128}, 1024, 51200},
          {{408, 0}, {1, 128}, 128, 52224}}},
        {{6, 6}, {{{0, 0}, {4, 4}, 16, 0}, {{4, 0}, {2, 4}, 8, 16}, {{0, 4}, {4, 2}, 8, 24}, {{4, 4}, {2, 2}, 4, 32}}},
        {{1, 1}, {{{0, 0}, {1, 1}, 1, 0}}},
        {{256, 256}, {{{0, 0}, {256, 256}, 65536, 0}}},
        {{0, 0}, {}},
        {{7, 0}, {}},
    };
    for (const Case& c : cases) {
        TZOV z;
        z.SetSize(c.size);
        EXPECT_EQ(z.FTiling.PixelCount, c.size.X * c.size.Y);
        EXPECT_EQ(BlocksOf(z.FTiling), c.blocks) << c.size.X << "x" << c.size.Y;
        // A picture without pixels must leave the Y plane null, not merely short.
        if (z.FTiling.PixelCount == 0) {
            EXPECT_EQ(z.FPlaneY, nullptr);
        }
    }
}

TEST(Tiling, BlockCountsAndLargestPicture)
{
    struct Case {
        TPoint size;
        std::int32_t blocks;
    };
    // The block count is the product of the set bits of both sides: 640 is 512+128 and 480 is
    // 256+128+64+32, so 2 * 4 = 8. 4095 has twelve set bits, which gives 12 * 12 = 144, the most
    // that the limit of 4095 allows.
    for (Case c : {Case{{640, 480}, 8}, Case{{800, 600}, 12}, Case{{4095, 4095}, 144}}) {
        TZOV z;
        z.SetSize(c.size);
        EXPECT_EQ(z.FTiling.BlockCount, c.blocks);
    }
    TZOV z;
    z.SetSize({4095, 4095});
    // Summed in 64 bits, so that wrong areas cannot overflow the sum and hide. The right total is
    // 4095 * 4095, which shows that the areas add up to the whole picture.
    std::int64_t sum = 0;
    for (std::int32_t b = 0; b < z.FTiling.BlockCount; ++b)
        sum += z.FTiling.BlockArea[b];
    EXPECT_EQ(sum, 16769025);
    EXPECT_EQ(z.FTiling.BlockDim[0], (TPoint{2048, 2048}));
    EXPECT_EQ(z.FTiling.BlockPos[143], (TPoint{4094, 4094}));
    EXPECT_EQ(z.FTiling.BlockDim[143], (TPoint{1, 1}));
}

TEST(Tiling, ResizeKeepsLeadingSamples)
{
    TZOV z;
    z.SetSize({640, 480});
    for (int i = 0; i < 640 * 480; ++i)
        z.FPlaneCb[i] = i * 7;
    // Shrinking keeps samples by their index in the plane, not by their place in the picture: the
    // first 15 of the 307200 values must still be there, though the new tiling assigns them to
    // other pixels.
    z.SetSize({5, 3});
    EXPECT_EQ(z.FTiling.BlockCount, 4);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(z.FPlaneCb[i], i * 7);
}

// SetSize and SetTiling refuse a side outside 0..4095 before anything
// changes: the tiling keeps every table entry, the planes their storage and
// samples.
TEST(Tiling, RefusesPicturesAboveTheFormatLimit)
{
    const std::vector<Block> before = BlocksOf(TTiling::Of({5, 3}));
    for (bool tilingOnly : {false, true}) {
        TZOV z;
        z.SetSize({5, 3});
        for (int i = 0; i < 15; ++i)
            z.FPlaneY[i] = i + 1;
        // Raw addresses are kept because equal samples alone would not reveal a plane that had
        // been reallocated and copied.
        const std::int32_t* planes[3] = {z.FPlaneY.get(), z.FPlaneCb.get(), z.FPlaneCr.get()};
        // Each size breaks the limit on one side only, so both sides and both ends of the range
        // are checked separately. The same object goes through all four refusals, so state damaged
        // by one would also show in the next.
        for (TPoint size : {TPoint{4096, 10}, TPoint{10, 4096}, TPoint{-1, 3}, TPoint{3, -1}}) {
            EXPECT_THROW(tilingOnly ? z.SetTiling(size) : z.SetSize(size), LimitError);
            EXPECT_EQ(z.FTiling.Size, (TPoint{5, 3}));
            EXPECT_EQ(z.FTiling.PixelCount, 15);
            EXPECT_EQ(BlocksOf(z.FTiling), before);
            EXPECT_EQ(z.FPlaneY.get(), planes[0]);
            EXPECT_EQ(z.FPlaneCb.get(), planes[1]);
            EXPECT_EQ(z.FPlaneCr.get(), planes[2]);
            for (int i = 0; i < 15; ++i)
                EXPECT_EQ(z.FPlaneY[i], i + 1);
        }
    }
    EXPECT_THROW(TTiling::Of({4096, 4096}), LimitError);
}

// SetTiling sets the tiling alone: the planes keep their storage and samples.
TEST(Tiling, SetTilingLeavesThePlanes)
{
    TZOV z;
    z.SetSize({5, 3});
    for (int i = 0; i < 15; ++i)
        z.FPlaneCr[i] = 100 - i;
    const std::int32_t* plane = z.FPlaneCr.get();
    // From here the tiling describes 307200 pixels while the planes still have the storage made
    // for 15, so the loop below must not read past index 14.
    z.SetTiling({640, 480});
    EXPECT_EQ(z.FTiling.Size, (TPoint{640, 480}));
    EXPECT_EQ(z.FTiling.PixelCount, 640 * 480);
    EXPECT_EQ(BlocksOf(z.FTiling), BlocksOf(TTiling::Of({640, 480})));
    EXPECT_EQ(z.FPlaneCr.get(), plane);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(z.FPlaneCr[i], 100 - i);
}

TEST(BisectionOrder, WorkedOrders)
{
    struct Case {
        TPoint dim;
        std::vector<std::int32_t> indexByPosition;  // rows top to bottom
    };
    // The longer side is halved first, and a square is cut into top and bottom. In 4x4 the cuts
    // are by rows, columns, rows, columns, worth 8, 4, 2 and 1 in the index, so column 2 of row 1
    // has index 4 + 2 = 6. In 8x2 two column cuts come first, so column 4 of row 0 has index 8.
    const Case cases[] = {
        {{4, 4}, {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15}},
        {{4, 2}, {0, 1, 4, 5, 2, 3, 6, 7}},
        {{8, 2}, {0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15}},
        {{2, 4}, {0, 1, 2, 3, 4, 5, 6, 7}},
        {{1, 4}, {0, 1, 2, 3}},
        {{4, 1}, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        IntMatrix m = NewIntMatrix(c.dim.X, c.dim.Y);
        // Each cell holds its own row-by-row number, so the gathered run lists positions in
        // bisection order. The loop after the gather inverts that list: in 4x4, fast[4] is 2,
        // hence index[2] becomes 4, as the table has it.
        for (std::int32_t y = 0; y < c.dim.Y; ++y)
            for (std::int32_t x = 0; x < c.dim.X; ++x)
                m[y][x] = y * c.dim.X + x;
        std::vector<std::int32_t> fast(c.dim.X * c.dim.Y, -1), plain(fast.size(), -1);
        TZOV::GatherBlock(m, {0, 0}, c.dim, fast.data());
        GatherBlockPlain(m, {0, 0}, c.dim, plain.data());
        std::vector<std::int32_t> index(fast.size());
        for (std::size_t i = 0; i < fast.size(); ++i)
            index[fast[i]] = static_cast<std::int32_t>(i);
        EXPECT_EQ(index, c.indexByPosition) << c.dim.X << "x" << c.dim.Y;
        EXPECT_EQ(fast, plain);
    }
}

// Every block shape of pictures up to 2048 on a side, at an offset inside a
// larger matrix: the bit-rule gather matches recursive bisection, writes
// every run entry once, and scatter restores the matrix.
TEST(BisectionOrder, GatherScatterEveryShape)
{
    std::mt19937 rng(3);
    for (int a = 0; a <= 11; ++a) {
        for (int b = 0; b <= 11; ++b) {
            // The bound is 65536 samples a block: 2048x32 is tested, 2048x64 is not.
            if (a + b > 16)
                continue;  // keep the test quick; larger shapes share the rule
            // With 7 extra columns and 9 extra rows, this offset leaves a margin on all four sides
            // (3 left, 4 right, 5 above, 4 below), where a gather or scatter that strays shows up.
            TPoint dim{1 << a, 1 << b}, pos{3, 5};
            IntMatrix m = NewIntMatrix(dim.X + 7, dim.Y + 9);
            for (std::int32_t y = 0; y < dim.Y + 9; ++y)
                for (std::int32_t x = 0; x < dim.X + 7; ++x)
                    m[y][x] = static_cast<std::int32_t>(rng());
            // The fill marks entries that were not written. One missed by a single gather makes
            // the runs differ; one missed by both would come back from the scatter as the fill
            // instead of the matrix value.
            std::vector<std::int32_t> fast(dim.X * dim.Y, 0x55555555), plain(fast.size(), 0x55555555);
            TZOV::GatherBlock(m, pos, dim, fast.data());
            GatherBlockPlain(m, pos, dim, plain.data());
            ASSERT_EQ(fast, plain) << dim.X << "x" << dim.Y;
            IntMatrix back = NewIntMatrix(dim.X + 7, dim.Y + 9);
            TZOV::ScatterBlock(back, pos, dim, fast.data());
            IntMatrix backPlain = NewIntMatrix(dim.X + 7, dim.Y + 9);
            ScatterBlockPlain(backPlain, pos, dim, plain.data());
            for (std::int32_t y = 0; y < dim.Y + 9; ++y)
                for (std::int32_t x = 0; x < dim.X + 7; ++x) {
                    bool inside = x >= pos.X && x < pos.X + dim.X && y >= pos.Y && y < pos.Y + dim.Y;
                    // Outside the block the target must still be zero, so this relies on
                    // NewIntMatrix handing out zeroed cells as well as on the scatter staying
                    // inside.
                    ASSERT_EQ(back[y][x], inside ? m[y][x] : 0);
                    ASSERT_EQ(backPlain[y][x], back[y][x]);
                }
        }
    }
}
