// Fast Walsh-Hadamard transform: in-place butterflies, cache-blocked, no
// allocation, plus a tiled index bit reversal. Identical to the plain one.
// The transform's kernels are in transform_levels.h; this file holds the
// public functions, the portable build and the table of the two builds.
#include "fastpath.h"
#include "thread_pool.h"
#include "transform_levels.h"
#include "x86/transform_avx2.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

namespace {

// Tiles a .. b - 1 of the bit reversal of a run of 2^m (m >= 2 TileBits + 2)
// from src into dst, or in place (src == dst), where tiles t and rev t trade
// places and a tile with t = rev t maps onto itself.
void ReverseTiles(const std::int32_t* src, std::int32_t* dst, int m, std::int64_t a, std::int64_t b)
{
    // The middle field of the index. Callers pass m >= 12, so mb is at least 2; ReverseBits shifts
    // by 32 - mb, which would be undefined for mb = 0.
    const int mb = m - 2 * TileBits;
    const int shiftA = m - TileBits;
    std::int32_t tile[Tile][Tile], saved[Tile][Tile];
    for (std::int64_t t = a; t < b; ++t) {
        const std::uint32_t tb = static_cast<std::uint32_t>(t), rb = ReverseBits(tb, mb);
        // Out of place, tile t writes tile rb of dst and nothing else, so disjoint ranges of t
        // write disjoint places and can run on different threads.
        if (src != dst) {
            ReverseTile(src, dst, m, tb, rb, tile);
            continue;
        }
        // The smaller index of a pair moves both tiles. With mb = 2, tiles 1 and 2 trade places at
        // t = 1 and t = 2 is skipped. This also holds when t and rb fall into different pieces:
        // one piece touches both tiles, the other leaves them alone.
        if (rb < tb)
            continue;
        if (rb == tb) {
            // ReverseTile gathers the whole source tile before it writes, so source and
            // destination may be the same tile.
            ReverseTile(dst, dst, m, tb, tb, tile);
            continue;
        }
        // Save tile rb, write the reversal of tile t over it, then the
        // reversal of the saved tile over tile t.
        for (int r = 0; r < Tile; ++r)
            std::memcpy(saved[r], dst + ((static_cast<std::size_t>(r) << shiftA) | (rb << TileBits)), sizeof saved[r]);
        ReverseTile(dst, dst, m, tb, rb, tile);
        // The saved rows lie Tile integers apart, hence the pitch; with a pitch given, the source
        // tile number (0 here) is not used.
        ReverseTile(&saved[0][0], dst, m, 0, tb, tile, Tile);
    }
}

} // namespace

void BitReverseCopy(const std::int32_t* src, std::int32_t* dst, std::int32_t n)
{
    // Reversing one index bit or none changes nothing, and n = 1 would give m = 0, which
    // ReverseBits does not accept.
    if (n <= 2) {
        std::memcpy(dst, src, static_cast<std::size_t>(n) * 4);
        return;
    }
    // n must be a power of two; only then is the count of trailing zeros its logarithm.
    const int m = std::countr_zero(static_cast<std::uint32_t>(n));
    if (m < 2 * TileBits + 2) {
        for (std::int32_t i = 0; i < n; ++i)
            dst[ReverseBits(static_cast<std::uint32_t>(i), m)] = src[i];
        return;
    }
    ReverseTiles(src, dst, m, 0, std::int64_t{1} << (m - 2 * TileBits));
}

void BitReverse(std::int32_t* x, std::int32_t n)
{
    if (n <= 2)
        return;
    const int m = std::countr_zero(static_cast<std::uint32_t>(n));
    if (m < 2 * TileBits + 2) {
        for (std::int32_t i = 0; i < n; ++i) {
            std::uint32_t j = ReverseBits(static_cast<std::uint32_t>(i), m);
            // Swapping only for i < j trades each pair once; without the test the second visit
            // would undo the first. For n = 8, i = 1 (001) swaps with 4 (100), and i = 4 does
            // nothing.
            if (static_cast<std::uint32_t>(i) < j)
                std::swap(x[i], x[j]);
        }
        return;
    }
    ReverseTiles(x, x, m, 0, std::int64_t{1} << (m - 2 * TileBits));
}

// Strides run from n/2 down to 1, because the truncating halves do not commute. For n = 16384 the
// strides 8192 and 4096 go over the whole run, then each chunk of 4096 does 2048 down to 1 in
// cache.
void InverseButterflies(std::int32_t* x, std::int32_t n)
{
    if (n < 2)
        return;
    // Sums are taken unsigned so that they wrap modulo 2^32, where signed overflow would be
    // undefined.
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

void ForwardButterfliesPortable(std::int32_t* x, std::int32_t n)
{
    // The function passes itself for column blocks wider than Chunk: n = 2^21 gives 256 blocks of
    // 8192, and each call on 8192 splits into two chunks without recursing again.
    AllLevels<4, false>(x, n, ForwardButterfliesPortable);
}

void InverseButterfliesAscendingPortable(std::int32_t* x, std::int32_t n)
{
    AllLevels<4, true>(x, n, InverseButterfliesAscendingPortable);
}

void ForwardButterfliesFilledPortable(std::int32_t* x, std::int32_t n, const TRunFill& fill)
{
    LevelsFilled<4, false>(x, n, fill, ForwardButterfliesPortable);
}

void InverseButterfliesAscendingFilledPortable(std::int32_t* x, std::int32_t n, const TCoefficientFill& fill)
{
    LevelsFilled<4, true>(x, n, fill, InverseButterfliesAscendingPortable);
}

void WidenPortable(const std::uint8_t* bytes, std::int32_t* x, std::int32_t n, bool isSigned)
{
    for (std::int32_t i = 0; i < n; ++i)
        x[i] = isSigned ? static_cast<std::int8_t>(bytes[i]) : bytes[i];
}

void BytesToWordsPortable(const std::uint8_t* bytes, std::uint16_t* w, std::int32_t n, bool isSigned)
{
    for (std::int32_t i = 0; i < n; ++i)
        w[i] = isSigned ? static_cast<std::uint16_t>(static_cast<std::int8_t>(bytes[i])) : bytes[i];
}

void WordsPortable(const std::uint16_t* w, std::int32_t* x, std::int32_t n, bool isSigned)
{
    for (std::int32_t i = 0; i < n; ++i)
        x[i] = isSigned ? static_cast<std::int16_t>(w[i]) : w[i];
}

void ForwardButterfliesFromBytesPortable(const std::uint8_t* bytes, std::int32_t* x, std::int32_t n, bool isSigned)
{
    static constexpr TWideners widen{WidenPortable, BytesToWordsPortable, WordsPortable};
    ForwardLevelsFromBytes<4>(bytes, x, n, isSigned, widen);
}

void InverseThreeToStripsPortable(std::int32_t* const (&x)[3], std::int32_t n, const TCoefficientFill (&fill)[3],
                                  const std::vector<std::int32_t>& order, const TInverseStripSink& sink)
{
    InverseThreeToStrips<4>(x, n, fill, order, sink, InverseButterfliesAscendingPortable);
}

} // namespace

const TTransformKernels& TransformKernels(TKernelSet set)
{
    // The initialisers follow the order of the fields. Several kernels share a signature, so two
    // swapped entries would still compile.
    static constexpr TTransformKernels portable{ForwardButterfliesPortable, InverseButterfliesAscendingPortable,
                                                ForwardButterfliesFilledPortable,
                                                InverseButterfliesAscendingFilledPortable,
                                                InverseThreeToStripsPortable, ForwardButterfliesFromBytesPortable};
    static constexpr TTransformKernels avx2{ForwardButterfliesAvx2, InverseButterfliesAscendingAvx2,
                                            ForwardButterfliesFilledAvx2, InverseButterfliesAscendingFilledAvx2,
                                            InverseThreeToStripsAvx2, ForwardButterfliesFromBytesWidest};
    return set == TKernelSet::Avx2 ? avx2 : portable;
}

void ForwardButterflies(std::int32_t* x, std::int32_t n)
{
    TransformKernels(ActiveKernels()).ForwardButterflies(x, n);
}

void InverseButterfliesAscending(std::int32_t* x, std::int32_t n)
{
    TransformKernels(ActiveKernels()).InverseButterfliesAscending(x, n);
}

void ForwardButterfliesFilled(std::int32_t* x, std::int32_t n, const TRunFill& fill)
{
    TransformKernels(ActiveKernels()).ForwardButterfliesFilled(x, n, fill);
}

void ForwardButterfliesFromBytes(const std::uint8_t* bytes, std::int32_t* x, std::int32_t n, bool isSigned)
{
    TransformKernels(ActiveKernels()).ForwardButterfliesFromBytes(bytes, x, n, isSigned);
}

void InverseButterfliesAscendingFilled(std::int32_t* x, std::int32_t n, const TCoefficientFill& fill)
{
    TransformKernels(ActiveKernels()).InverseButterfliesAscendingFilled(x, n, fill);
}

void InverseThreeToStrips(std::int32_t* const (&x)[3], std::int32_t n, const TCoefficientFill (&fill)[3],
                          const std::vector<std::int32_t>& order, const TInverseStripSink& sink)
{
    TransformKernels(ActiveKernels()).InverseThreeToStrips(x, n, fill, order, sink);
}

TStripShape InverseStripShape(std::int32_t n)
{
    // Strips take at least 64 rows (three levels on the way in, three out).
    // From 64 rows on they pay here, where the strips need no second pass
    // over the runs, though a single run of 64 rows is faster in passes.
    if (n <= Chunk)
        return {};
    // Blocks stay at Chunk columns until that would need more than MaxRows rows. 2^17 gives 32
    // rows and no shape, 2^18 gives 4096 x 64, 2^21 gives 8192 x 256.
    const std::int32_t c = std::max(Chunk, n / MaxRows);
    if (n / c < 64)
        return {};
    return {c, n / c, ThreeStripWidth};
}

void ForwardWHTFast(std::int32_t* x, std::int32_t n)
{
    ForwardButterflies(x, n);
    BitReverse(x, n);
}

void InverseWHTFast(std::int32_t* x, std::int32_t n)
{
    // Ascending strides suit coefficients in their own order. Reversing first would require the
    // descending InverseButterflies instead.
    InverseButterfliesAscending(x, n);
    BitReverse(x, n);
}

void ForwardWHTCopy(const std::int32_t* src, std::int32_t* dst, std::int32_t n)
{
    // The copy does the reversal on its way, and the butterflies then touch only dst, which leaves
    // src unchanged.
    BitReverseCopy(src, dst, n);
    ForwardButterflies(dst, n);
}

namespace {

// The bit reversal of a long run on the pool, tiles in pieces: from src
// into dst, or in place (src == dst).
void BitReverseOnPool(const std::int32_t* src, std::int32_t* dst, std::int32_t n, TThreadPool& pool)
{
    const int m = std::countr_zero(static_cast<std::uint32_t>(n));
    InPieces(pool, std::int64_t{1} << (m - 2 * TileBits),
             [&](std::int64_t a, std::int64_t b) { ReverseTiles(src, dst, m, a, b); });
}

inline bool LongRun(std::int32_t n)
{
    // A run of exactly 2^20 still counts as short. The second test keeps the bit reversal within
    // the sizes its tiles can handle.
    return n > ParallelRun && std::countr_zero(static_cast<std::uint32_t>(n)) >= 2 * TileBits + 2;
}

} // namespace

void ForwardButterfliesOnPool(std::int32_t* x, std::int32_t n, const TRunFill& fill, TThreadPool& pool)
{
    // The passes below take two levels each, so PoolPieces must be a power of four: 16 pieces
    // would need s = q and s = 4q, whereas 8 would make the last radix-4 group reach past n.
    const std::int32_t q = n / static_cast<std::int32_t>(PoolPieces);
    pool.RunGroup(PoolPieces, [&](std::size_t i) {
        const std::int32_t at = static_cast<std::int32_t>(i) * q;
        // The piece counts from its own start, so at is added to give fill places in the whole
        // run. fill may be called from several threads at once, on disjoint ranges.
        ForwardButterfliesFilled(x + at, q, [&](std::int32_t from, std::int32_t count) { fill(at + from, count); });
    });
    std::uint32_t* u = reinterpret_cast<std::uint32_t*>(x);
    // A pass has n/4 radix-4 groups and reads what the pass before wrote, so one must be complete
    // before the next starts.
    for (std::int32_t s = q; s < n; s *= 4)
        InPieces(pool, n / 4, [&](std::int64_t from, std::int64_t to) { ForwardStride2Range(u, s, from, to); });
}

void InverseButterfliesAscendingOnPool(std::int32_t* x, std::int32_t n, TThreadPool& pool)
{
    const std::int32_t q = n / static_cast<std::int32_t>(PoolPieces);
    // The strides inside the pieces, 1 to q/2, must be finished before those across them, since
    // the inverse levels cannot change order.
    pool.RunGroup(PoolPieces,
                  [&](std::size_t i) { InverseButterfliesAscending(x + i * static_cast<std::size_t>(q), q); });
    std::uint32_t* u = reinterpret_cast<std::uint32_t*>(x);
    for (std::int32_t s = q; s < n; s *= 4)
        InPieces(pool, n / 4,
                 [&](std::int64_t from, std::int64_t to) { InverseStride2AscendingRange(u, s, from, to); });
}

void ForwardWHTCopyParallel(const std::int32_t* src, std::int32_t* dst, std::int32_t n, TThreadPool& pool)
{
    if (!LongRun(n)) {
        ForwardWHTCopy(src, dst, n);
        return;
    }
    BitReverseOnPool(src, dst, n, pool);
    // The fill is empty because the reversal has already put the samples into dst.
    ForwardButterfliesOnPool(dst, n, [](std::int32_t, std::int32_t) {}, pool);
}

void InverseWHTParallel(std::int32_t* x, std::int32_t n, TThreadPool& pool)
{
    if (!LongRun(n)) {
        InverseWHTFast(x, n);
        return;
    }
    InverseButterfliesAscendingOnPool(x, n, pool);
    BitReverseOnPool(x, x, n, pool);
}
