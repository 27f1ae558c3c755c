// The stream writer and reader, and the stream's figures.
#include "stream.h"

#include "fastpath.h"
#include "thread_pool.h"

#include <algorithm>

// Writes and reads a picture's stream: a header with two sides, then three records per block. The
// writer charges the bits since its last mark to the planes in turn, so records have to be added
// in stream order. The reader takes the header through the buffer and the records through cursors
// of their own, after which Finish brings the buffer's position and counts into line. Failures of
// records decoded out of order are kept by index, and the lowest one is rethrown.
void TRecordFaults::RethrowFirst(std::size_t records) const
{
    for (std::size_t r = 0; r < records; ++r)
        if (FErrors[r])
            std::rethrow_exception(FErrors[r]);
}

// --- writing ------------------------------------------------------------------

TStreamWriter::TStreamWriter(TZOVbits& bits, TPoint size) : FBits(bits)
{
    bits.Reset();
    bits.WriteBits(size.X, MaxPictureSide);
    bits.WriteBits(size.Y, MaxPictureSide);
}

void TStreamWriter::Recorded(std::int32_t significant)
{
    TPlaneStatistics& plane = FStatistics.Plane[FNext++ % 3];
    // FMark starts at 0, not behind the header, so the first Y record is also charged the 24
    // header bits; ReadStreamFigures starts its mark at 0 to match.
    plane.Bits += FBits.FPosition - FMark;
    plane.Significant += significant;
    FMark = FBits.FPosition;
}

void TStreamWriter::Append(TZOVbits& record, std::int32_t significant)
{
    // The append has to come before Recorded, which measures the record by how far FPosition has
    // moved.
    FBits.AppendBits(record);
    record.Clear();
    Recorded(significant);
}

// --- reading ------------------------------------------------------------------

TStreamReader::TStreamReader(TZOVbits& bits) : FBits(bits)
{
    const std::int32_t width = bits.ReadBits(MaxPictureSide);
    const std::int32_t height = bits.ReadBits(MaxPictureSide);
    FTiling = TTiling::Of({width, height});
    FFirst = bits.FPosition;
}

std::int64_t TStreamReader::Walk(TThreadPool& pool, std::size_t group, TRecordFaults& faults,
                                 const std::function<void(std::size_t)>& passed,
                                 const std::function<void(std::size_t)>& read)
{
    const std::size_t count = FTiling.Records();
    FStarts.assign(count + 1, 0);
    std::size_t walked = 0;   // records passed
    std::exception_ptr walkError;
    TBitReader walker(FBits, FFirst);
    try {
        for (; walked < count; ++walked) {
            // Stored before the skip, so that a record on which the walk fails still has a start
            // for read to use.
            FStarts[walked] = walker.Position();
            SkipRecord(walker, FTiling.BlockArea[walked / 3]);
            // With group = 3, passed(0) is called once record 2 is skipped. A shorter group at the
            // end would not be passed, so group should divide the record count.
            if ((walked + 1) % group == 0)
                passed(walked + 1 - group);
        }
    } catch (const DamagedStreamError&) {
        // Not rethrown yet: a record already handed to the pool comes earlier in the stream, and
        // its failure takes precedence.
        walkError = std::current_exception();
    } catch (...) {
        pool.Wait();   // the tasks use the caller's state
        throw;
    }
    FStarts[count] = walker.Position();
    pool.Wait();
    if (!walkError) {
        faults.RethrowFirst();
        return FStarts[count];
    }
    // Rounds down to whole groups: with group = 3 and a walk that failed at record 7, records 0 to
    // 5 were handed over, and 6 and 7 are read here.
    const std::size_t handed = walked / group * group;
    faults.RethrowFirst(handed);
    for (std::size_t r = handed; r <= walked; ++r)
        read(r);
    std::rethrow_exception(walkError);   // the full read found what the walk found
}

void TStreamReader::Finish(std::int64_t end)
{
    // The header was already counted when it was read, so only the bits from FFirst on are added:
    // 100 bits with 37 ones add 37 ones and 63 zeros.
    const std::int64_t ones = FBits.OnesBetween(FFirst, end);
    FBits.FOnes += static_cast<std::int32_t>(ones);
    FBits.FZeros += static_cast<std::int32_t>(end - FFirst - ones);
    FBits.FPosition = static_cast<std::int32_t>(end);
    Finish();
}

void TStreamReader::Finish()
{
    // Missing words read as 0, which decodes, but to a picture that is not
    // the one written: a stream that needed them is a truncated file.
    if (FBits.ReadMissingWords())
        FBits.Damaged("it is truncated");
}

TStreamFigures ReadStreamFigures(TZOVbits& bits)
{
    TStreamReader reader(bits);
    TStreamFigures figures;
    figures.Tiling = reader.Tiling();
    const TTiling& tiling = figures.Tiling;
    std::vector<std::int32_t> run(tiling.LargestArea());
    TCoderScratch scratch;
    TBitReader in = reader.Records();
    std::int64_t mark = 0;
    for (std::size_t r = 0; r < tiling.Records(); ++r) {
        const std::int32_t n = tiling.BlockArea[r / 3];
        DecodeRecord(in, run.data(), n, scratch);
        TPlaneStatistics& plane = figures.Statistics.Plane[r % 3];
        plane.Bits += static_cast<std::int32_t>(in.Position() - mark);
        mark = in.Position();
        // run is sized for the largest block and reused, so beyond n it may hold values of an
        // earlier record.
        plane.Significant += static_cast<std::int32_t>(
            std::count_if(run.begin(), run.begin() + n, [](std::int32_t v) { return v != 0; }));
    }
    figures.End = in.Position();
    reader.Finish(figures.End);
    return figures;
}
