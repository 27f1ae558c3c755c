// Small pieces shared by the block coder and the record measurer of rate
// control: division by a block's step as a multiplication, and pass 1's map
// word of 32 coefficients.
#pragma once

#include <bit>
#include <cstdint>
#include <emmintrin.h>

// floor(a / s) for a < 2^30 as a multiplication: with l = ceil(log2 s) and
// M = floor(2^(30 + l) / s) + 1 (at most 2^31), a M / 2^(30 + l) exceeds
// a / s by less than a / 2^(30 + l) < 2^-l <= 1 / s, too little to reach
// the next integer.
struct TDivider {
    explicit TDivider(std::uint32_t s)
    {
        Shift = 30 + (s <= 1 ? 0 : 32 - std::countl_zero(s - 1));
        Multiplier = (std::uint64_t{1} << Shift) / s + 1;
    }
    std::uint32_t operator()(std::uint32_t a) const { return static_cast<std::uint32_t>((a * Multiplier) >> Shift); }
    std::uint64_t Multiplier;
    int Shift;
};

// Map bits |v| >= limit of the 32 coefficients at v (all present),
// 1 <= limit < 2^31, four at a time: v > limit - 1 or v < 1 - limit.
inline std::uint32_t SignificantWord(const std::int32_t* v, std::int32_t limit)
{
    const __m128i above = _mm_set1_epi32(limit - 1);
    const __m128i below = _mm_set1_epi32(static_cast<std::int32_t>(1u - static_cast<std::uint32_t>(limit)));
    std::uint32_t word = 0;
    for (int g = 0; g < 8; ++g) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 4 * g));
        const __m128i hit = _mm_or_si128(_mm_cmpgt_epi32(x, above), _mm_cmplt_epi32(x, below));
        word |= static_cast<std::uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(hit))) << (4 * g);
    }
    return word;
}

// One pass after the first over candidates c .. d - 1 one at a time, the
// survivors kept without branches from out[kept] on (TCoderKernels::
// KeepSurvivors, whose words start at multiples of 32 of c). Returns kept.
inline std::int32_t KeepSurvivorsFrom(const std::uint32_t* from, std::int32_t c, std::int32_t d, std::uint32_t level,
                                      std::uint32_t mask, std::uint32_t* out, std::int32_t kept, std::uint32_t* map)
{
    for (; c < d; c += 32) {
        const int count = d - c < 32 ? static_cast<int>(d - c) : 32;
        std::uint32_t word = 0;
        for (int b = 0; b < count; ++b) {
            const std::uint32_t q = from[c + b] & mask;
            const std::uint32_t hit = q >= level;
            word |= hit << b;
            out[kept] = q;
            kept += static_cast<std::int32_t>(hit);
        }
        map[c >> 5] = word;
    }
    return kept;
}
