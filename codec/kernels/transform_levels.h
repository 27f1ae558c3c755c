// The kernels of the fast transform shared by its portable build
// (transform_fast.cpp) and its AVX2 build (x86/transform_avx2.cpp): the
// scalar levels, the tiled bit reversal, and the vector levels written once
// for L lanes. Internal to those two files.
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
#pragma once

#include "fastpath.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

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
inline void ForwardLow(std::uint32_t* x, std::int32_t n)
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
inline void ForwardStride(std::uint32_t* __restrict x, std::int32_t n, std::int32_t stride)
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

// The forward butterflies at strides stride and 2 stride of the radix-4
// group at x, offsets j0 .. j1 - 1.
inline void ForwardQuads(std::uint32_t* x, std::int32_t stride, std::int32_t j0, std::int32_t j1)
{
    std::uint32_t* __restrict p0 = x;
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
}

// Forward butterflies at strides 4 and 8 ... (2 strides per pass).
inline void ForwardStride2(std::uint32_t* __restrict x, std::int32_t n, std::int32_t stride)
{
    for (std::int32_t base = 0; base < n; base += 4 * stride)
        ForwardQuads(x + base, stride, 0, stride);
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

inline void ForwardStride2Range(std::uint32_t* __restrict x, std::int32_t stride, std::int64_t from, std::int64_t to)
{
    ForEachGroup(stride, 4 * stride, from, to, [&](std::int64_t base, std::int32_t j0, std::int32_t j1) {
        ForwardQuads(x + base, stride, j0, j1);
    });
}

// The inverse butterflies at strides stride and 2 stride, in that order
// (ascending), over the radix-4 groups from .. to.
inline void InverseStride2AscendingRange(std::uint32_t* __restrict x, std::int32_t stride, std::int64_t from,
                                  std::int64_t to)
{
    ForEachGroup(stride, 4 * stride, from, to, [&](std::int64_t base, std::int32_t j0, std::int32_t j1) {
        std::uint32_t* __restrict p0 = x + base;
        std::uint32_t* __restrict p1 = p0 + stride;
        std::uint32_t* __restrict p2 = p1 + stride;
        std::uint32_t* __restrict p3 = p2 + stride;
        for (std::int32_t j = j0; j < j1; ++j) {
            std::uint32_t x0 = p0[j], x1 = p1[j], x2 = p2[j], x3 = p3[j];
            std::uint32_t t = Half(x0 + x1);
            x0 -= t;
            x1 = t;
            t = Half(x2 + x3);
            x2 -= t;
            x3 = t;
            t = Half(x0 + x2);
            p0[j] = x0 - t;
            p2[j] = t;
            t = Half(x1 + x3);
            p1[j] = x1 - t;
            p3[j] = t;
        }
    });
}

// Forward butterflies at strides from..n/2 over x[0 .. n).
inline void ForwardStrides(std::uint32_t* x, std::int32_t n, std::int32_t from)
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
inline void InverseLow(std::uint32_t* x, std::int32_t n)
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

inline void InverseStride(std::uint32_t* __restrict x, std::int32_t n, std::int32_t stride)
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
inline void InverseStride2(std::uint32_t* __restrict x, std::int32_t n, std::int32_t stride)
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
inline void InverseStrides(std::uint32_t* x, std::int32_t n, std::int32_t to)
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

inline void ForwardSmall(std::uint32_t* x, std::int32_t n)
{
    ForwardLow(x, n);
    if (n >= 8)
        ForwardStrides(x, n, 4);
}

inline void InverseSmall(std::uint32_t* x, std::int32_t n)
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
inline void ReverseTile(const std::int32_t* src, std::int32_t* dst, int m, std::uint32_t b, std::uint32_t rb,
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

namespace {

// Inverse butterflies at strides `stride` then 2 * stride, in one pass: the
// order of InverseStride2 turned round.
inline void InverseStride2Ascending(std::uint32_t* __restrict x, std::int32_t n, std::int32_t stride)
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
inline void InverseStridesAscending(std::uint32_t* x, std::int32_t n, std::int32_t from)
{
    std::int32_t stride = from;
    for (; 4 * stride <= n; stride *= 4)
        InverseStride2Ascending(x, n, stride);
    if (2 * stride <= n)
        InverseStride(x, n, stride);
}

} // namespace

namespace {

// --- vector kernels of ForwardButterflies and InverseButterfliesAscending ----
// One source for two builds: GCC vector extensions of L 32-bit lanes, L = 4
// in the portable (SSE2) build and L = 8 in the AVX2 one, whose entry points
// carry the avx2 target, so that everything inlined into them uses it.
//
// A run is treated as a matrix: the columns are the low index bits (a chunk
// of at most Chunk integers, all of whose levels are done while it stays in
// the first-level cache), the rows the high bits. The row levels of a long
// run are done strip by strip: Strip columns of every row go into a
// contiguous buffer (the rows are a power of two apart and would share cache
// sets), with the lowest three row levels done on the way in, the highest
// three on the way out and those between in the buffer. So every integer
// passes through memory twice, however long the run.
#define ZOV_INLINE inline __attribute__((always_inline))

// A strip is 256 columns (16 cache lines of each row); a run has at most 256
// rows of at least Chunk columns, so the buffer (256 KB) stays in the
// second-level cache. On runs of 2^19 to 2^22 narrower strips measured
// slower: 128 columns over up to 512 rows by 5 to 8 %, 16 columns (one
// line) by half.
constexpr std::int32_t Strip = 256;
constexpr std::int32_t MaxRows = 256;

template <int L>
struct TVec {
    typedef std::uint32_t U __attribute__((vector_size(4 * L)));
    typedef std::int32_t S __attribute__((vector_size(4 * L)));
};

template <int L>
ZOV_INLINE void Load(typename TVec<L>::U& v, const std::uint32_t* p)
{
    __builtin_memcpy(&v, p, sizeof v);
}

template <int L>
ZOV_INLINE void Store(std::uint32_t* p, const typename TVec<L>::U& v)
{
    __builtin_memcpy(p, &v, sizeof v);
}

// s div 2, truncating toward zero, in every lane.
// (Results go through references: a 32-byte vector returned by value would
// change the ABI of the portable build.)
template <int L>
ZOV_INLINE void HalfLanes(typename TVec<L>::U& t, const typename TVec<L>::U& s)
{
    using U = typename TVec<L>::U;
    using S = typename TVec<L>::S;
    // Adding 1 to a negative sum before the arithmetic shift rounds toward
    // zero; the comparison (-1 where negative) leaves the one shift port of
    // some processors free for the shift itself.
    t = (U)((S)(s - (U)((S)s < 0)) >> 1);
}

// Forward (a, b) -> (a + b, b - a); inverse t = (a + b) div 2, (a - t, t).
template <int L, bool Inverse>
ZOV_INLINE void PairLanes(typename TVec<L>::U& a, typename TVec<L>::U& b)
{
    if constexpr (Inverse) {
        typename TVec<L>::U t;
        HalfLanes<L>(t, a + b);
        a = a - t;
        b = t;
    } else {
        const typename TVec<L>::U s = a + b;
        b = b - a;
        a = s;
    }
}

// The butterflies of vector index bits 0, 1, ..., K - 1, in that order.
template <int L, int K, bool Inverse>
ZOV_INLINE void VectorLevels(typename TVec<L>::U* v)
{
#pragma GCC unroll 4
    for (int k = 0; k < K; ++k)
#pragma GCC unroll 16
        for (int i = 0; i < (1 << K); ++i)
            if ((i & (1 << k)) == 0)
                PairLanes<L, Inverse>(v[i], v[i | (1 << k)]);
}

// K levels on the 2^K vectors at src + i * srcStride, written to dst + i *
// dstStride.
template <int L, int K, bool Inverse>
ZOV_INLINE void Group(std::uint32_t* dst, std::ptrdiff_t dstStride, const std::uint32_t* src, std::ptrdiff_t srcStride)
{
    typename TVec<L>::U v[1 << K];
#pragma GCC unroll 16
    for (int i = 0; i < (1 << K); ++i)
        Load<L>(v[i], src + i * srcStride);
    VectorLevels<L, K, Inverse>(v);
#pragma GCC unroll 16
    for (int i = 0; i < (1 << K); ++i)
        Store<L>(dst + i * dstStride, v[i]);
}

// The lanes of v with lane index bit Bit flipped.
template <int L, int Bit, int... I>
ZOV_INLINE void Flip(typename TVec<L>::U& p, const typename TVec<L>::U& v, std::integer_sequence<int, I...>)
{
    p = __builtin_shufflevector(v, v, (I ^ Bit)...);
}

// The lanes of lower where lane index bit Bit is clear, of upper where set.
template <int L, int Bit, int... I>
ZOV_INLINE void Blend(typename TVec<L>::U& r, const typename TVec<L>::U& lower, const typename TVec<L>::U& upper,
                      std::integer_sequence<int, I...>)
{
    r = __builtin_shufflevector(lower, upper, ((I & Bit) != 0 ? I + L : I)...);
}

// One forward level between the lanes of v, at lane stride Bit.
template <int L, int Bit>
ZOV_INLINE void ForwardLaneLevel(typename TVec<L>::U& v)
{
    using U = typename TVec<L>::U;
    constexpr auto lanes = std::make_integer_sequence<int, L>{};
    U p;
    Flip<L, Bit>(p, v, lanes);
    Blend<L, Bit>(v, v + p, v - p, lanes);
}

// Transposes the 8 x 8 matrix of eight vectors of eight lanes (its own
// inverse). Butterflies between lanes cost more than between vectors, so the
// lane levels of a block are done between the vectors of its transpose,
// except in the AVX2 forward kernel, where a shuffle and a blend per level
// measure faster.
template <int L>
ZOV_INLINE void Transpose8(typename TVec<L>::U* v)
{
    using U = typename TVec<L>::U;
    U a[8], b[8];
#pragma GCC unroll 4
    for (int i = 0; i < 8; i += 2) {
        a[i] = __builtin_shufflevector(v[i], v[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        a[i + 1] = __builtin_shufflevector(v[i], v[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
#pragma GCC unroll 2
    for (int i = 0; i < 8; i += 4) {
        b[i] = __builtin_shufflevector(a[i], a[i + 2], 0, 1, 8, 9, 4, 5, 12, 13);
        b[i + 1] = __builtin_shufflevector(a[i], a[i + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        b[i + 2] = __builtin_shufflevector(a[i + 1], a[i + 3], 0, 1, 8, 9, 4, 5, 12, 13);
        b[i + 3] = __builtin_shufflevector(a[i + 1], a[i + 3], 2, 3, 10, 11, 6, 7, 14, 15);
    }
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        v[i] = __builtin_shufflevector(b[i], b[i + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        v[i + 4] = __builtin_shufflevector(b[i], b[i + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

// The same for the 4 x 4 matrix of four vectors of four lanes.
template <int L>
ZOV_INLINE void Transpose4(typename TVec<L>::U* v)
{
    using U = typename TVec<L>::U;
    const U a0 = __builtin_shufflevector(v[0], v[1], 0, 4, 1, 5);
    const U a1 = __builtin_shufflevector(v[0], v[1], 2, 6, 3, 7);
    const U a2 = __builtin_shufflevector(v[2], v[3], 0, 4, 1, 5);
    const U a3 = __builtin_shufflevector(v[2], v[3], 2, 6, 3, 7);
    v[0] = __builtin_shufflevector(a0, a2, 0, 1, 4, 5);
    v[1] = __builtin_shufflevector(a0, a2, 2, 3, 6, 7);
    v[2] = __builtin_shufflevector(a1, a3, 0, 1, 4, 5);
    v[3] = __builtin_shufflevector(a1, a3, 2, 3, 6, 7);
}

// K levels at strides s, 2 s, ... over x[0 .. n) in place.
template <int L, int K, bool Inverse>
ZOV_INLINE void Pass(std::uint32_t* x, std::int32_t n, std::int32_t s)
{
    for (std::int32_t base = 0; base < n; base += s << K)
        for (std::int32_t j = 0; j < s; j += L)
            Group<L, K, Inverse>(x + base + j, s, x + base + j, s);
}

// The levels at strides s, 2 s, ..., n / 2 over x[0 .. n), ascending.
template <int L, bool Inverse>
ZOV_INLINE void Passes(std::uint32_t* x, std::int32_t n, std::int32_t s)
{
#pragma GCC unroll 4
    for (; 8 * s <= n; s *= 8)
        Pass<L, 3, Inverse>(x, n, s);
    if (4 * s == n)
        Pass<L, 2, Inverse>(x, n, s);
    else if (2 * s == n)
        Pass<L, 1, Inverse>(x, n, s);
}

// Every level of x[0 .. n), 8 L <= n <= Chunk: blocks of eight vectors with
// their lane levels and three vector levels in registers, then passes.
template <int L, bool Inverse>
ZOV_INLINE void ChunkLevels(std::uint32_t* x, std::int32_t n)
{
    for (std::int32_t b = 0; b < n; b += 8 * L) {
        typename TVec<L>::U v[8];
        if constexpr (Inverse && L == 8) {
#pragma GCC unroll 8
            for (int i = 0; i < 8; ++i)
                Load<L>(v[i], x + b + i * L);
            Transpose8<L>(v);
            VectorLevels<L, 3, Inverse>(v);
            Transpose8<L>(v);
        } else if constexpr (L == 4) {
#pragma GCC unroll 8
            for (int i = 0; i < 8; ++i)
                Load<L>(v[i], x + b + i * L);
            Transpose4<L>(v);
            Transpose4<L>(v + 4);
            VectorLevels<L, 2, Inverse>(v);
            VectorLevels<L, 2, Inverse>(v + 4);
            Transpose4<L>(v);
            Transpose4<L>(v + 4);
        } else {
#pragma GCC unroll 8
            for (int i = 0; i < 8; ++i) {
                Load<L>(v[i], x + b + i * L);
                ForwardLaneLevel<L, 1>(v[i]);
                ForwardLaneLevel<L, 2>(v[i]);
                ForwardLaneLevel<L, 4>(v[i]);
                if constexpr (L == 16)
                    ForwardLaneLevel<L, 8>(v[i]);
            }
        }
        VectorLevels<L, 3, Inverse>(v);
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i)
            Store<L>(x + b + i * L, v[i]);
    }
    Passes<L, Inverse>(x, n, 8 * L);
}

// Rows of zeros, one bit per row, which the strips take as zeros without
// reading them (the rows need not hold them).
using TZeroRows = std::uint8_t[MaxRows / 8];

// Group's load for rows i of 8 whose bit in live is set, zeros for the rest.
template <int L, bool Inverse>
ZOV_INLINE void GroupOfLive(std::uint32_t* dst, std::ptrdiff_t dstStride, const std::uint32_t* src,
                            std::ptrdiff_t srcStride, unsigned live)
{
    typename TVec<L>::U v[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        if (live & (1u << i))
            Load<L>(v[i], src + i * srcStride);
        else
            v[i] = typename TVec<L>::U{};
    }
    VectorLevels<L, 3, Inverse>(v);
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i)
        Store<L>(dst + i * dstStride, v[i]);
}

// Whether the row levels of rows of c columns go through strips.
constexpr bool InStrips(std::int32_t n, std::int32_t c) { return n / c > 64; }

// The row levels of the W columns from c0 of x's rows of c columns (rows of
// them, more than 64), through buf (rows x W): the lowest three row levels
// on the way in, those between in buf, and the highest three on the way
// out, back into x (toRun) or in place in buf.
template <int L, bool Inverse, int W>
ZOV_INLINE void StripLevels(std::uint32_t* x, std::int32_t c, std::int32_t rows, std::int32_t c0, std::uint32_t* buf,
                            const TZeroRows* zeros, bool toRun)
{
    const std::int32_t outRows = rows / 8;  // row distance of the last three levels
    for (std::int32_t r = 0; r < rows; r += 8) {
        const unsigned live = zeros ? ~unsigned{(*zeros)[r / 8]} & 0xFFu : 0xFFu;
        if (live == 0xFFu) {
            for (std::int32_t j = 0; j < W; j += L)
                Group<L, 3, Inverse>(buf + r * W + j, W, x + static_cast<std::ptrdiff_t>(r) * c + c0 + j, c);
        } else if (live == 0) {
            std::memset(buf + r * W, 0, 8 * W * sizeof *buf);   // zeros stay zeros
        } else {
            for (std::int32_t j = 0; j < W; j += L)
                GroupOfLive<L, Inverse>(buf + r * W + j, W, x + static_cast<std::ptrdiff_t>(r) * c + c0 + j, c, live);
        }
    }
    for (std::int32_t q = 0; q < 8; ++q)
        Passes<L, Inverse>(buf + q * outRows * W, outRows * W, 8 * W);
    for (std::int32_t r = 0; r < outRows; ++r)
        for (std::int32_t j = 0; j < W; j += L) {
            if (toRun)
                Group<L, 3, Inverse>(x + static_cast<std::ptrdiff_t>(r) * c + c0 + j,
                                     static_cast<std::ptrdiff_t>(outRows) * c, buf + r * W + j, outRows * W);
            else
                Group<L, 3, Inverse>(buf + r * W + j, outRows * W, buf + r * W + j, outRows * W);
        }
}

// The row levels of x[0 .. n) as rows of c columns (strides c, 2 c, ...,
// n / 2), ascending; at most MaxRows rows. Up to 64 rows (a run of at most
// 1 MB after its chunks) take passes over the whole run, which measure
// faster there than the strips; there every row must hold its values.
template <int L, bool Inverse>
ZOV_INLINE void RowLevels(std::uint32_t* x, std::int32_t n, std::int32_t c, const TZeroRows* zeros = nullptr)
{
    if (!InStrips(n, c)) {
        Passes<L, Inverse>(x, n, c);
        return;
    }
    alignas(64) std::uint32_t buf[MaxRows * Strip];
    for (std::int32_t c0 = 0; c0 < c; c0 += Strip)
        StripLevels<L, Inverse, Strip>(x, c, n / c, c0, buf, zeros, true);
}

// Every level of x[0 .. n), ascending. Runs of more than Chunk * MaxRows
// have columns of more than Chunk, which go through whole (self).
template <int L, bool Inverse>
ZOV_INLINE void AllLevels(std::int32_t* x, std::int32_t n, void (*self)(std::int32_t*, std::int32_t))
{
    std::uint32_t* u = reinterpret_cast<std::uint32_t*>(x);
    if (n < 8 * L) {
        if (n < 2)
            return;
        if constexpr (Inverse)
            InverseStridesAscending(u, n, 1);
        else
            ForwardSmall(u, n);
        return;
    }
    if (n <= Chunk) {
        ChunkLevels<L, Inverse>(u, n);
        return;
    }
    const std::int32_t c = std::max(Chunk, n / MaxRows);
    for (std::int32_t b = 0; b < n; b += c)
        if (c == Chunk)
            ChunkLevels<L, Inverse>(u + b, Chunk);  // constant strides in its passes
        else
            self(x + b, c);
    RowLevels<L, Inverse>(u, n, c);
}

// --- the forward transform of a byte run ------------------------------------
// The build's own widening moves: bytes into integers or into 16-bit words,
// and words into integers (signed, or unsigned for isSigned false).
struct TWideners {
    void (*Bytes)(const std::uint8_t* bytes, std::int32_t* x, std::int32_t n, bool isSigned);
    void (*BytesToWords)(const std::uint8_t* bytes, std::uint16_t* w, std::int32_t n, bool isSigned);
    void (*Words)(const std::uint16_t* w, std::int32_t* x, std::int32_t n, bool isSigned);
};

template <int L>
struct TWordVec {
    typedef std::uint16_t U __attribute__((vector_size(4 * L)));   // 2 L lanes
};

// K forward levels at strides s, 2 s, ... over the words x[0 .. n), in place.
template <int L, int K>
ZOV_INLINE void WordPass(std::uint16_t* x, std::int32_t n, std::int32_t s)
{
    using V = typename TWordVec<L>::U;
    for (std::int32_t base = 0; base < n; base += s << K)
        for (std::int32_t j = 0; j < s; j += 2 * L) {
            V v[1 << K];
#pragma GCC unroll 8
            for (int i = 0; i < (1 << K); ++i)
                __builtin_memcpy(&v[i], x + base + j + i * s, sizeof v[i]);
#pragma GCC unroll 4
            for (int k = 0; k < K; ++k)
#pragma GCC unroll 8
                for (int i = 0; i < (1 << K); ++i)
                    if ((i & (1 << k)) == 0) {
                        const V sum = v[i] + v[i | (1 << k)];
                        v[i | (1 << k)] = v[i | (1 << k)] - v[i];
                        v[i] = sum;
                    }
#pragma GCC unroll 8
            for (int i = 0; i < (1 << K); ++i)
                __builtin_memcpy(x + base + j + i * s, &v[i], sizeof v[i]);
        }
}

// The forward levels at strides s, 2 s, ..., n / 2 over the words x[0 .. n).
template <int L>
ZOV_INLINE void WordPasses(std::uint16_t* x, std::int32_t n, std::int32_t s)
{
    for (; 8 * s <= n; s *= 8)
        WordPass<L, 3>(x, n, s);
    if (4 * s == n)
        WordPass<L, 2>(x, n, s);
    else if (2 * s == n)
        WordPass<L, 1>(x, n, s);
}

// A long run as rows of c columns, its row levels first: the levels commute,
// and after the at most 8 row levels of bytes every value is a sum of at
// most 256 samples with signs, so it fits 16 bits. Row 0 holds the plain
// sums: for unsigned samples (0 .. 255) up to 65280, a 16-bit word read
// unsigned. Every other row is a balanced sum (half the signs negative,
// since a row r != 0 takes the sign of the sample's row bits that r has
// set, a non-trivial character): at most 255 x 128 = 32640 from zero, and
// for signed samples (-127 .. 127) every sum is within 32512 of zero, so
// those words are read signed. The arithmetic of the words is modulo 2^16,
// which keeps exactly these values.
//
// The row levels go strip by strip (Strip columns of all rows) through a
// buffer of words, in the second half of the run's own storage; then each
// row, a column block, is widened a chunk at a time into its integers and
// gets its levels as in AllLevels. Row b's integers end before row b + 1's
// words begin; only the last row's words lie under its own integers and are
// copied out first. So the samples pass through memory as words once, and
// the integers are written once, instead of twice as words would not fit.
template <int L>
ZOV_INLINE void ForwardRowsFirst(const std::uint8_t* bytes, std::int32_t* x, std::int32_t n, std::int32_t c,
                                 bool isSigned, const TWideners& widen)
{
    const std::int32_t rows = n / c;
    std::uint16_t* const words = reinterpret_cast<std::uint16_t*>(x) + n;
    alignas(64) std::uint16_t buf[MaxRows * Strip];
    for (std::int32_t c0 = 0; c0 < c; c0 += Strip) {
        for (std::int32_t r = 0; r < rows; ++r)
            widen.BytesToWords(bytes + static_cast<std::ptrdiff_t>(r) * c + c0, buf + r * Strip, Strip, isSigned);
        WordPasses<L>(buf, rows * Strip, Strip);
        for (std::int32_t r = 0; r < rows; ++r)
            std::memcpy(words + static_cast<std::ptrdiff_t>(r) * c + c0, buf + r * Strip, Strip * sizeof *buf);
    }
    std::uint32_t* u = reinterpret_cast<std::uint32_t*>(x);
    for (std::int32_t b = 0; b < rows; ++b) {
        const std::uint16_t* from = words + static_cast<std::ptrdiff_t>(b) * c;
        if (b == rows - 1) {
            std::memcpy(buf, from, static_cast<std::size_t>(c) * sizeof *buf);   // c <= MaxRows * Strip
            from = buf;
        }
        std::uint32_t* row = u + static_cast<std::ptrdiff_t>(b) * c;
        for (std::int32_t j = 0; j < c; j += Chunk) {
            widen.Words(from + j, reinterpret_cast<std::int32_t*>(row + j), Chunk, isSigned || b != 0);
            ChunkLevels<L, false>(row + j, Chunk);
        }
        if (c > Chunk)
            RowLevels<L, false>(row, c, Chunk);   // at most 4 rows: passes
    }
}

// AllLevels forward of the samples of n bytes into x. Runs up to the strips
// widen each chunk just before its levels, while it stays in the first-level
// cache; longer ones go rows first (ForwardRowsFirst).
template <int L>
ZOV_INLINE void ForwardLevelsFromBytes(const std::uint8_t* bytes, std::int32_t* x, std::int32_t n, bool isSigned,
                                       const TWideners& widen)
{
    std::uint32_t* u = reinterpret_cast<std::uint32_t*>(x);
    if (n <= Chunk) {
        widen.Bytes(bytes, x, n, isSigned);
        AllLevels<L, false>(x, n, nullptr);   // n <= Chunk: no recursion
        return;
    }
    const std::int32_t c = std::max(Chunk, n / MaxRows);
    if (InStrips(n, c)) {
        ForwardRowsFirst<L>(bytes, x, n, c, isSigned, widen);
        return;
    }
    for (std::int32_t b = 0; b < n; b += Chunk) {   // c = Chunk below the strips
        widen.Bytes(bytes + b, x + b, Chunk, isSigned);
        ChunkLevels<L, false>(u + b, Chunk);   // constant strides in its passes
    }
    RowLevels<L, false>(u, n, c);
}

// Every column block of c of x[0 .. n) that an inverse fill writes gets its
// levels; a block of zeros it leaves is marked in zeros, and written as
// zeros only where the row levels read the run (writeZeros).
ZOV_INLINE void ColumnBlocksFilled(std::int32_t* x, std::int32_t n, std::int32_t c, const TCoefficientFill& fill,
                                   void (*whole)(std::int32_t*, std::int32_t), bool writeZeros, TZeroRows& zeros)
{
    for (std::int32_t b = 0; b < n; b += c) {
        if (fill(b, c)) {
            whole(x + b, c);
            continue;
        }
        const std::int32_t row = b / c;
        zeros[row / 8] = static_cast<std::uint8_t>(zeros[row / 8] | 1u << (row % 8));
        if (writeZeros)
            std::fill(x + b, x + b + c, 0);
    }
}

// The butterflies after fill(from, count) has written x[from ..
// from + count), one column block at a time, so that the lowest levels
// find each block still in the cache (whole: every level of a block).
// An inverse fill returns false for a block of zeros, which it need not
// write: zeros stay zeros through the block's levels (they halve to
// zeros), and the strips of the row levels take them as zeros unread;
// only where the row levels read the run are they written here.
template <int L, bool Inverse, class Fill>
ZOV_INLINE void LevelsFilled(std::int32_t* x, std::int32_t n, const Fill& fill,
                             void (*whole)(std::int32_t*, std::int32_t))
{
    const std::int32_t c = n <= Chunk ? n : std::max(Chunk, n / MaxRows);
    TZeroRows zeros = {};
    if constexpr (Inverse) {
        ColumnBlocksFilled(x, n, c, fill, whole, !(c < n && InStrips(n, c)), zeros);
    } else {
        for (std::int32_t b = 0; b < n; b += c) {
            fill(b, c);
            whole(x + b, c);
        }
    }
    if (c < n)
        RowLevels<L, Inverse>(reinterpret_cast<std::uint32_t*>(x), n, c, &zeros);
}

// The column blocks of the three runs as LevelsFilled does them, then the
// row levels of the three strip by strip, each strip handed to sink
// instead of written back. Only for runs whose row levels go in strips.
template <int L>
ZOV_INLINE void InverseThreeToStrips(std::int32_t* const (&x)[3], std::int32_t n, const TCoefficientFill (&fill)[3],
                                     const std::vector<std::int32_t>& order, const TInverseStripSink& sink,
                                     void (*whole)(std::int32_t*, std::int32_t))
{
    const TStripShape shape = InverseStripShape(n);
    const std::int32_t c = shape.Columns;
    TZeroRows zeros[3] = {};
    for (int p = 0; p < 3; ++p)
        ColumnBlocksFilled(x[p], n, c, fill[p], whole, false, zeros[p]);
    constexpr std::int32_t W = ThreeStripWidth;
    alignas(64) std::uint32_t buf[3][MaxRows * W];   // 192 KB, as RowLevels' strip
    const std::int32_t* const strips[3] = {reinterpret_cast<const std::int32_t*>(buf[0]),
                                           reinterpret_cast<const std::int32_t*>(buf[1]),
                                           reinterpret_cast<const std::int32_t*>(buf[2])};
    for (std::int32_t i = 0; i < c / W; ++i) {
        const std::int32_t c0 = (order.empty() ? i : order[static_cast<std::size_t>(i)]) * W;
        for (int p = 0; p < 3; ++p)
            StripLevels<L, true, W>(reinterpret_cast<std::uint32_t*>(x[p]), c, shape.Rows, c0, buf[p], &zeros[p],
                                    false);
        sink(c0, strips);
    }
}

#undef ZOV_INLINE

} // namespace
