// FromBitmap and ToBitmap: a 24-bit picture into the three planes and back,
// the plain way through row matrices, or the fast way of fastpath.h.
#include "fastpath.h"
#include "reference.h"
#include "thread_pool.h"

// Works in two passes: every pixel is converted into row matrices, then each block is gathered
// from them into its stretch of the codec's planes.
void FromBitmapPlain(TZOV& codec, TBitmap& bitmap)
{
    TPoint size{bitmap.Width(), bitmap.Height()};
    codec.SetSize(size);  // refuses pictures above 4095 before anything changes
    IntMatrix y = NewIntMatrix(size.X, size.Y);
    IntMatrix cb = NewIntMatrix(size.X, size.Y);
    IntMatrix cr = NewIntMatrix(size.X, size.Y);
    // The loop below steps three bytes per pixel, so the format must be set before any row is
    // read.
    bitmap.SetPixelFormat(pf24bit);
    for (std::int32_t r = 0; r < size.Y; ++r) {
        const std::uint8_t* line = bitmap.ScanLine(r);
        for (std::int32_t c = 0; c < size.X; ++c) {
            TYCbCr v = RGBToYCbCr(line[3 * c], line[3 * c + 1], line[3 * c + 2]);
            y[r][c] = v.Y;
            cb[r][c] = v.Cb;
            cr[r][c] = v.Cr;
        }
    }
    // SetSize above has already laid out this tiling for the picture's size, which the gathering
    // relies on.
    const TTiling& tiling = codec.FTiling;
    for (std::int32_t b = 0; b < tiling.BlockCount; ++b) {
        const TPoint pos = tiling.BlockPos[b], dim = tiling.BlockDim[b];
        // One start offset serves all three planes, so a block's Y, Cb and Cr samples lie at the
        // same indexes.
        const std::int32_t start = tiling.BlockStart[b];
        GatherBlockPlain(y, pos, dim, codec.FPlaneY.get() + start);
        GatherBlockPlain(cb, pos, dim, codec.FPlaneCb.get() + start);
        GatherBlockPlain(cr, pos, dim, codec.FPlaneCr.get() + start);
    }
}

// Reverses FromBitmapPlain: blocks are scattered into row matrices first, because a picture row
// can cross several blocks, and only then are the rows converted to pixels.
void ToBitmapPlain(const TZOV& codec, TBitmap& bitmap)
{
    const TTiling& tiling = codec.FTiling;
    const TPoint size = tiling.Size;
    IntMatrix y = NewIntMatrix(size.X, size.Y);
    IntMatrix cb = NewIntMatrix(size.X, size.Y);
    IntMatrix cr = NewIntMatrix(size.X, size.Y);
    for (std::int32_t b = 0; b < tiling.BlockCount; ++b) {
        const TPoint pos = tiling.BlockPos[b], dim = tiling.BlockDim[b];
        const std::int32_t start = tiling.BlockStart[b];
        ScatterBlockPlain(y, pos, dim, codec.FPlaneY.get() + start);
        ScatterBlockPlain(cb, pos, dim, codec.FPlaneCb.get() + start);
        ScatterBlockPlain(cr, pos, dim, codec.FPlaneCr.get() + start);
    }
    // Size and format come before the first ScanLine, since the rows are written at three bytes
    // per pixel: column 2 starts at byte 6.
    bitmap.SetSize(size.X, size.Y);
    bitmap.SetPixelFormat(pf24bit);
    for (std::int32_t r = 0; r < size.Y; ++r) {
        std::uint8_t* line = bitmap.ScanLine(r);
        for (std::int32_t c = 0; c < size.X; ++c)
            YCbCrToRGB({y[r][c], cb[r][c], cr[r][c]}, line + 3 * c);
    }
}

void TZOV::FromBitmap(TBitmap& bitmap, const TCodecOptions& options)
{
    if (options.Plain) {
        FromBitmapPlain(*this, bitmap);
        return;
    }
    SetSize({bitmap.Width(), bitmap.Height()});  // refuses pictures above 4095 first
    // This follows SetSize, so a refused picture keeps its pixel format.
    bitmap.SetPixelFormat(pf24bit);
    TPoolLease pool(options.Threads);
    FromBitmapFast(*this, bitmap, *pool);
}

void TZOV::ToBitmap(TBitmap& bitmap, const TCodecOptions& options) const
{
    if (options.Plain) {
        ToBitmapPlain(*this, bitmap);
        return;
    }
    // FromBitmapFast and ToBitmapFast take the pool by reference, so one is leased even for a
    // single thread. The lease lasts until the conversion returns.
    TPoolLease pool(options.Threads);
    ToBitmapFast(*this, bitmap, *pool);
}
