// The AVX2 and AVX-512 builds of the gather's tile writes (block_order.cpp);
// callable only where the processor has them.
#pragma once

#include "../block_order.h"

// The tiles of the base pixels BaseX[i] .. BaseX[i] + 15 for every i that is
// a multiple of 16 (whole tiles of 256 places, whose offsets leave the four
// lowest bits of x) from the byte row buffers, at row place ry: lines j and
// j + 1 (AVX2) or j .. j + 3 (AVX-512) of sixteen tiles at once, as 16 x 16
// byte transposes in each 128-bit lane.
void PackTileSixteensAvx2(const TBlockOrder& o, std::int32_t ry, const std::uint8_t* const (&buffers)[3],
                          const TByteRuns& runs);
void PackTileSixteensAvx512(const TBlockOrder& o, std::int32_t ry, const std::uint8_t* const (&buffers)[3],
                            const TByteRuns& runs);
