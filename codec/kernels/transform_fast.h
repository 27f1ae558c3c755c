// The fast transform (twin of reference/transform.cpp): butterflies in
// place, the bit reversal, runs filled as the levels go, strips, and the
// long runs on a pool; one table of kernels per build.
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
// ForwardButterflies of the samples of a byte run (Y unsigned, Cb and Cr
// signed) into x: the same as Widen, then ForwardButterflies, with the
// bytes widened as the lowest levels load them, so that the integers go
// through memory once less.
void ForwardButterfliesFromBytes(const std::uint8_t* bytes, std::int32_t* x, std::int32_t n, bool isSigned);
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
// Three runs of the same length, each filled as above (run 0's blocks
// first, in order, then run 1's, then run 2's), inverse transformed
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
    void (*ForwardButterfliesFromBytes)(const std::uint8_t* bytes, std::int32_t* x, std::int32_t n, bool isSigned);
};
const TTransformKernels& TransformKernels(TKernelSet set);

