// The fast block coder (twin of reference/block_coder_plain.cpp): records
// written and read over candidate lists, outputs written as the inverse
// transform needs them, records skipped by their counts; one table of
// kernels per build.
#pragma once

#include "zov.h"
#include "../bits/bit_reader.h"
#include "cpu_features.h"
#include "huge_pages.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <vector>

class TThreadPool;
struct TDivider;

// --- block coder ------------------------------------------------------------
// Room for a list of a record's entries, uninitialised, kept between
// records; taking more room than it has drops the entries (a record makes
// its lists anew), so nothing is copied or cleared, and only the entries
// written take memory.
template <class T>
class TScratchList {
public:
    T* Room(std::size_t size)
    {
        if (size > FSize || !FData) {
            FData.reset();
            FData.reset(static_cast<T*>(std::malloc(std::max<std::size_t>(size, 1) * sizeof(T))));
            if (!FData)
                throw std::bad_alloc();
            FSize = std::max<std::size_t>(size, 1);
            AdviseHugePages(FData.get(), FSize * sizeof(T));
        }
        return FData.get();
    }

private:
    struct TFree {
        void operator()(T* p) const { std::free(p); }
    };
    std::unique_ptr<T[], TFree> FData;
    std::size_t FSize = 0;
};

// Scratch of one thread of the block coder, reused between records.
struct TCoderScratch {
    std::vector<std::int32_t> Index;       // significant indices of pass 1
    std::vector<std::uint32_t> Quotient;   // their quantised magnitudes
    std::vector<std::uint32_t> Candidates; // candidates of the current pass
    std::vector<std::uint32_t> Map;        // significance map of a pass
    std::vector<std::uint8_t> Level;       // decoding: passes survived
    // Encoding: pass 1's list (quotients with their signs, and indices
    // when the run is dequantised) and the survivors of the later passes.
    TScratchList<std::int32_t> Indices;
    TScratchList<std::uint32_t> Quotients;
    TScratchList<std::uint32_t> Survivors;
};
// Where a record's coefficients stand and what its coder may use; the
// record is the same for every choice.
struct TRecordOptions {
    // The dequantised coefficient k at the bit-reversed index of k, which is
    // what InverseButterflies expects (the inverse transform without its
    // first bit reversal).
    bool Reversed = false;
    bool Zeroed = false;       // decoding: the output holds zeros already
    bool Dequantise = true;    // encoding: false leaves the run unspecified
    // A run longer than ParallelRun has its maps and its refinement and
    // sign bits coded in pieces on this pool.
    TThreadPool* Pool = nullptr;
};
// Writes the block record of the n coefficients in run at step s to bits and
// replaces them by their dequantised values; returns the first pass's count.
// Precondition: every |v| + s div 2 is below 2^30 (CodableStep ensures it).
std::int32_t EncodeRecordInPlace(TZOVbits& bits, std::int32_t* run, std::int32_t n, std::int32_t s,
                                 TCoderScratch& scratch, const TRecordOptions& options = {});
// Reads one block record of n coefficients into out (at the buffer's
// cursor, on the calling thread: the options' pool is not used).
void DecodeRecord(TZOVbits& bits, std::int32_t* out, std::int32_t n, TCoderScratch& scratch,
                  const TRecordOptions& options = {});
// A record read up to its outputs: pass 1's map and the values of its ones
// in index order, kept in the scratch it was read with until that scratch
// reads the next record. Write puts outputs out[from .. from + count), from
// a multiple of 32; writing the run in order costs nothing more, so the
// outputs can be written a block at a time just before the inverse
// transform's lowest levels (InverseButterfliesAscendingFilled).
class TRecordValues {
public:
    TRecordValues() = default;
    TRecordValues(std::int32_t n, const std::uint32_t* map, const std::uint32_t* values)
        : FN(n), FMap(map), FValues(values)
    {
    }
    // Returns whether any of them is not zero; zeros only are left unwritten.
    bool Write(std::int32_t from, std::int32_t count, std::int32_t* out);
    // Whether Write(from, count, out) would write anything.
    bool Writes(std::int32_t from, std::int32_t count) const;

private:
    std::int32_t FN = 0;
    const std::uint32_t* FMap = nullptr;
    const std::uint32_t* FValues = nullptr;
    std::size_t FNextWord = 0;    // where the last Write ended
    std::size_t FNextValue = 0;   // and the value it had reached
};
// The block coder's kernels of one build (as TransformKernels).
struct TCoderKernels {
    // The j values of a record's list from their levels (passes survived
    // after the first): q's digits below its top bit from in, which holds
    // all refinementBits of them, and a sign each from signs; value needs
    // j + 8 entries.
    void (*RefineValues)(TBitReader& in, TBitReader& signs, const std::uint8_t* level, std::int32_t j,
                         std::int64_t refinementBits, std::uint32_t s, std::uint32_t* value);
    // What TRecordValues::Write does for the map words from fromWord to
    // before toWord of a record's map of n places, from value on. Returns
    // the value after the last one used. The values must be followed by 8
    // more entries.
    const std::uint32_t* (*WriteRecordWords)(const std::uint32_t* map, const std::uint32_t* value, std::int32_t n,
                                             std::size_t fromWord, std::size_t toWord, std::int32_t* out);
    // Pass 1 of the encoder over run[0 .. n), whose |v| + h are below
    // 2^30: the map of |v| >= limit into map's (n + 31) / 32 words, and for
    // each one, in index order, (|v| + h) div s (by divide) with the sign
    // of v (v > 0) in the top bit into quotient, and its index into index
    // unless that is null. Returns how many. The lists need room for 8
    // entries more than n.
    std::int32_t (*ListSignificant)(const std::int32_t* run, std::int32_t n, std::uint32_t h, std::int32_t limit,
                                    const TDivider& divide, std::uint32_t* map, std::uint32_t* quotient,
                                    std::int32_t* index);
    // One pass of the encoder after the first over the d candidates
    // from[c] & mask (each below 2^31), 1 <= level <= 2^30: the map of
    // candidate >= level into map's first (d + 31) / 32 words, and those
    // candidates in order into out (which may be from itself), less their
    // masked bits. Returns how many. out needs room for 8 entries more than
    // it receives.
    std::int32_t (*KeepSurvivors)(const std::uint32_t* from, std::int32_t d, std::uint32_t level, std::uint32_t mask,
                                  std::uint32_t* out, std::uint32_t* map);
};
const TCoderKernels& CoderKernels(TKernelSet set);
// DecodeRecord on one thread, in natural order, up to the outputs.
TRecordValues ReadRecordValues(TBitReader& bits, std::int32_t n, TCoderScratch& scratch);
// DecodeRecord at a cursor of its own.
void DecodeRecord(TBitReader& bits, std::int32_t* out, std::int32_t n, TCoderScratch& scratch,
                  const TRecordOptions& options = {});
// Moves over one block record of n coefficients reading only its step, its
// pass counts and the split counts of its maps: a record's length follows
// from them (one sign bit per coefficient of pass 1, one refinement bit per
// survivor of every later pass). Checks the thresholds as DecodeRecord does.
void SkipRecord(TBitReader& in, std::int32_t n);

