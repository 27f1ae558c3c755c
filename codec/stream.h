// The stream (docs/format.md): a 24-bit header with the picture's size,
// then for every block in block order its Y, Cb and Cr records, with no
// lengths between them. TStreamWriter and TStreamReader are the only code
// that knows this layout: every pipeline and the stream information go
// through them, so the header, the statistics, the report of the first
// faulty record and the truncation check exist once.
#pragma once

#include "statistics.h"
#include "tiling.h"
#include "../bits/bit_reader.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

class TThreadPool;

// Failures of records worked on out of order, reported for the first
// record in stream order, so that the report never depends on threads.
class TRecordFaults {
public:
    explicit TRecordFaults(std::size_t records) : FErrors(records) {}
    // Runs work, keeping what it throws as record r's failure.
    template <class Work>
    void Run(std::size_t r, Work&& work) noexcept
    {
        try {
            work();
        } catch (...) {
            FErrors[r] = std::current_exception();
        }
    }
    bool Failed(std::size_t r) const { return FErrors[r] != nullptr; }
    // Rethrows the failure of the first record below `records` that failed.
    void RethrowFirst(std::size_t records) const;
    void RethrowFirst() const { RethrowFirst(FErrors.size()); }

private:
    std::vector<std::exception_ptr> FErrors;
};

// Writes a stream: Reset and the header on construction, then every record
// in stream order, written straight into the buffer (Recorded after each)
// or coded into a buffer of its own and appended.
class TStreamWriter {
public:
    TStreamWriter(TZOVbits& bits, TPoint size);
    // After the next record has been written into the buffer.
    void Recorded(std::int32_t significant);
    // Appends the next record, coded into a buffer of its own since its
    // Reset, and releases that buffer.
    void Append(TZOVbits& record, std::int32_t significant);
    const TStreamStatistics& Statistics() const { return FStatistics; }

private:
    TZOVbits& FBits;
    std::size_t FNext = 0;       // the next record's index
    std::int32_t FMark = 0;      // where the record before it ended
    TStreamStatistics FStatistics;
};

// Reads a stream from the buffer's cursor: the header on construction
// (the buffer's cursor moves past it), then the records through a cursor
// of its own, in order or located by a walk on a pool; Finish leaves the
// buffer as reading every record through it would.
class TStreamReader {
public:
    explicit TStreamReader(TZOVbits& bits);
    const TTiling& Tiling() const { return FTiling; }
    // Where the first record begins.
    std::int64_t First() const { return FFirst; }
    // A cursor at the first record, for reading the records in order.
    TBitReader Records() const { return TBitReader(FBits, FFirst); }

    // The stream carries no record lengths: walks the records from the
    // first over the fields that give their lengths (Start(r) then holds
    // where record r begins), calling passed(r) on the calling thread as
    // soon as the `group` records from r are passed (r a multiple of
    // group), for the caller to hand them to the pool. Then waits for the
    // pool and reports the first record in order that failed: in faults,
    // or one that was never handed over, which read(r) reads in full on the
    // calling thread (the walk does not look at every field, the full read
    // gives the report that decoding in order gives). Returns where the
    // last record ends.
    std::int64_t Walk(TThreadPool& pool, std::size_t group, TRecordFaults& faults,
                      const std::function<void(std::size_t r)>& passed, const std::function<void(std::size_t r)>& read);
    std::int64_t Start(std::size_t r) const { return FStarts[r]; }

    // After the records were read up to end through other cursors: the
    // buffer's cursor and counts of ones and zeros as if they were read
    // through it, and the truncation check.
    void Finish(std::int64_t end);
    // After the records were read through the buffer's own cursor: the
    // truncation check only.
    void Finish();

private:
    TZOVbits& FBits;
    TTiling FTiling;
    std::int64_t FFirst = 0;
    std::vector<std::int64_t> FStarts;   // of every record, found by Walk
};

// What a stream holds, measured record by record while decoding it as the
// decoders do (same faults, same truncation check): its tiling, the
// statistics an encoder reported for it, and where its last record ends.
struct TStreamFigures {
    TTiling Tiling;
    TStreamStatistics Statistics;
    std::int64_t End = 0;
};
TStreamFigures ReadStreamFigures(TZOVbits& bits);
