// The blocks of a picture (docs/format.md, "Blocks"): one block per pair of
// set bits of the width and the height, rows of blocks from the top, the
// largest first in each row. A block's three runs are its samples in
// bisection order; the runs of the blocks stand back to back in each plane.
#pragma once

#include <cstddef>
#include <cstdint>

struct TPoint {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

// The format stores each side in 12 bits, and the block tables hold
// 12 x 12 blocks (a side of at most 4095 has at most 12 set bits).
constexpr std::int32_t MaxPictureSide = 4095;
constexpr std::int32_t MaxBlocks = 144;
// Throws LimitError for a side below 0 or above 4095.
void CheckPictureSize(TPoint size);

struct TTiling {
    TPoint Size;
    std::int32_t PixelCount = 0;
    std::int32_t BlockCount = 0;
    TPoint BlockPos[MaxBlocks];
    TPoint BlockDim[MaxBlocks];
    std::int32_t BlockArea[MaxBlocks] = {};
    std::int32_t BlockStart[MaxBlocks] = {};   // of the block's run in a plane

    // Refuses a side below 0 or above 4095 (LimitError).
    static TTiling Of(TPoint size);
    // Three records per block: Y, Cb, Cr.
    std::size_t Records() const { return 3 * static_cast<std::size_t>(BlockCount); }
    std::size_t LargestArea() const;
};
