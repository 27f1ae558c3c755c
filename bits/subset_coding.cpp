// Enumerative coding of bit sets: the minority symbol's positions as a
// single position, a pair index or a combinatorial rank; larger sets are
// halved with a bounded count of the first half's ones.
//
// Example: n = 8, ones at 1, 4, 6 (c = 3 ones are the minority):
// rank = C(6,3) + C(3,2) + C(1,1) = 20 + 3 + 1 = 24, written in the bits
// of C(8,3) = 56, i.e. 6 bits 0 0 0 1 1 0 (least significant first).
#include "zovbits.h"

#include "zov_errors.h"

#include <algorithm>
#include <bit>

namespace {

inline void SetBit(std::uint32_t* bits, std::int32_t p) { bits[p >> 5] |= 1u << (p & 31); }
inline void ClearBit(std::uint32_t* bits, std::int32_t p) { bits[p >> 5] &= ~(1u << (p & 31)); }

// Mask of bits lo .. hi - 1 of one word (0 <= lo < hi <= 32).
inline std::uint32_t RangeMask(int lo, int hi)
{
    std::uint32_t upper = hi == 32 ? ~0u : (1u << hi) - 1u;
    return upper & ~((1u << lo) - 1u);
}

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

// Sets bits first .. first + n - 1.
void SetRange(std::uint32_t* bits, std::int32_t first, std::int32_t n)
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

void TZOVbits::WriteBounded(std::int32_t n, std::int32_t k, std::int32_t h, std::int32_t d)
{
    std::int32_t lo = std::max<std::int32_t>(0, k + h - n);
    std::int32_t hi = std::min(k, h);
    WriteBits(d - lo, hi - lo);
}

std::int32_t TZOVbits::ReadBounded(std::int32_t n, std::int32_t k, std::int32_t h)
{
    std::int32_t lo = std::max<std::int32_t>(0, k + h - n);
    std::int32_t hi = std::min(k, h);
    std::int32_t d = lo + ReadBits(hi - lo);
    if (d > hi)
        Damaged("a bounded count is out of range");
    return d;
}

void TZOVbits::WriteSubset(const std::uint32_t* bits, std::int32_t first, std::int32_t n, std::int32_t k)
{
    if (k == 0 || k == n)
        return;
    bool minority = k < n - k;
    std::int32_t c = std::min(k, n - k);
    if (c == 1) {
        std::int32_t p[1] = {};
        MinorityPositions(bits, first, n, minority, p, 1);
        WriteBits(p[0], n - 1);
    } else if (c == 2 && n <= 46340) {
        std::int32_t p[2] = {};
        MinorityPositions(bits, first, n, minority, p, 2);
        std::int64_t r = static_cast<std::int64_t>(p[0]) * (2 * static_cast<std::int64_t>(n) - p[0] - 1) / 2 +
                         p[1] - p[0] - 1;
        WriteBits(static_cast<std::int32_t>(r), static_cast<std::int32_t>(static_cast<std::int64_t>(n) * (n - 1) / 2 - 1));
    } else if (c <= 16 && n <= BinomLimits[c]) {
        std::int32_t p[16] = {};
        MinorityPositions(bits, first, n, minority, p, c);
        std::int32_t r = 0;
        for (int i = 0; i < c; ++i)
            r += BinomTables[c - i][n - 1 - p[i]];
        WriteBits(r, BinomTables[c][n]);
    } else {
        std::int32_t h = n / 2;
        std::int32_t d = CountOnes(bits, first, h);
        WriteBounded(n, k, h, d);
        WriteSubset(bits, first, h, d);
        WriteSubset(bits, first + h, n - h, k - d);
    }
}

void TZOVbits::ReadSubset(std::uint32_t* bits, std::int32_t first, std::int32_t n, std::int32_t k)
{
    if (n == 0)
        return;
    bool minority = k < n - k;
    std::int32_t c = std::min(k, n - k);
    std::int32_t p[16] = {};
    if (c == 0) {
        if (k == n)
            SetRange(bits, first, n);
        return;
    }
    if (c == 1) {
        p[0] = ReadBits(n - 1);
        if (p[0] >= n)
            Damaged("a position is out of range");
    } else if (c == 2 && n <= 46340) {
        std::int32_t pairs = static_cast<std::int32_t>(static_cast<std::int64_t>(n) * (n - 1) / 2);
        std::int32_t r = ReadBits(pairs - 1);
        if (r < 0 || r >= pairs)
            Damaged("a pair index is out of range");
        std::int32_t p1 = 0;
        while (n - 1 - p1 <= r) {
            r -= n - 1 - p1;
            ++p1;
        }
        p[0] = p1;
        p[1] = p1 + 1 + r;
    } else if (c <= 16 && n <= BinomLimits[c]) {
        std::int32_t sets = BinomTables[c][n];
        std::int32_t v = ReadBits(sets);
        if (v < 0 || v >= sets)
            Damaged("a rank is out of range");
        // Each minority position is the first j (upward from the last one)
        // with C(n - 1 - j, t) <= v. C(n - 1 - j, t) does not grow with j
        // and is 0 at j = n - t, so a galloping search finds the same j as
        // a scan, in few steps also for sparse sets of long ranges.
        std::int32_t j = 0;
        for (int t = c; t > 0; --t) {
            const std::int32_t* table = BinomTables[t];
            if (table[n - 1 - j] > v) {
                std::int32_t lo = j, gap = 1;   // table[n - 1 - lo] > v
                std::int32_t hi = n - t;        // table[n - 1 - hi] = 0 <= v
                while (lo + gap < hi && table[n - 1 - (lo + gap)] > v) {
                    lo += gap;
                    gap *= 2;
                }
                if (lo + gap < hi)
                    hi = lo + gap;
                while (hi - lo > 1) {
                    std::int32_t mid = lo + (hi - lo) / 2;
                    if (table[n - 1 - mid] > v)
                        lo = mid;
                    else
                        hi = mid;
                }
                j = hi;
            }
            p[c - t] = j;
            v -= table[n - 1 - j];
            ++j;
        }
    } else {
        std::int32_t h = n / 2;
        std::int32_t d = ReadBounded(n, k, h);
        ReadSubset(bits, first, h, d);
        ReadSubset(bits, first + h, n - h, k - d);
        return;
    }
    if (minority) {
        for (int i = 0; i < c; ++i)
            SetBit(bits, first + p[i]);
    } else {
        SetRange(bits, first, n);
        for (int i = 0; i < c; ++i)
            ClearBit(bits, first + p[i]);
    }
}

void TZOVbits::WriteCountedSubset(const std::uint32_t* bits, std::int32_t n, std::int32_t k)
{
    WriteBits(k, n);
    WriteSubset(bits, 0, n, k);
}

std::vector<std::uint32_t> TZOVbits::ReadCountedSubset(std::int32_t n)
{
    std::vector<std::uint32_t> bits((static_cast<std::size_t>(n) + 31) / 32, 0u);
    std::int32_t k = ReadBits(n);
    if (k < 0 || k > n)
        Damaged("a significance count is out of range");
    ReadSubset(bits.data(), 0, n, k);
    return bits;
}
