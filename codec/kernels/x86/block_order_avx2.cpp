// The gather's tile writes in AVX2 and AVX-512: several lines of the tiles
// per transpose, one line in each 128-bit lane.
#include "block_order_avx2.h"

#include <immintrin.h>

namespace {

// Each round of the transposes below interleaves the bytes of the rows that
// differ in one index bit, from the highest down, as the SSE2 build does;
// after four rounds row t holds byte t of every row. The lanes of 128 bits
// are transposed each on its own.
#define ZOV_TRANSPOSE_ROUNDS(V, LOW, HIGH)                                \
    for (int bit = 8; bit >= 1; bit /= 2)                                 \
        _Pragma("GCC unroll 16") for (int i = 0; i < 16; ++i)             \
            if ((i & bit) == 0) {                                         \
                const V l = LOW(r[i], r[i | bit]);                        \
                r[i | bit] = HIGH(r[i], r[i | bit]);                      \
                r[i] = l;                                                 \
            }

__attribute__((target("avx2"), always_inline)) inline void Transpose16(__m256i (&r)[16])
{
    _Pragma("GCC unroll 4") ZOV_TRANSPOSE_ROUNDS(__m256i, _mm256_unpacklo_epi8, _mm256_unpackhi_epi8)
}

__attribute__((target("avx512f,avx512bw,avx512vl"), always_inline)) inline void Transpose16(__m512i (&r)[16])
{
    _Pragma("GCC unroll 4") ZOV_TRANSPOSE_ROUNDS(__m512i, _mm512_unpacklo_epi8, _mm512_unpackhi_epi8)
}

#undef ZOV_TRANSPOSE_ROUNDS

__attribute__((target("avx2"), always_inline)) inline __m128i Line(const std::uint8_t* at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// Lines j .. 15 of the sixteen tiles, two at a time.
__attribute__((target("avx2"), always_inline)) inline void LinesAvx2(const std::uint8_t* buffer, const std::int32_t* offset,
                                                                     std::uint8_t* const (&tile)[16], int j)
{
    for (; j < TilePlaces / LinePlaces; j += 2) {
        const std::int32_t* const off = offset + LinePlaces * j;
        __m256i r[16];   // r[k]: place 16 j + k of the tiles, then place 16 (j + 1) + k
        for (int k = 0; k < 16; ++k)
            r[k] = _mm256_inserti128_si256(_mm256_castsi128_si256(Line(buffer + off[k])), Line(buffer + off[LinePlaces + k]), 1);
        Transpose16(r);
        for (int t = 0; t < 16; ++t)   // lines j and j + 1 of tile t
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(tile[t] + LinePlaces * j), r[t]);
    }
}

} // namespace

__attribute__((target("avx2"))) void PackTileSixteensAvx2(const TBlockOrder& o, std::int32_t ry,
                                                          const std::uint8_t* const (&buffers)[3], const TByteRuns& runs)
{
    for (std::size_t i = 0; i < o.BaseX.size(); i += 16) {
        const std::int32_t x = o.BaseX[i];
        for (int p = 0; p < 3; ++p) {
            std::uint8_t* tile[16];
            for (int t = 0; t < 16; ++t)
                tile[t] = runs.Run[p] + o.BaseRX[i + static_cast<std::size_t>(t)] + ry;
            LinesAvx2(buffers[p] + x, o.Offset, tile, 0);
        }
    }
}

// GCC 12's AVX-512 headers pass undefined vectors as the unused sources of
// their masked builtins, which its uninitialised-value warnings report.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
__attribute__((target("avx512f,avx512bw,avx512vl"))) void PackTileSixteensAvx512(const TBlockOrder& o, std::int32_t ry,
                                                                                const std::uint8_t* const (&buffers)[3],
                                                                                const TByteRuns& runs)
{
    for (std::size_t i = 0; i < o.BaseX.size(); i += 16) {
        const std::int32_t x = o.BaseX[i];
        for (int p = 0; p < 3; ++p) {
            const std::uint8_t* buffer = buffers[p] + x;
            std::uint8_t* tile[16];
            for (int t = 0; t < 16; ++t)
                tile[t] = runs.Run[p] + o.BaseRX[i + static_cast<std::size_t>(t)] + ry;
            for (int j = 0; j < TilePlaces / LinePlaces; j += 4) {
                const std::int32_t* const off = o.Offset + LinePlaces * j;
                __m512i r[16];   // r[k]: place 16 (j + q) + k of the tiles in lane q
                for (int k = 0; k < 16; ++k) {
                    const __m256i low = _mm256_inserti128_si256(_mm256_castsi128_si256(Line(buffer + off[k])),
                                                                Line(buffer + off[LinePlaces + k]), 1);
                    const __m256i high = _mm256_inserti128_si256(_mm256_castsi128_si256(Line(buffer + off[2 * LinePlaces + k])),
                                                                 Line(buffer + off[3 * LinePlaces + k]), 1);
                    r[k] = _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
                }
                Transpose16(r);
                for (int t = 0; t < 16; ++t)   // lines j .. j + 3 of tile t (the runs are 16-byte aligned)
                    _mm512_storeu_si512(tile[t] + LinePlaces * j, r[t]);
            }
        }
    }
}
#pragma GCC diagnostic pop
