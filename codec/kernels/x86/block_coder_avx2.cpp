// The AVX2 build of the block coder's output writer; compiled for AVX2,
// run only where the processor has it.
#include "block_coder_avx2.h"

#include <immintrin.h>

#include <array>

namespace {

// For each byte of a map, the value index of each of its 8 places (the
// ones below it), where the place's bit is set.
constexpr std::array<std::array<std::uint32_t, 8>, 256> ExpandIndex = [] {
    std::array<std::array<std::uint32_t, 8>, 256> table{};
    for (unsigned b = 0; b < 256; ++b) {
        std::uint32_t below = 0;
        for (unsigned l = 0; l < 8; ++l)
            if (b >> l & 1u)
                table[b][l] = below++;
    }
    return table;
}();

// WriteOutputWords for whole words of 32 outputs, not zeroed, eight
// outputs at a time: the next eight values moved to their places and the
// other places cleared in one store. Reads up to 7 values past the last one
// used.
} // namespace

__attribute__((target("avx2,popcnt"))) const std::uint32_t* WriteWholeWordsAvx2(const std::uint32_t* map,
                                                                               const std::uint32_t* value,
                                                                               std::size_t fromWord,
                                                                               std::size_t toWord, std::int32_t* out)
{
    const __m256i bit = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    for (std::size_t w = fromWord; w < toWord; ++w) {
        std::uint32_t word = map[w];
        std::int32_t* to = out + 32 * w;
        for (int g = 0; g < 4; ++g, word >>= 8, to += 8) {
            const std::uint32_t byte = word & 0xFFu;
            const __m256i index = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ExpandIndex[byte].data()));
            const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(value));
            const __m256i set = _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(static_cast<int>(byte)), bit), bit);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to),
                                _mm256_and_si256(_mm256_permutevar8x32_epi32(next, index), set));
            value += __builtin_popcount(byte);
        }
    }
    return value;
}

