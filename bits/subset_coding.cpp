// Enumerative coding of bit sets: the minority symbol's positions as a
// single position, a pair index or a combinatorial rank; larger sets are
// halved with a bounded count of the first half's ones. Also the readers'
// batch decoders of short leaves (portable and AVX2).
//
// Example: n = 8, ones at 1, 4, 6 (c = 3 ones are the minority):
// rank = C(6,3) + C(3,2) + C(1,1) = 20 + 3 + 1 = 24, written in the bits
// of C(8,3) = 56, i.e. 6 bits 0 0 0 1 1 0 (least significant first).
#include "zovbits.h"

#include "subset_reading.h"

#include "zov_errors.h"

#include <algorithm>
#include <bit>
#include <immintrin.h>

namespace {

using subset_reading::RangeMask;

// Number of ones among bits first .. first + n - 1.
std::int32_t CountOnes(const std::uint32_t* bits, std::int32_t first, std::int32_t n)
{
    std::int32_t count = 0;
    std::int32_t p = first;
    std::int32_t end = first + n;
    while (p < end) {
        int lo = p & 31;
        int hi = static_cast<int>(std::min<std::int32_t>(32, lo + (end - p)));
        count += CountBits(bits[p >> 5] & RangeMask(lo, hi));
        p += hi - lo;
    }
    return count;
}

// The first c minority positions of a range, found by an upward scan a word
// at a time (count-trailing-zeros over the words, inverted for minority 0).
int MinorityPositions(const std::uint32_t* bits, std::int32_t first, std::int32_t n, bool minority,
                      std::int32_t* positions, int c)
{
    int found = 0;
    const std::uint32_t flip = minority ? 0u : ~0u;
    std::int32_t p = first;
    const std::int32_t end = first + n;
    while (p < end && found < c) {
        int lo = p & 31;
        int hi = static_cast<int>(std::min<std::int32_t>(32, lo + (end - p)));
        std::uint32_t word = (bits[p >> 5] ^ flip) & RangeMask(lo, hi);
        while (word != 0 && found < c) {
            positions[found++] = (p - lo) + std::countr_zero(word) - first;
            word &= word - 1;
        }
        p += hi - lo;
    }
    return found;
}

} // namespace

namespace subset_reading {

void DecodeLeaf(std::uint32_t* bits, std::int32_t first, std::int32_t n, std::int32_t k, std::int32_t c,
                std::int32_t field)
{
    std::int32_t p[16] = {};
    if (c == 1) {
        p[0] = field;
    } else if (c == 2) {
        PairPositions(n, field, p[0], p[1]);
    } else {
        int found = 0;
        RankPositions(n, c, field, [&](std::int32_t j) { p[found++] = j; });
    }
    if (k < n - k) {
        for (int i = 0; i < c; ++i)
            SetBit(bits, first + p[i]);
    } else {
        SetRange(bits, first, n);
        for (int i = 0; i < c; ++i)
            ClearBit(bits, first + p[i]);
    }
}

// One leaf by RankPositions: for a majority of ones the range is set first
// and the positions (zeros) flipped back.
void DecodeLeafAlone(std::uint32_t* bits, const TRankLeaf& leaf)
{
    if (!leaf.Ones)
        SetRange(bits, leaf.First, leaf.N);
    RankPositions(leaf.N, leaf.C, leaf.V, [&](std::int32_t j) { FlipBit(bits, leaf.First + j); });
}

// Leaves decoded like RankPositions, several at once: each position costs a
// chain of dependent loads and compares, so the chains of four leaves are
// advanced in turn and overlap. A lane that ends its leaf writes it and
// takes the next one.
void DecodeRankLeavesPortable(std::uint32_t* bits, const TRankLeaf* leaves, int count)
{
    const TBinomTables& binom = BinomTables;
    struct TLane {
        const std::int32_t* Table;   // BinomTables[T]
        __m128i V;                   // rank left, in every element
        std::int32_t I, T;           // table index of the next position, positions left
        std::uint64_t Mask;          // positions found
        const TRankLeaf* Leaf;
    };
    const TRankLeaf* next = leaves;
    const TRankLeaf* const end = leaves + count;
    auto take = [&](TLane& l) {
        // Masks hold 64 positions; longer leaves are decoded on their own.
        while (next != end && next->N > 64) {
            DecodeLeafAlone(bits, *next);
            ++next;
        }
        if (next == end) {
            l.T = 0;
            return;
        }
        l.Table = binom[next->C];
        l.I = next->N - 1;
        l.V = _mm_set1_epi32(next->V);
        l.T = next->C;
        l.Mask = 0;
        l.Leaf = next;
        ++next;
    };
    // One position of a busy lane; false once the lane has no leaf left.
    auto step = [&](TLane& l) {
        const __m128i value = l.V;
        for (;;) {
            const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l.Table + l.I - 7));
            const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l.Table + l.I - 3));
            const __m128i above = _mm_packs_epi32(_mm_cmpgt_epi32(low, value), _mm_cmpgt_epi32(high, value));
            const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(above)) | 0x10000u;
            const int passed = 8 - static_cast<int>(static_cast<unsigned>(std::countr_zero(mask)) >> 1);
            l.I -= passed;
            if (passed < 8)
                break;
        }
        l.Mask |= std::uint64_t{1} << l.I;   // bit n - 1 - position for now
        l.V = _mm_sub_epi32(value, _mm_set1_epi32(l.Table[l.I]));
        --l.I;
        if (--l.T != 0) {
            l.Table = binom[l.T];
            return true;
        }
        const TRankLeaf& done = *l.Leaf;
        // Bit n - 1 - j of Mask is position j: reverse the low n bits.
        std::uint64_t set = Reverse64(l.Mask) >> (64 - done.N);
        if (!done.Ones)
            set = ~set & (~std::uint64_t{0} >> (64 - done.N));
        OrBits(bits, done.First, set, done.N);
        take(l);
        return l.T != 0;
    };
    TLane l0, l1, l2, l3;
    take(l0);
    take(l1);
    take(l2);
    take(l3);
    // All four busy while leaves are left to take.
    while (next != end) {
        step(l0);
        step(l1);
        step(l2);
        step(l3);
    }
    while (l0.T != 0 && step(l0)) {
    }
    while (l1.T != 0 && step(l1)) {
    }
    while (l2.T != 0 && step(l2)) {
    }
    while (l3.T != 0 && step(l3)) {
    }
}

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

void DecodeRankLeaves(std::uint32_t* bits, const TRankLeaf* leaves, int count)
{
    if (ActiveKernels() == TKernelSet::Avx2)
        DecodeRankLeavesAvx2(bits, leaves, count);
    else
        DecodeRankLeavesPortable(bits, leaves, count);
}

} // namespace subset_reading

void TZOVbits::WriteBounded(std::int32_t n, std::int32_t k, std::int32_t h, std::int32_t d)
{
    std::int32_t lo = std::max<std::int32_t>(0, k + h - n);
    std::int32_t hi = std::min(k, h);
    WriteBits(d - lo, hi - lo);
}

namespace {

// Ones among the bits before p (p <= 32 * words), from the ones of whole
// words before each word: the split counts of a long map at O(1) each.
struct TOnesBefore {
    const std::uint32_t* Bits;
    const std::int32_t* Prefix;   // Prefix[w]: ones in words 0 .. w - 1
    std::int32_t operator()(std::int32_t p) const
    {
        const std::int32_t w = p >> 5;
        const int b = p & 31;
        return Prefix[w] + (b == 0 ? 0 : CountBits(Bits[w] & ((1u << b) - 1u)));
    }
};

// Counts per word of the maps of this thread, reused between calls.
thread_local std::vector<std::int32_t> WordPrefix;

// WriteSubset depth first with a stack of the second halves, in the order
// of the recursive definition; split counts from ones (or, without it, by
// counting the first half).
void WriteSets(TZOVbits& out, const std::uint32_t* bits, std::int32_t first, std::int32_t n, std::int32_t k,
               const TOnesBefore* ones)
{
    struct TSet {
        std::int32_t First, N, K;
    };
    TSet stack[64];   // one pending half per level; n < 2^31 halves at most 31 times
    int depth = 0;
    for (;;) {
        if (k != 0 && k != n) {
            const bool minority = k < n - k;
            const std::int32_t c = std::min(k, n - k);
            const TSubsetLeaf leaf = SubsetLeaf(n, c);
            if (leaf == TSubsetLeaf::Position) {
                std::int32_t p[1] = {};
                MinorityPositions(bits, first, n, minority, p, 1);
                out.WriteBits(p[0], n - 1);
            } else if (leaf == TSubsetLeaf::Pair) {
                std::int32_t p[2] = {};
                MinorityPositions(bits, first, n, minority, p, 2);
                std::int64_t r = static_cast<std::int64_t>(p[0]) * (2 * static_cast<std::int64_t>(n) - p[0] - 1) / 2 +
                                 p[1] - p[0] - 1;
                out.WriteBits(static_cast<std::int32_t>(r),
                              static_cast<std::int32_t>(static_cast<std::int64_t>(n) * (n - 1) / 2 - 1));
            } else if (leaf == TSubsetLeaf::Rank) {
                std::int32_t p[16] = {};
                MinorityPositions(bits, first, n, minority, p, c);
                const TBinomTables& binom = BinomTables;
                std::int32_t r = 0;
                for (int i = 0; i < c; ++i)
                    r += binom[c - i][n - 1 - p[i]];
                out.WriteBits(r, BinomTables[c][n]);
            } else {
                const std::int32_t h = n / 2;
                const std::int32_t d = ones ? (*ones)(first + h) - (*ones)(first) : CountOnes(bits, first, h);
                out.WriteBounded(n, k, h, d);
                stack[depth++] = {first + h, n - h, k - d};
                n = h;
                k = d;
                continue;
            }
        }
        if (depth == 0)
            return;
        --depth;
        first = stack[depth].First;
        n = stack[depth].N;
        k = stack[depth].K;
    }
}

} // namespace

void TZOVbits::WriteSubset(const std::uint32_t* bits, std::int32_t first, std::int32_t n, std::int32_t k)
{
    WriteSets(*this, bits, first, n, k, nullptr);
}

void TZOVbits::WriteCountedSubset(const std::uint32_t* bits, std::int32_t n, std::int32_t k)
{
    WriteBits(k, n);
    // Short maps split little; a long one gets its counts per word once.
    if (n < 4096) {
        WriteSets(*this, bits, 0, n, k, nullptr);
        return;
    }
    const std::size_t words = (static_cast<std::size_t>(n) + 31) / 32;
    if (WordPrefix.size() < words + 1)
        WordPrefix.resize(words + 1);
    std::int32_t* prefix = WordPrefix.data();
    std::int32_t sum = 0;
    for (std::size_t w = 0; w < words; ++w) {
        prefix[w] = sum;
        sum += CountBits(bits[w]);
    }
    prefix[words] = sum;
    const TOnesBefore ones{bits, prefix};
    WriteSets(*this, bits, 0, n, k, &ones);
}

std::int32_t TZOVbits::ReadBounded(std::int32_t n, std::int32_t k, std::int32_t h)
{
    return subset_reading::ReadBounded(*this, n, k, h);
}

void TZOVbits::ReadSubset(std::uint32_t* bits, std::int32_t first, std::int32_t n, std::int32_t k)
{
    subset_reading::ReadSubset(*this, bits, first, n, k);
}

std::vector<std::uint32_t> TZOVbits::ReadCountedSubset(std::int32_t n)
{
    return subset_reading::ReadCountedSubset(*this, n);
}

namespace {

// Whether WriteSubset halves a set of n with k ones.
bool Splits(std::int32_t n, std::int32_t k)
{
    return SubsetLeaf(n, std::min(k, n - k)) == TSubsetLeaf::Split;
}

void Plan(const std::uint32_t* bits, std::int32_t first, std::int32_t n, std::int32_t k, int depth,
          std::vector<TSubsetPiece>& pieces)
{
    if (depth == 0 || !Splits(n, k)) {
        pieces.push_back({false, first, n, k, 0, 0});
        return;
    }
    const std::int32_t h = n / 2;
    const std::int32_t d = CountOnes(bits, first, h);
    pieces.push_back({true, first, n, k, h, d});
    Plan(bits, first, h, d, depth - 1, pieces);
    Plan(bits, first + h, n - h, k - d, depth - 1, pieces);
}

} // namespace

std::vector<TSubsetPiece> PlanSubset(const std::uint32_t* bits, std::int32_t first, std::int32_t n, std::int32_t k,
                                     int depth)
{
    std::vector<TSubsetPiece> pieces;
    Plan(bits, first, n, k, depth, pieces);
    return pieces;
}
