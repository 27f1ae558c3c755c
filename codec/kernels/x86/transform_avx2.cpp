// The AVX2 build of the fast transform: the vector levels of
// transform_levels.h at 8 lanes, compiled for AVX2 through the target of
// these entry points; run only where the processor has it.
#include "transform_avx2.h"

#include "avx512.h"
#include "transform_levels.h"

#include <immintrin.h>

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

namespace {

// n bytes into integers, 8 (or 16) a step, the rest one by one.
template <bool Signed>
__attribute__((target("avx2"))) void WidenAvx2(const std::uint8_t* bytes, std::int32_t* x, std::int32_t n)
{
    std::int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(x + i), Signed ? _mm256_cvtepi8_epi32(b) : _mm256_cvtepu8_epi32(b));
    }
    for (; i < n; ++i)
        x[i] = Signed ? static_cast<std::int8_t>(bytes[i]) : bytes[i];
}

template <bool Signed>
__attribute__((target("avx512f,avx512bw,avx512vl"))) void WidenAvx512(const std::uint8_t* bytes, std::int32_t* x,
                                                                      std::int32_t n)
{
    std::int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        // (the masked forms: the plain ones warn of an uninitialised operand in GCC 12)
        _mm512_storeu_si512(x + i, Signed ? _mm512_maskz_cvtepi8_epi32(0xFFFF, b) : _mm512_maskz_cvtepu8_epi32(0xFFFF, b));
    }
    for (; i < n; ++i)
        x[i] = Signed ? static_cast<std::int8_t>(bytes[i]) : bytes[i];
}

template <bool Signed>
__attribute__((target("avx2"))) void ForwardFromBytesAvx2(const std::uint8_t* bytes, std::int32_t* x, std::int32_t n)
{
    ForwardLevelsFromBytes<8>(bytes, x, n, WidenAvx2<Signed>, ForwardFromBytesAvx2<Signed>);
}

template <bool Signed>
__attribute__((target("avx512f,avx512bw,avx512vl"))) void ForwardFromBytesAvx512(const std::uint8_t* bytes,
                                                                                std::int32_t* x, std::int32_t n)
{
    ForwardLevelsFromBytes<16>(bytes, x, n, WidenAvx512<Signed>, ForwardFromBytesAvx512<Signed>);
}

} // namespace

__attribute__((target("avx2"))) void ForwardButterfliesFromBytesAvx2(const std::uint8_t* bytes, std::int32_t* x,
                                                                     std::int32_t n, bool isSigned)
{
    isSigned ? ForwardFromBytesAvx2<true>(bytes, x, n) : ForwardFromBytesAvx2<false>(bytes, x, n);
}

void ForwardButterfliesFromBytesAvx512(const std::uint8_t* bytes, std::int32_t* x, std::int32_t n, bool isSigned)
{
    isSigned ? ForwardFromBytesAvx512<true>(bytes, x, n) : ForwardFromBytesAvx512<false>(bytes, x, n);
}

void ForwardButterfliesFromBytesWidest(const std::uint8_t* bytes, std::int32_t* x, std::int32_t n, bool isSigned)
{
    if (CpuHasAvx512())
        ForwardButterfliesFromBytesAvx512(bytes, x, n, isSigned);
    else
        ForwardButterfliesFromBytesAvx2(bytes, x, n, isSigned);
}
