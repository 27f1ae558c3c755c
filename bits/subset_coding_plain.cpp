// The subset code (docs/format.md, "Subset code") with every range scanned
// bit by bit: the reference twin of subset_coding.cpp, which scans whole
// words. Same fields in the same order.
#include "zovbits.h"

#include "zov_errors.h"

#include <algorithm>

namespace {

// Codes which of n bits are set by halving the range until the rarer symbol's positions fit in one
// number. The writer derives each field from the bits and the known count k; the reader makes the
// same choices from n and k alone, so both must branch identically and use the same limits. Each
// split passes its counts to both halves, first half first.
inline bool BitAt(const std::uint32_t* bits, std::int32_t p) { return (bits[p >> 5] >> (p & 31)) & 1u; }
inline void SetBit(std::uint32_t* bits, std::int32_t p) { bits[p >> 5] |= 1u << (p & 31); }
inline void ClearBit(std::uint32_t* bits, std::int32_t p) { bits[p >> 5] &= ~(1u << (p & 31)); }

std::int32_t CountOnes(const std::uint32_t* bits, std::int32_t first, std::int32_t n)
{
    std::int32_t count = 0;
    for (std::int32_t j = 0; j < n; ++j)
        count += BitAt(bits, first + j);
    return count;
}

// Positions are relative to first and ascending; the scan stops once c are found and leaves
// unfilled entries untouched.
void MinorityPositions(const std::uint32_t* bits, std::int32_t first, std::int32_t n, bool minority,
                       std::int32_t* positions, int c)
{
    int found = 0;
    for (std::int32_t j = 0; j < n && found < c; ++j)
        if (BitAt(bits, first + j) == minority)
            positions[found++] = j;
}

} // namespace

void TZOVbits::WriteSubsetPlain(const std::uint32_t* bits, std::int32_t first, std::int32_t n, std::int32_t k)
{
    // An empty or uniform range costs no field, because the reader can tell it from k.
    if (k == 0 || k == n)
        return;
    // On a tie, k == n - k, this is false and the zeros are coded; the reader breaks the tie the
    // same way.
    bool minority = k < n - k;
    std::int32_t c = std::min(k, n - k);
    std::int32_t p[16] = {};
    const TSubsetLeaf leaf = SubsetLeaf(n, c);
    if (leaf == TSubsetLeaf::Position) {
        MinorityPositions(bits, first, n, minority, p, 1);
        WriteBitsPlain(p[0], n - 1);
    } else if (leaf == TSubsetLeaf::Pair) {
        MinorityPositions(bits, first, n, minority, p, 2);
        // Pairs are numbered by first position, then second: for n = 5, positions 1 and 3 give 1 *
        // 8 / 2 + 3 - 1 - 1 = 5.
        std::int64_t r = std::int64_t{p[0]} * (2 * std::int64_t{n} - p[0] - 1) / 2 + p[1] - p[0] - 1;
        WriteBitsPlain(static_cast<std::int32_t>(r), static_cast<std::int32_t>(std::int64_t{n} * (n - 1) / 2 - 1));
    } else if (leaf == TSubsetLeaf::Rank) {
        MinorityPositions(bits, first, n, minority, p, c);
        std::int32_t r = 0;
        for (int i = 0; i < c; ++i)
            r += BinomTables[c - i][n - 1 - p[i]];
        WriteBitsPlain(r, BinomTables[c][n]);
    } else {
        std::int32_t h = n / 2;
        std::int32_t d = CountOnes(bits, first, h);
        // The second half holds at most n - h ones, so the first has at least k + h - n: n = 10, k
        // = 8 leaves 3 to 5, sent as 0 to 2.
        std::int32_t lo = std::max<std::int32_t>(0, k + h - n);
        WriteBitsPlain(d - lo, std::min(k, h) - lo);
        WriteSubsetPlain(bits, first, h, d);
        WriteSubsetPlain(bits, first + h, n - h, k - d);
    }
}

// The range must be zero on entry, since sparse sets only set bits.
void TZOVbits::ReadSubsetPlain(std::uint32_t* bits, std::int32_t first, std::int32_t n, std::int32_t k)
{
    if (n == 0)
        return;
    bool minority = k < n - k;
    std::int32_t c = std::min(k, n - k);
    std::int32_t p[16] = {};
    if (c == 0) {
        if (k == n)
            for (std::int32_t j = 0; j < n; ++j)
                SetBit(bits, first + j);
        return;
    }
    const TSubsetLeaf leaf = SubsetLeaf(n, c);
    if (leaf == TSubsetLeaf::Position) {
        p[0] = ReadBitsPlain(n - 1);
        if (p[0] >= n)
            Damaged("a position is out of range");
    } else if (leaf == TSubsetLeaf::Pair) {
        std::int32_t pairs = static_cast<std::int32_t>(std::int64_t{n} * (n - 1) / 2);
        std::int32_t r = ReadBitsPlain(pairs - 1);
        if (r < 0 || r >= pairs)
            Damaged("a pair index is out of range");
        std::int32_t p1 = 0;
        // Skips the n - 1 - p1 pairs that start at p1: with n = 5, index 5 drops 4, leaving p1 =
        // 1, remainder 1 and second position 3.
        while (n - 1 - p1 <= r) {
            r -= n - 1 - p1;
            ++p1;
        }
        p[0] = p1;
        p[1] = p1 + 1 + r;
    } else if (leaf == TSubsetLeaf::Rank) {
        std::int32_t sets = BinomTables[c][n];
        std::int32_t v = ReadBitsPlain(sets);
        if (v < 0 || v >= sets)
            Damaged("a rank is out of range");
        int t = c;
        // Takes the earliest position whose term still fits: 13 with n = 6, c = 3 yields 0, then
        // 2, then 5.
        for (std::int32_t j = 0; t > 0 && j < n; ++j) {
            std::int32_t b = BinomTables[t][n - 1 - j];
            if (b <= v) {
                p[c - t] = j;
                v -= b;
                --t;
            }
        }
    } else {
        std::int32_t h = n / 2;
        std::int32_t lo = std::max<std::int32_t>(0, k + h - n);
        std::int32_t hi = std::min(k, h);
        std::int32_t d = lo + ReadBitsPlain(hi - lo);
        // Checked before recursing, so that k - d cannot go negative.
        if (d > hi)
            Damaged("a bounded count is out of range");
        ReadSubsetPlain(bits, first, h, d);
        ReadSubsetPlain(bits, first + h, n - h, k - d);
        return;
    }
    if (minority) {
        for (int i = 0; i < c; ++i)
            SetBit(bits, first + p[i]);
    } else {
        // Here p lists the zeros, so the range is filled first and then cleared at those
        // positions.
        for (std::int32_t j = 0; j < n; ++j)
            SetBit(bits, first + j);
        for (int i = 0; i < c; ++i)
            ClearBit(bits, first + p[i]);
    }
}

void TZOVbits::WriteCountedSubsetPlain(const std::uint32_t* bits, std::int32_t n, std::int32_t k)
{
    WriteBitsPlain(k, n);
    WriteSubsetPlain(bits, 0, n, k);
}

std::vector<std::uint32_t> TZOVbits::ReadCountedSubsetPlain(std::int32_t n)
{
    std::vector<std::uint32_t> bits((static_cast<std::size_t>(n) + 31) / 32, 0u);
    std::int32_t k = ReadBitsPlain(n);
    if (k < 0 || k > n)
        Damaged("a significance count is out of range");
    ReadSubsetPlain(bits.data(), 0, n, k);
    return bits;
}
