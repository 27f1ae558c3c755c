// The AVX2 build of the readers' batch decoder of short rank leaves
// (subset_reading.h); compiled for AVX2, run only where the processor has it.
#include "subset_reading.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>

namespace subset_reading {

namespace {

// Rows[q][t - 1] = C(q, t) for q < 128 and 1 <= t <= 16, or INT32_MAX where
// C(q, t) is larger (q above BinomLimits[t]): compared with a rank, which
// is below 2^31 - 1, such an entry behaves as the true value.
struct alignas(64) TRankRows {
    std::int32_t Row[MaxBatchedLeaf][16];
};

const TRankRows& RankRows()
{
    static const TRankRows rows = [] {
        TRankRows r{};
        for (int q = 0; q < MaxBatchedLeaf; ++q)
            for (int t = 1; t <= 16; ++t)
                r.Row[q][t - 1] = q <= BinomLimits[t] ? BinomTables[t][q] : 0x7FFFFFFF;
        return r;
    }();
    return rows;
}

// One step of DecodeGroupAvx2 at row q of RankRows: the lanes (index t - 1,
// rank left value) that take q add bit to found.
__attribute__((target("avx2"))) inline void TakeAt(const std::int32_t* row, __m256i bit, __m256i& value, __m256i& index,
                                                   __m256i& found)
{
    const __m256i low = _mm256_permutevar8x32_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(row)), index);
    const __m256i high = _mm256_permutevar8x32_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(row + 8)), index);
    const __m256i entry = _mm256_blendv_epi8(low, high, _mm256_cmpgt_epi32(index, _mm256_set1_epi32(7)));
    const __m256i take =
        _mm256_andnot_si256(_mm256_cmpgt_epi32(entry, value), _mm256_cmpgt_epi32(index, _mm256_set1_epi32(-1)));
    value = _mm256_sub_epi32(value, _mm256_and_si256(take, entry));
    index = _mm256_add_epi32(index, take);
    found = _mm256_or_si256(found, _mm256_and_si256(take, bit));
}

// The bits of each 32-bit element in reverse order.
__attribute__((target("avx2"))) inline __m256i ReverseElements(__m256i x)
{
    const __m256i bytes =
        _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    const __m256i nibbles =
        _mm256_setr_epi8(0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15, 0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15);
    const __m256i low = _mm256_set1_epi8(0x0F);
    x = _mm256_shuffle_epi8(x, bytes);
    const __m256i lowReversed = _mm256_shuffle_epi8(nibbles, _mm256_and_si256(x, low));
    const __m256i highReversed = _mm256_shuffle_epi8(nibbles, _mm256_and_si256(_mm256_srli_epi16(x, 4), low));
    return _mm256_or_si256(_mm256_slli_epi16(lowReversed, 4), highReversed);
}

// The words of eight short leaves from the q they took: bit q stands for
// position n - 1 - q, so reversed it is bit 31 - q, 32 - n (shift) too high;
// where zeros (all ones) marks a leaf of zeros, the complement in its range.
__attribute__((target("avx2"))) inline __m256i LeafWords(__m256i found, const std::int32_t* shift, const std::int32_t* zeros)
{
    const __m256i by = _mm256_load_si256(reinterpret_cast<const __m256i*>(shift));
    const __m256i set = _mm256_srlv_epi32(ReverseElements(found), by);
    const __m256i range = _mm256_srlv_epi32(_mm256_set1_epi32(-1), by);
    return _mm256_xor_si256(set, _mm256_and_si256(range, _mm256_load_si256(reinterpret_cast<const __m256i*>(zeros))));
}

// DecodeGroupAvx2 for leaves of at most 32 positions, the most common ones,
// in Vectors vectors of eight (more chains in flight than the two of the
// longer leaves): each lane's q fit one element, which is turned into the
// leaf's word (position j at bit j, the zeros' complement taken) in the
// vector.
template <int Vectors>
__attribute__((target("avx2"))) void DecodeShortGroupAvx2(std::uint32_t* bits, const TRankLeaf* const* group, int lanes)
{
    constexpr int Lanes = 8 * Vectors;
    const TRankRows& rows = RankRows();
    alignas(32) std::int32_t v[Lanes], t[Lanes], shift[Lanes], zeros[Lanes];
    std::int32_t top = 0;
    for (int l = 0; l < Lanes; ++l) {
        const bool used = l < lanes;
        v[l] = used ? group[l]->V : 0;
        t[l] = used ? group[l]->C - 1 : -1;   // t - 1, so that it indexes the row
        shift[l] = used ? 32 - group[l]->N : 0;
        zeros[l] = used && !group[l]->Ones ? -1 : 0;
        if (used)
            top = std::max(top, group[l]->N);
    }
    __m256i value[Vectors], index[Vectors], found[Vectors];
    for (int i = 0; i < Vectors; ++i) {
        value[i] = _mm256_load_si256(reinterpret_cast<const __m256i*>(v + 8 * i));
        index[i] = _mm256_load_si256(reinterpret_cast<const __m256i*>(t + 8 * i));
        found[i] = _mm256_setzero_si256();
    }
    __m256i bit = _mm256_set1_epi32(static_cast<int>(1u << (top - 1)));
    for (int q = top - 1; q >= 0; --q) {
        for (int i = 0; i < Vectors; ++i)
            TakeAt(rows.Row[q], bit, value[i], index[i], found[i]);
        bit = _mm256_srli_epi32(bit, 1);
    }
    alignas(32) std::uint32_t set[Lanes];
    for (int i = 0; i < Vectors; ++i)
        _mm256_store_si256(reinterpret_cast<__m256i*>(set + 8 * i), LeafWords(found[i], shift + 8 * i, zeros + 8 * i));
    for (int l = 0; l < lanes; ++l)
        OrBits(bits, group[l]->First, set[l], group[l]->N);
}

// Sets the ones of the leaves of a group from the q that each lane took:
// found[h][l] holds bit q - 32 h for lane l, rows 0 and 1 and those up to
// (n - 1) / 32 of every leaf filled in. Kept out of the AVX2 code,
// where the compiler vectorises these few scalar steps badly.
[[gnu::noinline]] void WriteGroup(std::uint32_t* bits, const TRankLeaf* const* group, int lanes,
                                  const std::uint32_t (*found)[16])
{
    for (int l = 0; l < lanes; ++l) {
        const TRankLeaf& leaf = *group[l];
        if (leaf.N <= 64) {
            // Bit q stands for position n - 1 - q.
            std::uint64_t set = Reverse64(std::uint64_t{found[1][l]} << 32 | found[0][l]) >> (64 - leaf.N);
            if (!leaf.Ones)
                set = ~set & (~std::uint64_t{0} >> (64 - leaf.N));
            OrBits(bits, leaf.First, set, leaf.N);
            continue;
        }
        if (!leaf.Ones)
            SetRange(bits, leaf.First, leaf.N);
        for (int h = 0; h <= (leaf.N - 1) >> 5; ++h)
            for (std::uint32_t w = found[h][l]; w != 0; w &= w - 1)
                FlipBit(bits, leaf.First + leaf.N - 1 - (32 * h + std::countr_zero(w)));
    }
}

// Sets the ones of up to sixteen leaves of at most 128 positions. Each lane
// is one leaf, and all go down the table index q together, from the
// largest n - 1 of the group to 0: at each q a lane with t positions left
// takes q (position n - 1 - q) when C(q, t) <= v. For q >= n, C(q, t) > v
// (v < C(n, c), and t = c until the first position), so a shorter leaf
// only starts later. Lanes without a leaf have t = 0 and never take. The
// two vectors of eight lanes keep two dependency chains going.
__attribute__((target("avx2"))) void DecodeGroupAvx2(std::uint32_t* bits, const TRankLeaf* const* group, int lanes)
{
    const TRankRows& rows = RankRows();
    alignas(32) std::int32_t v[16], t[16];
    std::int32_t top = 0;
    for (int l = 0; l < 16; ++l) {
        v[l] = l < lanes ? group[l]->V : 0;
        t[l] = l < lanes ? group[l]->C - 1 : -1;   // t - 1, so that it indexes the row
        if (l < lanes)
            top = std::max(top, group[l]->N);
    }
    __m256i value0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(v));
    __m256i value1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(v + 8));
    __m256i index0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(t));
    __m256i index1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(t + 8));
    // found[h][l]: bit q - 32 h of lane l for the q it took, 32 h <= q < 32 h + 32;
    // rows h up to (top - 1) / 32 are written, and row 1 always.
    alignas(32) std::uint32_t found[MaxBatchedLeaf / 32][16];
    if (top <= 32) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(found[1]), _mm256_setzero_si256());
        _mm256_store_si256(reinterpret_cast<__m256i*>(found[1] + 8), _mm256_setzero_si256());
    }
    int q = top - 1;
    for (int h = q >> 5; h >= 0; --h) {
        __m256i bit = _mm256_set1_epi32(static_cast<int>(1u << (q & 31)));
        __m256i found0 = _mm256_setzero_si256(), found1 = found0;
        for (; q >= 32 * h; --q) {
            TakeAt(rows.Row[q], bit, value0, index0, found0);
            TakeAt(rows.Row[q], bit, value1, index1, found1);
            bit = _mm256_srli_epi32(bit, 1);
        }
        _mm256_store_si256(reinterpret_cast<__m256i*>(found[h]), found0);
        _mm256_store_si256(reinterpret_cast<__m256i*>(found[h] + 8), found1);
    }
    WriteGroup(bits, group, lanes, found);
}

} // namespace

// Groups of 32 leaves of up to 32 positions and of 16 longer ones, so that
// a group's lanes take about as many steps.
__attribute__((target("avx2"))) void DecodeRankLeavesAvx2(std::uint32_t* bits, const TRankLeaf* leaves, int count)
{
    const TRankLeaf* shortLeaves[32];
    const TRankLeaf* longLeaves[16];
    int shorts = 0, longs = 0;
    for (int i = 0; i < count; ++i) {
        if (leaves[i].N <= 32) {
            shortLeaves[shorts++] = leaves + i;
            if (shorts == 32) {
                DecodeShortGroupAvx2<4>(bits, shortLeaves, 32);
                shorts = 0;
            }
        } else {
            longLeaves[longs++] = leaves + i;
            if (longs == 16) {
                DecodeGroupAvx2(bits, longLeaves, 16);
                longs = 0;
            }
        }
    }
    if (shorts > 16)
        DecodeShortGroupAvx2<4>(bits, shortLeaves, shorts);
    else if (shorts != 0)
        DecodeShortGroupAvx2<2>(bits, shortLeaves, shorts);
    if (longs != 0)
        DecodeGroupAvx2(bits, longLeaves, longs);
}

} // namespace subset_reading
