// Decoding of the subset code over any reader with ReadBits and Damaged:
// TZOVbits itself, and TBitReader, a second cursor over the same words.
#pragma once

#include "zovbits.h"

#include <algorithm>
#include <vector>

namespace subset_reading {

inline void SetBit(std::uint32_t* bits, std::int32_t p) { bits[p >> 5] |= 1u << (p & 31); }
inline void ClearBit(std::uint32_t* bits, std::int32_t p) { bits[p >> 5] &= ~(1u << (p & 31)); }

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

template <class Reader>
void ReadSubset(Reader& in, std::uint32_t* bits, std::int32_t first, std::int32_t n, std::int32_t k)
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
        p[0] = in.ReadBits(n - 1);
        if (p[0] >= n)
            in.Damaged("a position is out of range");
    } else if (c == 2 && n <= 46340) {
        std::int32_t pairs = static_cast<std::int32_t>(static_cast<std::int64_t>(n) * (n - 1) / 2);
        std::int32_t r = in.ReadBits(pairs - 1);
        if (r < 0 || r >= pairs)
            in.Damaged("a pair index is out of range");
        std::int32_t p1 = 0;
        while (n - 1 - p1 <= r) {
            r -= n - 1 - p1;
            ++p1;
        }
        p[0] = p1;
        p[1] = p1 + 1 + r;
    } else if (c <= 16 && n <= BinomLimits[c]) {
        std::int32_t sets = BinomTables[c][n];
        std::int32_t v = in.ReadBits(sets);
        if (v < 0 || v >= sets)
            in.Damaged("a rank is out of range");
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
        std::int32_t d = ReadBounded(in, n, k, h);
        ReadSubset(in, bits, first, h, d);
        ReadSubset(in, bits, first + h, n - h, k - d);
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

template <class Reader>
std::vector<std::uint32_t> ReadCountedSubset(Reader& in, std::int32_t n)
{
    std::vector<std::uint32_t> bits((static_cast<std::size_t>(n) + 31) / 32, 0u);
    std::int32_t k = in.ReadBits(n);
    if (k < 0 || k > n)
        in.Damaged("a significance count is out of range");
    ReadSubset(in, bits.data(), 0, n, k);
    return bits;
}

} // namespace subset_reading
