// The AVX2 build of the fast transform's kernels (TTransformKernels in
// fastpath.h); callable only where the processor has AVX2.
#pragma once

#include "avx512.h"
#include "fastpath.h"

void ForwardButterfliesAvx2(std::int32_t* x, std::int32_t n);
void InverseButterfliesAscendingAvx2(std::int32_t* x, std::int32_t n);
void ForwardButterfliesFilledAvx2(std::int32_t* x, std::int32_t n, const TRunFill& fill);
void InverseButterfliesAscendingFilledAvx2(std::int32_t* x, std::int32_t n, const TCoefficientFill& fill);
void InverseThreeToStripsAvx2(std::int32_t* const (&x)[3], std::int32_t n, const TCoefficientFill (&fill)[3],
                              const std::vector<std::int32_t>& order, const TInverseStripSink& sink);
void ForwardButterfliesFromBytesAvx2(const std::uint8_t* bytes, std::int32_t* x, std::int32_t n, bool isSigned);
// The same with 16 lanes, callable only where the processor has AVX-512 (F, BW, VL).
void ForwardButterfliesFromBytesAvx512(const std::uint8_t* bytes, std::int32_t* x, std::int32_t n, bool isSigned);
// The AVX2 set's forward transform from bytes: the 16-lane build where the
// processor has AVX-512, else the 8-lane one.
void ForwardButterfliesFromBytesWidest(const std::uint8_t* bytes, std::int32_t* x, std::int32_t n, bool isSigned);
