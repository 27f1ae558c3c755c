// Quality, size and PSNR targets: the quality scale, the record lengths
// measured without writing, and the searches over the quality.
#include "rate_control.h"

#include "fastpath.h"
#include "picture_error.h"
#include "kernels/block_order.h"
#include "kernels/record_words.h"
#include "reference.h"
#include "thread_pool.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <emmintrin.h>
#include <limits>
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

// The squared error of the dequantised values of coeffs[from .. to), of
// every `every`-th of them (those at multiples of it) when every > 1.
double SquaredErrorOf(const std::int32_t* run, std::int32_t from, std::int32_t to, std::int32_t s,
                      std::uint32_t limit, std::int32_t every = 1)
{
    const std::uint32_t h = static_cast<std::uint32_t>(s / 2);
    const TDivider divide(static_cast<std::uint32_t>(s));
    double error = 0;
    for (std::int32_t k = (from + every - 1) / every * every; k < to; k += every) {
        const std::uint32_t a = Magnitude(run[k]);
        const std::uint32_t q = a < limit ? 0 : divide(a + h);
        const double e = static_cast<double>(a) - static_cast<double>(q) * s;
        error += e * e;
    }
    return error;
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

// A picture transformed once, measured at many qualities.
class TQualityProbe {
public:
    // With withFloor, also the error of the colour conversion alone.
    TQualityProbe(const TBitmap& picture, const TCodecOptions& options, bool withFloor = false)
        : FThreads(options.Plain ? 1 : options.Threads), FPicture(picture)
    {
        // The program's pool, leased per piece of work, so that encodings
        // between the probe's trials can lease it too.
        TPoolLease lease(FThreads);
        TThreadPool& pool = *lease;
        FSource.SetSize({picture.Width(), picture.Height()});
        if (withFloor)
            FFloor = ColourFloor(picture, pool);
        FStarts.resize(static_cast<std::size_t>(FSource.FTiling.BlockCount));
        for (std::int32_t b = 0, start = 0; b < FSource.FTiling.BlockCount; start += FSource.FTiling.BlockArea[b], ++b)
            FStarts[static_cast<std::size_t>(b)] = start;
        // Largest blocks first, so that the last tasks to start are short.
        FOrder.resize(3 * FStarts.size());
        std::iota(FOrder.begin(), FOrder.end(), 0);
        std::stable_sort(FOrder.begin(), FOrder.end(), [&](std::int32_t a, std::int32_t b) {
            return FSource.FTiling.BlockArea[a / 3] > FSource.FTiling.BlockArea[b / 3];
        });
        // The coefficients as the encoder makes them: a block's samples
        // gathered at their reversed places into byte runs, each widened
        // just before the butterflies reach it; long blocks on the pool.
        FLargest.resize(FOrder.size());
        std::int32_t* const planes[3] = {FSource.FPlaneY.get(), FSource.FPlaneCb.get(), FSource.FPlaneCr.get()};
        for (std::size_t k = 0; k < FOrder.size(); k += 3) {
            const std::int32_t b = FOrder[k] / 3;
            pool.Submit([&, b] {
                const std::int32_t n = FSource.FTiling.BlockArea[b];
                TThreadPool* shared = n >= (1 << 18) ? &pool : nullptr;
                const TBlockOrder order = MakeOrder(FSource.FTiling.BlockDim[b]);
                const TRunStorage storage(static_cast<std::size_t>(n), 3, false);
                const TByteRuns samples{{storage.At(0), storage.At(1), storage.At(2)}};
                if (shared) {
                    pool.RunGroup(PoolPieces, [&](std::size_t i) {
                        const std::int32_t step = (order.Height + static_cast<std::int32_t>(PoolPieces) - 1) /
                                                  static_cast<std::int32_t>(PoolPieces);
                        TRowBuffers rows;
                        GatherRuns(picture, FSource.FTiling.BlockPos[b], order, rows, samples,
                                   static_cast<std::int32_t>(i) * step, static_cast<std::int32_t>(i + 1) * step);
                    });
                } else {
                    TRowBuffers rows;
                    GatherRuns(picture, FSource.FTiling.BlockPos[b], order, rows, samples);
                }
                for (int p = 0; p < 3; ++p) {
                    std::int32_t* run = planes[p] + FStarts[static_cast<std::size_t>(b)];
                    const TRunFill widen = [&](std::int32_t from, std::int32_t count) {
                        Widen(samples.Run[p] + from, count, p != 0, run + from);
                    };
                    if (shared)
                        ForwardButterfliesOnPool(run, n, widen, pool);
                    else
                        ForwardButterfliesFilled(run, n, widen);
                    FLargest[static_cast<std::size_t>(3 * b + p)] =
                        LargestMagnitudeUpTo(run, n, 0xFFFFFFFFu, n > ParallelRun ? &pool : nullptr);
                }
            });
        }
        pool.Wait();
    }

    double ChromaRatio(double quality) const { return ChromaRatioFor(FPicture, quality); }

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

    // The mean squared error per byte of the colour conversion alone.
    double Floor() const { return FFloor; }

    // The mean squared error per byte that the planes' errors suggest, from
    // the coefficients' errors alone (the transform's gain is sqrt(n) in
    // every direction, so a block's sample error is its coefficient error
    // / n), each plane
    // weighted by how much its samples move the three bytes (1 + 1 + 1 for
    // Y, 0.344^2 + 1.772^2 for Cb, 1.402^2 + 0.714^2 for Cr). It leaves out
    // the rounding of the colour conversion, which the searches measure.
    double EstimatedMse(double quality)
    {
        TPoolLease lease(FThreads);
        const TStepRequest request = QualityRequest(quality, ChromaRatio(quality));
        std::vector<double> errors(FOrder.size());
        ForEachRecord(*lease, [&](std::size_t r, int p, std::int32_t* run, std::int32_t n, TThreadPool* pool) {
            const std::int32_t s = Step(request, r, p, n);
            const std::uint32_t limit = static_cast<std::uint32_t>(KeptFrom(request, s));
            // Long runs by a sample of their coefficients: an odd stride
            // meets every residue of the bisection order's powers of two.
            const std::int32_t every = n >= EstimateSampledFrom ? EstimateStride : 1;
            double error = 0;
            if (pool) {
                double parts[PoolPieces] = {};
                pool->RunGroup(PoolPieces, [&](std::size_t i) {
                    parts[i] = SquaredErrorOf(run, static_cast<std::int32_t>(std::int64_t{n} * i / PoolPieces),
                                              static_cast<std::int32_t>(std::int64_t{n} * (i + 1) / PoolPieces), s,
                                              limit, every);
                });
                for (double part : parts)
                    error += part;
            } else {
                error = SquaredErrorOf(run, 0, n, s, limit, every);
            }
            const double counted = every == 1 ? n : (n + every - 1) / every;
            constexpr double Weight[3] = {3.0, 0.34414 * 0.34414 + 1.772 * 1.772, 1.402 * 1.402 + 0.71414 * 0.71414};
            errors[r] = Weight[p] * error / counted;
        });
        return std::accumulate(errors.begin(), errors.end(), 0.0) / (3.0 * FSource.FTiling.PixelCount);
    }

private:
    // The estimate reads every EstimateStride-th coefficient of runs of at
    // least EstimateSampledFrom: the searches correct it by measured
    // reconstructions, which take out a sample's bias along with the model's.
    static constexpr std::int32_t EstimateStride = 7, EstimateSampledFrom = 4096;

    // The mean squared error per byte of the colour conversion there and
    // back, over every eighth row: a model's constant needs no more.
    static double ColourFloor(const TBitmap& picture, TThreadPool& pool)
    {
        const std::int32_t every = picture.Height() >= 64 ? 8 : 1;
        TBitmap rows(picture.Width(), (picture.Height() + every - 1) / every);
        for (std::int32_t y = 0; y < rows.Height(); ++y)
            std::copy_n(picture.ScanLine(y * every), picture.Stride(), rows.ScanLine(y));
        TZOV planes;
        planes.SetSize({rows.Width(), rows.Height()});
        FromBitmapFast(planes, rows, pool);
        TBitmap back;
        ToBitmapFast(planes, back, pool);
        const double mse = std::pow(10.0, -PicturePsnr(rows, back) / 10) * 255.0 * 255.0;
        return std::isfinite(mse) ? mse : 0.0;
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
        std::int32_t* const planes[3] = {FSource.FPlaneY.get(), FSource.FPlaneCb.get(), FSource.FPlaneCr.get()};
        for (std::int32_t r : FOrder)
            pool.Submit([&, r] {
                const std::int32_t b = r / 3;
                const int p = r % 3;
                const std::int32_t n = FSource.FTiling.BlockArea[b];
                work(static_cast<std::size_t>(r), p, planes[p] + FStarts[static_cast<std::size_t>(b)], n,
                     n > ParallelRun ? &pool : nullptr);
            });
        pool.Wait();
    }

    int FThreads;
    const TBitmap& FPicture;
    TZOV FSource;    // its planes hold the coefficients
    std::vector<std::int32_t> FStarts;
    std::vector<std::int32_t> FOrder;
    std::vector<std::int64_t> FLargest;
    double FFloor = 0;
};

// The searches try qualities in thousandths, so that the quality they find
// prints exactly.
double OnGrid(double q) { return std::clamp(std::round(q * 1000) / 1000, LowestQuality, HighestQuality); }

// The steps shrink by a factor as the quality grows: interpolating in the
// logarithm of the normalised step makes sizes and PSNRs nearly straight.
double LogStep(double quality) { return std::log(NormalisedStep(std::min(quality, HighestQuality - 1e-3))); }
double QualityOfLogStep(double u) { return HighestQuality - 22.0 * std::log2(1.0 + std::exp(u) / 8.0); }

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

double QualityForSize(const TBitmap& picture, std::uint64_t fileBytes, const TCodecOptions& options)
{
    // The container holds whole kilobytes of words behind its 4-byte count:
    // the largest file of at most fileBytes carries this many stream bits.
    const std::int64_t kilobytes = fileBytes >= 4 ? static_cast<std::int64_t>((fileBytes - 4) / 1024) : 0;
    if (kilobytes < 1)
        throw TargetError("no zov file is that small: the smallest is 1028 bytes");
    const std::int64_t target = 8192 * kilobytes;
    TQualityProbe probe(picture, options);
    std::int64_t lowestBits = 0;
    const TBracket b = Search(
        60, std::log(static_cast<double>(target)) - 0.004, -1.3,   // aimed just inside the 1 %
        [&](double q) {
            const std::int64_t bits = probe.StreamBits(q);
            if (q == LowestQuality)
                lowestBits = bits;
            return std::log(static_cast<double>(bits));
        },
        [&](double g) { return g <= std::log(static_cast<double>(target)) + 1e-12; },
        [&](double q, double g, bool holds) {
            // The stream within 1 % of the bits that fit (so that a picture
            // whose every quality fits one kilobyte gets the highest), or
            // everything fits.
            const double bits = std::exp(g);
            return holds && (bits >= 0.99 * static_cast<double>(target) || q == HighestQuality);
        });
    if (b.Lo < LowestQuality)
        throw TargetError("even the lowest quality makes a file of " + std::to_string(ContainerBytesFor(lowestBits)) +
                          " bytes");
    return b.Lo;
}

namespace {

// How much the reconstruction's mean squared error grows per unit of the
// coefficients' estimate near a measured point (0.86 to 0.91 on the corpus
// photographs between qualities 50 and 90).
constexpr double OnePointScale = 0.9;

double PsnrOfMse(double mse) { return mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 1e9; }
double MseOfPsnr(double db) { return 255.0 * 255.0 / std::pow(10.0, db / 10); }

} // namespace

namespace {

// The PSNR search. Every measurement encodes into bits and recon, so they
// hold the encoding at lastQuality afterwards.
double SearchPsnr(const TBitmap& picture, double db, const TCodecOptions& options, TZOVbits& bits,
                  TPictureReconstruction& recon, TPictureEncoding& encoding, double& lastQuality)
{
    TQualityProbe probe(picture, options, true);
    // The error of a step Q' is about Q'^2 / 4 per byte at moderate rates.
    double q = std::clamp(QualityOfLogStep(std::log(std::sqrt(4 * MseOfPsnr(db)))), LowestQuality, HighestQuality);
    // Searches on the estimate (a scan of the coefficients per trial), fitted
    // to the full reconstructions measured so far as a + b x estimate (the
    // colour conversion's rounding adds about a fixed error); a full
    // reconstruction confirms each result. The bracket of the measured ones
    // keeps them apart.
    double lo = LowestQuality - 1, hi = HighestQuality + 1;   // measured below db / at or above it
    double add = probe.Floor(), scale = 1;
    // A measurement is an encoding with its reconstruction, by the encoder
    // itself: quicker than the probe's own reconstruction of its planes.
    auto PsnrAt = [&](double quality) {
        encoding = EncodePicture(picture, bits, QualityRequest(quality, ChromaRatioFor(picture, quality)), options,
                                 &recon);
        lastQuality = quality;
        return PicturePsnr(picture, recon.Picture);
    };
    std::vector<std::pair<double, double>> fits;   // (estimated, measured) mean squared errors
    auto estimate = [&](double quality) {
        return std::min(PsnrOfMse(add + scale * probe.EstimatedMse(quality)), db + 30.0);
    };
    for (int round = 0; round < 4; ++round) {
        q = OnGrid(q);
        if (round == 0) {
            // The first guess from the estimate with the conversion's own error added.
            const TBracket b = Search(
                q, db + 0.04, -8.7, estimate, [&](double g) { return g < db + 0.01; },
                [&](double, double g, bool holds) { return !holds && g <= db + 0.07; });
            q = b.Hi > HighestQuality ? HighestQuality : std::max(LowestQuality, b.Hi);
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
        fits.push_back({probe.EstimatedMse(q), std::isfinite(measured) ? MseOfPsnr(measured) : 0.0});
        // Through one point with the slope measured on the corpus: the
        // reconstruction's error grows by about 0.9 of the estimate's (the
        // bytes clipped at 0 and 255 lose a part of it).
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
        const TBracket b = Search(
            q, db + 0.05, -8.7, estimate, [&](double g) { return g < db + 0.035; },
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
    TZOVbits bits;
    TPictureReconstruction recon;
    TPictureEncoding encoding;
    double last = NAN;
    return SearchPsnr(picture, db, options, bits, recon, encoding, last);
}

TQualityEncoding EncodePictureAtPsnr(const TBitmap& picture, TZOVbits& bits, double db, const TCodecOptions& options,
                                     TPictureReconstruction* recon)
{
    TPictureReconstruction own;
    TPictureReconstruction& kept = recon ? *recon : own;
    TQualityEncoding result;
    double last = NAN;
    result.Quality = SearchPsnr(picture, db, options, bits, kept, result.Encoding, last);
    result.ChromaRatio = ChromaRatioFor(picture, result.Quality);
    if (result.Quality != last)
        result.Encoding = EncodePictureAtQuality(picture, bits, result.Quality, options, recon).Encoding;
    return result;
}
