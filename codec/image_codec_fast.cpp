// Whole-picture encoding and decoding on the fast kernels and a thread pool.
//
// Encoding: every (block, plane) record is independent until the records
// are concatenated, so each is a task: transform the source run into the
// reconstruction's run (the source planes are never changed, so nothing has
// to be transformed back), choose the step, code the record into a buffer of
// its own while the run becomes the dequantised coefficients, transform the
// run back (without a reconstruction the run is only scratch, and neither
// the dequantisation nor the transform back is done). The buffers are then joined in record order by a bit-level
// append; the stream never depends on the number of threads or the order in
// which tasks finish. Failures are reported for the first record in order.
//
// Decoding: the stream carries no record lengths, so a record's start is
// known only once the record before it is passed: a walk over the fields
// that give lengths finds the starts on the calling thread, and each record
// is handed to the pool, to be decoded and transformed back, as soon as the
// walk has passed it.
#include "fastpath.h"
#include "reference.h"
#include "thread_pool.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <numeric>
#include <vector>

namespace {

// The coders can leave their coefficients at bit-reversed places, which
// saves the inverse transform its reversal pass; that scatter only pays
// while the run stays in the cache (1 MB here), the tiled reversal beyond.
inline bool ScatterReversed(std::int32_t n) { return n <= (1 << 18); }

inline void TransformBack(std::int32_t* run, std::int32_t n, TThreadPool& pool)
{
    if (ScatterReversed(n))
        InverseButterflies(run, n);
    else
        InverseWHTParallel(run, n, pool);
}

struct TRecord {
    TZOVbits Bits;
    std::int32_t Significant = 0;
    std::exception_ptr Error;
};

} // namespace

void EncodeFast(TZOV& codec, TZOVbits& bits, TZOV& recon, const TStepRequest& request, TThreadPool& pool,
                bool reconstruct)
{
    recon.SetSize(codec.FSize);
    const std::int32_t blocks = codec.FBlockCount;
    const std::int32_t* planes[3] = {codec.FPlaneY.get(), codec.FPlaneCb.get(), codec.FPlaneCr.get()};
    std::int32_t* reconPlanes[3] = {recon.FPlaneY.get(), recon.FPlaneCb.get(), recon.FPlaneCr.get()};
    std::vector<std::int32_t> starts(static_cast<std::size_t>(blocks));
    for (std::int32_t b = 0, start = 0; b < blocks; start += codec.FBlockArea[b], ++b)
        starts[b] = start;

    // Largest records first, so that the last tasks to start are short.
    std::vector<TRecord> records(static_cast<std::size_t>(3 * blocks));
    std::vector<std::int32_t> order(records.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
        return codec.FBlockArea[a / 3] > codec.FBlockArea[b / 3];
    });
    for (std::int32_t r : order) {
        pool.Submit([&, r] {
            TRecord& record = records[r];
            try {
                const std::int32_t b = r / 3, p = r % 3, n = codec.FBlockArea[b];
                std::int32_t* run = reconPlanes[p] + starts[b];
                ForwardWHTCopyParallel(planes[p] + starts[b], run, n, pool);
                const std::int32_t s = RecordStep(request, p, run, n, &pool);
                TCoderScratch scratch;
                record.Bits.Reset();
                record.Significant = EncodeRecordInPlace(record.Bits, run, n, s, scratch, ScatterReversed(n), &pool,
                                                         reconstruct);
                if (reconstruct)
                    TransformBack(run, n, pool);
            } catch (...) {
                record.Error = std::current_exception();  // rethrown below, in record order
            }
        });
    }
    pool.Wait();
    for (TRecord& record : records)
        if (record.Error)
            std::rethrow_exception(record.Error);

    codec.FBits = &bits;
    bits.Reset();
    bits.WriteBits(codec.FSize.X, 4095);
    bits.WriteBits(codec.FSize.Y, 4095);
    codec.FBitsY = codec.FBitsCb = codec.FBitsCr = 0;
    codec.FNonZeroY = codec.FNonZeroCb = codec.FNonZeroCr = 0;
    codec.FNonZeroCount = 0;
    std::int32_t* bitStats[3] = {&codec.FBitsY, &codec.FBitsCb, &codec.FBitsCr};
    std::int32_t* countStats[3] = {&codec.FNonZeroY, &codec.FNonZeroCb, &codec.FNonZeroCr};
    std::int32_t positionMark = 0;
    for (std::size_t r = 0; r < records.size(); ++r) {
        bits.AppendBits(records[r].Bits);
        records[r].Bits.Clear();
        *bitStats[r % 3] += bits.FPosition - positionMark;
        positionMark = bits.FPosition;
        *countStats[r % 3] += records[r].Significant;
        codec.FNonZeroCount += records[r].Significant;
    }
}

std::size_t WalkRecords(const TZOVbits& bits, const TZOV& tiling, std::int64_t first,
                        std::vector<std::int64_t>& positions, const std::function<void(std::size_t)>& passed,
                        TThreadPool& pool)
{
    const std::size_t count = static_cast<std::size_t>(3 * tiling.FBlockCount);
    positions.assign(count + 1, 0);
    std::size_t walked = 0;   // records whose walk succeeded
    TBitReader walker(bits, first);
    try {
        for (; walked < count; ++walked) {
            positions[walked] = walker.Position();
            SkipRecord(walker, tiling.FBlockArea[walked / 3]);
            passed(walked);
        }
    } catch (const DamagedStreamError&) {
        // Reported by the caller as the full decoding of that record reports
        // it, unless a record before it fails first.
    } catch (...) {
        pool.Wait();   // the tasks use the caller's state
        throw;
    }
    positions[count] = walker.Position();
    return walked;
}

void FinishReading(TZOVbits& bits, std::int64_t first, std::int64_t end)
{
    const std::int64_t ones = bits.OnesBetween(first, end);
    bits.FOnes += static_cast<std::int32_t>(ones);
    bits.FZeros += static_cast<std::int32_t>(end - first - ones);
    bits.FPosition = static_cast<std::int32_t>(end);
    // Missing words read as 0, which decodes, but to a picture that is not
    // the one written: a stream that needed them is a truncated file.
    if (bits.ReadMissingWords())
        bits.Damaged("it is truncated");
}

void DecodeFast(TZOV& codec, TZOVbits& bits, TThreadPool& pool)
{
    codec.FBits = &bits;
    std::int32_t width = bits.ReadBits(4095);
    std::int32_t height = bits.ReadBits(4095);
    codec.SetSize({width, height});
    const std::int32_t blocks = codec.FBlockCount;
    std::int32_t* planes[3] = {codec.FPlaneY.get(), codec.FPlaneCb.get(), codec.FPlaneCr.get()};
    std::vector<std::int32_t> starts(static_cast<std::size_t>(blocks));
    for (std::int32_t b = 0, start = 0; b < blocks; start += codec.FBlockArea[b], ++b)
        starts[b] = start;

    // Where every record begins: a walk over the fields that give lengths.
    // Each record whose walk succeeds is handed to the pool at once, to be
    // decoded and transformed back while the walk goes on; the stream holds
    // the largest blocks first.
    const std::size_t count = static_cast<std::size_t>(3 * blocks);
    const std::int64_t first = bits.FPosition;
    std::vector<std::int64_t> positions;
    std::vector<std::exception_ptr> errors(count);
    auto decodeRecord = [&](std::int32_t r) {
        try {
            const std::int32_t n = codec.FBlockArea[r / 3];
            std::int32_t* run = planes[r % 3] + starts[r / 3];
            TBitReader reader(bits, positions[r]);
            TCoderScratch scratch;
            DecodeRecord(reader, run, n, scratch, false, ScatterReversed(n), &pool);
            TransformBack(run, n, pool);
        } catch (...) {
            errors[r] = std::current_exception();  // rethrown below, in record order
        }
    };
    const std::size_t walked = WalkRecords(bits, codec, first, positions, [&](std::size_t walkedRecord) {
        const std::int32_t r = static_cast<std::int32_t>(walkedRecord);
        pool.Submit([&decodeRecord, r] { decodeRecord(r); });
    }, pool);
    pool.Wait();
    for (std::size_t r = 0; r < walked; ++r)
        if (errors[r])
            std::rethrow_exception(errors[r]);
    if (walked < count) {
        TBitReader reader(bits, positions[walked]);
        TCoderScratch scratch;
        const std::int32_t r = static_cast<std::int32_t>(walked);
        DecodeRecord(reader, planes[r % 3] + starts[r / 3], codec.FBlockArea[r / 3], scratch);
        bits.Damaged("a block record cannot be read");   // not reached: the record above fails
    }

    FinishReading(bits, first, positions[count]);
}
