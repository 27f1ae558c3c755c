// FromBitmap and ToBitmap without row matrices: every pixel is converted
// with the integer colour conversion and moved straight between its place
// in the picture and its place in the bisection order of its block. Bands
// of rows of a block are independent tasks.
#include "colour_fast.h"
#include "fastpath.h"
#include "thread_pool.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Rows per task: small enough to share the largest block among the cores.
constexpr std::int32_t BandRows = 32;

struct TBlockTables {
    std::vector<std::int32_t> X, Y;
};

std::vector<TBlockTables> AllSpreadTables(const TZOV& codec)
{
    const TTiling& tiling = codec.FTiling;
    std::vector<TBlockTables> tables(static_cast<std::size_t>(tiling.BlockCount));
    for (std::int32_t b = 0; b < tiling.BlockCount; ++b) {
        tables[b].X.resize(static_cast<std::size_t>(tiling.BlockDim[b].X));
        tables[b].Y.resize(static_cast<std::size_t>(tiling.BlockDim[b].Y));
        SpreadTables(tiling.BlockDim[b], tables[b].X.data(), tables[b].Y.data());
    }
    return tables;
}

// Calls band(b, start, firstRow, rows) for every band of every block.
template <class Band>
void ForEachBand(const TZOV& codec, TThreadPool& pool, Band band)
{
    const TTiling& tiling = codec.FTiling;
    for (std::int32_t b = 0; b < tiling.BlockCount; ++b) {
        const std::int32_t start = tiling.BlockStart[b];
        for (std::int32_t r = 0; r < tiling.BlockDim[b].Y; r += BandRows) {
            const std::int32_t rows = std::min(BandRows, tiling.BlockDim[b].Y - r);
            pool.Submit([=] { band(b, start, r, rows); });
        }
    }
    pool.Wait();
}

} // namespace

void FromBitmapFast(TZOV& codec, const TBitmap& bitmap, TThreadPool& pool)
{
    const std::vector<TBlockTables> tables = AllSpreadTables(codec);
    std::int32_t* planeY = codec.FPlaneY.get();
    std::int32_t* planeCb = codec.FPlaneCb.get();
    std::int32_t* planeCr = codec.FPlaneCr.get();
    ForEachBand(codec, pool, [&](std::int32_t b, std::int32_t start, std::int32_t first, std::int32_t rows) {
        const TPoint pos = codec.FTiling.BlockPos[b];
        const std::int32_t width = codec.FTiling.BlockDim[b].X;
        const std::int32_t* spreadX = tables[b].X.data();
        for (std::int32_t y = first; y < first + rows; ++y) {
            const std::uint8_t* line = bitmap.ScanLine(pos.Y + y) + 3 * static_cast<std::size_t>(pos.X);
            const std::int32_t base = start + tables[b].Y[y];
            for (std::int32_t x = 0; x < width; ++x) {
                const TYCbCr v = RGBToYCbCrFast(line[3 * x], line[3 * x + 1], line[3 * x + 2]);
                const std::int32_t at = base + spreadX[x];
                planeY[at] = v.Y;
                planeCb[at] = v.Cb;
                planeCr[at] = v.Cr;
            }
        }
    });
}

void ToBitmapFast(const TZOV& codec, TBitmap& bitmap, TThreadPool& pool)
{
    bitmap.SetSizeUncleared(codec.FTiling.Size.X, codec.FTiling.Size.Y);   // the blocks cover every pixel
    bitmap.SetPixelFormat(pf24bit);
    const std::vector<TBlockTables> tables = AllSpreadTables(codec);
    const std::int32_t* planeY = codec.FPlaneY.get();
    const std::int32_t* planeCb = codec.FPlaneCb.get();
    const std::int32_t* planeCr = codec.FPlaneCr.get();
    ForEachBand(codec, pool, [&](std::int32_t b, std::int32_t start, std::int32_t first, std::int32_t rows) {
        const TPoint pos = codec.FTiling.BlockPos[b];
        const std::int32_t width = codec.FTiling.BlockDim[b].X;
        const std::int32_t* spreadX = tables[b].X.data();
        for (std::int32_t y = first; y < first + rows; ++y) {
            std::uint8_t* line = bitmap.ScanLine(pos.Y + y) + 3 * static_cast<std::size_t>(pos.X);
            const std::int32_t base = start + tables[b].Y[y];
            for (std::int32_t x = 0; x < width; ++x) {
                const std::int32_t at = base + spreadX[x];
                YCbCrToRGBFast(planeY[at], planeCb[at], planeCr[at], line + 3 * x);
            }
        }
    });
}
