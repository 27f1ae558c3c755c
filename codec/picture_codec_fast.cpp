// Block-at-a-time encoding from and decoding into a picture (block_order.h
// says how a block's samples are laid out): one block after the other on
// one thread, or blocks as tasks of a pool.
#include "picture_pipeline.h"

#include "block_order.h"
#include "fastpath.h"
#include "stream.h"
#include "strip_scatter.h"
#include "thread_pool.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <numeric>
#include <vector>

namespace {

// The blocks in the order their tasks start: largest first, so that the
// last tasks to start are short.
std::vector<std::int32_t> LargestFirst(const TTiling& tiling)
{
    std::vector<std::int32_t> order(static_cast<std::size_t>(tiling.BlockCount));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::int32_t a, std::int32_t b) { return tiling.BlockArea[a] > tiling.BlockArea[b]; });
    return order;
}

// The picture of the stream's size (uncleared: the blocks cover every pixel).
void SizePicture(const TTiling& tiling, TBitmap& picture)
{
    picture.SetSizeUncleared(tiling.Size.X, tiling.Size.Y);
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

TPictureEncoding EncodingReport(const TTiling& tiling, const TStreamStatistics& statistics)
{
    TPictureEncoding report;
    report.Size = tiling.Size;
    report.Blocks = tiling.BlockCount;
    report.BitsY = statistics.Plane[0].Bits;
    report.BitsCb = statistics.Plane[1].Bits;
    report.BitsCr = statistics.Plane[2].Bits;
    report.NonZeroY = statistics.Plane[0].Significant;
    report.NonZeroCb = statistics.Plane[1].Significant;
    report.NonZeroCr = statistics.Plane[2].Significant;
    return report;
}

TPictureEncoding EncodePictureByBlocks(const TBitmap& picture, TZOVbits& bits, const TStepRequest& request,
                                       TPictureReconstruction* recon)
{
    const TTiling tiling = TTiling::Of({picture.Width(), picture.Height()});
    // The integer runs of the planes (one, reused, without a reconstruction),
    // then three byte runs.
    const std::size_t planes = recon ? 3 : 1;
    const TRunStorage storage(tiling.LargestArea(), 4 * planes + 3, false);
    std::int32_t* runs[3];
    for (std::size_t p = 0; p < 3; ++p)
        runs[p] = reinterpret_cast<std::int32_t*>(storage.At(4 * (p % planes)));
    const TByteRuns samples{{storage.At(4 * planes), storage.At(4 * planes + 1), storage.At(4 * planes + 2)}};
    TRowBuffers rows;
    TCoderScratch scratch;
    if (recon) {
        recon->Picture.SetSizeUncleared(tiling.Size.X, tiling.Size.Y);   // the blocks cover every pixel
        for (std::uint64_t& error : recon->PlaneSquaredError)
            error = 0;
    }

    TStreamWriter stream(bits, tiling.Size);
    for (std::int32_t b = 0; b < tiling.BlockCount; ++b) {
        const std::int32_t n = tiling.BlockArea[b];
        const TBlockOrder order = MakeOrder(tiling.BlockDim[b]);
        GatherRuns(picture, tiling.BlockPos[b], order, rows, samples);
        for (int p = 0; p < 3; ++p) {
            std::int32_t* run = runs[p];
            ForwardButterfliesFilled(run, n, [&](std::int32_t from, std::int32_t count) {
                Widen(samples.Run[p] + from, count, p != 0, run + from);
            });
            const std::int32_t s = RecordStep(request, p, run, n);
            AdjustRecordValues(request, run, n, s);
            stream.Recorded(EncodeRecordInPlace(bits, run, n, s, scratch, false, nullptr, recon != nullptr));
            if (recon) {
                InverseButterfliesAscending(run, n);
                recon->PlaneSquaredError[p] += SampleRunError(samples.Run[p], p, run, n);
            }
        }
        if (recon)
            ScatterRuns(runs, order, tiling.BlockPos[b], rows, recon->Picture);
    }
    return EncodingReport(tiling, stream.Statistics());
}

void DecodePictureByBlocks(TZOVbits& bits, TBitmap& picture)
{
    TStreamReader stream(bits);
    const TTiling& tiling = stream.Tiling();
    SizePicture(tiling, picture);
    const TRunStorage storage(tiling.LargestArea(), 3 * 4, false);
    std::int32_t* const runs[3] = {reinterpret_cast<std::int32_t*>(storage.At(0)),
                                   reinterpret_cast<std::int32_t*>(storage.At(4)),
                                   reinterpret_cast<std::int32_t*>(storage.At(8))};
    TRowBuffers rows;
    TCoderScratch scratch[3];

    TBitReader reader = stream.Records();
    for (std::int32_t b = 0; b < tiling.BlockCount; ++b) {
        const std::int32_t n = tiling.BlockArea[b];
        const TBlockOrder order = MakeOrder(tiling.BlockDim[b]);
        TStripScatter scatter(order, InverseStripShape(n), tiling.BlockPos[b], picture);
        if (scatter.Fits()) {
            DecodeBlockInStrips(reader, runs, n, scratch, scatter);
            continue;
        }
        for (int p = 0; p < 3; ++p)
            DecodeRecordTransformed(reader, runs[p], n, scratch[0]);
        ScatterRuns(runs, order, tiling.BlockPos[b], rows, picture);
    }

    stream.Finish(reader.Position());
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
};

// Runs from this long are shared out among the threads: a few such blocks
// make most of a large picture, and one block's work would be the time of
// the whole.
constexpr std::int32_t SharedRun = 1 << 18;

// Calls band(from, to) for PoolPieces ranges of the rows of a block of
// `height` rows, on the pool.
template <class Band>
void InBands(TThreadPool& pool, std::int32_t height, Band band)
{
    const std::int32_t pieces = static_cast<std::int32_t>(PoolPieces);
    const std::int32_t step = (height + pieces - 1) / pieces;
    pool.RunGroup(PoolPieces, [&](std::size_t i) {
        const std::int32_t from = static_cast<std::int32_t>(i) * step;
        band(from, from + step);
    });
}

} // namespace

TPictureEncoding EncodePictureOnPool(const TBitmap& picture, TZOVbits& bits, const TStepRequest& request,
                                     TThreadPool& pool, TPictureReconstruction* recon)
{
    const TTiling tiling = TTiling::Of({picture.Width(), picture.Height()});
    if (recon)
        recon->Picture.SetSizeUncleared(tiling.Size.X, tiling.Size.Y);   // the blocks cover every pixel
    TStorageCache cache;
    std::vector<TCodedRecord> records(tiling.Records());
    TRecordFaults faults(records.size());
    for (const std::int32_t b : LargestFirst(tiling)) {
        const std::size_t r0 = 3 * static_cast<std::size_t>(b);
        pool.Submit([&, b, r0] {
            faults.Run(r0, [&] {
                const std::int32_t n = tiling.BlockArea[b];
                const bool shared = n >= SharedRun;
                const TRunStorage storage(static_cast<std::size_t>(n), 3, cache);
                const TByteRuns samples{{storage.At(0), storage.At(1), storage.At(2)}};
                const TBlockOrder order = MakeOrder(tiling.BlockDim[b]);
                if (shared) {
                    InBands(pool, order.Height, [&](std::int32_t from, std::int32_t to) {
                        TRowBuffers rows;
                        GatherRuns(picture, tiling.BlockPos[b], order, rows, samples, from, to);
                    });
                } else {
                    TRowBuffers rows;
                    GatherRuns(picture, tiling.BlockPos[b], order, rows, samples);
                }
                // The planes' integer runs: kept for the reconstruction's
                // picture, else one per plane task while it codes.
                std::unique_ptr<TRunStorage> decoded;
                if (recon)
                    decoded = std::make_unique<TRunStorage>(static_cast<std::size_t>(n), 3 * 4, cache);
                pool.RunGroup(3, [&](std::size_t p) {
                    TCodedRecord& record = records[r0 + p];
                    faults.Run(r0 + p, [&] {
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
                        AdjustRecordValues(request, run, n, s);
                        TCoderScratch scratch;
                        record.Bits.Reset();
                        record.Significant = EncodeRecordInPlace(record.Bits, run, n, s, scratch, false,
                                                                 shared ? &pool : nullptr, recon != nullptr);
                        if (recon) {
                            if (shared)
                                InverseButterfliesAscendingOnPool(run, n, pool);
                            else
                                InverseButterfliesAscending(run, n);
                            record.SquaredError = SampleRunError(samples.Run[p], p, run, n);
                        }
                    });
                });
                if (recon && !faults.Failed(r0) && !faults.Failed(r0 + 1) && !faults.Failed(r0 + 2)) {
                    std::int32_t* const runs[3] = {reinterpret_cast<std::int32_t*>(decoded->At(0)),
                                                   reinterpret_cast<std::int32_t*>(decoded->At(4)),
                                                   reinterpret_cast<std::int32_t*>(decoded->At(8))};
                    if (shared) {
                        InBands(pool, order.Height, [&](std::int32_t from, std::int32_t to) {
                            TRowBuffers rows;
                            ScatterRuns(runs, order, tiling.BlockPos[b], rows, recon->Picture, from, to);
                        });
                    } else {
                        TRowBuffers rows;
                        ScatterRuns(runs, order, tiling.BlockPos[b], rows, recon->Picture);
                    }
                }
            });
        });
    }
    pool.Wait();
    faults.RethrowFirst();

    TStreamWriter stream(bits, tiling.Size);
    for (TCodedRecord& record : records)
        stream.Append(record.Bits, record.Significant);
    if (recon) {
        for (std::uint64_t& error : recon->PlaneSquaredError)
            error = 0;
        for (std::size_t r = 0; r < records.size(); ++r)
            recon->PlaneSquaredError[r % 3] += records[r].SquaredError;
    }
    return EncodingReport(tiling, stream.Statistics());
}

void DecodePictureOnPool(TZOVbits& bits, TBitmap& picture, TThreadPool& pool)
{
    TStreamReader stream(bits);
    const TTiling& tiling = stream.Tiling();
    SizePicture(tiling, picture);

    // Each block is handed to the pool as soon as the walk has passed its
    // three records.
    TStorageCache cache;
    TRecordFaults faults(tiling.Records());
    auto decodeBlock = [&](std::int32_t b) {
        const std::size_t r0 = 3 * static_cast<std::size_t>(b);
        faults.Run(r0, [&] {
            const std::int32_t n = tiling.BlockArea[b];
            const TRunStorage storage(static_cast<std::size_t>(n), 3 * 4, cache);
            std::int32_t* const runs[3] = {reinterpret_cast<std::int32_t*>(storage.At(0)),
                                           reinterpret_cast<std::int32_t*>(storage.At(4)),
                                           reinterpret_cast<std::int32_t*>(storage.At(8))};
            const bool shared = n >= SharedRun;
            pool.RunGroup(3, [&](std::size_t p) {
                faults.Run(r0 + p, [&] {
                    TBitReader reader(bits, stream.Start(r0 + p));
                    TCoderScratch scratch;
                    if (shared) {
                        DecodeRecord(reader, runs[p], n, scratch, false, false, &pool);
                        InverseButterfliesAscendingOnPool(runs[p], n, pool);
                    } else {
                        DecodeRecordTransformed(reader, runs[p], n, scratch);
                    }
                });
            });
            if (!faults.Failed(r0) && !faults.Failed(r0 + 1) && !faults.Failed(r0 + 2)) {
                const TBlockOrder order = MakeOrder(tiling.BlockDim[b]);
                if (shared) {
                    InBands(pool, order.Height, [&](std::int32_t from, std::int32_t to) {
                        TRowBuffers rows;
                        ScatterRuns(runs, order, tiling.BlockPos[b], rows, picture, from, to);
                    });
                } else {
                    TRowBuffers rows;
                    ScatterRuns(runs, order, tiling.BlockPos[b], rows, picture);
                }
            }
        });
    };
    const std::int64_t end = stream.Walk(
        pool, 3, faults,
        [&](std::size_t r) {
            const std::int32_t b = static_cast<std::int32_t>(r / 3);
            pool.Submit([&decodeBlock, b] { decodeBlock(b); });
        },
        [&](std::size_t r) {
            const std::int32_t n = tiling.BlockArea[r / 3];
            const TRunStorage storage(static_cast<std::size_t>(n), 4, true);
            TBitReader reader(bits, stream.Start(r));
            TCoderScratch scratch;
            DecodeRecord(reader, reinterpret_cast<std::int32_t*>(storage.At(0)), n, scratch, true, false, nullptr);
        });
    stream.Finish(end);
}
