// The fast kernels beside the plain ones of reference.h. Each gives results
// identical to its plain twin; tests/fastpath compares them.
#pragma once

#include "zov.h"
#include "../bits/bit_reader.h"
#include "cpu_features.h"

#include <cstdint>
#include <functional>
#include <vector>

class TThreadPool;

// --- transform -------------------------------------------------------------
// The forward transform is linear: with m = log2(n) it equals m in-place
// butterflies (a, b) -> (a + b, b - a) on the pairs that differ in one index
// bit, in any order, followed by the bit reversal of the indices. Because
// every index bit gets the same butterfly, the bit reversal may come first.
// The inverse is not linear (its halving truncates): it is the bit reversal
// followed by the inverse butterflies from the top index bit down to bit 0,
// which is the order of the recursive definition.
void ForwardWHTFast(std::int32_t* x, std::int32_t n);
void InverseWHTFast(std::int32_t* x, std::int32_t n);
// Forward transform of src into dst (no overlap); src is not changed.
void ForwardWHTCopy(const std::int32_t* src, std::int32_t* dst, std::int32_t n);
// The same on the threads of a pool, for runs longer than ParallelRun
// (shorter ones run on the calling thread): every pass is cut in pieces.
constexpr std::int32_t ParallelRun = 1 << 20;
void ForwardWHTCopyParallel(const std::int32_t* src, std::int32_t* dst, std::int32_t n, TThreadPool& pool);
void InverseWHTParallel(std::int32_t* x, std::int32_t n, TThreadPool& pool);
// Index bit reversal of a run of n = 2^m, in place and into a copy.
void BitReverse(std::int32_t* x, std::int32_t n);
void BitReverseCopy(const std::int32_t* src, std::int32_t* dst, std::int32_t n);
// The butterflies alone (no bit reversal).
void ForwardButterflies(std::int32_t* x, std::int32_t n);
void InverseButterflies(std::int32_t* x, std::int32_t n);
// The inverse butterflies from stride 1 up to n/2 on coefficients in their
// own order: the same as InverseButterflies on their bit reversal, with the
// samples left at the bit-reversed places of the bisection order
// (InverseWHTFast is BitReverse after this).
void InverseButterfliesAscending(std::int32_t* x, std::int32_t n);
// ForwardButterflies of a run that fill(from, count) writes first, a
// block of the run at a time just before the block's lowest levels, so
// that the run goes through memory once less.
using TRunFill = std::function<void(std::int32_t from, std::int32_t count)>;
void ForwardButterfliesFilled(std::int32_t* x, std::int32_t n, const TRunFill& fill);
// InverseButterfliesAscending of a run that fill writes first in the same
// way; fill returns false instead for a block of zeros, which it need not
// write (its levels are skipped, and it is read as zeros).
using TCoefficientFill = std::function<bool(std::int32_t from, std::int32_t count)>;
void InverseButterfliesAscendingFilled(std::int32_t* x, std::int32_t n, const TCoefficientFill& fill);
// The butterflies of a long run (n a multiple of PoolPieces) on a pool:
// the levels within PoolPieces pieces piece by piece (each filled as
// above), then the levels across the pieces in passes of radix 4. The
// parallel whole transforms above are these and the bit reversal.
void ForwardButterfliesOnPool(std::int32_t* x, std::int32_t n, const TRunFill& fill, TThreadPool& pool);
void InverseButterfliesAscendingOnPool(std::int32_t* x, std::int32_t n, TThreadPool& pool);
// Three runs of the same length, each filled as above, inverse transformed
// together; their samples are handed to sink a strip at a time instead of
// being written back. A strip is W columns from c0 of the runs' Rows rows
// of Columns places: strips[p][r * W + j] is the sample at place
// r * Columns + c0 + j of run p, valid during the call. The strips come in
// the order of their indices c0 / W in order (or ascending if it is empty).
// The runs are left with unspecified values. Only for runs with a shape
// (Columns != 0).
struct TStripShape {
    std::int32_t Columns = 0, Rows = 0, Width = 0;
};
constexpr std::int32_t ThreeStripWidth = 64;
TStripShape InverseStripShape(std::int32_t n);
using TInverseStripSink = std::function<void(std::int32_t c0, const std::int32_t* const (&strips)[3])>;
void InverseThreeToStrips(std::int32_t* const (&x)[3], std::int32_t n, const TCoefficientFill (&fill)[3],
                          const std::vector<std::int32_t>& order, const TInverseStripSink& sink);
// The kernels above in one build: the portable one, or the AVX2 one, which
// may run only where KernelsAvailable(TKernelSet::Avx2) holds. The plain
// names call those of ActiveKernels().
struct TTransformKernels {
    void (*ForwardButterflies)(std::int32_t* x, std::int32_t n);
    void (*InverseButterfliesAscending)(std::int32_t* x, std::int32_t n);
    void (*ForwardButterfliesFilled)(std::int32_t* x, std::int32_t n, const TRunFill& fill);
    void (*InverseButterfliesAscendingFilled)(std::int32_t* x, std::int32_t n, const TCoefficientFill& fill);
    void (*InverseThreeToStrips)(std::int32_t* const (&x)[3], std::int32_t n, const TCoefficientFill (&fill)[3],
                                 const std::vector<std::int32_t>& order, const TInverseStripSink& sink);
};
const TTransformKernels& TransformKernels(TKernelSet set);

// --- step selection ----------------------------------------------------------
struct TStepChoice {
    std::int32_t Step;      // what FindStep returns
    std::int64_t Largest;   // the largest |v| of the run
};
// The smallest step with a share below the target, found as an order
// statistic of the magnitudes (one scan around a sampled window) instead
// of a search.
TStepChoice FindStepFast(const std::int32_t* coeffs, std::int32_t n, std::int32_t target);
// The same with the pieces of a long run scanned on a pool.
TStepChoice FindStepParallel(const std::int32_t* coeffs, std::int32_t n, std::int32_t target, TThreadPool& pool);
// CodableStep for a run whose largest magnitude is known.
std::int32_t CodableStepFor(std::int64_t largest, std::int32_t n, std::int32_t s);
// KeepOneStep for a run, given what FindStepFast chose for it: that step
// itself unless it keeps nothing or is the search's end (then one more scan,
// in pieces on the pool for a long run when a pool is given).
std::int32_t KeepOneStepFor(const std::int32_t* coeffs, std::int32_t n, const TStepChoice& choice,
                            TThreadPool* pool = nullptr);
// The largest magnitude of the run up to top (the largest of all for
// 0xFFFFFFFF; |INT_MIN| is 2^31), 0 if none.
std::uint32_t LargestMagnitudeUpTo(const std::int32_t* coeffs, std::int32_t n, std::uint32_t top,
                                   TThreadPool* pool = nullptr);

// The step the encoder writes for the run of plane p (0 = Y, 1 = Cb, 2 = Cr):
// FindStep and the rule, or the quality step, then CodableStepFor; with a
// pool, long runs are scanned in pieces on it. The same as RecordStepPlain.
std::int32_t RecordStep(const TStepRequest& request, int p, const std::int32_t* run, std::int32_t n,
                        TThreadPool* pool = nullptr);

// --- block coder ------------------------------------------------------------
// Scratch of one thread of the block coder, reused between records.
struct TCoderScratch {
    std::vector<std::int32_t> Index;       // significant indices of pass 1
    std::vector<std::uint32_t> Quotient;   // their quantised magnitudes
    std::vector<std::uint32_t> Candidates; // candidates of the current pass
    std::vector<std::uint32_t> Map;        // significance map of a pass
    std::vector<std::uint8_t> Level;       // decoding: passes survived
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

// --- tiling ----------------------------------------------------------------
// Bisection order as a sum: the sample at column x, row y of a block of size
// dim stands at index spreadX[x] + spreadY[y] of its run (dim.X and dim.Y
// entries). GatherBlock and ScatterBlock use these tables.
void SpreadTables(TPoint dim, std::int32_t* spreadX, std::int32_t* spreadY);

// --- colour conversion with gathering --------------------------------------
// FromBitmap and ToBitmap without row matrices: each pixel is converted and
// put straight into its place in the bisection order, blocks in parallel.
void FromBitmapFast(TZOV& codec, const TBitmap& bitmap, TThreadPool& pool);
void ToBitmapFast(const TZOV& codec, TBitmap& bitmap, TThreadPool& pool);
