// The fast stages beside the plain ones of reference.h, one header each:
// the transform and the block coder in kernels/, step selection, the spread
// tables and the colour conversion with gathering here. Each gives results
// identical to its plain twin; tests/fastpath compares them.
#pragma once

#include "block_coder_fast.h"
#include "transform_fast.h"

#include "zov.h"
#include "../bits/bit_reader.h"
#include "cpu_features.h"

#include <cstdint>
#include <functional>
#include <vector>

class TThreadPool;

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
