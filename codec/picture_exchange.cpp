// FromBitmap and ToBitmap: a 24-bit picture into the three planes and back.
#include "zov.h"

void TZOV::FromBitmap(TBitmap& bitmap)
{
    TPoint size{bitmap.Width(), bitmap.Height()};
    SetSize(size);  // refuses pictures above 4095 before anything changes
    IntMatrix y = NewIntMatrix(size.X, size.Y);
    IntMatrix cb = NewIntMatrix(size.X, size.Y);
    IntMatrix cr = NewIntMatrix(size.X, size.Y);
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
    std::int32_t start = 0;
    for (std::int32_t b = 0; b < FBlockCount; ++b) {
        GatherBlock(y, FBlockPos[b], FBlockDim[b], FPlaneY.get() + start);
        GatherBlock(cb, FBlockPos[b], FBlockDim[b], FPlaneCb.get() + start);
        GatherBlock(cr, FBlockPos[b], FBlockDim[b], FPlaneCr.get() + start);
        start += FBlockArea[b];
    }
}

void TZOV::ToBitmap(TBitmap& bitmap) const
{
    IntMatrix y = NewIntMatrix(FSize.X, FSize.Y);
    IntMatrix cb = NewIntMatrix(FSize.X, FSize.Y);
    IntMatrix cr = NewIntMatrix(FSize.X, FSize.Y);
    std::int32_t start = 0;
    for (std::int32_t b = 0; b < FBlockCount; ++b) {
        ScatterBlock(y, FBlockPos[b], FBlockDim[b], FPlaneY.get() + start);
        ScatterBlock(cb, FBlockPos[b], FBlockDim[b], FPlaneCb.get() + start);
        ScatterBlock(cr, FBlockPos[b], FBlockDim[b], FPlaneCr.get() + start);
        start += FBlockArea[b];
    }
    bitmap.SetSize(FSize.X, FSize.Y);
    bitmap.SetPixelFormat(pf24bit);
    for (std::int32_t r = 0; r < FSize.Y; ++r) {
        std::uint8_t* line = bitmap.ScanLine(r);
        for (std::int32_t c = 0; c < FSize.X; ++c)
            YCbCrToRGB({y[r][c], cb[r][c], cr[r][c]}, line + 3 * c);
    }
}
