// The AVX2 build of the block coder's decoder kernels: the output writer
// and the refinement of a record's values; compiled for AVX2 through the
// target of each function, run only where the processor has it.
#include "block_coder_avx2.h"

#include "block_coder_refine.h"
#include "record_words.h"

#include <immintrin.h>

#include <array>
#include <cstring>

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
// Groups of eight values from the start of a sign word's count values, as
// long as every level of a group is at most 8 and the group's digits are at
// most 32 (nearly always); returns how many values it made, a multiple of 8.
// Lane i takes its digits from the buffer at the sum of the levels before
// it; the digits are reversed within a byte by nibble tables.
__attribute__((target("avx2"))) inline int RefineGroupsAvx2(TRefinementBits<TBitReader>& refine, const std::uint8_t* level,
                                                            int count, std::uint32_t word, std::uint32_t s,
                                                            std::uint32_t* value)
{
    const __m256i nibbles = _mm256_setr_epi8(0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15, 0, 8, 4, 12, 2,
                                             10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15);
    const __m256i low4 = _mm256_set1_epi32(0x0F);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i eight = _mm256_set1_epi32(8);
    const __m256i bit = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    const __m256i step = _mm256_set1_epi32(static_cast<int>(s));
    int b = 0;
    for (; b + 8 <= count; b += 8) {
        std::uint64_t levels;
        std::memcpy(&levels, level + b, 8);
        if ((levels + 0x7777777777777777u) & 0x8080808080808080u)
            break;   // a level above 8
        const int total = static_cast<int>((levels * 0x0101010101010101u) >> 56);
        if (total > 32)
            break;
        refine.Ensure(total);
        // Exclusive sums of the levels, byte by byte.
        const std::uint64_t before = (levels << 8) * 0x0101010101010101u;
        const __m256i m = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(levels)));
        const __m256i at = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(before)));
        const __m256i window = _mm256_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(refine.Pending)));
        const __m256i mask = _mm256_sub_epi32(_mm256_sllv_epi32(one, m), one);
        const __m256i digits = _mm256_and_si256(_mm256_srlv_epi32(window, at), mask);
        // A byte reversed: the reversed low nibble above the reversed high one.
        const __m256i reversed =
            _mm256_or_si256(_mm256_slli_epi32(_mm256_shuffle_epi8(nibbles, _mm256_and_si256(digits, low4)), 4),
                            _mm256_shuffle_epi8(nibbles, _mm256_srli_epi32(digits, 4)));
        const __m256i q = _mm256_or_si256(_mm256_sllv_epi32(one, m), _mm256_srlv_epi32(reversed, _mm256_sub_epi32(eight, m)));
        const __m256i magnitude = _mm256_mullo_epi32(q, step);
        const __m256i signBits = _mm256_set1_epi32(static_cast<int>((word >> b) & 0xFFu));
        const __m256i positive = _mm256_cmpeq_epi32(_mm256_and_si256(signBits, bit), bit);
        const __m256i negated = _mm256_sub_epi32(_mm256_setzero_si256(), magnitude);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(value + b), _mm256_blendv_epi8(negated, magnitude, positive));
        refine.Take(total);
    }
    return b;
}

// For each byte of a map, the places of its set bits from the lowest up,
// three bits each: the lanes that a left-packing permutation takes.
constexpr std::array<std::uint32_t, 256> PackedPlaces = [] {
    std::array<std::uint32_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b) {
        unsigned to = 0;
        for (unsigned l = 0; l < 8; ++l)
            if (b >> l & 1u)
                table[b] |= l << (3 * to++);
    }
    return table;
}();

// The permutation that moves the lanes set in hit (of eight) to the
// bottom, in order.
__attribute__((target("avx2"))) inline __m256i PackLanes(unsigned hit)
{
    return _mm256_and_si256(_mm256_srlv_epi32(_mm256_set1_epi32(static_cast<int>(PackedPlaces[hit])),
                                              _mm256_setr_epi32(0, 3, 6, 9, 12, 15, 18, 21)),
                            _mm256_set1_epi32(7));
}

} // namespace

__attribute__((target("avx2,popcnt"))) std::int32_t KeepSurvivorsAvx2(const std::uint32_t* from, std::int32_t d,
                                                                      std::uint32_t level, std::uint32_t mask,
                                                                      std::uint32_t* out, std::uint32_t* map)
{
    // Candidates are below 2^31 and level at most 2^30, so a signed compare
    // with level - 1 decides candidate >= level.
    const __m256i below = _mm256_set1_epi32(static_cast<int>(level - 1));
    const __m256i bits = _mm256_set1_epi32(static_cast<int>(mask));
    std::int32_t kept = 0;
    std::int32_t c = 0;
    for (; c + 32 <= d; c += 32) {
        std::uint32_t word = 0;
        for (int g = 0; g < 4; ++g) {
            // Loaded before the store below, which may reach these entries.
            const __m256i q =
                _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + c + 8 * g)), bits);
            const unsigned hit =
                static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(q, below))));
            const __m256i lanes = PackLanes(hit);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + kept), _mm256_permutevar8x32_epi32(q, lanes));
            kept += __builtin_popcount(hit);
            word |= hit << (8 * g);
        }
        map[c >> 5] = word;
    }
    return KeepSurvivorsFrom(from, c, d, level, mask, out, kept, map);   // the last part word
}

namespace {

template <bool WithIndex>
__attribute__((target("avx2,popcnt"))) inline std::int32_t ListSignificantAvx2With(
    const std::int32_t* run, std::int32_t n, std::uint32_t h, std::int32_t limit, const TDivider& divide,
    std::uint32_t* map, std::uint32_t* quotient, std::int32_t* index)
{
    // |v| + h < 2^30, so |v| >= limit is a signed compare, and q is the top
    // bits of the 64-bit product of |v| + h and the divider's multiplier
    // (at most 2^31), made for the even and the odd lanes apart.
    const __m256i below = _mm256_set1_epi32(limit - 1);
    const __m256i half = _mm256_set1_epi32(static_cast<int>(h));
    const __m256i multiplier = _mm256_set1_epi64x(static_cast<long long>(divide.Multiplier));
    const __m128i shift = _mm_cvtsi32_si128(divide.Shift);
    const __m256i sign = _mm256_set1_epi32(static_cast<int>(0x80000000u));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const std::size_t whole = static_cast<std::size_t>(n) / 32;
    std::int32_t c = 0;
    for (std::size_t w = 0; w < whole; ++w) {
        std::uint32_t word = 0;
        for (int g = 0; g < 4; ++g) {
            const std::int32_t base = static_cast<std::int32_t>(32 * w) + 8 * g;
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(run + base));
            const __m256i magnitude = _mm256_abs_epi32(v);
            const unsigned hit = static_cast<unsigned>(
                _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(magnitude, below))));
            if (hit == 0)
                continue;
            word |= hit << (8 * g);
            const __m256i a = _mm256_add_epi32(magnitude, half);
            const __m256i even = _mm256_srl_epi64(_mm256_mul_epu32(a, multiplier), shift);
            const __m256i odd = _mm256_srl_epi64(_mm256_mul_epu32(_mm256_srli_epi64(a, 32), multiplier), shift);
            const __m256i q = _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
            const __m256i entry = _mm256_or_si256(q, _mm256_and_si256(_mm256_cmpgt_epi32(v, zero), sign));
            const __m256i lanes = PackLanes(hit);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(quotient + c), _mm256_permutevar8x32_epi32(entry, lanes));
            if constexpr (WithIndex)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(index + c),
                                    _mm256_permutevar8x32_epi32(_mm256_add_epi32(lane, _mm256_set1_epi32(base)), lanes));
            c += __builtin_popcount(hit);
        }
        map[w] = word;
    }
    // The last part word one coefficient at a time.
    if (whole * 32 < static_cast<std::size_t>(n)) {
        const std::int32_t base = static_cast<std::int32_t>(32 * whole);
        std::uint32_t word = 0;
        for (std::int32_t i = base; i < n; ++i) {
            const std::int32_t v = run[i];
            const std::uint32_t magnitude = v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
            if (magnitude < static_cast<std::uint32_t>(limit))
                continue;
            word |= 1u << (i - base);
            if constexpr (WithIndex)
                index[c] = i;
            quotient[c++] = divide(magnitude + h) | (v > 0 ? 0x80000000u : 0u);
        }
        map[whole] = word;
    }
    return c;
}

} // namespace

__attribute__((target("avx2,popcnt"))) std::int32_t ListSignificantAvx2(const std::int32_t* run, std::int32_t n,
                                                                        std::uint32_t h, std::int32_t limit,
                                                                        const TDivider& divide, std::uint32_t* map,
                                                                        std::uint32_t* quotient, std::int32_t* index)
{
    return index != nullptr ? ListSignificantAvx2With<true>(run, n, h, limit, divide, map, quotient, index)
                            : ListSignificantAvx2With<false>(run, n, h, limit, divide, map, quotient, index);
}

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


__attribute__((target("avx2"))) void RefineValuesAvx2(TBitReader& in, TBitReader& signs, const std::uint8_t* level,
                                                      std::int32_t j, std::int64_t refinementBits, std::uint32_t s,
                                                      std::uint32_t* value)
{
    RefineValuesWith(RefineGroupsAvx2, in, signs, level, j, refinementBits, s, value);
}

