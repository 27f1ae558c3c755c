// The AVX2 build of the fast transform: the vector levels of
// transform_levels.h at 8 lanes, compiled for AVX2 through the target of
// these entry points; run only where the processor has it. The forward
// transform from bytes also has a 16-lane AVX-512 build, which the AVX2
// set's table entry runs where the processor has AVX-512.
#include "transform_avx2.h"

#include "avx512.h"
#include "transform_levels.h"

#include <immintrin.h>

// Binds the shared level templates to a lane count and a processor target: each entry point passes
// on its arguments with 8 or 16 lanes, and the butterfly ones add a flag that is false for forward
// and true for inverse. The transform from bytes also passes a set of three widening functions
// built for the same target, in which isSigned decides between sign and zero extension.
// ForwardButterfliesFromBytesWidest chooses between the two byte builds on every call.
__attribute__((target("avx2"))) void ForwardButterfliesAvx2(std::int32_t* x, std::int32_t n)
{
    AllLevels<8, false>(x, n, ForwardButterfliesAvx2);
}

// The function hands its own address to AllLevels, so a call made through that pointer enters this
// AVX2 build again.
__attribute__((target("avx2"))) void InverseButterfliesAscendingAvx2(std::int32_t* x, std::int32_t n)
{
    AllLevels<8, true>(x, n, InverseButterfliesAscendingAvx2);
}

// The pointer passed on is the plain transform, not this function: its signature has no fill, so a
// call through it treats its values as an ordinary full run.
__attribute__((target("avx2"))) void ForwardButterfliesFilledAvx2(std::int32_t* x, std::int32_t n,
                                                                  const TRunFill& fill)
{
    LevelsFilled<8, false>(x, n, fill, ForwardButterfliesAvx2);
}

// The inverse describes its input by a TCoefficientFill where the forward one takes a TRunFill;
// LevelsFilled accepts both. As in the forward case, the pointer is the transform without a fill.
__attribute__((target("avx2"))) void InverseButterfliesAscendingFilledAvx2(std::int32_t* x, std::int32_t n,
                                                                           const TCoefficientFill& fill)
{
    LevelsFilled<8, true>(x, n, fill, InverseButterfliesAscendingAvx2);
}

// Taking x and fill as references to arrays of exactly three lets the compiler check the count.
// The three share one length n, one order and one sink, but each has its own fill.
__attribute__((target("avx2"))) void InverseThreeToStripsAvx2(std::int32_t* const (&x)[3], std::int32_t n,
                                                              const TCoefficientFill (&fill)[3],
                                                              const std::vector<std::int32_t>& order,
                                                              const TInverseStripSink& sink)
{
    InverseThreeToStrips<8>(x, n, fill, order, sink, InverseButterfliesAscendingAvx2);
}

namespace {

// The widening moves of the forward transform from bytes, 8 or 16 (32 in
// AVX-512) a step, the rest one by one.
__attribute__((target("avx2"))) void WidenAvx2(const std::uint8_t* bytes, std::int32_t* x, std::int32_t n, bool isSigned)
{
    // Both loops share i: for n = 21 the vector loop stops at 16 and the last five go one by one.
    // Below 8 the vector loop does not run, and for n = 0 nothing is written.
    std::int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        // This load reads just the 8 bytes of the step, so nothing past bytes + n is touched.
        const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + i));
        // Byte 0xFF becomes -1 when signed and 255 when not. The store is unaligned, so x needs no
        // special alignment.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(x + i), isSigned ? _mm256_cvtepi8_epi32(b) : _mm256_cvtepu8_epi32(b));
    }
    for (; i < n; ++i)
        x[i] = isSigned ? static_cast<std::int8_t>(bytes[i]) : bytes[i];
}

__attribute__((target("avx2"))) void BytesToWordsAvx2(const std::uint8_t* bytes, std::uint16_t* w, std::int32_t n,
                                                      bool isSigned)
{
    std::int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(w + i), isSigned ? _mm256_cvtepi8_epi16(b) : _mm256_cvtepu8_epi16(b));
    }
    // The tail must extend exactly as the vector loop does, or results would depend on a value's
    // position. Going through int8_t first matters: 0x80 becomes 0xFF80 when signed, but 0x0080
    // without that cast.
    for (; i < n; ++i)
        w[i] = isSigned ? static_cast<std::uint16_t>(static_cast<std::int8_t>(bytes[i])) : bytes[i];
}

// Signed words travel as their bit patterns in uint16_t, so the flag must tell how to read them:
// 0xFFFF becomes -1 or 65535.
__attribute__((target("avx2"))) void WordsAvx2(const std::uint16_t* w, std::int32_t* x, std::int32_t n, bool isSigned)
{
    std::int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(x + i), isSigned ? _mm256_cvtepi16_epi32(v) : _mm256_cvtepu16_epi32(v));
    }
    for (; i < n; ++i)
        x[i] = isSigned ? static_cast<std::int16_t>(w[i]) : w[i];
}

// (the masked forms: the plain ones warn of an uninitialised operand in GCC 12)
__attribute__((target("avx512f,avx512bw,avx512vl"))) void WidenAvx512(const std::uint8_t* bytes, std::int32_t* x,
                                                                      std::int32_t n, bool isSigned)
{
    std::int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        // The mask has one bit for each of the 16 lanes, all set, so no lane is zeroed and the
        // result equals that of the plain conversion.
        _mm512_storeu_si512(x + i, isSigned ? _mm512_maskz_cvtepi8_epi32(0xFFFF, b) : _mm512_maskz_cvtepu8_epi32(0xFFFF, b));
    }
    for (; i < n; ++i)
        x[i] = isSigned ? static_cast<std::int8_t>(bytes[i]) : bytes[i];
}

// Widening 32 bytes to words in one 512-bit register is an AVX-512BW instruction, so the F subset
// alone would not do.
__attribute__((target("avx512f,avx512bw,avx512vl"))) void BytesToWordsAvx512(const std::uint8_t* bytes, std::uint16_t* w,
                                                                             std::int32_t n, bool isSigned)
{
    std::int32_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
        // Here the mask needs 32 set bits, one for each 16-bit lane; a shorter one would zero the
        // upper words.
        _mm512_storeu_si512(w + i, isSigned ? _mm512_maskz_cvtepi8_epi16(0xFFFFFFFFu, b)
                                            : _mm512_maskz_cvtepu8_epi16(0xFFFFFFFFu, b));
    }
    for (; i < n; ++i)
        w[i] = isSigned ? static_cast<std::uint16_t>(static_cast<std::int8_t>(bytes[i])) : bytes[i];
}

__attribute__((target("avx512f,avx512bw,avx512vl"))) void WordsAvx512(const std::uint16_t* w, std::int32_t* x,
                                                                      std::int32_t n, bool isSigned)
{
    std::int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i));
        _mm512_storeu_si512(x + i, isSigned ? _mm512_maskz_cvtepi16_epi32(0xFFFF, v) : _mm512_maskz_cvtepu16_epi32(0xFFFF, v));
    }
    // Up to 15 words remain here, extended by the same rule as the vector lanes.
    for (; i < n; ++i)
        x[i] = isSigned ? static_cast<std::int16_t>(w[i]) : w[i];
}

} // namespace

__attribute__((target("avx2"))) void ForwardButterfliesFromBytesAvx2(const std::uint8_t* bytes, std::int32_t* x,
                                                                     std::int32_t n, bool isSigned)
{
    // The order is bytes to 32 bits, bytes to 16 bits, then 16 to 32 bits, the same in both
    // builds.
    static constexpr TWideners widen{WidenAvx2, BytesToWordsAvx2, WordsAvx2};
    ForwardLevelsFromBytes<8>(bytes, x, n, isSigned, widen);
}

__attribute__((target("avx512f,avx512bw,avx512vl"))) void ForwardButterfliesFromBytesAvx512(const std::uint8_t* bytes,
                                                                                           std::int32_t* x, std::int32_t n,
                                                                                           bool isSigned)
{
    // These wideners are compiled for the same target as this function, so it may run only after
    // the processor check in ForwardButterfliesFromBytesWidest or an equal one.
    static constexpr TWideners widen{WidenAvx512, BytesToWordsAvx512, WordsAvx512};
    ForwardLevelsFromBytes<16>(bytes, x, n, isSigned, widen);
}

// This function has no target attribute of its own, so the check runs before any AVX-512 code is
// entered. The other branch still needs AVX2.
void ForwardButterfliesFromBytesWidest(const std::uint8_t* bytes, std::int32_t* x, std::int32_t n, bool isSigned)
{
    if (CpuHasAvx512())
        ForwardButterfliesFromBytesAvx512(bytes, x, n, isSigned);
    else
        ForwardButterfliesFromBytesAvx2(bytes, x, n, isSigned);
}
