// Enumerative coding of bit sets: the minority symbol's positions as a
// single position, a pair index or a combinatorial rank; larger sets are
// halved with a bounded count of the first half's ones. Also the readers'
// batch decoder of short leaves (portable; the AVX2 build in
// x86/subset_reading_avx2.cpp).
//
// Example: n = 8, ones at 1, 4, 6 (c = 3 ones are the minority):
// rank = C(6,3) + C(3,2) + C(1,1) = 20 + 3 + 1 = 24, written in the bits
// of C(8,3) = 56, i.e. 6 bits 0 0 0 1 1 0 (least significant first).
#include "zovbits.h"

#include "subset_reading.h"
#include "subset_writing.h"

#include "zov_errors.h"

#include <algorithm>
#include <bit>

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

namespace subset_writing {

std::vector<std::int32_t>& WordPrefix()
{
    thread_local std::vector<std::int32_t> prefix;
    return prefix;
}

void WriteSetsPortable(TZOVbits& out, const std::uint32_t* bits, std::int32_t first, std::int32_t n,
                       std::int32_t k, bool prefixed)
{
    WriteSetsOf<false>(out, bits, first, n, k, prefixed);
}

} // namespace subset_writing

namespace {

void WriteSets(TZOVbits& out, const std::uint32_t* bits, std::int32_t first, std::int32_t n, std::int32_t k,
               bool prefixed)
{
    if (ActiveKernels() == TKernelSet::Avx2)
        subset_writing::WriteSetsAvx2(out, bits, first, n, k, prefixed);
    else
        subset_writing::WriteSetsPortable(out, bits, first, n, k, prefixed);
}

} // namespace

void TZOVbits::WriteSubset(const std::uint32_t* bits, std::int32_t first, std::int32_t n, std::int32_t k)
{
    WriteSets(*this, bits, first, n, k, false);
}

void TZOVbits::WriteCountedSubset(const std::uint32_t* bits, std::int32_t n, std::int32_t k)
{
    WriteBits(k, n);
    // Short maps split little; a long one gets its counts per word once.
    WriteSets(*this, bits, 0, n, k, n >= subset_writing::PrefixedMap);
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
    const std::int32_t d = subset_writing::CountOnes<false>(bits, first, h);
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
