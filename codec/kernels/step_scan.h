// The scans of the fast step choice, one table of kernels per build (x86/
// holds the AVX2 ones): a scan of the clamped magnitudes against a window,
// and the largest magnitude up to a bound.
#pragma once

#include "cpu_features.h"

#include <cstddef>
#include <cstdint>

constexpr std::uint32_t StepSaturate = 1u << 23;   // magnitudes from here give 2^24

inline std::uint32_t StepMagnitude(std::int32_t v)
{
    std::uint32_t u = static_cast<std::uint32_t>(v);
    return v < 0 ? 0u - u : u;   // |INT_MIN| = 2^31 fits
}

// What a scan found; the counts are of clamped magnitudes min(|v|, 2^23).
struct TScan {
    std::uint32_t Largest = 0;   // of the unclamped magnitudes
    std::int64_t Zeros = 0;
    std::int64_t Above = 0;      // above the window
    std::int64_t Inside = 0;     // inside the window
    std::size_t Collected = 0;   // inside magnitudes stored so far
    bool Complete = true;        // every inside magnitude stored
};

// Scans coeffs[from .. to) with the window [lo, hi]; stores the inside
// magnitudes at out + s.Collected when out is not null (room for
// to - from + 8 of them).
using TStepScan = void (*)(const std::int32_t* coeffs, std::int64_t from, std::int64_t to, std::uint32_t lo,
                          std::uint32_t hi, std::uint32_t* out, TScan& s);
// The largest |v| <= top of coeffs[from .. to) (0 when there is none).
using TLargestUpTo = std::uint32_t (*)(const std::int32_t* coeffs, std::int64_t from, std::int64_t to,
                                       std::uint32_t top);

struct TStepKernels {
    TStepScan Scan;
    TLargestUpTo LargestUpTo;
};

// The kernels of a set; Avx2 only where the processor has it.
const TStepKernels& StepKernels(TKernelSet set);
