// TZOV::EncodeBlock and DecodeBlock over the fast block coder.
#include "fastpath.h"
#include "reference.h"

#include <algorithm>
#include <cstring>

std::int32_t TZOV::EncodeBlock(const std::int32_t* coeffs, std::int32_t* out, std::int32_t n, std::int32_t s)
{
    // Blocks whose test magnitudes reach 2^30 end in the plain coder's
    // LimitError after the passes it wrote; keep that behaviour exactly.
    std::uint32_t largest = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        std::uint32_t u = static_cast<std::uint32_t>(coeffs[i]);
        largest = std::max(largest, coeffs[i] < 0 ? 0u - u : u);
    }
    if (s < 1 || std::uint64_t{largest} + static_cast<std::uint64_t>(s / 2) >= (std::uint64_t{1} << 30))
        return EncodeBlockPlain(*this, coeffs, out, n, s);
    std::memcpy(out, coeffs, static_cast<std::size_t>(n) * 4);
    TCoderScratch scratch;
    return EncodeRecordInPlace(*FBits, out, n, s, scratch);
}

void TZOV::DecodeBlock(std::int32_t* out, std::int32_t n)
{
    TCoderScratch scratch;
    DecodeRecord(*FBits, out, n, scratch);
}
