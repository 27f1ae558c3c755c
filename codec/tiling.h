// The blocks of a picture (docs/format.md, "Blocks"): one block per pair of
// set bits of the width and the height, rows of blocks from the top, the
// largest first in each row. A block's three runs are its samples in
// bisection order; the runs of the blocks stand back to back in each plane.
#pragma once

#include "zov.h"

#include <cstddef>
#include <cstdint>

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
