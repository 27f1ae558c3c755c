// The AVX2 build of the fast transform's kernels (TTransformKernels in
// fastpath.h); callable only where the processor has AVX2.
#pragma once

#include "fastpath.h"

void ForwardButterfliesAvx2(std::int32_t* x, std::int32_t n);
void InverseButterfliesAscendingAvx2(std::int32_t* x, std::int32_t n);
void ForwardButterfliesFilledAvx2(std::int32_t* x, std::int32_t n, const TRunFill& fill);
void InverseButterfliesAscendingFilledAvx2(std::int32_t* x, std::int32_t n, const TCoefficientFill& fill);
void InverseThreeToStripsAvx2(std::int32_t* const (&x)[3], std::int32_t n, const TCoefficientFill (&fill)[3],
                              const std::vector<std::int32_t>& order, const TInverseStripSink& sink);
