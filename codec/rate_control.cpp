// Quality, size and PSNR targets: the quality scale, the record lengths
// measured without writing, and the searches over the quality.
#include "rate_control.h"

#include "fastpath.h"
#include "picture_error.h"
#include "kernels/block_order.h"
#include "kernels/colour_rows.h"
#include "kernels/record_words.h"
#include "reference.h"
#include "stream.h"
#include "thread_pool.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <emmintrin.h>
#include <limits>
#include <memory>
#include <numeric>
#include <vector>

double NormalisedStep(double quality)
{
    if (!(quality >= LowestQuality))   // also for NaN
        quality = LowestQuality;
    quality = std::min(quality, HighestQuality);
    return 8.0 * (std::exp2((HighestQuality - quality) / 22.0) - 1.0);
}

TStepRequest QualityRequest(double quality, double chromaRatio)
{
    TStepRequest request;
    request.ByQuality = true;
    const double step = NormalisedStep(quality);
    request.Normalised[0] = step;
    request.Normalised[1] = request.Normalised[2] = chromaRatio * step;
    request.ZeroBelow = QualityZeroBelow;
    return request;
}

double ChromaRatioFor(const TBitmap&, double)
{
    return 1.0;
}

TQualityEncoding EncodePictureAtQuality(const TBitmap& picture, TZOVbits& bits, double quality,
                                        const TCodecOptions& options, TPictureReconstruction* recon)
{
    TQualityEncoding result;
    result.Quality = std::clamp(std::isnan(quality) ? LowestQuality : quality, LowestQuality, HighestQuality);
    result.ChromaRatio = ChromaRatioFor(picture, result.Quality);
    result.Encoding = EncodePicture(picture, bits, QualityRequest(result.Quality, result.ChromaRatio), options, recon);
    return result;
}

std::uint64_t ContainerBytesFor(std::int64_t streamBits)
{
    const std::int64_t kilobytes = std::max<std::int64_t>(1, (streamBits + 8191) / 8192);
    return 4 + 1024 * static_cast<std::uint64_t>(kilobytes);
}

double PicturePsnr(const TBitmap& source, const TBitmap& recon)
{
    return PsnrDb(PictureError(source, recon)).value_or(std::numeric_limits<double>::infinity());
}

// --- record lengths ------------------------------------------------------------

namespace {

// A bit array with the ones before each of its words, so that the ones of
// any stretch are counted in constant time however deep the subsets split.
struct TOnes {
    TOnes(const std::uint32_t* map, std::int32_t bits, std::vector<std::int32_t>& before) : Map(map)
    {
        const std::size_t words = (static_cast<std::size_t>(bits) + 31) / 32;
        before.resize(words + 1);
        before[0] = 0;
        for (std::size_t w = 0; w < words; ++w)
            before[w + 1] = before[w] + CountBits(map[w]);
        Before = before.data();
    }
    // Ones among bits 0 .. at - 1.
    std::int32_t Upto(std::int32_t at) const
    {
        const std::int32_t w = at >> 5, b = at & 31;
        return Before[w] + (b == 0 ? 0 : CountBits(Map[w] & ((1u << b) - 1u)));
    }
    const std::uint32_t* Map;
    const std::int32_t* Before;
};

// The bits WriteSubset writes for the n-bit set at first with k ones.
std::int64_t SubsetBits(const TOnes& ones, std::int32_t first, std::int32_t n, std::int32_t k)
{
    if (k == 0 || k == n)
        return 0;
    const std::int32_t c = std::min(k, n - k);
    if (c == 1)
        return LimitBits(n - 1);
    if (c == 2 && n <= 46340)
        return LimitBits(static_cast<std::int32_t>(std::int64_t{n} * (n - 1) / 2 - 1));
    if (c <= 16 && n <= BinomLimits[c])
        return LimitBits(BinomTables[c][n]);
    const std::int32_t h = n / 2;
    const std::int32_t d = ones.Upto(first + h) - ones.Upto(first);
    const std::int32_t lo = std::max(0, k + h - n), hi = std::min(k, h);
    return LimitBits(hi - lo) + SubsetBits(ones, first, h, d) + SubsetBits(ones, first + h, n - h, k - d);
}

inline std::uint32_t Magnitude(std::int32_t v)
{
    const std::uint32_t u = static_cast<std::uint32_t>(v);
    return v < 0 ? 0u - u : u;
}

} // namespace

namespace {

// Pass 1 over coeffs[from .. to), from a multiple of 32: the map words, the
// quotients of the coefficients kept, their refinement digits and (with
// WithError) the squared error of the dequantised values.
struct TFirstPass {
    std::vector<std::uint32_t> Quotient;
    std::int64_t Refinement = 0;
    double SquaredError = 0;
};

template <bool WithError>
void FirstPass(const std::int32_t* run, std::int32_t from, std::int32_t to, std::int32_t s, std::uint32_t limit,
               std::uint32_t* map, TFirstPass& out)
{
    const std::uint32_t h = static_cast<std::uint32_t>(s / 2);
    const TDivider divide(static_cast<std::uint32_t>(s));
    const double step = s;
    double error = 0;
    std::int64_t refinement = 0;
    const bool wide = limit >= 1 && limit <= 0x7FFFFFFFu;   // SignificantWord's range
    for (std::int32_t w0 = from; w0 < to; w0 += 32) {
        const std::int32_t count = std::min<std::int32_t>(32, to - w0);
        std::uint32_t word = 0;
        if (count == 32 && wide) {
            word = SignificantWord(run + w0, static_cast<std::int32_t>(limit));
        } else {
            for (std::int32_t b = 0; b < count; ++b)
                word |= static_cast<std::uint32_t>(Magnitude(run[w0 + b]) >= limit) << b;
        }
        map[w0 >> 5] = word;
        if constexpr (WithError) {
            for (std::int32_t b = 0; b < count; ++b) {
                const double a = Magnitude(run[w0 + b]) < limit ? Magnitude(run[w0 + b]) : 0;
                error += a * a;
            }
        }
        for (std::uint32_t rest = word; rest != 0; rest &= rest - 1) {
            const std::uint32_t a = Magnitude(run[w0 + std::countr_zero(rest)]);
            const std::uint32_t quotient = divide(a + h);
            out.Quotient.push_back(quotient);
            refinement += std::bit_width(quotient) - 1;
            if constexpr (WithError) {
                const double e = static_cast<double>(a) - static_cast<double>(quotient) * step;
                error += e * e;
            }
        }
    }
    out.Refinement += refinement;
    out.SquaredError += error;
}

void FirstPassOf(bool withError, const std::int32_t* run, std::int32_t from, std::int32_t to, std::int32_t s,
                 std::uint32_t limit, std::uint32_t* map, TFirstPass& out)
{
    if (withError)
        FirstPass<true>(run, from, to, s, limit, map, out);
    else
        FirstPass<false>(run, from, to, s, limit, map, out);
}

// The estimates read chunks of this many places (one cache line of a run
// each, so that a sample reads only its share of it).
constexpr std::int32_t EstimateChunk = 16;

// The three planes' runs of a block with their steps and the magnitudes
// below which the coder keeps 0.
struct TPlaneSteps {
    const std::int32_t* Run[3];
    std::int32_t Step[3];
    std::uint32_t Limit[3];
};

// The sum of the squared errors of R, G and B that the dequantisation
// errors of places of a block make, the places read, and per plane whether
// any of them has an error.
struct TBlockError {
    double Sum = 0;
    std::int64_t Counted = 0;
    bool Any[3] = {};
    void Add(const TBlockError& other)
    {
        Sum += other.Sum;
        Counted += other.Counted;
        for (int p = 0; p < 3; ++p)
            Any[p] = Any[p] || other.Any[p];
    }
};

// TBlockError over places [from, to) of a block, or of the chunks of
// EstimateChunk places that start at multiples of every chunks when every
// > 1. The quotient (a + s div 2) div s as the truncated product of a + s
// div 2 + 1/2 and 1/s: its rounding errors stay far below the 1/2s that
// separates it from the next integer (|v| < 2^30).
TBlockError BlockErrorOf(const TPlaneSteps& planes, std::int32_t from, std::int32_t to, std::int32_t every)
{
    double half[3], inverse[3], step[3];
    std::uint32_t limit[3];
    for (int p = 0; p < 3; ++p) {
        half[p] = static_cast<double>(planes.Step[p] / 2) + 0.5;
        inverse[p] = 1.0 / planes.Step[p];
        step[p] = planes.Step[p];
        limit[p] = std::max<std::uint32_t>(planes.Limit[p], static_cast<std::uint32_t>(planes.Step[p] - planes.Step[p] / 2));
    }
    // Four places at a time, in two pairs of doubles per plane.
    __m128i above[3];
    __m128d halves[3], inverses[3], steps[3];
    for (int p = 0; p < 3; ++p) {
        above[p] = _mm_set1_epi32(static_cast<std::int32_t>(limit[p]) - 1);
        halves[p] = _mm_set1_pd(half[p]);
        inverses[p] = _mm_set1_pd(inverse[p]);
        steps[p] = _mm_set1_pd(step[p]);
    }
    const __m128d signBit = _mm_set1_pd(-0.0);
    __m128d sums = _mm_setzero_pd(), planeSums[3] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()};
    double tail = 0, planeTails[3] = {};
    // The signed errors of the low two lanes of plane p.
    const auto pair = [&](int p, __m128i a, __m128i kept, __m128i negative) {
        const __m128d x = _mm_cvtepi32_pd(a);
        const __m128d q = _mm_cvtepi32_pd(_mm_cvttpd_epi32(_mm_mul_pd(_mm_add_pd(x, halves[p]), inverses[p])));
        const __m128d keptPd = _mm_castsi128_pd(_mm_unpacklo_epi32(kept, kept));
        const __m128d d = _mm_sub_pd(x, _mm_mul_pd(_mm_and_pd(q, keptPd), steps[p]));
        planeSums[p] = _mm_add_pd(planeSums[p], _mm_mul_pd(d, d));
        const __m128d negativePd = _mm_castsi128_pd(_mm_unpacklo_epi32(negative, negative));
        return _mm_xor_pd(d, _mm_and_pd(negativePd, signBit));
    };
    const __m128d cr = _mm_set1_pd(1.402), gb = _mm_set1_pd(0.34414), gr = _mm_set1_pd(0.71414),
                  bb = _mm_set1_pd(1.772);
    const auto rgb = [&](__m128d y, __m128d cb, __m128d cr2) {
        const __m128d r = _mm_add_pd(y, _mm_mul_pd(cr, cr2));
        const __m128d g = _mm_sub_pd(_mm_sub_pd(y, _mm_mul_pd(gb, cb)), _mm_mul_pd(gr, cr2));
        const __m128d b = _mm_add_pd(y, _mm_mul_pd(bb, cb));
        return _mm_add_pd(_mm_add_pd(_mm_mul_pd(r, r), _mm_mul_pd(g, g)), _mm_mul_pd(b, b));
    };
    const auto errorOf = [&](std::int32_t k0, std::int32_t k1) {
        std::int32_t k = k0;
        for (; k + 4 <= k1; k += 4) {
            __m128d lo[3], hi[3];
            for (int p = 0; p < 3; ++p) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes.Run[p] + k));
                const __m128i sign = _mm_srai_epi32(v, 31);
                const __m128i a = _mm_sub_epi32(_mm_xor_si128(v, sign), sign);
                const __m128i kept = _mm_cmpgt_epi32(a, above[p]);
                lo[p] = pair(p, a, kept, sign);
                hi[p] = pair(p, _mm_shuffle_epi32(a, 0x0E), _mm_shuffle_epi32(kept, 0x0E), _mm_shuffle_epi32(sign, 0x0E));
            }
            sums = _mm_add_pd(sums, _mm_add_pd(rgb(lo[0], lo[1], lo[2]), rgb(hi[0], hi[1], hi[2])));
        }
        for (; k < k1; ++k) {
            double e[3];
            for (int p = 0; p < 3; ++p) {
                const std::int32_t v = planes.Run[p][k];
                const std::uint32_t a = Magnitude(v);
                const double x = a;
                const double q =
                    a < limit[p] ? 0.0 : static_cast<double>(static_cast<std::int32_t>((x + half[p]) * inverse[p]));
                const double d = x - q * step[p];
                e[p] = v < 0 ? -d : d;
                planeTails[p] += d * d;
            }
            const double r = e[0] + 1.402 * e[2], g = e[0] - 0.34414 * e[1] - 0.71414 * e[2], b = e[0] + 1.772 * e[1];
            tail += r * r + g * g + b * b;
        }
    };
    TBlockError out;
    if (every == 1) {
        errorOf(from, to);
        out.Counted = to - from;
    } else {
        const std::int64_t period = std::int64_t{EstimateChunk} * every;
        for (std::int64_t start = (from + period - 1) / period * period; start < to; start += period) {
            const std::int32_t end = static_cast<std::int32_t>(std::min<std::int64_t>(to, start + EstimateChunk));
            errorOf(static_cast<std::int32_t>(start), end);
            out.Counted += end - start;
        }
    }
    double parts[2];
    _mm_storeu_pd(parts, sums);
    out.Sum = parts[0] + parts[1] + tail;
    for (int p = 0; p < 3; ++p) {
        _mm_storeu_pd(parts, planeSums[p]);
        out.Any[p] = parts[0] + parts[1] + planeTails[p] > 0;
    }
    return out;
}

} // namespace

TRecordCost MeasureRecord(const std::int32_t* run, std::int32_t n, std::int32_t s, std::int64_t keptFrom,
                          TMeasureScratch& scratch, TThreadPool* pool, bool withError)
{
    TRecordCost cost;
    cost.Bits = LimitBits(255 * n);
    const std::uint32_t limit = static_cast<std::uint32_t>(std::max<std::int64_t>(keptFrom, s - s / 2));
    const std::size_t words = (static_cast<std::size_t>(n) + 31) / 32;
    scratch.Map.resize(words);
    std::uint32_t* map = scratch.Map.data();
    std::vector<std::uint32_t>& q = scratch.Quotient;
    q.clear();
    std::int64_t refinement = 0;
    if (pool && n > ParallelRun) {
        // Pieces of whole map words, joined in order.
        std::vector<TFirstPass> pieces(PoolPieces);
        auto from = [n](std::size_t i) { return static_cast<std::int32_t>(std::int64_t{n} / 32 * i / PoolPieces * 32); };
        pool->RunGroup(PoolPieces, [&](std::size_t i) {
            FirstPassOf(withError, run, from(i), i + 1 == PoolPieces ? n : from(i + 1), s, limit, map, pieces[i]);
        });
        for (const TFirstPass& piece : pieces) {
            q.insert(q.end(), piece.Quotient.begin(), piece.Quotient.end());
            refinement += piece.Refinement;
            cost.SquaredError += piece.SquaredError;
        }
    } else {
        TFirstPass all;
        all.Quotient.swap(q);
        FirstPassOf(withError, run, 0, n, s, limit, map, all);
        all.Quotient.swap(q);
        refinement = all.Refinement;
        cost.SquaredError = all.SquaredError;
    }
    std::int32_t d = static_cast<std::int32_t>(q.size());
    cost.Bits += LimitBits(n) + SubsetBits(TOnes(map, n, scratch.Ones), 0, n, d);
    cost.Bits += refinement + d;   // refinement digits and signs
    std::uint64_t level = 2;
    while (d != 0) {
        std::int32_t kept = 0;
        for (std::int32_t c = 0; c < d; c += 32) {
            const std::int32_t count = std::min<std::int32_t>(32, d - c);
            std::uint32_t word = 0;
            for (std::int32_t b = 0; b < count; ++b) {
                const std::uint32_t x = q[static_cast<std::size_t>(c + b)];
                const std::uint32_t hit = x >= level;
                word |= hit << b;
                q[static_cast<std::size_t>(kept)] = x;
                kept += static_cast<std::int32_t>(hit);
            }
            map[c >> 5] = word;
        }
        cost.Bits += LimitBits(d) + SubsetBits(TOnes(map, d, scratch.Ones), 0, d, kept);
        d = kept;
        level *= 2;
    }
    return cost;
}

// --- the searches ---------------------------------------------------------------

namespace {

// The values the block coder leaves for coeffs[0 .. count) at step s: q s
// with the sign of v where |v| >= limit (q = (|v| + s div 2) div s), 0
// elsewhere, into out. Returns whether any of them is not 0.
bool CoderValues(const std::int32_t* coeffs, std::int32_t count, std::int32_t s, std::uint32_t limit,
                 std::int32_t* out)
{
    if (s == 1 && limit <= 1) {
        std::int32_t any = 0;
        for (std::int32_t k = 0; k < count; ++k) {
            out[k] = coeffs[k];
            any |= coeffs[k];
        }
        return any != 0;
    }
    const std::uint32_t h = static_cast<std::uint32_t>(s / 2);
    const TDivider divide(static_cast<std::uint32_t>(s));
    const std::uint32_t step = static_cast<std::uint32_t>(s);
    const bool wide = limit >= 1 && limit <= 0x7FFFFFFFu;
    bool any = false;
    std::int32_t k = 0;
    // A word of 32 at a time: most coefficients fall below the limit.
    for (; wide && k + 32 <= count; k += 32) {
        const std::uint32_t word = SignificantWord(coeffs + k, static_cast<std::int32_t>(limit));
        for (int g = 0; g < 8; ++g)   // vector stores: a string store starts too slowly for 128 bytes
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k + 4 * g), _mm_setzero_si128());
        any |= word != 0;
        for (std::uint32_t rest = word; rest != 0; rest &= rest - 1) {
            const std::int32_t at = k + std::countr_zero(rest);
            const std::uint32_t m = divide(Magnitude(coeffs[at]) + h) * step;
            out[at] = static_cast<std::int32_t>(coeffs[at] < 0 ? 0u - m : m);
        }
    }
    for (; k < count; ++k) {
        const std::uint32_t a = Magnitude(coeffs[k]);
        const std::uint32_t m = a < limit ? 0 : divide(a + h) * step;
        out[k] = static_cast<std::int32_t>(coeffs[k] < 0 ? 0u - m : m);
        any |= m != 0;
    }
    return any;
}

// coeffs[0 .. count) into out (which may be coeffs) with the magnitudes
// below `below` set to 0, as AdjustRecordValues sets them (none for 0).
void KeptValues(const std::int32_t* coeffs, std::int32_t count, std::int32_t below, std::int32_t* out)
{
    if (below <= 1) {
        if (out != coeffs)
            std::copy_n(coeffs, count, out);
        return;
    }
    // |v| >= below as v > below - 1 or v < 1 - below, without branches.
    const std::int32_t above = below - 1;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t v = coeffs[k];
        const std::int32_t keep = -static_cast<std::int32_t>((v > above) | (v < -above));
        out[k] = v & keep;
    }
}

// The squared differences of count bytes.
std::uint64_t ByteError(const std::uint8_t* a, const std::uint8_t* b, std::int32_t count)
{
    std::uint64_t sum = 0;
    // Pieces of 4096, whose sum of squares of at most 255^2 fits 32 bits.
    for (std::int32_t from = 0; from < count; from += 4096) {
        const std::int32_t to = std::min(count, from + 4096);
        std::uint32_t part = 0;
        for (std::int32_t k = from; k < to; ++k) {
            const std::int32_t d = std::int32_t{a[k]} - std::int32_t{b[k]};
            part += static_cast<std::uint32_t>(d * d);
        }
        sum += part;
    }
    return sum;
}

// A picture transformed once, measured at many qualities.
class TQualityProbe {
public:
    // With withFloor, also the error of the colour conversion alone.
    TQualityProbe(const TBitmap& picture, const TCodecOptions& options, bool withFloor = false)
        : FThreads(options.Plain ? 1 : options.Threads), FPicture(picture),
          FTiling(TTiling::Of({picture.Width(), picture.Height()})),
          FCoefficients(static_cast<std::size_t>(FTiling.PixelCount), 3 * sizeof(std::int32_t), false)
    {
        // The program's pool, leased per piece of work, so that encodings
        // between the probe's trials can lease it too.
        TPoolLease lease(FThreads);
        TThreadPool& pool = *lease;
        if (withFloor)
            FFloor = ColourFloor(picture);
        // Largest blocks first, so that the last tasks to start are short.
        FOrder.resize(FTiling.Records());
        std::iota(FOrder.begin(), FOrder.end(), 0);
        std::stable_sort(FOrder.begin(), FOrder.end(), [&](std::int32_t a, std::int32_t b) {
            return FTiling.BlockArea[a / 3] > FTiling.BlockArea[b / 3];
        });
        FBlockOrders.resize(static_cast<std::size_t>(FTiling.BlockCount));
        // The coefficients as the encoder makes them: a block's samples
        // gathered at their reversed places into byte runs, each transformed
        // from its bytes; long blocks on the pool.
        FLargest.resize(FOrder.size());
        // One task per block, the largest first, claimed in turn by the threads.
        pool.RunGroup(FOrder.size() / 3, [&](std::size_t k) {
            const std::int32_t b = FOrder[3 * k] / 3;
            const std::int32_t n = FTiling.BlockArea[b];
            TThreadPool* shared = Shared(b, pool);
            TBlockOrder& order = FBlockOrders[static_cast<std::size_t>(b)];
            order = MakeOrder(FTiling.BlockDim[b]);
            const TRunStorage storage(static_cast<std::size_t>(n), 3, false);
            const TByteRuns samples{{storage.At(0), storage.At(1), storage.At(2)}};
            Gather(b, samples, shared);
            // The three planes side by side.
            pool.RunGroup(3, [&](std::size_t p) {
                std::int32_t* run = Run(b, static_cast<int>(p));
                const TRunFill widen = [&](std::int32_t from, std::int32_t count) {
                    Widen(samples.Run[p] + from, count, p != 0, run + from);
                };
                if (shared)
                    ForwardButterfliesOnPool(run, n, widen, pool);
                else
                    ForwardButterfliesFromBytes(samples.Run[p], run, n, p != 0);
                FLargest[static_cast<std::size_t>(3 * b) + p] =
                    LargestMagnitudeUpTo(run, n, 0xFFFFFFFFu, n > ParallelRun ? &pool : nullptr);
            });
        });
    }

    double ChromaRatio(double quality) const { return ChromaRatioFor(FPicture, quality); }
    std::int32_t Pixels() const { return FTiling.PixelCount; }

    // The stream's length in bits at a quality.
    std::int64_t StreamBits(double quality)
    {
        TPoolLease lease(FThreads);
        const TStepRequest request = QualityRequest(quality, ChromaRatio(quality));
        std::vector<std::int64_t> bits(FOrder.size());
        ForEachRecord(*lease, [&](std::size_t r, int p, std::int32_t* run, std::int32_t n, TThreadPool* pool) {
            thread_local TMeasureScratch scratch;
            const std::int32_t s = Step(request, r, p, n);
            bits[r] = MeasureRecord(run, n, s, KeptFrom(request, s), scratch, pool, false).Bits;
        });
        return 24 + std::accumulate(bits.begin(), bits.end(), std::int64_t{0});
    }

    // The stream's length in bits at a quality as a sample of the long runs
    // puts it: each record of SampledFrom coefficients and more measured on
    // every SampleStride-th chunk of them, its length scaled by the share
    // read; the shorter records measured in full. Nearly proportional to
    // the length: the size search fits it to measured lengths.
    double SampledBits(double quality)
    {
        TPoolLease lease(FThreads);
        if (FSampled.empty())
            Sample(*lease);
        const TStepRequest request = QualityRequest(quality, ChromaRatio(quality));
        std::vector<double> bits(FOrder.size());
        ForEachRecord(*lease, [&](std::size_t r, int p, std::int32_t* run, std::int32_t n, TThreadPool* pool) {
            thread_local TMeasureScratch scratch;
            const std::int32_t s = Step(request, r, p, n);
            const std::int32_t count = FSampledCount[r];
            if (count == 0) {
                bits[r] = static_cast<double>(MeasureRecord(run, n, s, KeptFrom(request, s), scratch, pool, false).Bits);
                return;
            }
            const std::int32_t* sample = FSampled.data() + FSampledStart[r];
            bits[r] = static_cast<double>(MeasureRecord(sample, count, s, KeptFrom(request, s), scratch, nullptr, false).Bits) *
                      n / count;
        });
        return 24 + std::accumulate(bits.begin(), bits.end(), 0.0);
    }

    // The mean squared error per byte of the colour conversion alone.
    double Floor() const { return FFloor; }

    // The mean squared error per byte that the coefficients' errors suggest:
    // each place's dequantisation errors in the three planes turned into
    // the errors of R, G and B (the transform's gain is sqrt(n) in every
    // direction, so sums of products of a block's coefficient errors are
    // n times those of its samples: the planes' errors need not be
    // independent), plus the rounding of the inverse transform's samples
    // (1/12 per sample of a plane with any error). Long runs by a sample of
    // their places. It leaves out the colour conversion's own error and the
    // clipping at 0 and 255, which the searches measure.
    double EstimatedMse(double quality)
    {
        TPoolLease lease(FThreads);
        TThreadPool& pool = *lease;
        const TStepRequest request = QualityRequest(quality, ChromaRatio(quality));
        const std::size_t blocks = static_cast<std::size_t>(FTiling.BlockCount);
        std::vector<double> errors(blocks);
        std::vector<std::uint8_t> planeError(3 * blocks);
        pool.RunGroup(blocks, [&](std::size_t k) {
            const std::int32_t b = FOrder[3 * k] / 3;
            const std::int32_t n = FTiling.BlockArea[b];
            TPlaneSteps steps;
            for (int p = 0; p < 3; ++p) {
                steps.Run[p] = Run(b, p);
                steps.Step[p] = Step(request, static_cast<std::size_t>(3 * b + p), p, n);
                steps.Limit[p] = static_cast<std::uint32_t>(KeptFrom(request, steps.Step[p]));
            }
            const std::int32_t every = EstimateEvery(n);
            TBlockError error;
            if (Shared(b, pool)) {
                TBlockError parts[PoolPieces];
                pool.RunGroup(PoolPieces, [&](std::size_t i) {
                    parts[i] = BlockErrorOf(steps, static_cast<std::int32_t>(std::int64_t{n} * i / PoolPieces),
                                            static_cast<std::int32_t>(std::int64_t{n} * (i + 1) / PoolPieces), every);
                });
                for (const TBlockError& part : parts)
                    error.Add(part);
            } else {
                error = BlockErrorOf(steps, 0, n, every);
            }
            errors[static_cast<std::size_t>(b)] = error.Sum / static_cast<double>(std::max<std::int64_t>(1, error.Counted));
            for (int p = 0; p < 3; ++p)
                planeError[3 * static_cast<std::size_t>(b) + p] = error.Any[p];
        });
        constexpr double Weight[3] = {3.0, 0.34414 * 0.34414 + 1.772 * 1.772, 1.402 * 1.402 + 0.71414 * 0.71414};
        double rounding = 0;
        for (int p = 0; p < 3; ++p) {
            bool any = false;
            for (std::size_t k = 0; k < blocks && !any; ++k)
                any = planeError[3 * k + p] != 0;
            rounding += any ? Weight[p] / 12.0 : 0.0;
        }
        return std::accumulate(errors.begin(), errors.end(), 0.0) / (3.0 * FTiling.PixelCount) + rounding / 3.0;
    }

    // The picture the stream at a quality decodes to, made from the
    // coefficients as the encoder makes its reconstruction (the values the
    // coder leaves, the inverse transform, the colour conversion), into
    // out; returns its squared error against the picture over every byte.
    TSquaredError Reconstruct(double quality, TBitmap& out)
    {
        TPoolLease lease(FThreads);
        const TStepRequest request = QualityRequest(quality, ChromaRatio(quality));
        return Blocks(*lease, request, nullptr, &out, nullptr, true).Error;
    }

    // What writing a stream gives: its report and, when a picture was made,
    // the squared error of that picture over every byte.
    struct TWritten {
        TPictureEncoding Encoding;
        TSquaredError Error;
    };

    // The stream at a quality into bits, as EncodePictureAtQuality writes
    // it, from the coefficients instead of the picture; with out, also its
    // reconstruction, and with planeErrors the squared error of the decoded
    // samples per plane. With keep, the coefficients stay for further
    // trials; without, they are used up (nothing may be measured after).
    TWritten WriteStream(double quality, TZOVbits& bits, TBitmap* out, std::uint64_t* planeErrors, bool keep)
    {
        TPoolLease lease(FThreads);
        const TStepRequest request = QualityRequest(quality, ChromaRatio(quality));
        std::vector<TCodedRecord> records(FOrder.size());
        TWritten written;
        written.Error = Blocks(*lease, request, &records, out, planeErrors, keep).Error;
        TStreamWriter stream(bits, FTiling.Size);
        for (TCodedRecord& record : records)
            stream.Append(record.Bits, record.Significant);
        written.Encoding = EncodingReport(FTiling, stream.Statistics());
        return written;
    }

private:
    // The estimate reads every EstimateStride-th chunk of runs of at least
    // EstimateSampledFrom, and of longer runs about EstimateChunks chunks:
    // the searches correct it by measured reconstructions, which take out
    // a sample's bias along with the model's.
    static constexpr std::int32_t EstimateStride = 7, EstimateSampledFrom = 4096, EstimateChunks = 4096;
    static std::int32_t EstimateEvery(std::int32_t n)
    {
        return n < EstimateSampledFrom ? 1 : std::max(EstimateStride, n / EstimateChunk / EstimateChunks | 1);
    }

    static constexpr std::int32_t SampledFrom = 4096, SampleStride = 7;

    // The chunks SampledBits reads, copied out of the long runs.
    void Sample(TThreadPool& pool)
    {
        FSampledStart.assign(FOrder.size(), 0);
        FSampledCount.assign(FOrder.size(), 0);
        std::int64_t total = 0;
        for (std::size_t r = 0; r < FOrder.size(); ++r) {
            const std::int32_t n = FTiling.BlockArea[r / 3];
            if (n < SampledFrom)
                continue;
            const std::int32_t chunks = n / EstimateChunk;
            FSampledStart[r] = total;
            FSampledCount[r] = (chunks + SampleStride - 1) / SampleStride * EstimateChunk;
            total += FSampledCount[r];
        }
        FSampled.resize(static_cast<std::size_t>(std::max<std::int64_t>(1, total)));
        ForEachRecord(pool, [&](std::size_t r, int, std::int32_t* run, std::int32_t, TThreadPool*) {
            std::int32_t* to = FSampled.data() + FSampledStart[r];
            for (std::int32_t c = 0; c < FSampledCount[r] / EstimateChunk; ++c)
                std::copy_n(run + static_cast<std::int64_t>(c) * SampleStride * EstimateChunk, EstimateChunk,
                            to + static_cast<std::int64_t>(c) * EstimateChunk);
        });
    }

    // Blocks from this area are shared out among the pool's threads; a
    // smaller block's three planes go side by side on three of them, which
    // measured quicker for the searches' repeated passes than sharing
    // blocks of 2^18 in pieces as the encoder does.
    static constexpr std::int32_t SharedArea = 1 << 19;

    // The mean squared error per byte of the colour conversion there and
    // back, over rows spread evenly, some 65536 pixels of them: a model's
    // constant needs no more.
    static double ColourFloor(const TBitmap& picture)
    {
        const std::int32_t width = picture.Width(), height = picture.Height();
        if (width == 0 || height == 0)
            return 0.0;
        const std::int32_t every = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::int64_t{width} * height / 65536));
        std::vector<std::int32_t> y(static_cast<std::size_t>(width)), cb(y.size()), cr(y.size());
        std::vector<std::uint8_t> back(3 * y.size());
        std::uint64_t sum = 0, count = 0;
        for (std::int32_t row = 0; row < height; row += every) {
            RGBRowToYCbCr(picture.ScanLine(row), width, y.data(), cb.data(), cr.data());
            YCbCrRowToRGB(y.data(), cb.data(), cr.data(), width, back.data());
            sum += ByteError(picture.ScanLine(row), back.data(), 3 * width);
            count += 3 * static_cast<std::uint64_t>(width);
        }
        return static_cast<double>(sum) / static_cast<double>(count);
    }

    TThreadPool* Shared(std::int32_t b, TThreadPool& pool) const
    {
        return FTiling.BlockArea[b] >= SharedArea ? &pool : nullptr;
    }

    std::int32_t* Run(std::int32_t b, int p)
    {
        return reinterpret_cast<std::int32_t*>(FCoefficients.At(sizeof(std::int32_t) * static_cast<std::size_t>(p))) +
               FTiling.BlockStart[b];
    }

    // Block b of the picture into its byte runs, in bands on a pool.
    void Gather(std::int32_t b, const TByteRuns& samples, TThreadPool* shared) const
    {
        const TBlockOrder& order = FBlockOrders[static_cast<std::size_t>(b)];
        if (shared == nullptr) {
            TRowBuffers rows;
            GatherRuns(FPicture, FTiling.BlockPos[b], order, rows, samples);
            return;
        }
        InBands(*shared, order.Height, [&](std::int32_t from, std::int32_t to) {
            TRowBuffers rows;
            GatherRuns(FPicture, FTiling.BlockPos[b], order, rows, samples, from, to);
        });
    }

    // Calls band(from, to) for PoolPieces ranges of `height` rows on the pool.
    template <class Band>
    static void InBands(TThreadPool& pool, std::int32_t height, Band band)
    {
        const std::int32_t pieces = static_cast<std::int32_t>(PoolPieces);
        const std::int32_t step = (height + pieces - 1) / pieces;
        pool.RunGroup(PoolPieces, [&](std::size_t i) {
            const std::int32_t from = static_cast<std::int32_t>(i) * step;
            band(from, from + step);
        });
    }

    struct TCodedRecord {
        TZOVbits Bits;
        std::int32_t Significant = 0;
    };
    struct TBlocksDone {
        TSquaredError Error;
    };

    // Every block's records at the request's steps, each block a task (its
    // three records side by side, a shared block's work in pieces on the
    // pool): with records, coded into them as the encoder codes them; with
    // out (sized here), decoded into it as the encoder reconstructs them,
    // and the squared error over every byte measured; with planeErrors, also
    // the squared error of the decoded samples per plane (the source
    // regathered). The values come from copies of the coefficients when
    // keep holds, else from the coefficients themselves, which they replace.
    TBlocksDone Blocks(TThreadPool& pool, const TStepRequest& request, std::vector<TCodedRecord>* records, TBitmap* out,
                       std::uint64_t* planeErrors, bool keep)
    {
        if (out)
            out->SetSizeUncleared(FTiling.Size.X, FTiling.Size.Y);
        std::vector<std::uint64_t> blockErrors(static_cast<std::size_t>(FTiling.BlockCount));
        std::vector<std::uint64_t> sampleErrors(FOrder.size());
        TRecordFaults faults(FOrder.size());
        TStorageCache& cache = FCache;
        // One task per block, the largest first, claimed in turn by the threads.
        pool.RunGroup(FOrder.size() / 3, [&](std::size_t k) {
            const std::int32_t b = FOrder[3 * k] / 3;
            faults.Run(3 * static_cast<std::size_t>(b), [&] {
                const std::int32_t n = FTiling.BlockArea[b];
                TThreadPool* shared = Shared(b, pool);
                // Runs of their own unless the coefficients themselves are used up.
                const bool copies = keep || out != nullptr;
                std::unique_ptr<TRunStorage> storage;
                if (copies)
                    storage = std::make_unique<TRunStorage>(static_cast<std::size_t>(n), 4 * 3, cache);
                std::int32_t* runs[3];
                for (int p = 0; p < 3; ++p)
                    runs[p] = copies ? reinterpret_cast<std::int32_t*>(storage->At(4 * static_cast<std::size_t>(p)))
                                     : Run(b, p);
                pool.RunGroup(3, [&](std::size_t p) {
                    const std::size_t r = static_cast<std::size_t>(3 * b) + p;
                    faults.Run(r, [&] {
                        Record(request, b, static_cast<int>(p), runs[p], records ? &(*records)[r] : nullptr,
                               out != nullptr, shared, n > ParallelRun ? &pool : nullptr);
                    });
                });
                if (out == nullptr || faults.Failed(3 * static_cast<std::size_t>(b)) ||
                    faults.Failed(3 * static_cast<std::size_t>(b) + 1) ||
                    faults.Failed(3 * static_cast<std::size_t>(b) + 2))
                    return;
                const TBlockOrder& order = FBlockOrders[static_cast<std::size_t>(b)];
                const TPoint pos = FTiling.BlockPos[b], dim = FTiling.BlockDim[b];
                if (shared) {
                    InBands(*shared, order.Height, [&](std::int32_t from, std::int32_t to) {
                        TRowBuffers rows;
                        ScatterRuns(runs, order, pos, rows, *out, from, to);
                    });
                } else {
                    TRowBuffers rows;
                    ScatterRuns(runs, order, pos, rows, *out);
                }
                blockErrors[static_cast<std::size_t>(b)] = RectError(*out, pos, dim, shared);
                if (planeErrors) {
                    const TRunStorage bytes(static_cast<std::size_t>(n), 3, cache);
                    const TByteRuns samples{{bytes.At(0), bytes.At(1), bytes.At(2)}};
                    Gather(b, samples, shared);
                    for (int p = 0; p < 3; ++p)
                        sampleErrors[static_cast<std::size_t>(3 * b + p)] =
                            SampleRunError(samples.Run[p], p, runs[p], n);
                }
            });
        });
        faults.RethrowFirst();
        if (planeErrors) {
            std::fill(planeErrors, planeErrors + 3, std::uint64_t{0});
            for (std::size_t r = 0; r < sampleErrors.size(); ++r)
                planeErrors[r % 3] += sampleErrors[r];
        }
        TBlocksDone done;
        done.Error.Sum = std::accumulate(blockErrors.begin(), blockErrors.end(), std::uint64_t{0});
        done.Error.Count = 3 * static_cast<std::uint64_t>(FTiling.PixelCount);
        return done;
    }

    // Record p of block b into run: coded into record when there is one
    // (with the values it leaves when decoded too), else just those values;
    // then, when decoded, inverse transformed (the samples at reversed
    // places). run is the coefficients' own run or a run of its own.
    void Record(const TStepRequest& request, std::int32_t b, int p, std::int32_t* run, TCodedRecord* record,
                bool decoded, TThreadPool* shared, TThreadPool* coderPool)
    {
        const std::int32_t n = FTiling.BlockArea[b];
        const std::size_t r = static_cast<std::size_t>(3 * b + p);
        const std::int32_t s = Step(request, r, p, n);
        const std::int32_t* coefficients = Run(b, p);
        if (record) {
            // The values handed to the coder (AdjustRecordValues), copied.
            const std::int64_t kept = KeptFrom(request, s);
            const std::int32_t below = kept == s - s / 2 ? 0 : static_cast<std::int32_t>(kept);
            if (shared)
                InPieces(*shared, n, [&](std::int64_t from, std::int64_t to) {
                    KeptValues(coefficients + from, static_cast<std::int32_t>(to - from), below, run + from);
                });
            else
                KeptValues(coefficients, n, below, run);
            thread_local TCoderScratch scratch;
            record->Bits.Reset();
            record->Significant =
                EncodeRecordInPlace(record->Bits, run, n, s, scratch, {.Dequantise = decoded, .Pool = coderPool});
            if (!decoded)
                return;
            if (shared)
                InverseButterfliesAscendingOnPool(run, n, *shared);
            else
                InverseButterfliesAscending(run, n);
            return;
        }
        const std::uint32_t limit = static_cast<std::uint32_t>(KeptFrom(request, s));
        const auto values = [&](std::int32_t at, std::int32_t count) {
            return CoderValues(coefficients + at, count, s, limit, run + at);
        };
        if (shared) {
            InPieces(*shared, n, [&](std::int64_t at, std::int64_t to) {
                values(static_cast<std::int32_t>(at), static_cast<std::int32_t>(to - at));
            });
            InverseButterfliesAscendingOnPool(run, n, *shared);
        } else {
            InverseButterfliesAscendingFilled(run, n, values);
        }
    }

    // The squared error of out against the picture over the bytes of the
    // rectangle at pos, in pieces of rows on a pool.
    std::uint64_t RectError(const TBitmap& out, TPoint pos, TPoint dim, TThreadPool* shared) const
    {
        const auto rows = [&](std::int32_t from, std::int32_t to) {
            std::uint64_t sum = 0;
            for (std::int32_t y = pos.Y + from; y < pos.Y + to; ++y)
                sum += ByteError(FPicture.ScanLine(y) + 3 * pos.X, out.ScanLine(y) + 3 * pos.X, 3 * dim.X);
            return sum;
        };
        if (shared == nullptr)
            return rows(0, dim.Y);
        std::uint64_t parts[PoolPieces] = {};
        shared->RunGroup(PoolPieces, [&](std::size_t i) {
            parts[i] = rows(static_cast<std::int32_t>(std::int64_t{dim.Y} * static_cast<std::int64_t>(i) / PoolPieces),
                            static_cast<std::int32_t>(std::int64_t{dim.Y} * static_cast<std::int64_t>(i + 1) / PoolPieces));
        });
        return std::accumulate(std::begin(parts), std::end(parts), std::uint64_t{0});
    }

    std::int32_t Step(const TStepRequest& request, std::size_t r, int p, std::int32_t n) const
    {
        return CodableStepFor(FLargest[r], n, QualityStep(request.Normalised[p], n));
    }

    // work(record, plane, run, n, pool) for every record on the pool; the
    // pool is passed on for runs long enough to be worked on in pieces.
    template <class Work>
    void ForEachRecord(TThreadPool& pool, Work work)
    {
        pool.RunGroup(FOrder.size(), [&](std::size_t k) {
            const std::int32_t r = FOrder[k];
            const std::int32_t b = r / 3;
            const int p = r % 3;
            const std::int32_t n = FTiling.BlockArea[b];
            work(static_cast<std::size_t>(r), p, Run(b, p), n, n > ParallelRun ? &pool : nullptr);
        });
    }

    int FThreads;
    const TBitmap& FPicture;
    const TTiling FTiling;
    TRunStorage FCoefficients;   // three planes of the blocks' runs, Y, Cb, Cr
    std::vector<std::int32_t> FOrder;
    std::vector<TBlockOrder> FBlockOrders;
    std::vector<std::int64_t> FLargest;
    TStorageCache FCache;   // the runs of the reconstructions, kept from one to the next
    std::vector<std::int32_t> FSampled;   // the chunks SampledBits reads
    std::vector<std::int64_t> FSampledStart;
    std::vector<std::int32_t> FSampledCount;   // 0: the record is measured in full
    double FFloor = 0;
};

// The searches try qualities in thousandths, so that the quality they find
// prints exactly.
double OnGrid(double q) { return std::clamp(std::round(q * 1000) / 1000, LowestQuality, HighestQuality); }

// The steps shrink by a factor as the quality grows: interpolating in the
// logarithm of the normalised step makes sizes and PSNRs nearly straight.
double LogStep(double quality) { return std::log(NormalisedStep(std::min(quality, HighestQuality - 1e-3))); }
double QualityOfLogStep(double u) { return HighestQuality - 22.0 * std::log2(1.0 + std::exp(u) / 8.0); }

// The quality where factor x a measure m of the qualities measured reaches
// the logarithm v: interpolated in the logarithms of the step and of
// factor x m between the two measured qualities that bracket v, else the two
// nearest it; NaN with fewer than two (quality 100 and measures of 0 are
// left out).
double QualityWhereLogMeets(const std::vector<std::pair<double, double>>& measured, double factor, double v)
{
    std::vector<std::pair<double, double>> points;   // (log step, log measure), by the step
    for (const auto& [quality, m] : measured)
        if (quality < HighestQuality && m > 0)
            points.push_back({LogStep(quality), std::log(factor * m)});
    if (points.size() < 2)
        return NAN;
    std::sort(points.begin(), points.end());
    std::size_t i = 0;   // the pair (i, i + 1) used
    double nearest = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k + 1 < points.size(); ++k) {
        const double a = points[k].second, b = points[k + 1].second;
        const double distance = (v - a) * (v - b) <= 0 ? -1 : std::min(std::abs(v - a), std::abs(v - b));
        if (distance < nearest) {
            nearest = distance;
            i = k;
        }
    }
    const auto [u0, v0] = points[i];
    const auto [u1, v1] = points[i + 1];
    if (!(v1 != v0))
        return NAN;
    return OnGrid(QualityOfLogStep(u0 + (v - v0) * (u1 - u0) / (v1 - v0)));
}

// The boundary of a predicate that holds for low qualities and fails for
// high ones (the file fits; the PSNR falls short), by a secant search in
// the logarithm of the step on a measure g that the predicate compares with
// goal, bracketing it first from a guess. g falls by about `slope` per unit
// of the logarithm. Returns the bracket [lo, hi] in thousandths: lo holds
// (or is below 1 when even 1 fails), hi fails (or is above 100 when even 100
// holds); done(q, g) may end the search early on a good enough side.
struct TBracket {
    double Lo = LowestQuality - 1, Hi = HighestQuality + 1;
    double GLo = 0, GHi = 0;
};

template <class Measure, class Holds, class Done>
TBracket Search(double guess, double goal, double slope, Measure measure, Holds holds, Done done)
{
    TBracket b;
    double q = OnGrid(guess);
    double lastQ = NAN, lastG = NAN;   // the trial before, for the slope met on one side
    // The secant's values of the two ends: the one kept while the other
    // moves twice in a row is drawn halfway to the goal (Illinois), so
    // that the bracket shrinks from both sides.
    double secantLo = 0, secantHi = 0;
    int moved = 0;   // -1: lo moved last, 1: hi moved last
    for (int trial = 0; trial < 40; ++trial) {
        const double g = measure(q);
        if (holds(g)) {
            b.Lo = q;
            b.GLo = secantLo = g;
            if (moved == -1)
                secantHi = goal + (secantHi - goal) / 2;
            moved = -1;
        } else {
            b.Hi = q;
            b.GHi = secantHi = g;
            if (moved == 1)
                secantLo = goal + (secantLo - goal) / 2;
            moved = 1;
        }
        if (done(q, g, holds(g)))
            return b;
        const bool haveLo = b.Lo >= LowestQuality, haveHi = b.Hi <= HighestQuality;
        // One side only: the slope of the last two trials, between the
        // expected one and a twentieth of it (near the lossless end the
        // PSNR hardly moves until the last steps).
        double step = slope;
        double measured = NAN;   // the slope of the last two trials
        if (std::isfinite(lastQ) && q < HighestQuality && lastQ < HighestQuality && lastQ != q) {
            measured = (g - lastG) / (LogStep(q) - LogStep(lastQ));
            if (std::isfinite(measured))
                step = std::clamp(measured, slope, slope / 20);
        }
        lastQ = q;
        lastG = g;
        double next;
        if (haveLo && haveHi) {
            if (b.Hi - b.Lo <= 0.0015)
                return b;
            // The secant through the last two trials first: it follows the
            // curve's bend, where the bracket's ends lag behind it. When it
            // leaves the bracket, the bracket's secant.
            next = NAN;
            if (std::isfinite(measured) && measured < 0)
                next = OnGrid(QualityOfLogStep(LogStep(q) + (goal - g) / measured));
            if (!(next > b.Lo && next < b.Hi)) {
                const double uLo = LogStep(b.Lo), uHi = LogStep(b.Hi);
                double u = uLo + (goal - secantLo) * (uHi - uLo) / (secantHi - secantLo);
                if (!std::isfinite(u))
                    u = (uLo + uHi) / 2;
                next = OnGrid(QualityOfLogStep(u));
            }
            if (next <= b.Lo || next >= b.Hi)
                next = OnGrid((b.Lo + b.Hi) / 2);
            if (next <= b.Lo)
                next = b.Lo + 0.001;
            if (next >= b.Hi)
                next = b.Hi - 0.001;
        } else if (haveLo) {
            if (b.Lo >= HighestQuality)
                return b;
            // Further up: where the slope says, a little beyond.
            const double u = LogStep(b.Lo) - 1.25 * std::max(0.05, (goal - b.GLo) / -step);
            next = std::max(OnGrid(QualityOfLogStep(u)), b.Lo + 0.001);
            if (next >= HighestQuality - 0.5)
                next = HighestQuality;
        } else {
            if (b.Hi <= LowestQuality)
                return b;
            const double u = LogStep(b.Hi) + 1.25 * std::max(0.05, (b.GHi - goal) / -step);
            next = std::min(OnGrid(QualityOfLogStep(u)), b.Hi - 0.001);
            if (next <= LowestQuality + 0.5)
                next = LowestQuality;
        }
        q = next;
    }
    return b;
}

} // namespace

std::vector<std::int64_t> MeasuredStreamBits(const TBitmap& picture, const std::vector<double>& qualities,
                                             const TCodecOptions& options)
{
    TQualityProbe probe(picture, options);
    std::vector<std::int64_t> bits;
    for (double q : qualities)
        bits.push_back(probe.StreamBits(q));
    return bits;
}

namespace {

// The container holds whole kilobytes of words behind its 4-byte count:
// the stream bits of the largest file of at most fileBytes.
std::int64_t StreamBitsWithin(std::uint64_t fileBytes)
{
    const std::int64_t kilobytes = fileBytes >= 4 ? static_cast<std::int64_t>((fileBytes - 4) / 1024) : 0;
    if (kilobytes < 1)
        throw TargetError("no zov file is that small: the smallest is 1028 bytes");
    return 8192 * kilobytes;
}

constexpr std::int32_t SampledSearchFrom = 1 << 20;

// The measured length per unit of the sampled one before any is measured:
// the sample's scattered chunks lose a part of the subset codes' gain from
// clustered maps (0.967 to 0.975 on the corpus photographs of 2^20 pixels
// and more; 0.98 met the most targets at the first measurement, 7 more of
// 12 than 1).
constexpr double SampledToMeasured = 0.98;

double SearchSize(TQualityProbe& probe, std::int64_t target)
{
    const double goal = std::log(static_cast<double>(target));
    std::int64_t lowestBits = 0;
    // The stream within 1 % of the bits that fit (so that a picture whose
    // every quality fits one kilobyte gets the highest), or everything fits.
    auto good = [&](double q, std::int64_t bits) {
        return bits <= target && (static_cast<double>(bits) >= 0.99 * static_cast<double>(target) || q == HighestQuality);
    };
    std::vector<std::pair<double, std::int64_t>> lengths;   // measured: (quality, bits)
    auto measured = [&](double q) {
        for (const auto& [kq, kb] : lengths)
            if (kq == q)
                return kb;
        const std::int64_t bits = probe.StreamBits(q);
        lengths.push_back({q, bits});
        if (q == LowestQuality)
            lowestBits = bits;
        return bits;
    };
    auto refuse = [&] {
        return TargetError("even the lowest quality makes a file of " + std::to_string(ContainerBytesFor(lowestBits)) +
                           " bytes");
    };
    // Searches on the sample's lengths, fitted to the last measured length
    // by their ratio; a measurement confirms each result. The bracket of the
    // measured ones keeps them apart. Below SampledSearchFrom pixels a
    // measurement is short, and the samples' scans cost about as much as
    // they save: the search on measured lengths alone.
    double lo = LowestQuality - 1, hi = HighestQuality + 1;   // measured: fits / too large
    std::vector<std::pair<double, double>> sampled;   // (quality, sampled bits)
    auto sampledAt = [&](double quality) {
        for (const auto& [kq, kb] : sampled)
            if (kq == quality)
                return kb;
        const double bits = probe.SampledBits(quality);
        sampled.push_back({quality, bits});
        return bits;
    };
    // Where the fitted sample meets the goal (a logarithm of bits) by the
    // lengths sampled so far.
    double ratio = SampledToMeasured, q = 60;
    auto fromSampled = [&](double aim) { return QualityWhereLogMeets(sampled, ratio, aim); };
    for (int round = 0; round < 3 && probe.Pixels() >= SampledSearchFrom; ++round) {
        double last = q, lastSampled = 0;
        const double start = fromSampled(goal - 0.005);
        Search(
            std::isfinite(start) ? start : q, goal - 0.005, -1.3,
            [&](double quality) {
                last = quality;
                lastSampled = sampledAt(quality);
                return std::log(ratio * lastSampled);
            },
            [&](double g) { return g <= goal - 0.002; },
            [&](double, double g, bool holds) { return holds && g >= goal - 0.008; });
        q = last;
        if (!(q > lo && q < hi)) {
            // The sample points outside what was measured: move by a step, or halve the bracket.
            if (lo < LowestQuality || hi > HighestQuality)
                q = lo < LowestQuality ? std::max(LowestQuality, hi - 10) : std::min(HighestQuality, lo + 10);
            else
                q = OnGrid((lo + hi) / 2);
            lastSampled = sampledAt(q);
        }
        const std::int64_t bits = measured(q);
        if (good(q, bits))
            return q;
        if (bits <= target)
            lo = q;
        else
            hi = q;
        if (hi <= LowestQuality)
            throw refuse();
        if (lo >= LowestQuality && hi <= HighestQuality && hi - lo <= 0.0015)
            return lo;
        ratio = static_cast<double>(bits) / lastSampled;
    }
    // Close by now: the search on measured lengths from here.
    const TBracket b = Search(
        q, goal - 0.005, -1.3, [&](double quality) { return std::log(static_cast<double>(measured(quality))); },
        [&](double g) { return g <= goal + 1e-12; },
        [&](double quality, double g, bool holds) {
            return holds && good(quality, static_cast<std::int64_t>(std::llround(std::exp(g))));
        });
    if (b.Lo < LowestQuality)
        throw refuse();
    return b.Lo;
}

// The encoding at a quality a search found on the probe: from its
// coefficients, which it uses up, or on the plain path as the options ask.
TQualityEncoding EncodeFound(TQualityProbe& probe, const TBitmap& picture, TZOVbits& bits, double quality,
                             const TCodecOptions& options, TPictureReconstruction* recon)
{
    if (options.Plain)
        return EncodePictureAtQuality(picture, bits, quality, options, recon);
    TQualityEncoding result;
    result.Quality = quality;
    result.ChromaRatio = probe.ChromaRatio(quality);
    result.Encoding = probe
                          .WriteStream(quality, bits, recon ? &recon->Picture : nullptr,
                                       recon ? recon->PlaneSquaredError : nullptr, false)
                          .Encoding;
    return result;
}

} // namespace

std::vector<TProbedQuality> ProbedQualities(const TBitmap& picture, const std::vector<double>& qualities,
                                            const TCodecOptions& options)
{
    TQualityProbe probe(picture, options, true);
    std::vector<TProbedQuality> probed(qualities.size());
    for (std::size_t k = 0; k < qualities.size(); ++k) {
        TProbedQuality& p = probed[k];
        p.Error = probe.Reconstruct(qualities[k], p.Reconstruction);
        TZOVbits bits;
        const TQualityProbe::TWritten written =
            probe.WriteStream(qualities[k], bits, &p.Written.Picture, p.Written.PlaneSquaredError, true);
        p.Container = bits.ContainerBytes();
        p.Encoding = written.Encoding;
        p.WrittenError = written.Error;
    }
    return probed;
}

double QualityForSize(const TBitmap& picture, std::uint64_t fileBytes, const TCodecOptions& options)
{
    const std::int64_t target = StreamBitsWithin(fileBytes);
    TQualityProbe probe(picture, options);
    return SearchSize(probe, target);
}

TQualityEncoding EncodePictureAtSize(const TBitmap& picture, TZOVbits& bits, std::uint64_t fileBytes,
                                     const TCodecOptions& options, TPictureReconstruction* recon)
{
    const std::int64_t target = StreamBitsWithin(fileBytes);
    TQualityProbe probe(picture, options);
    return EncodeFound(probe, picture, bits, SearchSize(probe, target), options, recon);
}

namespace {

// How much the reconstruction's mean squared error grows per unit of the
// coefficients' estimate near a measured point (0.92 to 0.99 on the corpus
// photographs between qualities 45 and 90; 1 took as few measurements as
// 0.95 and fewer than 0.9).
constexpr double OnePointScale = 1.0;

double PsnrOfMse(double mse) { return mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 1e9; }
double MseOfPsnr(double db) { return 255.0 * 255.0 / std::pow(10.0, db / 10); }

} // namespace

namespace {

// Where the PSNR search leaves the stream it wrote last, when a stream is
// wanted: every measurement after the first then writes the stream with
// its reconstruction, since the one after a first miss nearly always hits.
struct TPsnrStream {
    TZOVbits* Bits = nullptr;                  // none: the quality alone is wanted
    TPictureReconstruction* Recon = nullptr;   // the caller's, if it wants one
    TPictureEncoding Encoding;
    double WrittenAt = NAN;                    // the quality of the stream in Bits
};

// The PSNR search on a probe made with the colour conversion's error.
double SearchPsnr(TQualityProbe& probe, double db, TPsnrStream& stream)
{
    // The error of a step Q' is about Q'^2 / 4 per byte at moderate rates.
    double q = std::clamp(QualityOfLogStep(std::log(std::sqrt(4 * MseOfPsnr(db)))), LowestQuality, HighestQuality);
    // Searches on the estimate (a scan of the coefficients per trial), fitted
    // to the reconstructions measured so far as a + b x estimate (the
    // colour conversion's rounding adds about a fixed error); a
    // reconstruction confirms each result. The bracket of the measured ones
    // keeps them apart.
    double lo = LowestQuality - 1, hi = HighestQuality + 1;   // measured below db / at or above it
    double add = probe.Floor(), scale = 1;
    // A measurement is the reconstruction from the probe's coefficients.
    TBitmap recon;
    int measurements = 0;
    auto PsnrAt = [&](double quality) {
        TSquaredError error;
        if (stream.Bits && measurements > 0) {
            TBitmap& picture = stream.Recon ? stream.Recon->Picture : recon;
            const TQualityProbe::TWritten written =
                probe.WriteStream(quality, *stream.Bits, &picture,
                                  stream.Recon ? stream.Recon->PlaneSquaredError : nullptr, true);
            stream.Encoding = written.Encoding;
            stream.WrittenAt = quality;
            error = written.Error;
        } else {
            error = probe.Reconstruct(quality, recon);
        }
        ++measurements;
        const double m = PsnrDb(error).value_or(std::numeric_limits<double>::infinity());
        return m;
    };
    std::vector<std::pair<double, double>> fits;   // (estimated, measured) mean squared errors
    // Every estimate is kept: the fitted searches start from where the
    // ones made so far put the goal.
    std::vector<std::pair<double, double>> known;   // (quality, estimated mean squared error)
    auto estimatedMse = [&](double quality) {
        for (const auto& [kq, e] : known)
            if (kq == quality)
                return e;
        const double e = probe.EstimatedMse(quality);
        known.push_back({quality, e});
        return e;
    };
    auto estimate = [&](double quality) {
        return std::min(PsnrOfMse(add + scale * estimatedMse(quality)), db + 30.0);
    };
    // The quality where the fitted model meets goal by the estimates made so
    // far.
    auto fromKnown = [&](double goal) -> double {
        const double e = (MseOfPsnr(goal) - add) / scale;
        return e > 0 ? QualityWhereLogMeets(known, 1.0, std::log(e)) : NAN;
    };
    for (int round = 0; round < 4; ++round) {
        q = OnGrid(q);
        if (round == 0) {
            // The first guess from the estimate with the conversion's own
            // error added, aimed at the middle of what is accepted: within
            // some hundredths of a dB on pictures that clip little, up to
            // 0.3 dB below the measurement on those that clip much (whose
            // bytes at 0 and 255 lose a part of their error). Three
            // estimates at most.
            int trials = 0;
            double last = q;
            Search(
                q, db + 0.05, -8.7,
                [&](double quality) {
                    ++trials;
                    last = quality;
                    return estimate(quality);
                },
                [&](double g) { return g < db; },
                [&](double, double g, bool holds) { return trials >= 3 || (!holds && g <= db + 0.1); });
            q = last;
        }
        const double measured = PsnrAt(q);
        if (measured >= db) {
            hi = std::min(hi, q);
            if (measured <= db + 0.1)
                return q;
        } else {
            lo = std::max(lo, q);
        }
        if (lo >= LowestQuality && hi <= HighestQuality && hi - lo <= 0.0015)
            return hi;
        fits.push_back({estimatedMse(q), std::isfinite(measured) ? MseOfPsnr(measured) : 0.0});
        // Through one point with the slope measured on the corpus: the
        // reconstruction's error grows about as the estimate's (the bytes
        // clipped at 0 and 255 lose a little of it).
        scale = OnePointScale;
        add = fits.back().second - scale * fits.back().first;
        if (fits.size() >= 2) {
            const auto [e0, m0] = fits[fits.size() - 2];
            const auto [e1, m1] = fits.back();
            const double slope = (m1 - m0) / (e1 - e0);
            if (std::isfinite(slope) && slope > 0.25 && slope < 4) {
                scale = slope;
                add = m1 - slope * e1;
            }
        }
        // Fitted to a measurement: aimed at the middle of what is accepted.
        const double start = fromKnown(db + 0.05);
        const TBracket b = Search(
            std::isfinite(start) ? start : q, db + 0.05, -8.7, estimate, [&](double g) { return g < db + 0.035; },
            [&](double, double g, bool holds) { return !holds && g <= db + 0.065; });
        double next = b.Hi > HighestQuality ? HighestQuality : b.Hi;
        if (!(next > lo && next < hi)) {
            // The estimate points outside what was measured: move by a step, or halve the bracket.
            if (lo < LowestQuality || hi > HighestQuality)
                next = lo < LowestQuality ? std::max(LowestQuality, q - 10) : std::min(HighestQuality, q + 10);
            else
                next = (lo + hi) / 2;
        }
        q = next;
    }
    // Close by now: the search on measured reconstructions from here.
    const TBracket b = Search(
        q, db + 0.04, -8.7, [&](double quality) { return std::min(PsnrAt(quality), db + 30.0); },
        [&](double g) { return g < db; }, [&](double, double g, bool holds) { return !holds && g <= db + 0.1; });
    return b.Hi > HighestQuality ? HighestQuality : b.Hi;
}

} // namespace

double QualityForPsnr(const TBitmap& picture, double db, const TCodecOptions& options)
{
    TQualityProbe probe(picture, options, true);
    TPsnrStream none;
    return SearchPsnr(probe, db, none);
}

TQualityEncoding EncodePictureAtPsnr(const TBitmap& picture, TZOVbits& bits, double db, const TCodecOptions& options,
                                     TPictureReconstruction* recon)
{
    TQualityProbe probe(picture, options, true);
    TPsnrStream stream;
    if (!options.Plain) {
        stream.Bits = &bits;
        stream.Recon = recon;
    }
    const double quality = SearchPsnr(probe, db, stream);
    if (quality != stream.WrittenAt)
        return EncodeFound(probe, picture, bits, quality, options, recon);
    TQualityEncoding result;
    result.Quality = quality;
    result.ChromaRatio = probe.ChromaRatio(quality);
    result.Encoding = stream.Encoding;
    return result;
}
