// The AVX2 build of the step choice's scans (step_scan.h), for the table of
// kernels; callable only where the processor has AVX2.
#pragma once

#include "../step_scan.h"

void ScanAvx2(const std::int32_t* coeffs, std::int64_t from, std::int64_t to, std::uint32_t lo, std::uint32_t hi,
              std::uint32_t* out, TScan& s);
std::uint32_t LargestUpToAvx2(const std::int32_t* coeffs, std::int64_t from, std::int64_t to, std::uint32_t top);

// The portable build (step_scan.cpp), which they use for the last few values.
void ScanPortable(const std::int32_t* coeffs, std::int64_t from, std::int64_t to, std::uint32_t lo, std::uint32_t hi,
                  std::uint32_t* out, TScan& s);
std::uint32_t LargestUpToPortable(const std::int32_t* coeffs, std::int64_t from, std::int64_t to, std::uint32_t top);
