// Pixels straight from the strips of a block's inverse transform
// (InverseThreeToStrips), instead of a second trip through the runs.
//
// A strip holds the places r * Columns + c0 + j of all Rows rows r and W
// columns j. The high place bits of r are the finest pixel bits of the
// block (block_order.h: places are bit-reversed bisection indices), so for
// one c0 and j the Rows samples are a KX x KY patch of pixels; the low
// bits j and the middle bits c0 say where the patch stands. Each row of
// the patches of a strip is gathered into row order, converted to colour
// in one go and copied into the picture, KX pixels at a time.
#pragma once

#include "block_order.h"
#include "fastpath.h"

#include <cstdint>
#include <vector>

class TStripScatter {
public:
    // For a block of this order and shape at pos of picture.
    TStripScatter(const TBlockOrder& o, const TStripShape& shape, TPoint pos, TBitmap& picture);
    // Whether the block's strips split into patches (every block of at
    // least 2^18 places does); only then may the strips be handed over.
    bool Fits() const { return !FRowOf.empty(); }
    // The order of the strips that writes the picture's lines whole while
    // they are in the cache: by their pixels' rows, then columns.
    const std::vector<std::int32_t>& StripOrder() const { return FStripOrder; }
    // The strip of columns c0 .. c0 + W of the three runs into the picture.
    void operator()(std::int32_t c0, const std::int32_t* const (&strips)[3]);

private:
    TPoint Pixel(std::int32_t place) const;

    TStripShape FShape;
    TPoint FPos;
    TBitmap& FPicture;
    std::int32_t FKX = 0, FKY = 0;          // patch size
    std::vector<TPoint> FBitPixel;          // per place bit: its pixel offset
    std::vector<std::int32_t> FRowOf;       // patch pixel (fx, fy) -> strip row, at fy * KX + fx
    std::vector<TPoint> FColumnPixel;       // strip column j -> offset of its patch
    std::vector<std::int32_t> FGathered[3]; // one patch row of every column, in pixel order
    std::vector<std::uint8_t> FColour;      // and its pixels
    std::vector<std::int32_t> FStripOrder;
};
