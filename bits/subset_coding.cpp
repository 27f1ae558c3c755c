// Enumerative coding of bit sets: the minority symbol's positions as a
// single position, a pair index or a combinatorial rank; larger sets are
// halved with a bounded count of the first half's ones.
//
// Example: n = 8, ones at 1, 4, 6 (c = 3 ones are the minority):
// rank = C(6,3) + C(3,2) + C(1,1) = 20 + 3 + 1 = 24, written in the bits
// of C(8,3) = 56, i.e. 6 bits 0 0 0 1 1 0 (least significant first).
#include "zovbits.h"

#include "subset_reading.h"

#include "zov_errors.h"

#include <algorithm>
#include <bit>

namespace {

using subset_reading::PaddedBinom;
using subset_reading::RangeMask;
using subset_reading::TPaddedBinom;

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
            if (c == 1) {
                std::int32_t p[1] = {};
                MinorityPositions(bits, first, n, minority, p, 1);
                out.WriteBits(p[0], n - 1);
            } else if (c == 2 && n <= 46340) {
                std::int32_t p[2] = {};
                MinorityPositions(bits, first, n, minority, p, 2);
                std::int64_t r = static_cast<std::int64_t>(p[0]) * (2 * static_cast<std::int64_t>(n) - p[0] - 1) / 2 +
                                 p[1] - p[0] - 1;
                out.WriteBits(static_cast<std::int32_t>(r),
                              static_cast<std::int32_t>(static_cast<std::int64_t>(n) * (n - 1) / 2 - 1));
            } else if (c <= 16 && n <= BinomLimits[c]) {
                std::int32_t p[16] = {};
                MinorityPositions(bits, first, n, minority, p, c);
                const TPaddedBinom& binom = PaddedBinom();
                std::int32_t r = 0;
                for (int i = 0; i < c; ++i)
                    r += binom.Table[c - i][n - 1 - p[i]];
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
    if (k == 0 || k == n)
        return false;
    const std::int32_t c = std::min(k, n - k);
    return !(c == 1 || (c == 2 && n <= 46340) || (c <= 16 && n <= BinomLimits[c]));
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
