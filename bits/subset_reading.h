// Decoding of the subset code over any reader with ReadBits and Damaged:
// TZOVbits itself, and TBitReader, a second cursor over the same words.
#pragma once

#include "cpu_features.h"
#include "zovbits.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <emmintrin.h>
#include <type_traits>
#include <vector>

namespace subset_reading {

inline void SetBit(std::uint32_t* bits, std::int32_t p) { bits[p >> 5] |= 1u << (p & 31); }
inline void ClearBit(std::uint32_t* bits, std::int32_t p) { bits[p >> 5] &= ~(1u << (p & 31)); }
inline void FlipBit(std::uint32_t* bits, std::int32_t p) { bits[p >> 5] ^= 1u << (p & 31); }

// Mask of bits lo .. hi - 1 of one word (0 <= lo < hi <= 32).
inline std::uint32_t RangeMask(int lo, int hi)
{
    std::uint32_t upper = hi == 32 ? ~0u : (1u << hi) - 1u;
    return upper & ~((1u << lo) - 1u);
}

// Sets bits first .. first + n - 1.
inline void SetRange(std::uint32_t* bits, std::int32_t first, std::int32_t n)
{
    std::int32_t p = first;
    std::int32_t end = first + n;
    while (p < end) {
        int lo = p & 31;
        int hi = static_cast<int>(std::min<std::int32_t>(32, lo + (end - p)));
        bits[p >> 5] |= RangeMask(lo, hi);
        p += hi - lo;
    }
}

// ORs the n low bits of mask (1 <= n <= 64, no bits above n) in at bit
// first, touching only the words that bits first .. first + n - 1 reach.
inline void OrBits(std::uint32_t* bits, std::int32_t first, std::uint64_t mask, std::int32_t n)
{
    std::uint32_t* at = bits + (first >> 5);
    const int shift = first & 31;
    at[0] |= static_cast<std::uint32_t>(mask << shift);
    if (shift + n > 32)
        at[1] |= static_cast<std::uint32_t>((mask << shift) >> 32);
    if (shift + n > 64)
        at[2] |= static_cast<std::uint32_t>(mask >> (64 - shift));
}

// The bits of v in reverse order.
inline std::uint64_t Reverse64(std::uint64_t v)
{
    v = ((v >> 1) & 0x5555555555555555u) | ((v & 0x5555555555555555u) << 1);
    v = ((v >> 2) & 0x3333333333333333u) | ((v & 0x3333333333333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0F0F0F0F0Fu) | ((v & 0x0F0F0F0F0F0F0F0Fu) << 4);
    return __builtin_bswap64(v);
}

// The positions of a rank v < C(n, c), 1 <= c <= 16, n <= BinomLimits[c].
// Position i is the first j after position i - 1 with C(n - 1 - j, t) <= v
// (t = c - i); C(n - 1 - j, t) falls as j grows and is 0 at j = n - t. The
// entries ascend with their index, so of a window of 8 entries ending at
// n - 1 - j those above v are its top ones, and their number is how many
// j are passed over. Calls put(position) for each, in ascending order.
template <class Put>
inline void RankPositions(std::int32_t n, int c, std::int32_t v, Put put)
{
    const TBinomTables& binom = BinomTables;
    std::int32_t i = n - 1;   // table index of the next j
    for (int t = c; t > 0; --t) {
        const std::int32_t* table = binom[t];
        const __m128i value = _mm_set1_epi32(v);
        for (;;) {
            const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + i - 7));
            const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + i - 3));
            const __m128i above = _mm_packs_epi32(_mm_cmpgt_epi32(low, value), _mm_cmpgt_epi32(high, value));
            // Two mask bits per entry, the entries above v at the top.
            const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(above)) | 0x10000u;
            const int passed = 8 - static_cast<int>(static_cast<unsigned>(std::countr_zero(mask)) >> 1);
            i -= passed;
            if (passed < 8)
                break;
        }
        put(n - 1 - i);
        v -= table[i];
        --i;
    }
}

// The pair of rank r < n (n - 1) / 2 in lexicographic order: p1 is the
// largest p with p (2n - p - 1) / 2 <= r, found from the root of the
// quadratic and corrected by a step either way.
inline void PairPositions(std::int32_t n, std::int32_t r, std::int32_t& p1, std::int32_t& p2)
{
    auto before = [n](std::int64_t p) { return p * (2 * std::int64_t{n} - p - 1) / 2; };
    const double b = 2.0 * n - 1.0;
    std::int64_t p = static_cast<std::int64_t>((b - std::sqrt(std::max(0.0, b * b - 8.0 * r))) / 2.0);
    p = std::clamp<std::int64_t>(p, 0, n - 2);
    while (p > 0 && before(p) > r)
        --p;
    while (p < n - 2 && before(p + 1) <= r)
        ++p;
    p1 = static_cast<std::int32_t>(p);
    p2 = static_cast<std::int32_t>(p1 + 1 + (r - before(p)));
}

template <class Reader>
std::int32_t ReadBounded(Reader& in, std::int32_t n, std::int32_t k, std::int32_t h)
{
    std::int32_t lo = std::max<std::int32_t>(0, k + h - n);
    std::int32_t hi = std::min(k, h);
    std::int32_t d = lo + in.ReadBits(hi - lo);
    if (d > hi)
        in.Damaged("a bounded count is out of range");
    return d;
}

// Leaves of up to this many positions are decoded in batches.
constexpr std::int32_t MaxBatchedLeaf = 128;

// ShortNodes.Node[n][c] for a set of n <= MaxBatchedLeaf positions with
// minority count c >= 1: the width of its field (a position, a pair index, a
// rank, or for a split the bounded count, whose hi - lo is c) and whether it
// is split (SubsetLeaf). Computed by the compiler.
constexpr std::uint8_t ShortNodeWidth = 0x3F;
constexpr std::uint8_t ShortNodeSplit = 0x80;

struct TShortNodes {
    std::uint8_t Node[MaxBatchedLeaf + 1][MaxBatchedLeaf / 2 + 1];
};

constexpr TShortNodes MakeShortNodes()
{
    TShortNodes nodes{};
    for (int n = 2; n <= MaxBatchedLeaf; ++n)
        for (int c = 1; 2 * c <= n; ++c) {
            std::uint64_t sets = 1;   // C(n, c), exact while below 2^31: C(n, i + 1) = C(n, i) (n - i) / (i + 1)
            for (int i = 0; i < c && sets < 0x80000000u; ++i)
                sets = sets * static_cast<std::uint64_t>(n - i) / static_cast<std::uint64_t>(i + 1);
            // Widths as LimitBits gives them.
            int width;
            switch (SubsetLeaf(n, c)) {
            case TSubsetLeaf::Position:
            case TSubsetLeaf::Pair: width = std::bit_width(sets - 1); break;
            case TSubsetLeaf::Rank: width = std::bit_width(sets); break;
            default: width = std::bit_width(static_cast<unsigned>(c)) | ShortNodeSplit; break;
            }
            nodes.Node[n][c] = static_cast<std::uint8_t>(width);
        }
    return nodes;
}

inline constexpr TShortNodes ShortNodes = MakeShortNodes();

// A field of width bits: TBitReader reads it as such, other readers through
// a limit of that many binary digits.
template <class Reader>
std::int32_t ReadWidth(Reader& in, int width)
{
    if constexpr (requires { in.ReadWidth(width); })
        return in.ReadWidth(width);
    else
        return in.ReadBits(static_cast<std::int32_t>((std::uint64_t{1} << width) - 1));
}

// A leaf of at most MaxBatchedLeaf positions, its field read and checked,
// to be decoded: V is the rank of its C positions, sum of C(n - 1 - p_i,
// C - i + 1), the form RankPositions decodes. For C >= 3 that is the field;
// a single position p has the rank n - 1 - p, and a pair of index r has the
// rank n (n - 1) / 2 - 1 - r, since the pair index orders the pairs by p1
// and then p2 upward, exactly the reverse of the ranks' order.
struct TRankLeaf {
    std::int32_t First, N, C, V;
    bool Ones;   // whether the positions are those of the ones (else of the zeros)
};

// Sets the ones of count rank leaves whose bit ranges do not overlap, in
// any order: with AVX2 16 or 32 leaves at once, otherwise four interleaved.
void DecodeRankLeaves(std::uint32_t* bits, const TRankLeaf* leaves, int count);
// The two forms, for the tests; the AVX2 one only where CpuHasAvx2() holds.
void DecodeRankLeavesPortable(std::uint32_t* bits, const TRankLeaf* leaves, int count);
void DecodeRankLeavesAvx2(std::uint32_t* bits, const TRankLeaf* leaves, int count);

// Sets the ones of a set of n that is not split, from its field (checked):
// the position, the pair index or the rank of its c minority positions.
void DecodeLeaf(std::uint32_t* bits, std::int32_t first, std::int32_t n, std::int32_t k, std::int32_t c,
                std::int32_t field);

// Depth first over the split tree with a stack of the second halves: the
// fields are read in stream order, as the recursive definition reads them.
// Short leaves (most of a long map) are read and checked in order but
// decoded in batches by DecodeRankLeaves.
//
// A reader that can be copied (TBitReader) is read through a local copy,
// whose position can stay in a register, and is then moved on.
template <class Reader>
void ReadSubset(Reader& source, std::uint32_t* bits, std::int32_t first, std::int32_t n, std::int32_t k)
{
    constexpr bool copy = std::is_copy_constructible_v<Reader>;
    std::conditional_t<copy, Reader, Reader&> in = source;
    struct TSet {
        std::int32_t First, N, K;
    };
    TSet stack[64];   // one pending half per level; n < 2^31 halves at most 31 times
    int depth = 0;
    constexpr int BatchSize = 256;
    TRankLeaf batch[BatchSize];
    int batched = 0;
    for (;;) {
        if (n != 0) {
            const std::int32_t c = std::min(k, n - k);
            if (c == 0) {
                if (k == n)
                    SetRange(bits, first, n);
            } else if (n <= MaxBatchedLeaf) {
                // One load tells the kind of the set and the width of its
                // field, which (through the counts of the splits above) is
                // what the next reads wait for.
                const std::uint8_t node = ShortNodes.Node[n][c];
                const int width = node & ShortNodeWidth;
                if (node & ShortNodeSplit) {
                    const std::int32_t h = n / 2;
                    const std::int32_t lo = std::max<std::int32_t>(0, k + h - n);
                    const std::int32_t d = lo + ReadWidth(in, width);   // hi - lo = c
                    if (d > std::min(k, h))
                        in.Damaged("a bounded count is out of range");
                    stack[depth++] = {first + h, n - h, k - d};
                    n = h;
                    k = d;
                    continue;
                }
                // The field is below C(n, c) for all three kinds (n positions,
                // n (n - 1) / 2 pairs); as the rank of the positions (see
                // TRankLeaf) without a branch on the kind.
                const std::int32_t field = ReadWidth(in, width);
                const std::int32_t sets = BinomTables[c][n];
                if (field >= sets)
                    in.Damaged(c == 1 ? "a position is out of range"
                               : c == 2 ? "a pair index is out of range"
                                        : "a rank is out of range");
                const std::int32_t v = c <= 2 ? sets - 1 - field : field;
                batch[batched++] = {first, n, c, v, k < n - k};
                if (batched == BatchSize) {
                    DecodeRankLeaves(bits, batch, batched);
                    batched = 0;
                }
            } else if (const TSubsetLeaf leaf = SubsetLeaf(n, c); leaf != TSubsetLeaf::Split) {
                // Read here, so that the local cursor is not handed on.
                std::int32_t field;
                if (leaf == TSubsetLeaf::Position) {
                    field = in.ReadBits(n - 1);
                    if (field >= n)
                        in.Damaged("a position is out of range");
                } else if (leaf == TSubsetLeaf::Pair) {
                    const std::int32_t pairs = static_cast<std::int32_t>(static_cast<std::int64_t>(n) * (n - 1) / 2);
                    field = in.ReadBits(pairs - 1);
                    if (field < 0 || field >= pairs)
                        in.Damaged("a pair index is out of range");
                } else {
                    const std::int32_t sets = BinomTables[c][n];
                    field = in.ReadBits(sets);
                    if (field < 0 || field >= sets)
                        in.Damaged("a rank is out of range");
                }
                DecodeLeaf(bits, first, n, k, c, field);
            } else {
                // ReadBounded, written out for the same reason.
                const std::int32_t h = n / 2;
                const std::int32_t lo = std::max<std::int32_t>(0, k + h - n);
                const std::int32_t hi = std::min(k, h);
                const std::int32_t d = lo + in.ReadBits(hi - lo);
                if (d > hi)
                    in.Damaged("a bounded count is out of range");
                stack[depth++] = {first + h, n - h, k - d};
                n = h;
                k = d;
                continue;
            }
        }
        if (depth == 0)
            break;
        --depth;
        first = stack[depth].First;
        n = stack[depth].N;
        k = stack[depth].K;
    }
    DecodeRankLeaves(bits, batch, batched);
    if constexpr (copy)
        source = in;
}

// ReadCountedSubset into words already zero: (n + 31) / 32 of them.
template <class Reader>
void ReadCountedSubsetInto(Reader& in, std::uint32_t* bits, std::int32_t n)
{
    std::int32_t k = in.ReadBits(n);
    if (k < 0 || k > n)
        in.Damaged("a significance count is out of range");
    ReadSubset(in, bits, 0, n, k);
}

template <class Reader>
std::vector<std::uint32_t> ReadCountedSubset(Reader& in, std::int32_t n)
{
    std::vector<std::uint32_t> bits((static_cast<std::size_t>(n) + 31) / 32, 0u);
    ReadCountedSubsetInto(in, bits.data(), n);
    return bits;
}

} // namespace subset_reading
