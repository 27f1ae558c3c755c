// The AVX2 build of the fast transform: the vector levels of
// transform_levels.h at 8 lanes, compiled for AVX2 through the target of
// these entry points; run only where the processor has it.
#include "transform_avx2.h"

#include "transform_levels.h"

__attribute__((target("avx2"))) void ForwardButterfliesAvx2(std::int32_t* x, std::int32_t n)
{
    AllLevels<8, false>(x, n, ForwardButterfliesAvx2);
}

__attribute__((target("avx2"))) void InverseButterfliesAscendingAvx2(std::int32_t* x, std::int32_t n)
{
    AllLevels<8, true>(x, n, InverseButterfliesAscendingAvx2);
}

__attribute__((target("avx2"))) void ForwardButterfliesFilledAvx2(std::int32_t* x, std::int32_t n,
                                                                  const TRunFill& fill)
{
    LevelsFilled<8, false>(x, n, fill, ForwardButterfliesAvx2);
}

__attribute__((target("avx2"))) void InverseButterfliesAscendingFilledAvx2(std::int32_t* x, std::int32_t n,
                                                                           const TCoefficientFill& fill)
{
    LevelsFilled<8, true>(x, n, fill, InverseButterfliesAscendingAvx2);
}

__attribute__((target("avx2"))) void InverseThreeToStripsAvx2(std::int32_t* const (&x)[3], std::int32_t n,
                                                              const TCoefficientFill (&fill)[3],
                                                              const std::vector<std::int32_t>& order,
                                                              const TInverseStripSink& sink)
{
    InverseThreeToStrips<8>(x, n, fill, order, sink, InverseButterfliesAscendingAvx2);
}
