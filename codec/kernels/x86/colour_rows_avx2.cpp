// The AVX2 build of the row-wise colour conversion; every function here
// is compiled for AVX2 and runs only where the processor has it, but for
// the conversion into bytes in steps of 16 (AVX-512), which the AVX2 set's
// table entry runs where the processor has AVX-512.
//
// Why the AVX2 kernels give the 80-bit results: every formula is N / D
// exactly for an integer N (colour_fast.h), and where D does not divide N,
// N / D keeps at least 1 / D from every integer, far more than the
// kernels' rounding errors; only the exact quotients need the formula.
// - forward, float lanes: N < 2^24 enters exactly and t = N * (1 / D + e)
//   truncates to the quotient (ForwardQuotients); the lanes where t lies
//   just beyond an integer k hold exact quotients. Such a lane gets k and
//   then, from tables made once with the 80-bit formula, the step toward
//   zero where the formula takes it; photographs have many (two equal
//   bytes make a chroma quotient exact, about 1 pixel in 10 of kleiber).
// - back, steps of 32 in 16-bit lanes where all chroma of the step lies
//   within 249, which holds almost no exact quotient (BackStep32).
// - back, steps of 8 in double lanes for any 32-bit inputs (float lanes for
//   b0 and b2 where their quotients cannot be exact, BackStep): the rounded
//   operations and the constants leave v within 1.4e-6 of N / D (double);
//   D <= 100000, so inexact quotients keep 1e-5 from every integer. v is
//   clamped to [0.5, 255.5] first, so only quotients 1..255, the ones where
//   the clamp does not decide, can look like integers, and a lane within
//   4e-6 of one is redone with the per-pixel function; almost none are. A
//   zero input makes its product an exact zero, so where the back formula
//   reduces to Y the lane is exact already and is not redone.
#include "colour_rows_avx2.h"

#include "avx512.h"

#include "colour_fast.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Two 16-bit weights for _mm256_madd_epi16: lo on the even word, hi on the odd one.
constexpr std::int32_t WeightPair(std::int16_t lo, std::int16_t hi)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(hi)) << 16 |
                                     static_cast<std::uint16_t>(lo));
}

// Pixels with an exact forward quotient k != 0: the 80-bit value lies a hair
// above or below k, so it truncates to k or to the integer next to k toward
// zero. Which one depends on the pixel and is computed once from the formula.
// For each component two of the bytes fix the third among such pixels (its
// weight times the byte runs through distinct residues for bytes 0..255), so
// the tables are keyed by a byte pair; bit set where the value is not k.
struct TExactTables {
    std::uint8_t ByB0B1[65536];   // bit 0: Y, bit 1: Cr
    std::uint8_t ByB1B2[65536];   // bit 0: Cb
    // Whether any exact Cb steps; with the 80-bit formula of x86 none does
    // (an exact Cb needs b0 = b1), and its list is then not kept.
    bool CbSteps;
    // Room for the byte kernel's gathers, which read 4 bytes from each key.
    std::uint8_t Padding[3];
};

// The byte x in 0..255 with weight * x = -r modulo divisor, or -1, for
// residues r in 0 .. divisor - 1.
class TResidueSolver {
public:
    TResidueSolver(std::int32_t weight, std::int32_t divisor) : FByResidue(static_cast<std::size_t>(divisor), -1), FDivisor(divisor)
    {
        for (std::int32_t x = 0; x < 256; ++x)
            FByResidue[static_cast<std::size_t>(((-weight * x) % divisor + divisor) % divisor)] = x;
    }
    std::int32_t Solve(std::int32_t r) const { return FByResidue[static_cast<std::size_t>(r)]; }
    std::int32_t Divisor() const { return FDivisor; }

private:
    std::vector<std::int32_t> FByResidue;
    std::int32_t FDivisor;
};

// Whether the 80-bit value v, which lies within 10^-11 of the integer k,
// truncates to something else than k: only when it lies on the side of k
// toward zero.
inline bool StepsTowardZero(long double v, std::int32_t k)
{
    return k > 0 ? v < static_cast<long double>(k) : k < 0 && v > static_cast<long double>(k);
}

// For every byte pair (u, v) whose third byte t makes wu u + wv v + wt t a
// multiple of the divisor: mark(u, v, t, quotient). The residue of
// wu u + wv v goes up by wu per u, so no division is needed per pair.
template <class Mark>
void ForExactTriples(std::int32_t wu, std::int32_t wv, const TResidueSolver& third, std::int32_t wt, Mark mark)
{
    const std::int32_t d = third.Divisor();
    const std::int32_t stepU = (wu % d + d) % d;
    for (std::int32_t v = 0; v < 256; ++v) {
        std::int32_t r = ((wv * v) % d + d) % d;   // of wu u + wv v, u = 0
        for (std::int32_t u = 0; u < 256; ++u, r = r + stepU >= d ? r + stepU - d : r + stepU) {
            const std::int32_t t = third.Solve(r);
            if (t >= 0)
                mark(u, v, t, (wu * u + wv * v + wt * t) / d);
        }
    }
}

// Each table entry evaluates only its own component, with the expression of
// RGBToYCbCr (the same operations in the same order, so the same 80-bit
// value), and compares it with k instead of truncating it.
std::unique_ptr<const TExactTables> BuildExactTables()
{
    auto t = std::make_unique<TExactTables>();
    std::memset(t.get(), 0, sizeof(TExactTables));
    auto key = [](std::int32_t u, std::int32_t v) { return static_cast<std::size_t>(u | v << 8); };
    // (b0, b1) = (u, v) for Y and Cr, (b1, b2) = (u, v) for Cb.
    ForExactTriples(299, 587, TResidueSolver(114, 1000), 114, [&](std::int32_t u, std::int32_t v, std::int32_t b2, std::int32_t k) {
        const long double x0 = u, x1 = v, x2 = b2;
        if (StepsTowardZero((x0 * 0.299L + x1 * 0.587L) + x2 * 0.114L, k))
            t->ByB0B1[key(u, v)] |= 1;
    });
    ForExactTriples(5000, -4187, TResidueSolver(-813, 10000), -813, [&](std::int32_t u, std::int32_t v, std::int32_t b2, std::int32_t k) {
        const long double x0 = u, x1 = v, x2 = b2;
        if (StepsTowardZero((x0 * 0.5L - x1 * 0.4187L) - x2 * 0.0813L, k))
            t->ByB0B1[key(u, v)] |= 2;
    });
    ForExactTriples(-3313, 5000, TResidueSolver(-1687, 10000), -1687, [&](std::int32_t u, std::int32_t v, std::int32_t b0, std::int32_t k) {
        const long double x0 = b0, x1 = u, x2 = v;
        if (StepsTowardZero((x0 * -0.1687L - x1 * 0.3313L) + x2 * 0.5L, k)) {
            t->ByB1B2[key(u, v)] |= 1;
            t->CbSteps = true;
        }
    });
    return t;
}

const TExactTables& ExactTables()
{
    static const std::unique_ptr<const TExactTables> tables = BuildExactTables();
    return *tables;
}

// The truncated quotient N / D of each lane and the lanes that hold an
// exact quotient (all ones in the float mask). The reciprocal is a few
// float steps above 1 / D, so that an exact quotient k gives t just beyond
// k despite the product's rounding (t truncates to k), while an inexact one
// stays short of the next integer: t = N (1 / D + e) has |N| e below
// 7.2e-5 (Y) or 2.5e-5 (Cb, Cr) and the product's rounding adds at most
// 1.6e-5 (7.6e-6), against the 1e-3 (1e-4) by which N / D misses every
// integer. The offset of t beyond its truncation thus stays below the
// threshold exactly for the exact quotients.
struct TQuotients {
    __m256i Q;
    __m256 Exact;
};

struct TDivisor {
    float Reciprocal;
    float Threshold;
};
constexpr TDivisor By1000{0x1.0624e2p-10f, 4e-4f};     // 1 / 1000 + 2.8e-10
constexpr TDivisor By10000{0x1.a36e34p-14f, 5e-5f};    // 1 / 10000 + 1.9e-11

__attribute__((target("avx2"))) inline TQuotients ForwardQuotients(__m256i n, TDivisor d)
{
    const __m256 t = _mm256_mul_ps(_mm256_cvtepi32_ps(n), _mm256_set1_ps(d.Reciprocal));
    // |t| below 0.5 truncates to 0 whatever its side, so only |t| >= 0.5 is tested.
    const __m256 s = _mm256_max_ps(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), t), _mm256_set1_ps(0.5f));
    const __m256 off = _mm256_sub_ps(s, _mm256_round_ps(s, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
    return {_mm256_cvttps_epi32(t), _mm256_cmp_ps(off, _mm256_set1_ps(d.Threshold), _CMP_LT_OQ)};
}

// w01 on the words (b0, b1), w2 on the words (b2, 0).
__attribute__((target("avx2"))) inline __m256i Numerator(__m256i p01, __m256i p2, std::int32_t w01, std::int32_t w2)
{
    return _mm256_add_epi32(_mm256_madd_epi16(p01, _mm256_set1_epi32(w01)), _mm256_madd_epi16(p2, _mm256_set1_epi32(w2)));
}

// 8 pixels from 24 bytes: the low lane reads bytes 0..15 (pixels 0..3 at 0),
// the high lane bytes 8..23 (pixels 4..7 at 4), so nothing past the pixels is
// read. Exact lanes get k and are returned as masks.
struct TExactLanes {
    unsigned Y, Cb, Cr;
};

// The quotients of 8 pixels and their exact lanes.
struct TStepValues {
    __m256i Y, Cb, Cr;
    TExactLanes Exact;            // as lane bits
    __m256i ExactY, ExactCb, ExactCr;   // as lane masks
};

__attribute__((target("avx2"))) inline TStepValues ForwardValues(const std::uint8_t* pixels)
{
    const __m256i bytes = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 8)), 1);
    // Words (b0, b1) and (b2, 0) of each pixel.
    const __m256i p01 = _mm256_shuffle_epi8(
        bytes, _mm256_setr_epi8(0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1,   //
                                4, -1, 5, -1, 7, -1, 8, -1, 10, -1, 11, -1, 13, -1, 14, -1));
    const __m256i p2 = _mm256_shuffle_epi8(
        bytes, _mm256_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1,   //
                                6, -1, -1, -1, 9, -1, -1, -1, 12, -1, -1, -1, 15, -1, -1, -1));
    const TQuotients qy = ForwardQuotients(Numerator(p01, p2, WeightPair(299, 587), 114), By1000);
    const TQuotients qcb = ForwardQuotients(Numerator(p01, p2, WeightPair(-1687, -3313), 5000), By10000);
    const TQuotients qcr = ForwardQuotients(Numerator(p01, p2, WeightPair(5000, -4187), -813), By10000);
    return {qy.Q, qcb.Q, qcr.Q,
            {static_cast<unsigned>(_mm256_movemask_ps(qy.Exact)), static_cast<unsigned>(_mm256_movemask_ps(qcb.Exact)),
             static_cast<unsigned>(_mm256_movemask_ps(qcr.Exact))},
            _mm256_castps_si256(qy.Exact), _mm256_castps_si256(qcb.Exact), _mm256_castps_si256(qcr.Exact)};
}

__attribute__((target("avx2"))) inline TExactLanes ForwardStep(const std::uint8_t* pixels, std::int32_t* y, std::int32_t* cb,
                                                           std::int32_t* cr)
{
    const TStepValues v = ForwardValues(pixels);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(y), v.Y);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(cb), v.Cb);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(cr), v.Cr);
    return v.Exact;
}

// For each 8-bit lane mask, its set lanes in increasing order packed as bytes.
constexpr std::array<std::uint64_t, 256> LaneLists = [] {
    std::array<std::uint64_t, 256> lists{};
    for (unsigned mask = 0; mask < 256; ++mask)
        for (unsigned lane = 0, n = 0; lane < 8; ++lane)
            if (mask >> lane & 1)
                lists[mask] |= std::uint64_t{lane} << (8 * n++);
    return lists;
}();

// Appends at + lane for the set lanes of mask to list[n..] (8 entries of room), branch-free.
__attribute__((target("avx2"))) inline std::int32_t AppendLanes(std::int32_t* list, std::int32_t n, unsigned mask, std::int32_t at)
{
    const __m128i lanes = _mm_cvtsi64_si128(static_cast<long long>(LaneLists[mask]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(list + n), _mm256_add_epi32(_mm256_cvtepu8_epi32(lanes), _mm256_set1_epi32(at)));
    return n + __builtin_popcount(mask);
}

// Lists of the pixels whose Y, Cb or Cr is an exact quotient.
struct TExactLists {
    static constexpr std::int32_t Room = 256 + 8;
    std::int32_t Y[Room], Cb[Room], Cr[Room];
    std::int32_t CountY = 0, CountCb = 0, CountCr = 0;
};

__attribute__((target("avx2"))) inline void AppendExact(TExactLists& lists, TExactLanes lanes, std::int32_t at, bool cbSteps)
{
    lists.CountY = AppendLanes(lists.Y, lists.CountY, lanes.Y, at);
    if (cbSteps)
        lists.CountCb = AppendLanes(lists.Cb, lists.CountCb, lanes.Cb, at);
    lists.CountCr = AppendLanes(lists.Cr, lists.CountCr, lanes.Cr, at);
}

// The listed components hold k: step the ones the tables mark one toward
// zero, branch-free, since about one pixel in ten of a photograph comes here
// (two equal bytes make a chroma quotient exact). Samples as integers, or
// as bytes (Y unsigned, Cb and Cr signed).
template <class YSample, class CSample>
void ResolveExact(const std::uint8_t* pixels, const TExactLists& lists, YSample* y, CSample* cb, CSample* cr,
                  const TExactTables& tables)
{
    auto towardZero = [](CSample& v, int step) { v = static_cast<CSample>(v - step * ((v > 0) - (v < 0))); };
    for (std::int32_t e = 0; e < lists.CountY; ++e) {
        const std::int32_t j = lists.Y[e];
        // an exact Y is at least 1
        y[j] = static_cast<YSample>(y[j] - (tables.ByB0B1[pixels[3 * j] | pixels[3 * j + 1] << 8] & 1));
    }
    for (std::int32_t e = 0; e < lists.CountCr; ++e) {
        const std::int32_t j = lists.Cr[e];
        towardZero(cr[j], tables.ByB0B1[pixels[3 * j] | pixels[3 * j + 1] << 8] >> 1 & 1);
    }
    for (std::int32_t e = 0; e < lists.CountCb; ++e) {
        const std::int32_t j = lists.Cb[e];
        towardZero(cb[j], tables.ByB1B2[pixels[3 * j + 1] | pixels[3 * j + 2] << 8] & 1);
    }
}

// The bytes of 8 int32 lanes each of a, b, c and d (32 values, in order),
// saturated: unsigned for Y (0 .. 255), signed for Cb and Cr.
template <bool Unsigned>
__attribute__((target("avx2"))) inline __m256i PackBytes(__m256i a, __m256i b, __m256i c, __m256i d)
{
    const __m256i ab = _mm256_packs_epi32(a, b);   // a0-3 b0-3 | a4-7 b4-7
    const __m256i cd = _mm256_packs_epi32(c, d);
    const __m256i bytes = Unsigned ? _mm256_packus_epi16(ab, cd) : _mm256_packs_epi16(ab, cd);
    // Dwords a0-3 b0-3 c0-3 d0-3 | a4-7 b4-7 c4-7 d4-7 into order.
    return _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// The bytes of the 8 int32 lanes of v, in the low 8 bytes.
template <bool Unsigned>
__attribute__((target("avx2"))) inline __m128i PackBytes8(__m256i v)
{
    return _mm256_castsi256_si128(PackBytes<Unsigned>(v, v, v, v));
}

// One byte per lane of 4 values in double lanes, and the lanes that may be exact quotients.
struct TBytes {
    __m128i Value;
    unsigned Exact;
};

template <bool Check>
__attribute__((target("avx2"))) inline TBytes ClampedBytes(__m256d v)
{
    const __m256d c = _mm256_min_pd(_mm256_max_pd(v, _mm256_set1_pd(0.5)), _mm256_set1_pd(255.5));
    if constexpr (!Check)
        return {_mm256_cvttpd_epi32(c), 0};
    const __m256d off = _mm256_andnot_pd(_mm256_set1_pd(-0.0),
                                         _mm256_sub_pd(c, _mm256_round_pd(c, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)));
    return {_mm256_cvttpd_epi32(c),
            static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(off, _mm256_set1_pd(4e-6), _CMP_LT_OQ)))};
}

struct TPixelHalf {
    __m128i Packed;   // b0 | b1 << 8 | b2 << 16 per lane
    unsigned Exact;   // 4 bits per byte: b0 at 0..3, b1 at 4..7, b2 at 8..11
};

// b1 of 4 lanes in double precision.
__attribute__((target("avx2"))) inline TBytes BackB1(__m256d yd, __m256d cbd, __m256d crd)
{
    return ClampedBytes<true>(
        _mm256_sub_pd(_mm256_sub_pd(yd, _mm256_mul_pd(cbd, _mm256_set1_pd(0.34414))), _mm256_mul_pd(crd, _mm256_set1_pd(0.71414))));
}

// b0 can be an exact quotient only for Cr a multiple of 500 (1402 Cr = 0
// modulo 1000), b2 only for Cb a multiple of 250: OuterChroma says whether
// some lane has |Cr| >= 500 or |Cb| >= 250, else their test is left out.
template <bool OuterChroma>
__attribute__((target("avx2"))) inline TPixelHalf BackHalf(__m128i y4, __m128i cb4, __m128i cr4)
{
    const __m256d yd = _mm256_cvtepi32_pd(y4), cbd = _mm256_cvtepi32_pd(cb4), crd = _mm256_cvtepi32_pd(cr4);
    const TBytes b0 = ClampedBytes<OuterChroma>(_mm256_add_pd(_mm256_mul_pd(crd, _mm256_set1_pd(1.402)), yd));
    const TBytes b1 = BackB1(yd, cbd, crd);
    const TBytes b2 = ClampedBytes<OuterChroma>(_mm256_add_pd(_mm256_mul_pd(cbd, _mm256_set1_pd(1.772)), yd));
    return {_mm_or_si128(_mm_or_si128(b0.Value, _mm_slli_epi32(b1.Value, 8)), _mm_slli_epi32(b2.Value, 16)),
            b0.Exact | b1.Exact << 4 | b2.Exact << 8};
}

// clamp(trunc(v)) of 8 float lanes.
__attribute__((target("avx2"))) inline __m256i ClampedBytesFloat(__m256 v)
{
    return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(255.5f)));
}

// Lanes with |v| >= m: v + (m - 1) >= 2m - 1 unsigned, wrapping for the extremes.
__attribute__((target("avx2"))) inline __m256i AtLeast(__m256i v, std::int32_t m)
{
    const __m256i shifted = _mm256_add_epi32(v, _mm256_set1_epi32(m - 1));
    return _mm256_cmpeq_epi32(_mm256_max_epu32(shifted, _mm256_set1_epi32(2 * m - 1)), shifted);
}

// 8 pixels, exactly 24 bytes written. With |Cr| < 500, |Cb| < 250 and
// |Y| < 2^23 in every lane (decoded pictures), b0 and b2 are inexact
// quotients or have a zero product, and float lanes decide them: the inputs
// enter exactly, the product is within 7.5e-5 of Cr * 1.402 (or Cb * 1.772)
// and the sum adds at most 3.1e-5 where the clamp does not decide, well
// inside the 1e-3 that an inexact quotient keeps from every integer.
__attribute__((target("avx2"))) inline void BackStep(const std::int32_t* y, const std::int32_t* cb, const std::int32_t* cr,
                                                    std::uint8_t* pixels)
{
    const __m256i y8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y));
    const __m256i cb8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cb));
    const __m256i cr8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cr));
    const __m256i outerChroma = _mm256_or_si256(AtLeast(cr8, 500), AtLeast(cb8, 250));
    const __m256i allOnes = _mm256_set1_epi32(-1);
    const __m128i y4[2] = {_mm256_castsi256_si128(y8), _mm256_extracti128_si256(y8, 1)};
    const __m128i cb4[2] = {_mm256_castsi256_si128(cb8), _mm256_extracti128_si256(cb8, 1)};
    const __m128i cr4[2] = {_mm256_castsi256_si128(cr8), _mm256_extracti128_si256(cr8, 1)};
    __m256i packed;   // b0 | b1 << 8 | b2 << 16 per lane
    unsigned exact0 = 0, exact1 = 0, exact2 = 0;
    if (_mm256_testz_si256(_mm256_or_si256(outerChroma, AtLeast(y8, 1 << 23)), allOnes)) {
        const __m256 yf = _mm256_cvtepi32_ps(y8), cbf = _mm256_cvtepi32_ps(cb8), crf = _mm256_cvtepi32_ps(cr8);
        const __m256i b0 = ClampedBytesFloat(_mm256_add_ps(_mm256_mul_ps(crf, _mm256_set1_ps(1.402f)), yf));
        const __m256i b2 = ClampedBytesFloat(_mm256_add_ps(_mm256_mul_ps(cbf, _mm256_set1_ps(1.772f)), yf));
        const TBytes lo = BackB1(_mm256_cvtepi32_pd(y4[0]), _mm256_cvtepi32_pd(cb4[0]), _mm256_cvtepi32_pd(cr4[0]));
        const TBytes hi = BackB1(_mm256_cvtepi32_pd(y4[1]), _mm256_cvtepi32_pd(cb4[1]), _mm256_cvtepi32_pd(cr4[1]));
        const __m256i b1 = _mm256_inserti128_si256(_mm256_castsi128_si256(lo.Value), hi.Value, 1);
        packed = _mm256_or_si256(_mm256_or_si256(b0, _mm256_slli_epi32(b1, 8)), _mm256_slli_epi32(b2, 16));
        exact1 = lo.Exact | hi.Exact << 4;
    } else {
        const bool outer = !_mm256_testz_si256(outerChroma, allOnes);
        const TPixelHalf lo = outer ? BackHalf<true>(y4[0], cb4[0], cr4[0]) : BackHalf<false>(y4[0], cb4[0], cr4[0]);
        const TPixelHalf hi = outer ? BackHalf<true>(y4[1], cb4[1], cr4[1]) : BackHalf<false>(y4[1], cb4[1], cr4[1]);
        packed = _mm256_inserti128_si256(_mm256_castsi128_si256(lo.Packed), hi.Packed, 1);
        exact0 = (lo.Exact & 0xF) | (hi.Exact & 0xF) << 4;
        exact1 = (lo.Exact >> 4 & 0xF) | (hi.Exact >> 4 & 0xF) << 4;
        exact2 = (lo.Exact >> 8 & 0xF) | (hi.Exact >> 8 & 0xF) << 4;
    }
    const __m256i bytes = _mm256_shuffle_epi8(packed, _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,   //
                                                                       0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
    const __m128i bytesHi = _mm256_extracti128_si256(bytes, 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), _mm256_castsi256_si128(bytes));   // bytes 12..15 are overwritten next
    _mm_storel_epi64(reinterpret_cast<__m128i*>(pixels + 12), bytesHi);
    const std::int32_t last = _mm_extract_epi32(bytesHi, 2);
    std::memcpy(pixels + 20, &last, 4);

    // Lanes with a zero input whose product the formula drops are exact already.
    const unsigned zeroCb = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(cb8, _mm256_setzero_si256()))));
    const unsigned zeroCr = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(cr8, _mm256_setzero_si256()))));
    unsigned redo = (exact0 & ~zeroCr) | (exact1 & ~(zeroCb & zeroCr)) | (exact2 & ~zeroCb);
    while (redo != 0) {
        const int i = __builtin_ctz(redo);
        redo &= redo - 1;
        YCbCrToRGBFast(y[i], cb[i], cr[i], pixels + 3 * i);
    }
}

// --- back, 32 pixels in 16-bit lanes ------------------------------------------
// Where every |Cb| and |Cr| of 32 pixels is at most 249, each byte is
// clamp(Y + F) for an F that depends on the chroma alone:
//   b0: F = floor(1.402 Cr) = Cr + floor(0.402 Cr)
//   b1: F = floor(-0.34414 Cb - 0.71414 Cr) = -Cr + floor(x / 50000),
//       x = -17207 Cb + 14293 Cr
//   b2: F = floor(1.772 Cb) = 2 Cb + floor(-0.228 Cb)
// Why: in this range no b0 or b2 quotient is an integer (that needs Cr a
// multiple of 500 or Cb one of 250), and a b1 quotient only for Cb = -Cr =
// +-100 or +-200 (see below); the others are at least 1e-3 (b0, b2) or 2e-5
// (b1) from every integer, far more than the 80-bit rounding errors for any
// 32-bit Y (below 10^-9), so the 80-bit value truncates as the exact one:
// to Y + F where that is positive, and to 0 or less, clamped to 0, where it
// is not. A zero product is an exact zero, and F = 0 then. floor(0.402 Cr)
// and floor(-0.228 Cb) are the high words of 16-bit products with
// 26345 / 2^16 and -14942 / 2^16, and floor(x / 50000) comes from one float
// product (its error stays below 1.9e-5); tests/fastpath checks every
// chroma pair of the range. Y enters saturated to 16 bits and Y + F
// saturates likewise: a Y beyond +-32767 is so far outside 0..255 that F
// cannot bring it back.
//
// The exact b1 pairs give x / 50000 = F exactly in float, and the 80-bit
// value lies a hair to one side of Y + F. Where it never lies below for a
// Y that the clamp leaves (so with the 80-bit formula of x86), the range is
// 249; otherwise it is 99, which holds no exact pair.
std::int16_t Fast16ChromaLimit()
{
    static const std::int16_t limit = [] {
        for (const std::int32_t c : {100, -100, 200, -200}) {
            const std::int32_t f = -(34414 * c - 71414 * c) / 100000;   // Cb = c, Cr = -c: exact
            for (std::int32_t y = 1 - f; y <= 255 - f; ++y) {
                std::uint8_t pixel[3];
                YCbCrToRGB({y, c, -c}, pixel);
                if (pixel[1] != y + f)
                    return std::int16_t{99};
            }
        }
        return std::int16_t{249};
    }();
    return limit;
}

// The 16-bit words of a + b for 8 + 8 int32 lanes, saturated, in the order
// of _mm256_packs_epi32: a0-3 b0-3 | a4-7 b4-7.
__attribute__((target("avx2"))) inline __m256i Words(const std::int32_t* at)
{
    return _mm256_packs_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)),
                              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 8)));
}

// floor(x / 50000) of 8 int32 lanes with |x| < 2^24.
__attribute__((target("avx2"))) inline __m256i FloorBy50000(__m256i x)
{
    const __m256 t = _mm256_mul_ps(_mm256_cvtepi32_ps(x), _mm256_set1_ps(1.0f / 50000.0f));
    return _mm256_cvttps_epi32(_mm256_round_ps(t, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
}

// The 16-bit b0, b1, b2 (before the clamp) of 16 pixels.
struct TWordBytes {
    __m256i B0, B1, B2;
};

__attribute__((target("avx2"))) inline TWordBytes BackWords(__m256i y, __m256i cb, __m256i cr)
{
    const __m256i f0 = _mm256_add_epi16(cr, _mm256_mulhi_epi16(cr, _mm256_set1_epi16(26345)));
    const __m256i f2 = _mm256_add_epi16(_mm256_add_epi16(cb, cb), _mm256_mulhi_epi16(cb, _mm256_set1_epi16(-14942)));
    const __m256i w = _mm256_set1_epi32(WeightPair(-17207, 14293));
    const __m256i lo = FloorBy50000(_mm256_madd_epi16(_mm256_unpacklo_epi16(cb, cr), w));
    const __m256i hi = FloorBy50000(_mm256_madd_epi16(_mm256_unpackhi_epi16(cb, cr), w));
    const __m256i f1 = _mm256_sub_epi16(_mm256_packs_epi32(lo, hi), cr);
    return {_mm256_adds_epi16(y, f0), _mm256_adds_epi16(y, f1), _mm256_adds_epi16(y, f2)};
}

// Bytes of the 16-bit words of a (pixels 0-15) and b (16-31), clamped to
// 0..255, pixels 0-15 in the low lane and 16-31 in the high one in order.
__attribute__((target("avx2"))) inline __m256i PixelBytes(__m256i a, __m256i b)
{
    // Words hold pixels 0-3 8-11 | 4-7 12-15, so the bytes come as the
    // pixel quads 0 2 4 6 | 1 3 5 7.
    return _mm256_permutevar8x32_epi32(_mm256_packus_epi16(a, b), _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// The pixels (b0 b1 b2 each) of 16 bytes per plane and lane: byte j of
// output chunk k (of 3) is channel (k + j) mod 3 of pixel (16 k + j) / 3.
// Each plane is shuffled so that its byte for position j of whichever chunk
// takes it there stands at j, then the chunks are blended from the three.
__attribute__((target("avx2"))) inline void StorePixels(__m256i p0, __m256i p1, __m256i p2, std::uint8_t* pixels)
{
    const __m256i s0 = _mm256_shuffle_epi8(p0, _mm256_setr_epi8(0, 11, 6, 1, 12, 7, 2, 13, 8, 3, 14, 9, 4, 15, 10, 5,   //
                                                                0, 11, 6, 1, 12, 7, 2, 13, 8, 3, 14, 9, 4, 15, 10, 5));
    const __m256i s1 = _mm256_shuffle_epi8(p1, _mm256_setr_epi8(5, 0, 11, 6, 1, 12, 7, 2, 13, 8, 3, 14, 9, 4, 15, 10,   //
                                                                5, 0, 11, 6, 1, 12, 7, 2, 13, 8, 3, 14, 9, 4, 15, 10));
    const __m256i s2 = _mm256_shuffle_epi8(p2, _mm256_setr_epi8(10, 5, 0, 11, 6, 1, 12, 7, 2, 13, 8, 3, 14, 9, 4, 15,   //
                                                                10, 5, 0, 11, 6, 1, 12, 7, 2, 13, 8, 3, 14, 9, 4, 15));
    // The positions j = 0, 1 and 2 modulo 3: chunk k takes channel 1 at
    // j = 1 - k and channel 2 at j = 2 - k (modulo 3).
    const __m256i at0 = _mm256_setr_epi8(-1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1,   //
                                         -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1);
    const __m256i at1 = _mm256_setr_epi8(0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0,   //
                                         0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0);
    const __m256i at2 = _mm256_setr_epi8(0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0,   //
                                         0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0);
    const __m256i c0 = _mm256_blendv_epi8(_mm256_blendv_epi8(s0, s1, at1), s2, at2);
    const __m256i c1 = _mm256_blendv_epi8(_mm256_blendv_epi8(s0, s1, at0), s2, at1);
    const __m256i c2 = _mm256_blendv_epi8(_mm256_blendv_epi8(s0, s1, at2), s2, at0);
    // Lanes: chunks 0-2 of pixels 0-15, then of 16-31.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels), _mm256_permute2x128_si256(c0, c1, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + 32), _mm256_permute2x128_si256(c2, c0, 0x30));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + 64), _mm256_permute2x128_si256(c1, c2, 0x31));
}

// 32 pixels, exactly 96 bytes written; false, with nothing written, where
// some |Cb| or |Cr| exceeds limit.
__attribute__((target("avx2"))) inline bool BackStep32(const std::int32_t* y, const std::int32_t* cb, const std::int32_t* cr,
                                                      __m256i limit, std::uint8_t* pixels)
{
    const __m256i cbA = Words(cb), cbB = Words(cb + 16), crA = Words(cr), crB = Words(cr + 16);
    // abs(-32768) stays 0x8000, above the limit as an unsigned word.
    const __m256i largest = _mm256_max_epu16(_mm256_max_epu16(_mm256_abs_epi16(cbA), _mm256_abs_epi16(cbB)),
                                             _mm256_max_epu16(_mm256_abs_epi16(crA), _mm256_abs_epi16(crB)));
    if (!_mm256_testz_si256(_mm256_subs_epu16(largest, limit), _mm256_set1_epi16(-1)))
        return false;
    const TWordBytes a = BackWords(Words(y), cbA, crA), b = BackWords(Words(y + 16), cbB, crB);
    StorePixels(PixelBytes(a.B0, b.B0), PixelBytes(a.B1, b.B1), PixelBytes(a.B2, b.B2), pixels);
    return true;
}

} // namespace

// Runs of up to 256 pixels: the steps, then the exact pixels among them
// while they are in the cache. The last count mod 8 pixels go through a
// padded copy.
__attribute__((target("avx2"))) void RGBRowToYCbCrAvx2(const std::uint8_t* pixels, std::int32_t count, std::int32_t* y,
                                                      std::int32_t* cb, std::int32_t* cr)
{
    const TExactTables& tables = ExactTables();
    TExactLists lists;
    const std::int32_t whole = count / 8 * 8;
    for (std::int32_t start = 0; start < whole; start += TExactLists::Room - 8) {
        const std::int32_t end = std::min(start + TExactLists::Room - 8, whole);
        lists.CountY = lists.CountCb = lists.CountCr = 0;
        for (std::int32_t at = start; at < end; at += 8)
            AppendExact(lists, ForwardStep(pixels + 3 * at, y + at, cb + at, cr + at), at, tables.CbSteps);
        ResolveExact(pixels, lists, y, cb, cr, tables);
    }
    if (const std::int32_t rest = count - whole; rest > 0) {
        std::uint8_t tail[24] = {};
        std::int32_t ty[8], tcb[8], tcr[8];
        std::memcpy(tail, pixels + 3 * whole, 3 * static_cast<std::size_t>(rest));
        TExactLanes lanes = ForwardStep(tail, ty, tcb, tcr);
        const unsigned inside = (1u << rest) - 1;
        lanes = {lanes.Y & inside, lanes.Cb & inside, lanes.Cr & inside};
        lists.CountY = lists.CountCb = lists.CountCr = 0;
        AppendExact(lists, lanes, 0, tables.CbSteps);
        ResolveExact(tail, lists, ty, tcb, tcr, tables);
        std::memcpy(y + whole, ty, 4 * static_cast<std::size_t>(rest));
        std::memcpy(cb + whole, tcb, 4 * static_cast<std::size_t>(rest));
        std::memcpy(cr + whole, tcr, 4 * static_cast<std::size_t>(rest));
    }
}

namespace {

// The quotients of 8 pixels with the exact lanes resolved in the lanes: a
// gather of the table bytes by byte pair, and the step toward zero where a
// lane is exact and its bit is set. Cb needs its table only where CbSteps.
template <bool CbSteps>
__attribute__((target("avx2"))) inline TStepValues ResolvedValues(const std::uint8_t* pixels, const TExactTables& tables)
{
    TStepValues v = ForwardValues(pixels);
    // Lanes of the pixels: b0 | b1 << 8 (and b1 | b2 << 8), from the 24 bytes.
    const __m256i bytes = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 8)), 1);
    const __m256i key01 = _mm256_shuffle_epi8(
        bytes, _mm256_setr_epi8(0, 1, -1, -1, 3, 4, -1, -1, 6, 7, -1, -1, 9, 10, -1, -1,   //
                                4, 5, -1, -1, 7, 8, -1, -1, 10, 11, -1, -1, 13, 14, -1, -1));
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i bits01 = _mm256_i32gather_epi32(reinterpret_cast<const int*>(tables.ByB0B1), key01, 1);
    v.Y = _mm256_sub_epi32(v.Y, _mm256_and_si256(v.ExactY, _mm256_and_si256(bits01, one)));
    const __m256i stepCr = _mm256_and_si256(v.ExactCr, _mm256_and_si256(_mm256_srli_epi32(bits01, 1), one));
    v.Cr = _mm256_sub_epi32(v.Cr, _mm256_sign_epi32(stepCr, v.Cr));
    if constexpr (CbSteps) {
        const __m256i key12 = _mm256_shuffle_epi8(
            bytes, _mm256_setr_epi8(1, 2, -1, -1, 4, 5, -1, -1, 7, 8, -1, -1, 10, 11, -1, -1,   //
                                    5, 6, -1, -1, 8, 9, -1, -1, 11, 12, -1, -1, 14, 15, -1, -1));
        const __m256i bits12 = _mm256_i32gather_epi32(reinterpret_cast<const int*>(tables.ByB1B2), key12, 1);
        const __m256i stepCb = _mm256_and_si256(v.ExactCb, _mm256_and_si256(bits12, one));
        v.Cb = _mm256_sub_epi32(v.Cb, _mm256_sign_epi32(stepCb, v.Cb));
    }
    return v;
}

// As RGBRowToYCbCrAvx2 into bytes, with the exact lanes resolved in the
// vectors: steps four at a time packed into 32 bytes per component.
template <bool CbSteps>
__attribute__((target("avx2"))) void RowToBytes(const std::uint8_t* pixels, std::int32_t count, std::uint8_t* y,
                                                std::uint8_t* cb, std::uint8_t* cr, const TExactTables& tables)
{
    const std::int32_t whole = count / 8 * 8;
    std::int32_t at = 0;
    for (; at + 32 <= whole; at += 32) {
        TStepValues v[4];
        for (int k = 0; k < 4; ++k)
            v[k] = ResolvedValues<CbSteps>(pixels + 3 * (at + 8 * k), tables);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y + at), PackBytes<true>(v[0].Y, v[1].Y, v[2].Y, v[3].Y));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(cb + at), PackBytes<false>(v[0].Cb, v[1].Cb, v[2].Cb, v[3].Cb));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(cr + at), PackBytes<false>(v[0].Cr, v[1].Cr, v[2].Cr, v[3].Cr));
    }
    for (; at < whole; at += 8) {
        const TStepValues v = ResolvedValues<CbSteps>(pixels + 3 * at, tables);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(y + at), PackBytes8<true>(v.Y));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cb + at), PackBytes8<false>(v.Cb));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cr + at), PackBytes8<false>(v.Cr));
    }
    if (const std::int32_t rest = count - whole; rest > 0) {
        std::int32_t ty[8], tcb[8], tcr[8];
        RGBRowToYCbCrAvx2(pixels + 3 * whole, rest, ty, tcb, tcr);
        for (std::int32_t i = 0; i < rest; ++i) {
            y[whole + i] = static_cast<std::uint8_t>(ty[i]);
            cb[whole + i] = static_cast<std::uint8_t>(tcb[i]);
            cr[whole + i] = static_cast<std::uint8_t>(tcr[i]);
        }
    }
}

// --- forward into bytes, 16 pixels a step in AVX-512 ---------------------------
// The same float operations as ForwardStep lane by lane (so the same
// quotients and exact lanes) and the same resolution, on 16 lanes.
// GCC 12's AVX-512 headers pass undefined vectors as the unused sources of
// their masked builtins, which its uninitialised-value warnings report.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#define ZOV_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl")))

struct TQuotients16 {
    __m512i Q;
    __mmask16 Exact;
};

ZOV_AVX512 inline TQuotients16 ForwardQuotients16(__m512i n, TDivisor d)
{
    const __m512 t = _mm512_mul_ps(_mm512_cvtepi32_ps(n), _mm512_set1_ps(d.Reciprocal));
    const __m512 s = _mm512_max_ps(_mm512_abs_ps(t), _mm512_set1_ps(0.5f));
    const __m512 off = _mm512_sub_ps(s, _mm512_roundscale_ps(s, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
    return {_mm512_cvttps_epi32(t), _mm512_cmp_ps_mask(off, _mm512_set1_ps(d.Threshold), _CMP_LT_OQ)};
}

ZOV_AVX512 inline __m512i Numerator16(__m512i p01, __m512i p2, std::int32_t w01, std::int32_t w2)
{
    return _mm512_add_epi32(_mm512_madd_epi16(p01, _mm512_set1_epi32(w01)), _mm512_madd_epi16(p2, _mm512_set1_epi32(w2)));
}

// The byte shuffle of ForwardValues in each half of 16 pixels.
ZOV_AVX512 inline __m512i Shuffled(__m512i bytes, __m256i control)
{
    return _mm512_shuffle_epi8(bytes, _mm512_broadcast_i64x4(control));
}

// v minus one toward zero in the lanes of step.
ZOV_AVX512 inline __m512i TowardZero(__m512i v, __mmask16 step)
{
    const __m512i one = _mm512_set1_epi32(1), zero = _mm512_setzero_si512();
    const __m512i lower = _mm512_mask_sub_epi32(v, step & _mm512_cmpgt_epi32_mask(v, zero), v, one);
    return _mm512_mask_add_epi32(lower, step & _mm512_cmplt_epi32_mask(v, zero), lower, one);
}

// The 24 bytes of 8 pixels as ForwardValues loads them: bytes 0..15 and 8..23.
ZOV_AVX512 inline __m256i HalfBytes(const std::uint8_t* p)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)), 1);
}

// 16 pixels (48 bytes read) into 16 bytes of each component.
template <bool CbSteps>
ZOV_AVX512 inline void ForwardBytes16(const std::uint8_t* pixels, std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr,
                                      const TExactTables& tables)
{
    const __m512i bytes = _mm512_inserti64x4(_mm512_castsi256_si512(HalfBytes(pixels)), HalfBytes(pixels + 24), 1);
    const __m512i p01 = Shuffled(bytes, _mm256_setr_epi8(0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1,   //
                                                         4, -1, 5, -1, 7, -1, 8, -1, 10, -1, 11, -1, 13, -1, 14, -1));
    const __m512i p2 = Shuffled(bytes, _mm256_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1,   //
                                                        6, -1, -1, -1, 9, -1, -1, -1, 12, -1, -1, -1, 15, -1, -1, -1));
    const TQuotients16 qy = ForwardQuotients16(Numerator16(p01, p2, WeightPair(299, 587), 114), By1000);
    const TQuotients16 qcb = ForwardQuotients16(Numerator16(p01, p2, WeightPair(-1687, -3313), 5000), By10000);
    const TQuotients16 qcr = ForwardQuotients16(Numerator16(p01, p2, WeightPair(5000, -4187), -813), By10000);
    const __m512i key01 = Shuffled(bytes, _mm256_setr_epi8(0, 1, -1, -1, 3, 4, -1, -1, 6, 7, -1, -1, 9, 10, -1, -1,   //
                                                           4, 5, -1, -1, 7, 8, -1, -1, 10, 11, -1, -1, 13, 14, -1, -1));
    const __m512i bits01 = _mm512_i32gather_epi32(key01, tables.ByB0B1, 1);
    const __m512i one = _mm512_set1_epi32(1), two = _mm512_set1_epi32(2);
    const __m512i vy = _mm512_mask_sub_epi32(qy.Q, qy.Exact & _mm512_test_epi32_mask(bits01, one), qy.Q, one);
    const __m512i vcr = TowardZero(qcr.Q, qcr.Exact & _mm512_test_epi32_mask(bits01, two));
    __m512i vcb = qcb.Q;
    if constexpr (CbSteps) {
        const __m512i key12 = Shuffled(bytes, _mm256_setr_epi8(1, 2, -1, -1, 4, 5, -1, -1, 7, 8, -1, -1, 10, 11, -1, -1,   //
                                                               5, 6, -1, -1, 8, 9, -1, -1, 11, 12, -1, -1, 14, 15, -1, -1));
        const __m512i bits12 = _mm512_i32gather_epi32(key12, tables.ByB1B2, 1);
        vcb = TowardZero(vcb, qcb.Exact & _mm512_test_epi32_mask(bits12, one));
    }
    // Y lies in 0 .. 255 and the chroma in -127 .. 127: the low bytes are the samples' bytes.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y), _mm512_cvtepi32_epi8(vy));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cb), _mm512_cvtepi32_epi8(vcb));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cr), _mm512_cvtepi32_epi8(vcr));
}

template <bool CbSteps>
ZOV_AVX512 void RowToBytes16(const std::uint8_t* pixels, std::int32_t count, std::uint8_t* y, std::uint8_t* cb,
                             std::uint8_t* cr, const TExactTables& tables)
{
    std::int32_t at = 0;
    for (; at + 16 <= count; at += 16)
        ForwardBytes16<CbSteps>(pixels + 3 * at, y + at, cb + at, cr + at, tables);
    if (at < count)
        RowToBytes<CbSteps>(pixels + 3 * at, count - at, y + at, cb + at, cr + at, tables);
}

#undef ZOV_AVX512
#pragma GCC diagnostic pop

} // namespace

void RGBRowToYCbCrBytesAvx512(const std::uint8_t* pixels, std::int32_t count, std::uint8_t* y, std::uint8_t* cb,
                              std::uint8_t* cr)
{
    const TExactTables& tables = ExactTables();
    if (tables.CbSteps)
        RowToBytes16<true>(pixels, count, y, cb, cr, tables);
    else
        RowToBytes16<false>(pixels, count, y, cb, cr, tables);
}

void RGBRowToYCbCrBytesWidest(const std::uint8_t* pixels, std::int32_t count, std::uint8_t* y, std::uint8_t* cb,
                              std::uint8_t* cr)
{
    if (CpuHasAvx512())
        RGBRowToYCbCrBytesAvx512(pixels, count, y, cb, cr);
    else
        RGBRowToYCbCrBytesAvx2(pixels, count, y, cb, cr);
}

__attribute__((target("avx2"))) void RGBRowToYCbCrBytesAvx2(const std::uint8_t* pixels, std::int32_t count,
                                                           std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr)
{
    const TExactTables& tables = ExactTables();
    if (tables.CbSteps)
        RowToBytes<true>(pixels, count, y, cb, cr, tables);
    else
        RowToBytes<false>(pixels, count, y, cb, cr, tables);
}

// Rows of 32 or more go in steps of 32, rows of 8 or more in steps of 8,
// each ending with one step on its last pixels, which may overlap the step
// before; both write the same values. A step of 32 with chroma outside its
// range is done as four steps of 8.
__attribute__((target("avx2"))) void YCbCrRowToRGBAvx2(const std::int32_t* y, const std::int32_t* cb, const std::int32_t* cr,
                                                      std::int32_t count, std::uint8_t* pixels)
{
    if (count < 8) {
        YCbCrRowToRGBPortable(y, cb, cr, count, pixels);
        return;
    }
    if (count >= 32) {
        const __m256i limit = _mm256_set1_epi16(Fast16ChromaLimit());
        for (std::int32_t i = 0;; i += 32) {
            const std::int32_t at = i + 32 <= count ? i : count - 32;
            if (!BackStep32(y + at, cb + at, cr + at, limit, pixels + 3 * at))
                for (std::int32_t e = at; e < at + 32; e += 8)
                    BackStep(y + e, cb + e, cr + e, pixels + 3 * e);
            if (at + 32 == count)
                return;
        }
    }
    for (std::int32_t i = 0;; i += 8) {
        const std::int32_t at = i + 8 <= count ? i : count - 8;
        BackStep(y + at, cb + at, cr + at, pixels + 3 * at);
        if (at + 8 == count)
            break;
    }
}

