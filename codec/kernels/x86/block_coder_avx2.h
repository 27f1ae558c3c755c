// The AVX2 build of the block coder's kernels, for its table of kernels;
// callable only where the processor has AVX2.
#pragma once

#include <cstddef>
#include <cstdint>

class TBitReader;
struct TDivider;

// The outputs of the map words fromWord .. toWord - 1 (whole words of 32
// places, the run not zeroed): the next eight values moved to their places
// and the other places cleared in one store. Reads up to 7 values past the
// last one used; returns the value after it.
const std::uint32_t* WriteWholeWordsAvx2(const std::uint32_t* map, const std::uint32_t* value, std::size_t fromWord,
                                         std::size_t toWord, std::int32_t* out);

// TCoderKernels::RefineValues (fastpath.h) in groups of eight values.
void RefineValuesAvx2(TBitReader& in, TBitReader& signs, const std::uint8_t* level, std::int32_t j,
                      std::int64_t refinementBits, std::uint32_t s, std::uint32_t* value);

// TCoderKernels::KeepSurvivors (block_coder_fast.h), eight candidates at a
// time; writes up to 7 entries past the last survivor.
std::int32_t KeepSurvivorsAvx2(const std::uint32_t* from, std::int32_t d, std::uint32_t level, std::uint32_t mask,
                               std::uint32_t* out, std::uint32_t* map);

// TCoderKernels::ListSignificant, eight coefficients at a time; writes up to
// 7 entries past the last one listed.
std::int32_t ListSignificantAvx2(const std::int32_t* run, std::int32_t n, std::uint32_t h, std::int32_t limit,
                                 const TDivider& divide, std::uint32_t* map, std::uint32_t* quotient,
                                 std::int32_t* index);
