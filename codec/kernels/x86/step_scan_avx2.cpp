// The AVX2 scans of the step choice: eight magnitudes a step, the inside
// ones packed to the front of a vector by a table of lane permutations.
#include "step_scan_avx2.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>

namespace {
// Measures coefficient magnitudes against a window from lo to hi: how many are zero, above or
// inside it, the largest, and, when asked, the inside ones packed into a buffer. ScanAvx2 picks
// the collecting or the counting build of ScanAvx2Body, which gathers counts per lane in TLanes,
// adds them to the caller's TScan and passes the last values to ScanPortable with the same TScan.
// LargestUpToAvx2 is a separate pass that keeps only a maximum.
constexpr std::uint32_t Saturate = StepSaturate;

// For each 8-bit lane mask, the lanes that are set, in order: the
// permutation that packs them to the front.
struct TPackTable {
    // Mask 0b00100110 gives 1, 2, 5 and then zeros; the unused entries repeat lane 0, which does
    // no harm because the output position moves only by the number of set bits. The aligned load
    // in ScanEight relies on the alignment.
    alignas(32) std::uint32_t Lanes[256][8];
    constexpr TPackTable() : Lanes{}
    {
        for (int mask = 0; mask < 256; ++mask) {
            int j = 0;
            for (int lane = 0; lane < 8; ++lane)
                if (mask & (1 << lane))
                    Lanes[mask][j++] = static_cast<std::uint32_t>(lane);
        }
    }
};
constexpr TPackTable PackTable;

__attribute__((target("avx2"))) inline std::int64_t SumLanes(__m256i v)
{
    alignas(32) std::int32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
    // The sum is 64 bits wide because eight lane counts together can exceed 32 bits.
    std::int64_t sum = 0;
    for (std::int32_t x : lanes)
        sum += x;
    return sum;
}

constexpr int PrefetchAhead = 1024;   // bytes

// The lane accumulators of the AVX2 scan and its window bounds.
struct TLanes {
    __m256i Saturate, Below, Top, Zero;
    __m256i Largest, Zeros, Above, Inside;
};

template <bool Collect>
__attribute__((target("avx2"), always_inline)) inline void ScanEight(const std::int32_t* at, TLanes& l,
                                                                     std::uint32_t* out, std::size_t& pos)
{
    const __m256i a = _mm256_abs_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)));
    // Taken before saturation and compared unsigned, so the true maximum survives, even 2^31 from
    // the most negative coefficient.
    l.Largest = _mm256_max_epu32(l.Largest, a);
    const __m256i m = _mm256_min_epu32(a, l.Saturate);   // <= 2^23: signed compares hold
    // A true compare yields -1 in its lane, so subtracting it adds one to the count.
    l.Zeros = _mm256_sub_epi32(l.Zeros, _mm256_cmpeq_epi32(m, l.Zero));
    const __m256i over = _mm256_cmpgt_epi32(m, l.Top);
    l.Above = _mm256_sub_epi32(l.Above, over);
    // With lo 3 and hi 10, Below is 2: magnitudes 3 and 10 are inside, 11 is over, and 2 is
    // neither.
    const __m256i in = _mm256_andnot_si256(over, _mm256_cmpgt_epi32(m, l.Below));
    l.Inside = _mm256_sub_epi32(l.Inside, in);
    if constexpr (Collect) {
        const unsigned mask = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(in)));
        const __m256i lanes = _mm256_load_si256(reinterpret_cast<const __m256i*>(PackTable.Lanes[mask]));
        // All eight lanes are written whatever the mask, so out needs room for eight values from
        // pos; the next store overwrites the surplus. The values stored are the saturated ones.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + pos), _mm256_permutevar8x32_epi32(m, lanes));
        pos += static_cast<std::size_t>(std::popcount(mask));
    }
}

template <bool Collect>
__attribute__((target("avx2"))) void ScanAvx2Body(const std::int32_t* coeffs, std::int64_t from, std::int64_t to,
                                                   std::uint32_t lo, std::uint32_t hi, std::uint32_t* out, TScan& s)
{
    TLanes l;
    l.Saturate = _mm256_set1_epi32(static_cast<int>(Saturate));
    // For lo = 0 this wraps to -1 in every lane, and zeros then count as inside too.
    l.Below = _mm256_set1_epi32(static_cast<int>(lo - 1));   // m > lo - 1: m >= lo
    l.Top = _mm256_set1_epi32(static_cast<int>(hi));
    l.Zero = _mm256_setzero_si256();
    l.Largest = l.Zeros = l.Above = l.Inside = l.Zero;
    // Collecting resumes after what earlier calls stored, just as the counts below are added to
    // those in s.
    std::size_t pos = s.Collected;
    std::int64_t k = from;
    // Lane counts stay below 2^31: a lane sees at most (to - from) / 8 values.
    for (; k + 16 <= to; k += 16) {
        // Sixteen coefficients are 64 bytes, hence one prefetch a step; near the end the address
        // may lie past the range, which a prefetch tolerates without faulting.
        _mm_prefetch(reinterpret_cast<const char*>(coeffs + k) + PrefetchAhead, _MM_HINT_T0);
        ScanEight<Collect>(coeffs + k, l, out, pos);
        ScanEight<Collect>(coeffs + k + 8, l, out, pos);
    }
    for (; k + 8 <= to; k += 8)
        ScanEight<Collect>(coeffs + k, l, out, pos);
    alignas(32) std::uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), l.Largest);
    for (std::uint32_t x : lanes)
        s.Largest = std::max(s.Largest, x);
    s.Zeros += SumLanes(l.Zeros);
    s.Above += SumLanes(l.Above);
    s.Inside += SumLanes(l.Inside);
    if constexpr (Collect)
        s.Collected = pos;
    // Of 29 values from 0, the loops take 0 to 23 and this call gets 24 to 28. Collected must be
    // stored before it, as the call shares out and s.
    ScanPortable(coeffs, k, to, lo, hi, out, s);
}

} // namespace

void ScanAvx2(const std::int32_t* coeffs, std::int64_t from, std::int64_t to, std::uint32_t lo, std::uint32_t hi,
              std::uint32_t* out, TScan& s)
{
    if (out)
        ScanAvx2Body<true>(coeffs, from, to, lo, hi, out, s);
    else
        ScanAvx2Body<false>(coeffs, from, to, lo, hi, out, s);
}

__attribute__((target("avx2"))) std::uint32_t LargestUpToAvx2(const std::int32_t* coeffs, std::int64_t from, std::int64_t to,
                                                              std::uint32_t limit)
{
    const __m256i top = _mm256_set1_epi32(static_cast<int>(limit));
    __m256i best = _mm256_setzero_si256();
    std::int64_t k = from;
    for (; k + 8 <= to; k += 8) {
        const __m256i a = _mm256_abs_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(coeffs + k)));
        // AVX2 has no unsigned compare, so the minimum stands in: with limit 10, magnitudes 4 and
        // 10 equal their minimum, while 11 becomes 10 and differs. Such lanes are cleared to zero
        // and cannot win.
        const __m256i below = _mm256_cmpeq_epi32(_mm256_min_epu32(a, top), a);   // a <= limit, unsigned
        best = _mm256_max_epu32(best, _mm256_and_si256(a, below));
    }
    alignas(32) std::uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), best);
    std::uint32_t result = LargestUpToPortable(coeffs, k, to, limit);
    for (std::uint32_t x : lanes)
        result = std::max(result, x);
    return result;
}

