// The subset code's writer shared by its portable build (subset_coding.cpp)
// and its AVX2 build (x86/subset_writing_avx2.cpp, which has the
// processor's population count): a set is coded depth first, in the order
// of the recursive definition. Internal to those two files.
#pragma once

#include "subset_reading.h"
#include "zovbits.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#define ZOV_SUBSET_WRITER_INLINE inline __attribute__((always_inline))

namespace subset_writing {

// Maps from this long get the ones before each word counted once, so that
// each split count is one look-up; shorter ones count their halves.
constexpr std::int32_t PrefixedMap = 4096;

// Counts per word of the maps of this thread, reused between calls.
std::vector<std::int32_t>& WordPrefix();

// The subset code of the n bits from bit first of bits with k ones; with
// prefixed, ones are counted once per word first (first + n < 2^31).
void WriteSetsPortable(TZOVbits& out, const std::uint32_t* bits, std::int32_t first, std::int32_t n,
                       std::int32_t k, bool prefixed);
void WriteSetsAvx2(TZOVbits& out, const std::uint32_t* bits, std::int32_t first, std::int32_t n, std::int32_t k,
                   bool prefixed);

// Ones of a word by the processor's instruction or without it.
template <bool Popcnt>
ZOV_SUBSET_WRITER_INLINE int Ones(std::uint32_t v)
{
    if constexpr (Popcnt)
        return __builtin_popcount(v);
    else
        return CountBits(v);
}

using subset_reading::RangeMask;

// Fields gathered in a register, each whole 32 bits of them stored
// without a branch into words of its own, which go to the buffer a few
// hundred at a time: the same bits, and the same count of ones and zeros,
// as a WriteBits per field. Flush writes what is left.
template <bool Popcnt>
class TFieldSink {
public:
    explicit TFieldSink(TZOVbits& out) : FOut(out) {}
    // The low LimitBits(limit) bits of value, as WriteBits(value, limit).
    ZOV_SUBSET_WRITER_INLINE void Write(std::uint32_t value, std::int32_t limit) { WriteWidth(value, LimitBits(limit)); }
    // The low l bits of value (0 <= l <= 32).
    ZOV_SUBSET_WRITER_INLINE void WriteWidth(std::uint32_t value, int l)
    {
        FPending |= (std::uint64_t{value} & ((std::uint64_t{1} << l) - 1u)) << FFill;
        FFill += l;
        // Stored whether or not it is whole; kept only once it is.
        FWords[FHeld] = static_cast<std::uint32_t>(FPending);
        const int whole = FFill >> 5;
        FHeld += whole;
        FPending >>= 32 * whole;
        FFill -= 32 * whole;
        if (FHeld == Room) [[unlikely]]
            HandOver();
    }
    void Flush()
    {
        HandOver();
        if (FFill != 0)
            FOut.WriteBits(static_cast<std::int32_t>(static_cast<std::uint32_t>(FPending)),
                           static_cast<std::int32_t>((1u << FFill) - 1u));
        FPending = 0;
        FFill = 0;
    }

private:
    static constexpr int Room = 256;
    void HandOver()
    {
        for (int i = 0; i < FHeld; ++i)
            FOut.WriteWord(FWords[i], Ones<Popcnt>(FWords[i]));
        FHeld = 0;
    }

    TZOVbits& FOut;
    std::uint64_t FPending = 0;   // bits not yet whole, the first at bit 0
    int FFill = 0;
    int FHeld = 0;                // whole words in FWords
    std::uint32_t FWords[Room + 1];
};

// Number of ones among bits first .. first + n - 1.
template <bool Popcnt>
ZOV_SUBSET_WRITER_INLINE std::int32_t CountOnes(const std::uint32_t* bits, std::int32_t first, std::int32_t n)
{
    std::int32_t count = 0;
    std::int32_t p = first;
    const std::int32_t end = first + n;
    while (p < end) {
        const int lo = p & 31;
        const int hi = static_cast<int>(std::min<std::int32_t>(32, lo + (end - p)));
        count += Ones<Popcnt>(bits[p >> 5] & RangeMask(lo, hi));
        p += hi - lo;
    }
    return count;
}

// The first c minority positions of a range (relative to its start), by an
// upward scan a word at a time; positions not found stay 0.
ZOV_SUBSET_WRITER_INLINE void MinorityPositions(const std::uint32_t* bits, std::int32_t first, std::int32_t n,
                                                std::uint32_t flip, std::int32_t* positions, int c)
{
    int found = 0;
    std::int32_t p = first;
    const std::int32_t end = first + n;
    while (p < end && found < c) {
        const int lo = p & 31;
        const int hi = static_cast<int>(std::min<std::int32_t>(32, lo + (end - p)));
        std::uint32_t word = (bits[p >> 5] ^ flip) & RangeMask(lo, hi);
        while (word != 0 && found < c) {
            positions[found++] = (p - lo) + std::countr_zero(word) - first;
            word &= word - 1;
        }
        p += hi - lo;
    }
}

// The rank of the first c minority positions p_0 < p_1 < ... of a range:
// the sum of C(n - 1 - p_i, c - i), each term taken as its position is
// found; a position not found counts as 0, as in MinorityPositions.
ZOV_SUBSET_WRITER_INLINE std::uint32_t MinorityRank(const std::uint32_t* bits, std::int32_t first, std::int32_t n,
                                                   std::uint32_t flip, int c)
{
    const TBinomTables& binom = BinomTables;
    const std::int32_t last = first + n - 1;   // the position whose term has index 0
    std::uint32_t rank = 0;
    int t = c;
    std::int32_t p = first;
    const std::int32_t end = first + n;
    while (p < end && t > 0) {
        const int lo = p & 31;
        const int hi = static_cast<int>(std::min<std::int32_t>(32, lo + (end - p)));
        std::uint32_t word = (bits[p >> 5] ^ flip) & RangeMask(lo, hi);
        const std::int32_t base = p - lo;
        while (word != 0 && t > 0) {
            rank += static_cast<std::uint32_t>(binom[t][last - (base + std::countr_zero(word))]);
            --t;
            word &= word - 1;
        }
        p += hi - lo;
    }
    for (; t > 0; --t)
        rank += static_cast<std::uint32_t>(binom[t][n - 1]);
    return rank;
}

// Ones of a 64-bit word.
template <bool Popcnt>
ZOV_SUBSET_WRITER_INLINE int Ones64(std::uint64_t v)
{
    if constexpr (Popcnt)
        return __builtin_popcountll(v);
    else
        return CountBits(static_cast<std::uint32_t>(v)) + CountBits(static_cast<std::uint32_t>(v >> 32));
}

// The low n bits (0 <= n <= 64).
ZOV_SUBSET_WRITER_INLINE std::uint64_t LowBits(std::int32_t n)
{
    return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1u;
}

// The lowest set bit of m, or 0 for none (as MinorityPositions leaves a
// position not found).
ZOV_SUBSET_WRITER_INLINE std::int32_t LowestOr0(std::uint64_t m)
{
    return m != 0 ? std::countr_zero(m) : 0;
}

// The n <= 64 bits from bit first as one word, bit first at bit 0; reads
// only the words that the range reaches.
ZOV_SUBSET_WRITER_INLINE std::uint64_t Window(const std::uint32_t* bits, std::int32_t first, std::int32_t n)
{
    const std::int32_t w = first >> 5;
    const int lo = first & 31;
    const std::int32_t lastWord = (first + n - 1) >> 5;
    std::uint64_t x = bits[w];
    if (lastWord > w)
        x |= std::uint64_t{bits[w + 1]} << 32;
    x >>= lo;
    if (lastWord > w + 1)
        x |= std::uint64_t{bits[w + 2]} << (64 - lo);
    return x & LowBits(n);
}

// How a set of n <= 64 bits with c minority symbols (1 <= c <= 32) is
// coded, and the width of its leaf's field: SubsetLeaf and the LimitBits of
// its limit, looked up instead of worked out.
struct TWindowLeaf {
    TSubsetLeaf Leaf;
    std::uint8_t Width;
};
struct TWindowLeaves {
    TWindowLeaf Of[65][33];
};
constexpr TWindowLeaves WindowLeaves = [] {
    TWindowLeaves t{};
    auto width = [](std::uint64_t limit) {
        int l = 0;
        while (l < 64 && (limit >> l) != 0)
            ++l;
        return static_cast<std::uint8_t>(l);
    };
    for (std::int32_t n = 0; n <= 64; ++n)
        for (std::int32_t c = 1; c <= 32; ++c) {
            const TSubsetLeaf leaf = SubsetLeaf(n, c);
            std::uint64_t limit = 0;
            if (leaf == TSubsetLeaf::Position) {
                limit = static_cast<std::uint64_t>(n - 1);
            } else if (leaf == TSubsetLeaf::Pair) {
                limit = static_cast<std::uint64_t>(n * (n - 1) / 2 - 1);
            } else if (leaf == TSubsetLeaf::Rank) {
                limit = 1;   // C(n, c)
                for (std::int32_t i = 0; i < c; ++i)
                    limit = limit * static_cast<std::uint64_t>(n - i) / static_cast<std::uint64_t>(i + 1);
            }
            t.Of[n][c] = {leaf, width(limit)};
        }
    return t;
}();

// The code of a set of n <= 64 bits with k ones, held in x (bit 0 first):
// every split count and leaf from the one word, depth first as
// WriteSetsWith goes.
template <bool Popcnt>
ZOV_SUBSET_WRITER_INLINE void WriteWindowSets(TFieldSink<Popcnt>& sink, std::uint64_t x, std::int32_t n, std::int32_t k)
{
    struct TPart {
        std::uint64_t X;
        std::int32_t N, K;
    };
    const TBinomTables& binom = BinomTables;
    TPart stack[8];   // 64 bits halve at most 6 times
    int depth = 0;
    for (;;) {
        if (k != 0 && k != n) {
            const std::int32_t c = std::min(k, n - k);
            // A count outside 0 .. n (never written) makes c below 1: a split.
            const TWindowLeaf code = c >= 1 ? WindowLeaves.Of[n][c] : TWindowLeaf{TSubsetLeaf::Split, 0};
            std::uint64_t minority = k < n - k ? x : ~x & LowBits(n);
            if (code.Leaf == TSubsetLeaf::Position) {
                sink.WriteWidth(static_cast<std::uint32_t>(LowestOr0(minority)), code.Width);
            } else if (code.Leaf == TSubsetLeaf::Pair) {
                const std::int64_t p0 = LowestOr0(minority);
                minority &= minority - 1;
                const std::int64_t p1 = LowestOr0(minority);
                const std::int64_t r = p0 * (2 * static_cast<std::int64_t>(n) - p0 - 1) / 2 + p1 - p0 - 1;
                sink.WriteWidth(static_cast<std::uint32_t>(r), code.Width);
            } else if (code.Leaf == TSubsetLeaf::Rank) {
                std::uint32_t rank = 0;
                for (std::int32_t t = c; t > 0; --t) {
                    rank += static_cast<std::uint32_t>(binom[t][n - 1 - LowestOr0(minority)]);
                    minority &= minority - 1;
                }
                sink.WriteWidth(rank, code.Width);
            } else {
                const std::int32_t h = n / 2;
                const std::int32_t d = Ones64<Popcnt>(x & LowBits(h));
                const std::int32_t lo = std::max<std::int32_t>(0, k + h - n);
                const std::int32_t hi = std::min(k, h);
                sink.Write(static_cast<std::uint32_t>(d - lo), hi - lo);
                stack[depth++] = {x >> h, n - h, k - d};
                x &= LowBits(h);
                n = h;
                k = d;
                continue;
            }
        }
        if (depth == 0)
            return;
        --depth;
        x = stack[depth].X;
        n = stack[depth].N;
        k = stack[depth].K;
    }
}

// WriteSubset depth first with a stack of the second halves. With prefix
// (prefix[w]: ones in words 0 .. w - 1), each split count is the ones
// before the middle less the ones before the start, which each pending
// half keeps; without, the first half's ones are counted.
template <bool Popcnt>
ZOV_SUBSET_WRITER_INLINE void WriteSetsWith(TZOVbits& out, const std::uint32_t* bits, std::int32_t first,
                                            std::int32_t n, std::int32_t k, const std::int32_t* prefix)
{
    struct TSet {
        std::int32_t First, N, K, Before;
    };
    auto onesBefore = [&](std::int32_t p) {
        const std::int32_t w = p >> 5;
        const int b = p & 31;
        return prefix[w] + (b == 0 ? 0 : Ones<Popcnt>(bits[w] & ((1u << b) - 1u)));
    };
    TFieldSink<Popcnt> sink(out);
    TSet stack[64];   // one pending half per level; n < 2^31 halves at most 31 times
    int depth = 0;
    std::int32_t before = prefix != nullptr ? onesBefore(first) : 0;
    for (;;) {
        if (k != 0 && k != n && n <= 64) {
            // A short set (most leaves and the splits just above them) from
            // one word.
            WriteWindowSets<Popcnt>(sink, Window(bits, first, n), n, k);
        } else if (k != 0 && k != n) {
            const std::uint32_t flip = k < n - k ? 0u : ~0u;
            const std::int32_t c = std::min(k, n - k);
            const TSubsetLeaf leaf = SubsetLeaf(n, c);
            if (leaf == TSubsetLeaf::Position) {
                std::int32_t p[1] = {};
                MinorityPositions(bits, first, n, flip, p, 1);
                sink.Write(static_cast<std::uint32_t>(p[0]), n - 1);
            } else if (leaf == TSubsetLeaf::Pair) {
                std::int32_t p[2] = {};
                MinorityPositions(bits, first, n, flip, p, 2);
                const std::int64_t r =
                    static_cast<std::int64_t>(p[0]) * (2 * static_cast<std::int64_t>(n) - p[0] - 1) / 2 + p[1] - p[0] - 1;
                sink.Write(static_cast<std::uint32_t>(r),
                           static_cast<std::int32_t>(static_cast<std::int64_t>(n) * (n - 1) / 2 - 1));
            } else if (leaf == TSubsetLeaf::Rank) {
                sink.Write(MinorityRank(bits, first, n, flip, c), BinomTables[c][n]);
            } else {
                const std::int32_t h = n / 2;
                const std::int32_t d = prefix != nullptr ? onesBefore(first + h) - before : CountOnes<Popcnt>(bits, first, h);
                // WriteBounded(n, k, h, d)
                const std::int32_t lo = std::max<std::int32_t>(0, k + h - n);
                const std::int32_t hi = std::min(k, h);
                sink.Write(static_cast<std::uint32_t>(d - lo), hi - lo);
                stack[depth++] = {first + h, n - h, k - d, before + d};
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
        before = stack[depth].Before;
    }
    sink.Flush();
}

// The ones before each word of the n bits from bit first, into the
// thread's prefix, then the code.
template <bool Popcnt>
ZOV_SUBSET_WRITER_INLINE void WriteSetsOf(TZOVbits& out, const std::uint32_t* bits, std::int32_t first,
                                          std::int32_t n, std::int32_t k, bool prefixed)
{
    if (!prefixed) {
        WriteSetsWith<Popcnt>(out, bits, first, n, k, nullptr);
        return;
    }
    const std::size_t words = (static_cast<std::size_t>(first) + static_cast<std::size_t>(n) + 31) / 32;
    std::vector<std::int32_t>& list = WordPrefix();
    if (list.size() < words + 1)
        list.resize(words + 1);
    std::int32_t* prefix = list.data();
    std::int32_t sum = 0;
    for (std::size_t w = 0; w < words; ++w) {
        prefix[w] = sum;
        sum += Ones<Popcnt>(bits[w]);
    }
    prefix[words] = sum;
    WriteSetsWith<Popcnt>(out, bits, first, n, k, prefix);
}

} // namespace subset_writing
