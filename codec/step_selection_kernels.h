// The parts of the fast step choice that tests reach directly: the scan
// kernels (portable and AVX2) and the search with a chosen magnitude window.
#pragma once

#include "fastpath.h"

#include <cstddef>
#include <cstdint>

// The kernel sets of every stage (cpu_features.h).
using TStepKernel = TKernelSet;

// Whether this machine runs the kernel (Portable always does).
bool StepKernelAvailable(TStepKernel kernel);

// FindStepFast on the given kernel.
TStepChoice FindStepWith(TStepKernel kernel, const std::int32_t* coeffs, std::int32_t n, std::int32_t target);

// FindStepFast's one scan with the window of clamped magnitudes [lo, hi]
// (1 <= lo <= hi <= 2^23) and room for `capacity` collected magnitudes,
// instead of the ones a sample suggests; every window and capacity gives
// the same result, a poor one only costs further scans.
TStepChoice FindStepInWindow(TStepKernel kernel, const std::int32_t* coeffs, std::int32_t n, std::int32_t target,
                             std::uint32_t lo, std::uint32_t hi, std::size_t capacity);
