// The tiling of a picture, TZOV sizing and the bisection order of a block's
// samples.
#include "tiling.h"

#include "fastpath.h"
#include "huge_pages.h"
#include "reference.h"
#include "zov.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

namespace {

// Resizes a plane keeping its first min(old, new) integers; new storage is
// left uncleared, since every user writes a plane before reading it.
void ResizePlane(IntArray& plane, std::int32_t oldCount, std::int32_t newCount)
{
    // An empty plane is held as a null pointer, not as an allocation of length 0.
    if (newCount == 0) {
        plane.reset();
        return;
    }
    IntArray bigger(new std::int32_t[static_cast<std::size_t>(newCount)]);
    AdviseHugePages(bigger.get(), static_cast<std::size_t>(newCount) * 4);
    if (plane && oldCount > 0)
        std::memcpy(bigger.get(), plane.get(), static_cast<std::size_t>(std::min(oldCount, newCount)) * 4);
    // The old storage is released only here, after its integers have been copied.
    plane = std::move(bigger);
}

} // namespace

// A side of 0 is accepted. The upper bound also keeps the pixel count, at most 4095 * 4095 =
// 16769025, within 32 bits.
void CheckPictureSize(TPoint size)
{
    if (size.X < 0 || size.Y < 0 || size.X > MaxPictureSide || size.Y > MaxPictureSide)
        throw LimitError("A picture of " + std::to_string(size.X) + " x " + std::to_string(size.Y) +
                         " pixels is larger than 4095 x 4095, the most a zov file holds");
}

TTiling TTiling::Of(TPoint size)
{
    CheckPictureSize(size);
    TTiling tiling;
    tiling.Size = size;
    tiling.PixelCount = size.X * size.Y;
    // Finds the highest set bit of each side. For a side of 0 the result stays 1, whose bit is not
    // set, so the loops below make no block.
    std::int32_t topX = 1, topY = 1;
    while (2 * topX <= size.X)
        topX *= 2;
    while (2 * topY <= size.Y)
        topY *= 2;
    std::int32_t y = 0, start = 0;
    for (std::int32_t bitY = topY; bitY >= 1; bitY /= 2) {
        if (!(size.Y & bitY))
            continue;
        std::int32_t x = 0;
        for (std::int32_t bitX = topX; bitX >= 1; bitX /= 2) {
            if (!(size.X & bitX))
                continue;
            // A 13 x 6 picture has widths 8, 4, 1 and heights 4, 2. Its six blocks have areas 32,
            // 16, 4, 16, 8, 2 and start at 0, 32, 48, 52, 68, 76, ending at 78 = 13 * 6.
            const std::int32_t b = tiling.BlockCount++;
            tiling.BlockPos[b] = {x, y};
            tiling.BlockDim[b] = {bitX, bitY};
            tiling.BlockArea[b] = bitX * bitY;
            tiling.BlockStart[b] = start;
            start += bitX * bitY;
            x += bitX;
        }
        y += bitY;
    }
    return tiling;
}

std::size_t TTiling::LargestArea() const
{
    // Without blocks max_element would return the end of an empty range, which must not be read.
    return static_cast<std::size_t>(BlockCount == 0 ? 0 : *std::max_element(BlockArea, BlockArea + BlockCount));
}

// Replaces the tiling alone; unlike SetSize it leaves the planes untouched.
void TZOV::SetTiling(TPoint size)
{
    FTiling = TTiling::Of(size);
}

void TZOV::SetSize(TPoint size)
{
    // Checked before the product is formed and the planes are resized, so a refused size changes
    // nothing.
    CheckPictureSize(size);
    const std::int32_t oldCount = FTiling.PixelCount;
    const std::int32_t newCount = size.X * size.Y;
    // Planes depend only on the pixel count: going from 4 x 6 to 6 x 4 keeps them and their
    // contents, and just the tiling is rebuilt. A missing Y plane also leads to allocation, even
    // if the count is unchanged.
    if (oldCount != newCount || !FPlaneY) {
        ResizePlane(FPlaneY, oldCount, newCount);
        ResizePlane(FPlaneCb, oldCount, newCount);
        ResizePlane(FPlaneCr, oldCount, newCount);
    }
    FTiling = TTiling::Of(size);
}

void TZOV::BuildBlocks()
{
    FTiling = TTiling::Of(FTiling.Size);
}

// Index bits of a sample's coordinate within a run of a 2^a x 2^b block:
// x bit i and y bit i (i below min(a, b)) go to index bits 2i and 2i + 1;
// the surplus bits of the longer side go above them, in order.
void SpreadTables(TPoint dim, std::int32_t* spreadX, std::int32_t* spreadY)
{
    // The sides are powers of two, so the number of trailing zeros is the exponent.
    int a = std::countr_zero(static_cast<std::uint32_t>(dim.X));
    int b = std::countr_zero(static_cast<std::uint32_t>(dim.Y));
    int m = std::min(a, b);
    // Each entry is the entry without its lowest set bit plus that bit's place.
    if (dim.X > 0)
        spreadX[0] = 0;
    for (std::int32_t x = 1; x < dim.X; ++x) {
        const int i = std::countr_zero(static_cast<std::uint32_t>(x));
        // For an 8 x 2 block m is 1, so x bits 0, 1, 2 go to index bits 0, 2, 3 and y bit 0 goes
        // to bit 1. Sample (6, 1) gets 12 from x and 2 from y, index 14.
        spreadX[x] = spreadX[x & (x - 1)] | (1 << (i < m ? 2 * i : m + i));
    }
    if (dim.Y > 0)
        spreadY[0] = 0;
    for (std::int32_t y = 1; y < dim.Y; ++y) {
        const int i = std::countr_zero(static_cast<std::uint32_t>(y));
        spreadY[y] = spreadY[y & (y - 1)] | (1 << (i < m ? 2 * i + 1 : m + i));
    }
}

// The x and y entries share no index bits, so adding the two offsets gives the sample's place in
// the run, and each place is written once.
void TZOV::GatherBlock(const IntMatrix& matrix, TPoint pos, TPoint dim, std::int32_t* run)
{
    // 2048 is the largest power of two within a side of 4095, so it bounds both sides of a block.
    std::int32_t spreadX[2048], spreadY[2048];
    SpreadTables(dim, spreadX, spreadY);
    for (std::int32_t y = 0; y < dim.Y; ++y) {
        const std::int32_t* row = matrix[pos.Y + y] + pos.X;
        std::int32_t* base = run + spreadY[y];
        for (std::int32_t x = 0; x < dim.X; ++x)
            base[spreadX[x]] = row[x];
    }
}

// The inverse of GatherBlock: the same tables with source and destination exchanged, so gathering
// and then scattering restores the block.
void TZOV::ScatterBlock(IntMatrix& matrix, TPoint pos, TPoint dim, const std::int32_t* run)
{
    std::int32_t spreadX[2048], spreadY[2048];
    SpreadTables(dim, spreadX, spreadY);
    for (std::int32_t y = 0; y < dim.Y; ++y) {
        std::int32_t* row = matrix[pos.Y + y] + pos.X;
        const std::int32_t* base = run + spreadY[y];
        for (std::int32_t x = 0; x < dim.X; ++x)
            row[x] = base[spreadX[x]];
    }
}

// Builds the same order as GatherBlock by halving the longer side until one sample is left. A
// square is halved in height, which is why a y bit stands above the x bit of the same rank in
// SpreadTables; both have to agree. Sides must be powers of two.
void GatherBlockPlain(const IntMatrix& matrix, TPoint pos, TPoint dim, std::int32_t* run)
{
    if (dim.X == 1 && dim.Y == 1) {
        run[0] = matrix[pos.Y][pos.X];
    } else if (dim.X > dim.Y) {
        TPoint half{dim.X / 2, dim.Y};
        GatherBlockPlain(matrix, pos, half, run);
        // The second half's run starts after the whole first half: for 8 x 2 the right 4 x 2 half
        // starts at index 8.
        GatherBlockPlain(matrix, {pos.X + dim.X / 2, pos.Y}, half, run + (dim.X / 2) * dim.Y);
    } else {
        TPoint half{dim.X, dim.Y / 2};
        GatherBlockPlain(matrix, pos, half, run);
        GatherBlockPlain(matrix, {pos.X, pos.Y + dim.Y / 2}, half, run + dim.X * (dim.Y / 2));
    }
}

// Has to split exactly as GatherBlockPlain does, ties included, or samples would return to other
// positions.
void ScatterBlockPlain(IntMatrix& matrix, TPoint pos, TPoint dim, const std::int32_t* run)
{
    if (dim.X == 1 && dim.Y == 1) {
        matrix[pos.Y][pos.X] = run[0];
    } else if (dim.X > dim.Y) {
        TPoint half{dim.X / 2, dim.Y};
        ScatterBlockPlain(matrix, pos, half, run);
        ScatterBlockPlain(matrix, {pos.X + dim.X / 2, pos.Y}, half, run + (dim.X / 2) * dim.Y);
    } else {
        TPoint half{dim.X, dim.Y / 2};
        ScatterBlockPlain(matrix, pos, half, run);
        ScatterBlockPlain(matrix, {pos.X, pos.Y + dim.Y / 2}, half, run + dim.X * (dim.Y / 2));
    }
}
