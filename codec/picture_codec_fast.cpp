// Block-at-a-time encoding from and decoding into a picture (block_order.h
// says how a block's samples are laid out): one block after the other on
// one thread, or blocks as tasks of a pool.
#include "picture_codec.h"

#include "block_order.h"
#include "fastpath.h"
#include "strip_scatter.h"
#include "thread_pool.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <numeric>
#include <vector>

namespace {

std::size_t LargestArea(const TZOV& tiling)
{
    std::int32_t largest = 0;
    for (std::int32_t b = 0; b < tiling.FBlockCount; ++b)
        largest = std::max(largest, tiling.FBlockArea[b]);
    return static_cast<std::size_t>(largest);
}

// The blocks in the order their tasks start: largest first, so that the
// last tasks to start are short.
std::vector<std::int32_t> LargestFirst(const TZOV& tiling)
{
    std::vector<std::int32_t> order(static_cast<std::size_t>(tiling.FBlockCount));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::int32_t a, std::int32_t b) { return tiling.FBlockArea[a] > tiling.FBlockArea[b]; });
    return order;
}

// Writes the stream's header and keeps Encode's statistics as the records
// follow it: per plane, the bits since the record before (the header counts
// with the first Y record) and the first pass's significant coefficients.
class TStreamReport {
public:
    TStreamReport(TZOVbits& bits, const TZOV& tiling) : FBits(bits)
    {
        bits.Reset();
        bits.WriteBits(tiling.FSize.X, 4095);
        bits.WriteBits(tiling.FSize.Y, 4095);
        FReport.Size = tiling.FSize;
        FReport.Blocks = tiling.FBlockCount;
    }
    // After a record of plane p has gone into the buffer.
    void Recorded(int p, std::int32_t significant)
    {
        std::int32_t* bits[3] = {&FReport.BitsY, &FReport.BitsCb, &FReport.BitsCr};
        std::int32_t* counts[3] = {&FReport.NonZeroY, &FReport.NonZeroCb, &FReport.NonZeroCr};
        *bits[p] += FBits.FPosition - FMark;
        FMark = FBits.FPosition;
        *counts[p] += significant;
    }
    const TPictureEncoding& Report() const { return FReport; }

private:
    TZOVbits& FBits;
    std::int32_t FMark = 0;
    TPictureEncoding FReport;
};

// The stream's header: the tiling of its size, and the picture of that size
// (uncleared: the blocks cover every pixel).
void StartDecoding(TZOVbits& bits, TZOV& tiling, TBitmap& picture)
{
    const std::int32_t width = bits.ReadBits(4095);
    const std::int32_t height = bits.ReadBits(4095);
    tiling.SetTiling({width, height});
    picture.SetSizeUncleared(width, height);
    picture.SetPixelFormat(pf24bit);
}

// One record read and inverse transformed into run (samples at reversed
// places). The outputs go into the run a column block at a time, just
// before the block's lowest levels: one trip through memory less.
void DecodeRecordTransformed(TBitReader& reader, std::int32_t* run, std::int32_t n, TCoderScratch& scratch)
{
    TRecordValues values = ReadRecordValues(reader, n, scratch);
    InverseButterfliesAscendingFilled(run, n, [&](std::int32_t from, std::int32_t count) {
        return values.Write(from, count, run);
    });
}

// A large block's three records into the picture: their strips go straight
// into it, which spares the runs a trip through memory.
void DecodeBlockInStrips(TBitReader& reader, std::int32_t* const (&runs)[3], std::int32_t n,
                         TCoderScratch (&scratch)[3], TStripScatter& scatter)
{
    TRecordValues values[3];
    TCoefficientFill fills[3];
    for (int p = 0; p < 3; ++p) {
        values[p] = ReadRecordValues(reader, n, scratch[p]);
        fills[p] = [&values, &runs, p](std::int32_t from, std::int32_t count) {
            return values[p].Write(from, count, runs[p]);
        };
    }
    InverseThreeToStrips(runs, n, fills, scatter.StripOrder(), std::ref(scatter));
}

} // namespace

TPictureEncoding EncodePictureByBlocks(const TBitmap& picture, TZOVbits& bits, const TStepRequest& request,
                                       TPictureReconstruction* recon)
{
    TZOV tiling;
    tiling.SetTiling({picture.Width(), picture.Height()});
    // The integer runs of the planes (one, reused, without a reconstruction),
    // then three byte runs.
    const std::size_t planes = recon ? 3 : 1;
    const TRunStorage storage(LargestArea(tiling), 4 * planes + 3, false);
    std::int32_t* runs[3];
    for (std::size_t p = 0; p < 3; ++p)
        runs[p] = reinterpret_cast<std::int32_t*>(storage.At(4 * (p % planes)));
    const TByteRuns samples{{storage.At(4 * planes), storage.At(4 * planes + 1), storage.At(4 * planes + 2)}};
    TRowBuffers rows;
    TCoderScratch scratch;
    if (recon) {
        recon->Picture.SetSizeUncleared(tiling.FSize.X, tiling.FSize.Y);   // the blocks cover every pixel
        for (std::uint64_t& error : recon->PlaneSquaredError)
            error = 0;
    }

    TStreamReport report(bits, tiling);
    for (std::int32_t b = 0; b < tiling.FBlockCount; ++b) {
        const std::int32_t n = tiling.FBlockArea[b];
        const TBlockOrder order = MakeOrder(tiling.FBlockDim[b]);
        GatherRuns(picture, tiling.FBlockPos[b], order, rows, samples);
        for (int p = 0; p < 3; ++p) {
            std::int32_t* run = runs[p];
            ForwardButterfliesFilled(run, n, [&](std::int32_t from, std::int32_t count) {
                Widen(samples.Run[p] + from, count, p != 0, run + from);
            });
            const std::int32_t s = RecordStep(request, p, run, n);
            report.Recorded(p, EncodeRecordInPlace(bits, run, n, s, scratch, false, nullptr, recon != nullptr));
            if (recon) {
                InverseButterfliesAscending(run, n);
                recon->PlaneSquaredError[p] += SampleRunError(samples.Run[p], p, run, n);
            }
        }
        if (recon)
            ScatterRuns(runs, order, tiling.FBlockPos[b], rows, recon->Picture);
    }
    return report.Report();
}

void DecodePictureByBlocks(TZOVbits& bits, TBitmap& picture)
{
    TZOV tiling;
    StartDecoding(bits, tiling, picture);
    const TRunStorage storage(LargestArea(tiling), 3 * 4, false);
    std::int32_t* const runs[3] = {reinterpret_cast<std::int32_t*>(storage.At(0)),
                                   reinterpret_cast<std::int32_t*>(storage.At(4)),
                                   reinterpret_cast<std::int32_t*>(storage.At(8))};
    TRowBuffers rows;
    TCoderScratch scratch[3];

    const std::int64_t first = bits.FPosition;
    TBitReader reader(bits, first);
    for (std::int32_t b = 0; b < tiling.FBlockCount; ++b) {
        const std::int32_t n = tiling.FBlockArea[b];
        const TBlockOrder order = MakeOrder(tiling.FBlockDim[b]);
        TStripScatter scatter(order, InverseStripShape(n), tiling.FBlockPos[b], picture);
        if (scatter.Fits()) {
            DecodeBlockInStrips(reader, runs, n, scratch, scatter);
            continue;
        }
        for (int p = 0; p < 3; ++p)
            DecodeRecordTransformed(reader, runs[p], n, scratch[0]);
        ScatterRuns(runs, order, tiling.FBlockPos[b], rows, picture);
    }

    FinishReading(bits, first, reader.Position());
}

// --- on a pool ----------------------------------------------------------------
// Every block is a task whose three planes share it through RunGroup: the
// gathering (encoding) and the scattering (decoding) take the whole block,
// the records one plane each. A task takes runs of its own block's size,
// so the memory grows with the blocks in work, not with the picture.
// Records are coded into buffers of their own and joined in record order;
// failures are reported for the first record in order, as on one thread.

namespace {

struct TCodedRecord {
    TZOVbits Bits;
    std::int32_t Significant = 0;
    std::uint64_t SquaredError = 0;   // with a reconstruction
    std::exception_ptr Error;
};

// Runs from this long are shared out among the threads: a few such blocks
// make most of a large picture, and one block's work would be the time of
// the whole.
constexpr std::int32_t SharedRun = 1 << 18;
constexpr std::size_t Bands = 16;

// Calls band(from, to) for Bands ranges of the rows of a block of `height`
// rows, on the pool.
template <class Band>
void InBands(TThreadPool& pool, std::int32_t height, Band band)
{
    const std::int32_t step = (height + static_cast<std::int32_t>(Bands) - 1) / static_cast<std::int32_t>(Bands);
    pool.RunGroup(Bands, [&](std::size_t i) {
        const std::int32_t from = static_cast<std::int32_t>(i) * step;
        band(from, from + step);
    });
}

// Calls range(from, to) for Bands ranges of [0, total) on the pool.
template <class Range>
void InPieces(TThreadPool& pool, std::int64_t total, Range range)
{
    pool.RunGroup(Bands, [&](std::size_t i) {
        const std::int64_t k = static_cast<std::int64_t>(i);
        range(total * k / static_cast<std::int64_t>(Bands), total * (k + 1) / static_cast<std::int64_t>(Bands));
    });
}

inline std::uint32_t Half(std::uint32_t sum)
{
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(sum) / 2);   // toward zero
}

// The radix-4 groups of a pass at stride s are numbered t = 0, 1, ...
// (group t / s, offset t % s); calls quad(first of the four) for t from
// `from` to before `to`.
template <class Quad>
void ForEachQuad(std::uint32_t* u, std::int32_t s, std::int64_t from, std::int64_t to, Quad quad)
{
    while (from < to) {
        std::uint32_t* base = u + (from / s) * 4 * s;
        const std::int64_t j0 = from % s;
        const std::int64_t j1 = std::min<std::int64_t>(s, j0 + (to - from));
        for (std::int64_t j = j0; j < j1; ++j)
            quad(base + j);
        from += j1 - j0;
    }
}

// The butterflies of a long run on the pool (the forward ones of a run
// that fill writes, as ForwardButterfliesFilled): the levels within 16
// pieces piece by piece, then the four levels across the pieces in two passes of
// radix 4 (strides q and 2q, then 4q and 8q for pieces of q). The forward
// levels commute; the inverse ones run from stride 1 up, as
// InverseButterfliesAscending runs them.
void ForwardButterfliesOnPool(std::int32_t* x, std::int32_t n, const TRunFill& fill, TThreadPool& pool)
{
    const std::int32_t q = n / static_cast<std::int32_t>(Bands);
    pool.RunGroup(Bands, [&](std::size_t i) {
        const std::int32_t at = static_cast<std::int32_t>(i) * q;
        ForwardButterfliesFilled(x + at, q, [&](std::int32_t from, std::int32_t count) { fill(at + from, count); });
    });
    std::uint32_t* u = reinterpret_cast<std::uint32_t*>(x);
    for (std::int32_t s = q; s < n; s *= 4)
        InPieces(pool, n / 4, [&](std::int64_t from, std::int64_t to) {
            ForEachQuad(u, s, from, to, [&](std::uint32_t* p) {
                const std::uint32_t s0 = p[0] + p[s], d0 = p[s] - p[0];
                const std::uint32_t s1 = p[2 * s] + p[3 * s], d1 = p[3 * s] - p[2 * s];
                p[0] = s0 + s1;
                p[s] = d0 + d1;
                p[2 * s] = s1 - s0;
                p[3 * s] = d1 - d0;
            });
        });
}

inline void InversePair(std::uint32_t& a, std::uint32_t& b)
{
    const std::uint32_t t = Half(a + b);
    a -= t;
    b = t;
}

void InverseButterfliesOnPool(std::int32_t* x, std::int32_t n, TThreadPool& pool)
{
    const std::int32_t q = n / static_cast<std::int32_t>(Bands);
    pool.RunGroup(Bands, [&](std::size_t i) { InverseButterfliesAscending(x + i * static_cast<std::size_t>(q), q); });
    std::uint32_t* u = reinterpret_cast<std::uint32_t*>(x);
    for (std::int32_t s = q; s < n; s *= 4)
        InPieces(pool, n / 4, [&](std::int64_t from, std::int64_t to) {
            ForEachQuad(u, s, from, to, [&](std::uint32_t* p) {
                std::uint32_t x0 = p[0], x1 = p[s], x2 = p[2 * s], x3 = p[3 * s];
                InversePair(x0, x1);
                InversePair(x2, x3);
                InversePair(x0, x2);
                InversePair(x1, x3);
                p[0] = x0;
                p[s] = x1;
                p[2 * s] = x2;
                p[3 * s] = x3;
            });
        });
}

} // namespace

TPictureEncoding EncodePictureOnPool(const TBitmap& picture, TZOVbits& bits, const TStepRequest& request,
                                     TThreadPool& pool, TPictureReconstruction* recon)
{
    TZOV tiling;
    tiling.SetTiling({picture.Width(), picture.Height()});
    if (recon)
        recon->Picture.SetSizeUncleared(tiling.FSize.X, tiling.FSize.Y);   // the blocks cover every pixel
    TStorageCache cache;
    std::vector<TCodedRecord> records(static_cast<std::size_t>(3 * tiling.FBlockCount));
    for (const std::int32_t b : LargestFirst(tiling)) {
        pool.Submit([&, b] {
            try {
                const std::int32_t n = tiling.FBlockArea[b];
                const bool shared = n >= SharedRun;
                const TRunStorage storage(static_cast<std::size_t>(n), 3, cache);
                const TByteRuns samples{{storage.At(0), storage.At(1), storage.At(2)}};
                const TBlockOrder order = MakeOrder(tiling.FBlockDim[b]);
                if (shared) {
                    InBands(pool, order.Height, [&](std::int32_t from, std::int32_t to) {
                        TRowBuffers rows;
                        GatherRuns(picture, tiling.FBlockPos[b], order, rows, samples, from, to);
                    });
                } else {
                    TRowBuffers rows;
                    GatherRuns(picture, tiling.FBlockPos[b], order, rows, samples);
                }
                // The planes' integer runs: kept for the reconstruction's
                // picture, else one per plane task while it codes.
                std::unique_ptr<TRunStorage> decoded;
                if (recon)
                    decoded = std::make_unique<TRunStorage>(static_cast<std::size_t>(n), 3 * 4, cache);
                pool.RunGroup(3, [&](std::size_t p) {
                    TCodedRecord& record = records[3 * static_cast<std::size_t>(b) + p];
                    try {
                        std::unique_ptr<TRunStorage> work;
                        if (!recon)
                            work = std::make_unique<TRunStorage>(static_cast<std::size_t>(n), 4, cache);
                        std::int32_t* run = reinterpret_cast<std::int32_t*>(recon ? decoded->At(4 * p) : work->At(0));
                        const TRunFill widen = [&](std::int32_t from, std::int32_t count) {
                            Widen(samples.Run[p] + from, count, p != 0, run + from);
                        };
                        if (shared)
                            ForwardButterfliesOnPool(run, n, widen, pool);
                        else
                            ForwardButterfliesFilled(run, n, widen);
                        const std::int32_t s = RecordStep(request, static_cast<int>(p), run, n, shared ? &pool : nullptr);
                        TCoderScratch scratch;
                        record.Bits.Reset();
                        record.Significant = EncodeRecordInPlace(record.Bits, run, n, s, scratch, false,
                                                                 shared ? &pool : nullptr, recon != nullptr);
                        if (recon) {
                            if (shared)
                                InverseButterfliesOnPool(run, n, pool);
                            else
                                InverseButterfliesAscending(run, n);
                            record.SquaredError = SampleRunError(samples.Run[p], p, run, n);
                        }
                    } catch (...) {
                        record.Error = std::current_exception();
                    }
                });
                const std::size_t r0 = 3 * static_cast<std::size_t>(b);
                if (recon && !records[r0].Error && !records[r0 + 1].Error && !records[r0 + 2].Error) {
                    std::int32_t* const runs[3] = {reinterpret_cast<std::int32_t*>(decoded->At(0)),
                                                   reinterpret_cast<std::int32_t*>(decoded->At(4)),
                                                   reinterpret_cast<std::int32_t*>(decoded->At(8))};
                    if (shared) {
                        InBands(pool, order.Height, [&](std::int32_t from, std::int32_t to) {
                            TRowBuffers rows;
                            ScatterRuns(runs, order, tiling.FBlockPos[b], rows, recon->Picture, from, to);
                        });
                    } else {
                        TRowBuffers rows;
                        ScatterRuns(runs, order, tiling.FBlockPos[b], rows, recon->Picture);
                    }
                }
            } catch (...) {
                records[3 * static_cast<std::size_t>(b)].Error = std::current_exception();
            }
        });
    }
    pool.Wait();
    for (const TCodedRecord& record : records)
        if (record.Error)
            std::rethrow_exception(record.Error);

    TStreamReport report(bits, tiling);
    for (std::size_t r = 0; r < records.size(); ++r) {
        bits.AppendBits(records[r].Bits);
        records[r].Bits.Clear();
        report.Recorded(static_cast<int>(r % 3), records[r].Significant);
    }
    if (recon) {
        for (std::uint64_t& error : recon->PlaneSquaredError)
            error = 0;
        for (std::size_t r = 0; r < records.size(); ++r)
            recon->PlaneSquaredError[r % 3] += records[r].SquaredError;
    }
    return report.Report();
}

void DecodePictureOnPool(TZOVbits& bits, TBitmap& picture, TThreadPool& pool)
{
    TZOV tiling;
    StartDecoding(bits, tiling, picture);

    // The stream carries no record lengths: a walk over the fields that give
    // them finds where each record starts, and each block is handed to the
    // pool as soon as the walk has passed its three records.
    const std::size_t count = static_cast<std::size_t>(3 * tiling.FBlockCount);
    const std::int64_t first = bits.FPosition;
    TStorageCache cache;
    std::vector<std::int64_t> positions;
    std::vector<std::exception_ptr> errors(count);
    auto decodeBlock = [&](std::int32_t b) {
        const std::size_t r0 = 3 * static_cast<std::size_t>(b);
        try {
            const std::int32_t n = tiling.FBlockArea[b];
            const TRunStorage storage(static_cast<std::size_t>(n), 3 * 4, cache);
            std::int32_t* const runs[3] = {reinterpret_cast<std::int32_t*>(storage.At(0)),
                                           reinterpret_cast<std::int32_t*>(storage.At(4)),
                                           reinterpret_cast<std::int32_t*>(storage.At(8))};
            const bool shared = n >= SharedRun;
            pool.RunGroup(3, [&](std::size_t p) {
                try {
                    TBitReader reader(bits, positions[r0 + p]);
                    TCoderScratch scratch;
                    if (shared) {
                        DecodeRecord(reader, runs[p], n, scratch, false, false, &pool);
                        InverseButterfliesOnPool(runs[p], n, pool);
                    } else {
                        DecodeRecordTransformed(reader, runs[p], n, scratch);
                    }
                } catch (...) {
                    errors[r0 + p] = std::current_exception();
                }
            });
            if (!errors[r0] && !errors[r0 + 1] && !errors[r0 + 2]) {
                const TBlockOrder order = MakeOrder(tiling.FBlockDim[b]);
                if (shared) {
                    InBands(pool, order.Height, [&](std::int32_t from, std::int32_t to) {
                        TRowBuffers rows;
                        ScatterRuns(runs, order, tiling.FBlockPos[b], rows, picture, from, to);
                    });
                } else {
                    TRowBuffers rows;
                    ScatterRuns(runs, order, tiling.FBlockPos[b], rows, picture);
                }
            }
        } catch (...) {
            errors[r0] = std::current_exception();
        }
    };
    const std::size_t walked = WalkRecords(bits, tiling, first, positions, [&](std::size_t r) {
        if (r % 3 == 2) {
            const std::int32_t b = static_cast<std::int32_t>(r / 3);
            pool.Submit([&decodeBlock, b] { decodeBlock(b); });
        }
    }, pool);
    pool.Wait();

    const std::size_t handed = walked / 3 * 3;   // records of the blocks handed to the pool
    for (std::size_t r = 0; r < handed; ++r)
        if (errors[r])
            std::rethrow_exception(errors[r]);
    if (walked < count) {
        // The records after the last block handed over, up to the one whose
        // walk failed, decoded in order: the first failure is the report.
        for (std::size_t r = handed; r <= walked; ++r) {
            const std::int32_t n = tiling.FBlockArea[r / 3];
            const TRunStorage storage(static_cast<std::size_t>(n), 4, true);
            TBitReader reader(bits, positions[r]);
            TCoderScratch scratch;
            DecodeRecord(reader, reinterpret_cast<std::int32_t*>(storage.At(0)), n, scratch, true, false, nullptr);
        }
        bits.Damaged("a block record cannot be read");   // not reached: the last record above fails
    }
    FinishReading(bits, first, positions[count]);
}
