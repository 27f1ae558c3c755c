// Fast Walsh-Hadamard transform: in-place butterflies, cache-blocked, no
// allocation, plus a tiled index bit reversal. Identical to the plain one.
//
// Why it is the same transform: the plain forward transform pairs x[2j] and
// x[2j + 1] into (sum, later - earlier), puts the sums in the first half and
// the differences in the second half and recurses on both halves. Done in
// place instead, the sums stay at even and the differences at odd indices,
// so index bit 0 is the butterfly axis of the first level, bit 1 that of the
// second, and the result stands at the bit-reversed index. All index bits
// get the same butterfly, and the arithmetic is modulo 2^32, so the levels
// commute with each other and with the bit reversal. The inverse halving
// truncates, so there the levels run in the order of the recursion: the
// highest index bit of the reversed run first, bit 0 last.
#include "fastpath.h"
#include "thread_pool.h"

#include <algorithm>

#include <bit>
#include <cstring>

namespace {

// Runs of at most this many integers (16 KB) are transformed level by level
// while they stay in the first-level cache.
constexpr std::int32_t Chunk = 4096;

inline std::uint32_t Reverse32(std::uint32_t v)
{
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    return __builtin_bswap32(v);
}

// Reverses the low m bits of v (m >= 1).
inline std::uint32_t ReverseBits(std::uint32_t v, int m) { return Reverse32(v) >> (32 - m); }

inline std::uint32_t Half(std::uint32_t sum)
{
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(sum) / 2);  // toward zero
}

// Forward butterflies at strides 1 and 2 together, on groups of four.
void ForwardLow(std::uint32_t* x, std::int32_t n)
{
    if (n == 2) {
        std::uint32_t a = x[0], b = x[1];
        x[0] = a + b;
        x[1] = b - a;
        return;
    }
    for (std::int32_t i = 0; i < n; i += 4) {
        std::uint32_t s0 = x[i] + x[i + 1], d0 = x[i + 1] - x[i];
        std::uint32_t s1 = x[i + 2] + x[i + 3], d1 = x[i + 3] - x[i + 2];
        x[i] = s0 + s1;
        x[i + 1] = d0 + d1;
        x[i + 2] = s1 - s0;
        x[i + 3] = d1 - d0;
    }
}

// Whole-pass kernels. The *Range versions further down do the same
// butterflies over a range of groups, for pieces of a pass on the pool; whole
// passes keep their own loops because the range bookkeeping (a division per
// group) makes them 2 to 7 % slower.
// Forward butterflies at one stride of at least 4 over x[0 .. n).
void ForwardStride(std::uint32_t* __restrict x, std::int32_t n, std::int32_t stride)
{
    for (std::int32_t base = 0; base < n; base += 2 * stride) {
        std::uint32_t* __restrict lo = x + base;
        std::uint32_t* __restrict hi = x + base + stride;
        for (std::int32_t j = 0; j < stride; ++j) {
            std::uint32_t a = lo[j], b = hi[j];
            lo[j] = a + b;
            hi[j] = b - a;
        }
    }
}

// Forward butterflies at strides 4 and 8 ... (2 strides per pass).
void ForwardStride2(std::uint32_t* __restrict x, std::int32_t n, std::int32_t stride)
{
    for (std::int32_t base = 0; base < n; base += 4 * stride) {
        std::uint32_t* __restrict p0 = x + base;
        std::uint32_t* __restrict p1 = p0 + stride;
        std::uint32_t* __restrict p2 = p1 + stride;
        std::uint32_t* __restrict p3 = p2 + stride;
        for (std::int32_t j = 0; j < stride; ++j) {
            std::uint32_t s0 = p0[j] + p1[j], d0 = p1[j] - p0[j];
            std::uint32_t s1 = p2[j] + p3[j], d1 = p3[j] - p2[j];
            p0[j] = s0 + s1;
            p1[j] = d0 + d1;
            p2[j] = s1 - s0;
            p3[j] = d1 - d0;
        }
    }
}

// The radix-4 groups of one pass are numbered t = 0 .. n/4 - 1 (base
// (t / stride) * 4 stride, offset t % stride); a piece of a pass is a range
// of t, so that the pieces of one pass can run on different threads.
template <class Kernel>
void ForEachGroup(std::int32_t stride, std::int32_t span, std::int64_t from, std::int64_t to, Kernel kernel)
{
    while (from < to) {
        const std::int64_t base = (from / stride) * span;
        const std::int32_t j = static_cast<std::int32_t>(from % stride);
        const std::int32_t end = static_cast<std::int32_t>(std::min<std::int64_t>(stride, j + (to - from)));
        kernel(base, j, end);
        from += end - j;
    }
}

void ForwardStride2Range(std::uint32_t* __restrict x, std::int32_t stride, std::int64_t from, std::int64_t to)
{
    ForEachGroup(stride, 4 * stride, from, to, [&](std::int64_t base, std::int32_t j0, std::int32_t j1) {
        std::uint32_t* __restrict p0 = x + base;
        std::uint32_t* __restrict p1 = p0 + stride;
        std::uint32_t* __restrict p2 = p1 + stride;
        std::uint32_t* __restrict p3 = p2 + stride;
        for (std::int32_t j = j0; j < j1; ++j) {
            std::uint32_t s0 = p0[j] + p1[j], d0 = p1[j] - p0[j];
            std::uint32_t s1 = p2[j] + p3[j], d1 = p3[j] - p2[j];
            p0[j] = s0 + s1;
            p1[j] = d0 + d1;
            p2[j] = s1 - s0;
            p3[j] = d1 - d0;
        }
    });
}

void ForwardStrideRange(std::uint32_t* __restrict x, std::int32_t stride, std::int64_t from, std::int64_t to)
{
    ForEachGroup(stride, 2 * stride, from, to, [&](std::int64_t base, std::int32_t j0, std::int32_t j1) {
        std::uint32_t* __restrict lo = x + base;
        std::uint32_t* __restrict hi = lo + stride;
        for (std::int32_t j = j0; j < j1; ++j) {
            std::uint32_t a = lo[j], b = hi[j];
            lo[j] = a + b;
            hi[j] = b - a;
        }
    });
}

void InverseStride2Range(std::uint32_t* __restrict x, std::int32_t stride, std::int64_t from, std::int64_t to)
{
    ForEachGroup(stride, 4 * stride, from, to, [&](std::int64_t base, std::int32_t j0, std::int32_t j1) {
        std::uint32_t* __restrict p0 = x + base;
        std::uint32_t* __restrict p1 = p0 + stride;
        std::uint32_t* __restrict p2 = p1 + stride;
        std::uint32_t* __restrict p3 = p2 + stride;
        for (std::int32_t j = j0; j < j1; ++j) {
            std::uint32_t x0 = p0[j], x1 = p1[j], x2 = p2[j], x3 = p3[j];
            std::uint32_t t = Half(x0 + x2);
            x0 -= t;
            x2 = t;
            t = Half(x1 + x3);
            x1 -= t;
            x3 = t;
            t = Half(x0 + x1);
            p0[j] = x0 - t;
            p1[j] = t;
            t = Half(x2 + x3);
            p2[j] = x2 - t;
            p3[j] = t;
        }
    });
}

void InverseStrideRange(std::uint32_t* __restrict x, std::int32_t stride, std::int64_t from, std::int64_t to)
{
    ForEachGroup(stride, 2 * stride, from, to, [&](std::int64_t base, std::int32_t j0, std::int32_t j1) {
        std::uint32_t* __restrict lo = x + base;
        std::uint32_t* __restrict hi = lo + stride;
        for (std::int32_t j = j0; j < j1; ++j) {
            std::uint32_t t = Half(lo[j] + hi[j]);
            lo[j] = lo[j] - t;
            hi[j] = t;
        }
    });
}

// Forward butterflies at strides from..n/2 over x[0 .. n).
void ForwardStrides(std::uint32_t* x, std::int32_t n, std::int32_t from)
{
    std::int32_t stride = from;
    for (; 4 * stride <= n; stride *= 4)
        ForwardStride2(x, n, stride);
    if (2 * stride <= n)
        ForwardStride(x, n, stride);
}

// Inverse butterfly of one pair: earlier a (the sum), later b (the difference).
inline void InversePair(std::uint32_t& a, std::uint32_t& b)
{
    std::uint32_t t = Half(a + b);
    a = a - t;
    b = t;
}

// Inverse butterflies at strides 2 then 1, on groups of four.
void InverseLow(std::uint32_t* x, std::int32_t n)
{
    if (n == 2) {
        InversePair(x[0], x[1]);
        return;
    }
    for (std::int32_t i = 0; i < n; i += 4) {
        std::uint32_t x0 = x[i], x1 = x[i + 1], x2 = x[i + 2], x3 = x[i + 3];
        InversePair(x0, x2);
        InversePair(x1, x3);
        InversePair(x0, x1);
        InversePair(x2, x3);
        x[i] = x0;
        x[i + 1] = x1;
        x[i + 2] = x2;
        x[i + 3] = x3;
    }
}

void InverseStride(std::uint32_t* __restrict x, std::int32_t n, std::int32_t stride)
{
    for (std::int32_t base = 0; base < n; base += 2 * stride) {
        std::uint32_t* __restrict lo = x + base;
        std::uint32_t* __restrict hi = x + base + stride;
        for (std::int32_t j = 0; j < stride; ++j) {
            std::uint32_t t = Half(lo[j] + hi[j]);
            lo[j] = lo[j] - t;
            hi[j] = t;
        }
    }
}

// Inverse butterflies at strides 2 * stride, then stride, in one pass.
void InverseStride2(std::uint32_t* __restrict x, std::int32_t n, std::int32_t stride)
{
    for (std::int32_t base = 0; base < n; base += 4 * stride) {
        std::uint32_t* __restrict p0 = x + base;
        std::uint32_t* __restrict p1 = p0 + stride;
        std::uint32_t* __restrict p2 = p1 + stride;
        std::uint32_t* __restrict p3 = p2 + stride;
        for (std::int32_t j = 0; j < stride; ++j) {
            std::uint32_t x0 = p0[j], x1 = p1[j], x2 = p2[j], x3 = p3[j];
            std::uint32_t t = Half(x0 + x2);
            x0 -= t;
            x2 = t;
            t = Half(x1 + x3);
            x1 -= t;
            x3 = t;
            t = Half(x0 + x1);
            p0[j] = x0 - t;
            p1[j] = t;
            t = Half(x2 + x3);
            p2[j] = x2 - t;
            p3[j] = t;
        }
    }
}

// Inverse butterflies at strides n/2 down to `to` (at least 4) over x[0 .. n).
void InverseStrides(std::uint32_t* x, std::int32_t n, std::int32_t to)
{
    std::int32_t stride = n / 2;
    // Pair the strides from the top; an odd one out goes first.
    int levels = std::countr_zero(static_cast<std::uint32_t>(n)) - std::countr_zero(static_cast<std::uint32_t>(to));
    if (levels % 2 == 1) {
        InverseStride(x, n, stride);
        stride /= 2;
    }
    for (; stride >= 2 * to; stride /= 4)
        InverseStride2(x, n, stride / 2);
}

void ForwardSmall(std::uint32_t* x, std::int32_t n)
{
    ForwardLow(x, n);
    if (n >= 8)
        ForwardStrides(x, n, 4);
}

void InverseSmall(std::uint32_t* x, std::int32_t n)
{
    if (n >= 8)
        InverseStrides(x, n, 4);
    InverseLow(x, n);
}

// Tiles of 32 x 32 for the bit reversal of long runs: index = a | b | c with
// a and c of 5 bits each; the reversal maps (a, b, c) to (rev c, rev b, rev a).
constexpr int TileBits = 5;
constexpr int Tile = 1 << TileBits;

// Reverses tile b of src into tile rb of dst. The source rows are those of
// the run (pitch 0) or rows of a saved tile, pitch integers apart.
void ReverseTile(const std::int32_t* src, std::int32_t* dst, int m, std::uint32_t b, std::uint32_t rb,
                 std::int32_t (&tile)[Tile][Tile], std::size_t pitch = 0)
{
    const int shiftA = m - TileBits;
    for (int a = 0; a < Tile; ++a) {
        const std::int32_t* row = pitch != 0 ? src + a * pitch
                                             : src + ((static_cast<std::size_t>(a) << shiftA) | (b << TileBits));
        std::memcpy(tile[a], row, sizeof tile[a]);
    }
    static constexpr std::uint8_t rev5[Tile] = {0, 16, 8, 24, 4, 20, 12, 28, 2, 18, 10, 26, 6, 22, 14, 30,
                                                1, 17, 9, 25, 5, 21, 13, 29, 3, 19, 11, 27, 7, 23, 15, 31};
    for (int a2 = 0; a2 < Tile; ++a2) {
        std::int32_t* row = dst + ((static_cast<std::size_t>(a2) << shiftA) | (rb << TileBits));
        const int ra2 = rev5[a2];
        for (int c2 = 0; c2 < Tile; ++c2)
            row[c2] = tile[rev5[c2]][ra2];
    }
}

} // namespace

void BitReverseCopy(const std::int32_t* src, std::int32_t* dst, std::int32_t n)
{
    if (n <= 2) {
        std::memcpy(dst, src, static_cast<std::size_t>(n) * 4);
        return;
    }
    const int m = std::countr_zero(static_cast<std::uint32_t>(n));
    if (m < 2 * TileBits + 2) {
        for (std::int32_t i = 0; i < n; ++i)
            dst[ReverseBits(static_cast<std::uint32_t>(i), m)] = src[i];
        return;
    }
    const int mb = m - 2 * TileBits;
    std::int32_t tile[Tile][Tile];
    for (std::uint32_t b = 0; b < (1u << mb); ++b)
        ReverseTile(src, dst, m, b, ReverseBits(b, mb), tile);
}

void BitReverse(std::int32_t* x, std::int32_t n)
{
    if (n <= 2)
        return;
    const int m = std::countr_zero(static_cast<std::uint32_t>(n));
    if (m < 2 * TileBits + 2) {
        for (std::int32_t i = 0; i < n; ++i) {
            std::uint32_t j = ReverseBits(static_cast<std::uint32_t>(i), m);
            if (static_cast<std::uint32_t>(i) < j)
                std::swap(x[i], x[j]);
        }
        return;
    }
    // Tiles b and rev b trade places; a tile with b = rev b maps onto itself.
    const int mb = m - 2 * TileBits;
    std::int32_t tile[Tile][Tile], saved[Tile][Tile];
    const int shiftA = m - TileBits;
    for (std::uint32_t b = 0; b < (1u << mb); ++b) {
        std::uint32_t rb = ReverseBits(b, mb);
        if (rb < b)
            continue;
        if (rb == b) {
            ReverseTile(x, x, m, b, b, tile);
            continue;
        }
        // Save tile rb, write the reversal of tile b over it, then the
        // reversal of the saved tile over tile b.
        for (int a = 0; a < Tile; ++a)
            std::memcpy(saved[a], x + ((static_cast<std::size_t>(a) << shiftA) | (rb << TileBits)), sizeof saved[a]);
        ReverseTile(x, x, m, b, rb, tile);
        ReverseTile(&saved[0][0], x, m, 0, b, tile, Tile);
    }
}

void ForwardButterflies(std::int32_t* x, std::int32_t n)
{
    if (n < 2)
        return;
    std::uint32_t* u = reinterpret_cast<std::uint32_t*>(x);
    if (n <= Chunk) {
        ForwardSmall(u, n);
        return;
    }
    for (std::int32_t base = 0; base < n; base += Chunk)
        ForwardSmall(u + base, Chunk);
    ForwardStrides(u, n, Chunk);
}

void InverseButterflies(std::int32_t* x, std::int32_t n)
{
    if (n < 2)
        return;
    std::uint32_t* u = reinterpret_cast<std::uint32_t*>(x);
    if (n <= Chunk) {
        InverseSmall(u, n);
        return;
    }
    InverseStrides(u, n, Chunk);
    for (std::int32_t base = 0; base < n; base += Chunk)
        InverseSmall(u + base, Chunk);
}

namespace {

// Inverse butterflies at strides `stride` then 2 * stride, in one pass: the
// order of InverseStride2 turned round.
void InverseStride2Ascending(std::uint32_t* __restrict x, std::int32_t n, std::int32_t stride)
{
    for (std::int32_t base = 0; base < n; base += 4 * stride) {
        std::uint32_t* __restrict p0 = x + base;
        std::uint32_t* __restrict p1 = p0 + stride;
        std::uint32_t* __restrict p2 = p1 + stride;
        std::uint32_t* __restrict p3 = p2 + stride;
        for (std::int32_t j = 0; j < stride; ++j) {
            std::uint32_t x0 = p0[j], x1 = p1[j], x2 = p2[j], x3 = p3[j];
            InversePair(x0, x1);
            InversePair(x2, x3);
            InversePair(x0, x2);
            InversePair(x1, x3);
            p0[j] = x0;
            p1[j] = x1;
            p2[j] = x2;
            p3[j] = x3;
        }
    }
}

// Inverse butterflies at strides from, 2 from, ..., n/2 over x[0 .. n).
void InverseStridesAscending(std::uint32_t* x, std::int32_t n, std::int32_t from)
{
    std::int32_t stride = from;
    for (; 4 * stride <= n; stride *= 4)
        InverseStride2Ascending(x, n, stride);
    if (2 * stride <= n)
        InverseStride(x, n, stride);
}

} // namespace

void InverseButterfliesAscending(std::int32_t* x, std::int32_t n)
{
    if (n < 2)
        return;
    std::uint32_t* u = reinterpret_cast<std::uint32_t*>(x);
    const std::int32_t chunk = std::min(n, Chunk);
    for (std::int32_t base = 0; base < n; base += chunk)
        InverseStridesAscending(u + base, chunk, 1);
    if (n > chunk)
        InverseStridesAscending(u, n, chunk);
}

void ForwardWHTFast(std::int32_t* x, std::int32_t n)
{
    ForwardButterflies(x, n);
    BitReverse(x, n);
}

void InverseWHTFast(std::int32_t* x, std::int32_t n)
{
    BitReverse(x, n);
    InverseButterflies(x, n);
}

void ForwardWHTCopy(const std::int32_t* src, std::int32_t* dst, std::int32_t n)
{
    BitReverseCopy(src, dst, n);
    ForwardButterflies(dst, n);
}

namespace {

// Pieces per parallel pass: enough to share a large run among the cores.
constexpr std::int64_t Pieces = 16;

inline std::int64_t PieceStart(std::int64_t total, std::int64_t i) { return total * i / Pieces; }

// Runs the pass over [0, total) in Pieces ranges on the pool.
template <class Range>
void Parallel(TThreadPool& pool, std::int64_t total, Range range)
{
    pool.RunGroup(Pieces, [&](std::size_t i) {
        range(PieceStart(total, static_cast<std::int64_t>(i)), PieceStart(total, static_cast<std::int64_t>(i) + 1));
    });
}

// The strided passes, high strides of a long run, each pass split in pieces.
void ForwardStridesParallel(std::uint32_t* x, std::int32_t n, std::int32_t from, TThreadPool& pool)
{
    std::int32_t stride = from;
    for (; 4 * stride <= n; stride *= 4)
        Parallel(pool, n / 4, [&](std::int64_t a, std::int64_t b) { ForwardStride2Range(x, stride, a, b); });
    if (2 * stride <= n)
        Parallel(pool, n / 2, [&](std::int64_t a, std::int64_t b) { ForwardStrideRange(x, stride, a, b); });
}

void InverseStridesParallel(std::uint32_t* x, std::int32_t n, std::int32_t to, TThreadPool& pool)
{
    std::int32_t stride = n / 2;
    int levels = std::countr_zero(static_cast<std::uint32_t>(n)) - std::countr_zero(static_cast<std::uint32_t>(to));
    if (levels % 2 == 1) {
        Parallel(pool, n / 2, [&](std::int64_t a, std::int64_t b) { InverseStrideRange(x, stride, a, b); });
        stride /= 2;
    }
    for (; stride >= 2 * to; stride /= 4)
        Parallel(pool, n / 4, [&](std::int64_t a, std::int64_t b) { InverseStride2Range(x, stride / 2, a, b); });
}

} // namespace

void ForwardWHTCopyParallel(const std::int32_t* src, std::int32_t* dst, std::int32_t n, TThreadPool& pool)
{
    const int m = std::countr_zero(static_cast<std::uint32_t>(n));
    if (n <= ParallelRun || m < 2 * TileBits + 2) {
        ForwardWHTCopy(src, dst, n);
        return;
    }
    const int mb = m - 2 * TileBits;
    Parallel(pool, std::int64_t{1} << mb, [&](std::int64_t a, std::int64_t b) {
        std::int32_t tile[Tile][Tile];
        for (std::int64_t t = a; t < b; ++t)
            ReverseTile(src, dst, m, static_cast<std::uint32_t>(t), ReverseBits(static_cast<std::uint32_t>(t), mb), tile);
    });
    std::uint32_t* u = reinterpret_cast<std::uint32_t*>(dst);
    Parallel(pool, n / Chunk, [&](std::int64_t a, std::int64_t b) {
        for (std::int64_t c = a; c < b; ++c)
            ForwardSmall(u + c * Chunk, Chunk);
    });
    ForwardStridesParallel(u, n, Chunk, pool);
}

void InverseWHTParallel(std::int32_t* x, std::int32_t n, TThreadPool& pool)
{
    const int m = std::countr_zero(static_cast<std::uint32_t>(n));
    if (n <= ParallelRun || m < 2 * TileBits + 2) {
        InverseWHTFast(x, n);
        return;
    }
    const int mb = m - 2 * TileBits;
    const int shiftA = m - TileBits;
    Parallel(pool, std::int64_t{1} << mb, [&](std::int64_t a, std::int64_t b) {
        std::int32_t tile[Tile][Tile], saved[Tile][Tile];
        for (std::int64_t t = a; t < b; ++t) {
            const std::uint32_t tb = static_cast<std::uint32_t>(t), rb = ReverseBits(tb, mb);
            if (rb < tb)
                continue;
            if (rb == tb) {
                ReverseTile(x, x, m, tb, tb, tile);
                continue;
            }
            for (int r = 0; r < Tile; ++r)
                std::memcpy(saved[r], x + ((static_cast<std::size_t>(r) << shiftA) | (rb << TileBits)), sizeof saved[r]);
            ReverseTile(x, x, m, tb, rb, tile);
            ReverseTile(&saved[0][0], x, m, 0, tb, tile, Tile);
        }
    });
    std::uint32_t* u = reinterpret_cast<std::uint32_t*>(x);
    InverseStridesParallel(u, n, Chunk, pool);
    Parallel(pool, n / Chunk, [&](std::int64_t a, std::int64_t b) {
        for (std::int64_t c = a; c < b; ++c)
            InverseSmall(u + c * Chunk, Chunk);
    });
}
