// Quality, size and PSNR targets: the quality scale, the record lengths
// measured without writing, and the searches over the quality.
#include "rate_control.h"

#include "fastpath.h"
#include "reference.h"
#include "thread_pool.h"

#include <algorithm>
#include <bit>
#include <cmath>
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
    const auto& a = source.Pixels();
    const auto& b = recon.Pixels();
    const std::size_t n = std::min(a.size(), b.size());
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const int d = int{a[i]} - int{b[i]};
        sum += static_cast<std::uint64_t>(d * d);
    }
    if (sum == 0)
        return std::numeric_limits<double>::infinity();
    const double mse = static_cast<double>(sum) / static_cast<double>(n);
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

// --- record lengths ------------------------------------------------------------

namespace {

// Ones among bits first .. first + count - 1 of a bit array.
std::int32_t OnesIn(const std::uint32_t* map, std::int32_t first, std::int32_t count)
{
    std::int32_t ones = 0;
    std::int32_t at = first;
    const std::int32_t end = first + count;
    while (at < end) {
        const std::int32_t word = at >> 5, bit = at & 31;
        const std::int32_t take = std::min(32 - bit, end - at);
        std::uint32_t w = map[word] >> bit;
        if (take < 32)
            w &= (1u << take) - 1u;
        ones += CountBits(w);
        at += take;
    }
    return ones;
}

// The bits WriteSubset writes for the n-bit set at first with k ones.
std::int64_t SubsetBits(const std::uint32_t* map, std::int32_t first, std::int32_t n, std::int32_t k)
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
    const std::int32_t d = OnesIn(map, first, h);
    const std::int32_t lo = std::max(0, k + h - n), hi = std::min(k, h);
    return LimitBits(hi - lo) + SubsetBits(map, first, h, d) + SubsetBits(map, first + h, n - h, k - d);
}

inline std::uint32_t Magnitude(std::int32_t v)
{
    const std::uint32_t u = static_cast<std::uint32_t>(v);
    return v < 0 ? 0u - u : u;
}

} // namespace

TRecordCost MeasureRecord(const std::int32_t* run, std::int32_t n, std::int32_t s, std::int64_t keptFrom,
                          TMeasureScratch& scratch)
{
    TRecordCost cost;
    cost.Bits = LimitBits(255 * n);
    const std::uint32_t h = static_cast<std::uint32_t>(s / 2);
    const std::uint32_t limit = static_cast<std::uint32_t>(std::max<std::int64_t>(keptFrom, s - h));
    const std::size_t words = (static_cast<std::size_t>(n) + 31) / 32;
    scratch.Map.resize(words);
    std::uint32_t* map = scratch.Map.data();
    std::vector<std::uint32_t>& q = scratch.Quotient;
    q.clear();
    const double step = s;
    double error = 0;
    std::int64_t refinement = 0;
    for (std::size_t w = 0; w < words; ++w) {
        std::uint32_t word = 0;
        const std::int32_t from = static_cast<std::int32_t>(32 * w);
        const std::int32_t count = std::min<std::int32_t>(32, n - from);
        for (std::int32_t b = 0; b < count; ++b) {
            const std::uint32_t a = Magnitude(run[from + b]);
            if (a >= limit) {
                word |= 1u << b;
                const std::uint32_t quotient = (a + h) / static_cast<std::uint32_t>(s);
                q.push_back(quotient);
                refinement += std::bit_width(quotient) - 1;
                const double e = static_cast<double>(a) - static_cast<double>(quotient) * step;
                error += e * e;
            } else {
                error += static_cast<double>(a) * static_cast<double>(a);
            }
        }
        map[w] = word;
    }
    std::int32_t d = static_cast<std::int32_t>(q.size());
    cost.Bits += LimitBits(n) + SubsetBits(map, 0, n, d);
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
        cost.Bits += LimitBits(d) + SubsetBits(map, 0, d, kept);
        d = kept;
        level *= 2;
    }
    cost.SquaredError = error;
    return cost;
}

// --- the searches ---------------------------------------------------------------

namespace {

// A picture transformed once, measured at many qualities.
class TQualityProbe {
public:
    TQualityProbe(const TBitmap& picture, const TCodecOptions& options)
        : FPool(options.Plain ? 1 : options.Threads), FPicture(picture)
    {
        FSource.SetSize({picture.Width(), picture.Height()});
        FromBitmapFast(FSource, picture, FPool);
        FStarts.resize(static_cast<std::size_t>(FSource.FBlockCount));
        for (std::int32_t b = 0, start = 0; b < FSource.FBlockCount; start += FSource.FBlockArea[b], ++b)
            FStarts[static_cast<std::size_t>(b)] = start;
        // Largest blocks first, so that the last tasks to start are short.
        FOrder.resize(3 * FStarts.size());
        std::iota(FOrder.begin(), FOrder.end(), 0);
        std::stable_sort(FOrder.begin(), FOrder.end(), [&](std::int32_t a, std::int32_t b) {
            return FSource.FBlockArea[a / 3] > FSource.FBlockArea[b / 3];
        });
        ForEachRecord([&](std::int32_t b, int p, std::int32_t* run, std::int32_t n) {
            (void)b;
            (void)p;
            ForwardWHTFast(run, n);
        });
        FLargest.resize(FOrder.size());
        ForEachRecord([&](std::int32_t b, int p, std::int32_t* run, std::int32_t n) {
            FLargest[static_cast<std::size_t>(3 * b + p)] = LargestMagnitudeUpTo(run, n, 0xFFFFFFFFu);
        });
    }

    double ChromaRatio(double quality) const { return ChromaRatioFor(FPicture, quality); }

    // The stream's length in bits at a quality.
    std::int64_t StreamBits(double quality)
    {
        const TStepRequest request = QualityRequest(quality, ChromaRatio(quality));
        std::vector<std::int64_t> bits(FOrder.size());
        ForEachRecord([&](std::int32_t b, int p, std::int32_t* run, std::int32_t n) {
            thread_local TMeasureScratch scratch;
            const std::size_t r = static_cast<std::size_t>(3 * b + p);
            const std::int32_t s = CodableStepFor(FLargest[r], n, QualityStep(request.Normalised[p], n));
            bits[r] = MeasureRecord(run, n, s, KeptFrom(request, s), scratch).Bits;
        });
        return 24 + std::accumulate(bits.begin(), bits.end(), std::int64_t{0});
    }

    // The RGB PSNR of the picture the stream decodes to at a quality.
    double Psnr(double quality)
    {
        const TStepRequest request = QualityRequest(quality, ChromaRatio(quality));
        if (FRecon.FSize != FSource.FSize)
            FRecon.SetSize(FSource.FSize);
        std::int32_t* const planes[3] = {FRecon.FPlaneY.get(), FRecon.FPlaneCb.get(), FRecon.FPlaneCr.get()};
        ForEachRecord([&](std::int32_t b, int p, std::int32_t* run, std::int32_t n) {
            const std::size_t r = static_cast<std::size_t>(3 * b + p);
            const std::int32_t s = CodableStepFor(FLargest[r], n, QualityStep(request.Normalised[p], n));
            std::int32_t* out = planes[p] + FStarts[static_cast<std::size_t>(b)];
            Dequantise(run, out, n, s, KeptFrom(request, s));
            InverseWHTFast(out, n);
        });
        ToBitmapFast(FRecon, FDecoded, FPool);
        return PicturePsnr(FPicture, FDecoded);
    }

private:
    template <class Work>
    void ForEachRecord(Work work)
    {
        std::int32_t* const planes[3] = {FSource.FPlaneY.get(), FSource.FPlaneCb.get(), FSource.FPlaneCr.get()};
        for (std::int32_t r : FOrder)
            FPool.Submit([&, r] {
                const std::int32_t b = r / 3;
                const int p = r % 3;
                const std::int32_t n = FSource.FBlockArea[b];
                work(b, p, planes[p] + FStarts[static_cast<std::size_t>(b)], n);
            });
        FPool.Wait();
    }

    // What the coder makes of every coefficient at step s: q s with v's
    // sign, q = (|v| + s div 2) div s.
    static void Dequantise(const std::int32_t* run, std::int32_t* out, std::int32_t n, std::int32_t s,
                           std::int64_t keptFrom)
    {
        const std::uint32_t h = static_cast<std::uint32_t>(s / 2);
        const std::uint32_t step = static_cast<std::uint32_t>(s);
        for (std::int32_t k = 0; k < n; ++k) {
            const std::uint32_t a = Magnitude(run[k]);
            const std::uint32_t q = a < keptFrom ? 0 : (a + h) / step;
            const std::int32_t m = static_cast<std::int32_t>(q * step);
            out[k] = run[k] < 0 ? -m : m;
        }
    }

    TThreadPool FPool;
    const TBitmap& FPicture;
    TZOV FSource;    // its planes hold the coefficients
    TZOV FRecon;     // the planes of the last Psnr
    TBitmap FDecoded;
    std::vector<std::int32_t> FStarts;
    std::vector<std::int32_t> FOrder;
    std::vector<std::int64_t> FLargest;
};

// The searches try qualities in thousandths, so that the quality they find
// prints exactly: the one nearest to q strictly between lo and hi (grid
// points both), or NaN when there is none.
double GridPoint(double lo, double hi, double q)
{
    const double a = std::round(lo * 1000) + 1, b = std::round(hi * 1000) - 1;
    if (a > b)
        return NAN;
    if (!(q >= lo && q <= hi))
        q = (lo + hi) / 2;
    return std::clamp(std::round(q * 1000), a, b) / 1000;
}

} // namespace

double QualityForSize(const TBitmap& picture, std::uint64_t fileBytes, const TCodecOptions& options)
{
    // The container holds whole kilobytes of words behind its 4-byte count:
    // the largest file of at most fileBytes carries this many stream bits.
    const std::int64_t kilobytes = fileBytes >= 4 ? static_cast<std::int64_t>((fileBytes - 4) / 1024) : 0;
    if (kilobytes < 1)
        throw TargetError("no zov file is that small: the smallest is 1028 bytes");
    const std::int64_t target = 8192 * kilobytes;
    TQualityProbe probe(picture, options);
    std::int64_t lowBits = probe.StreamBits(LowestQuality);
    if (lowBits > target)
        throw TargetError("even the lowest quality makes a file of " + std::to_string(ContainerBytesFor(lowBits)) +
                          " bytes");
    if (probe.StreamBits(HighestQuality) <= target)
        return HighestQuality;
    // Bisection with interpolation on log bits (Illinois): lo fits, hi does not.
    double lo = LowestQuality, hi = HighestQuality;
    double fLo = std::log(static_cast<double>(lowBits)), fHi = std::log(static_cast<double>(probe.StreamBits(hi)));
    const double goal = std::log(static_cast<double>(target));
    int side = 0;
    for (int trial = 0; trial < 40; ++trial) {
        double q = GridPoint(lo, hi, lo + (goal - fLo) * (hi - lo) / (fHi - fLo));
        if (std::isnan(q))
            break;
        // Interpolation that keeps landing on one side moves slowly: halve.
        if (trial >= 6 && trial % 3 == 0)
            q = GridPoint(lo, hi, (lo + hi) / 2);
        const std::int64_t bits = probe.StreamBits(q);
        if (bits <= target) {
            lo = q;
            lowBits = bits;
            fLo = std::log(static_cast<double>(bits));
            if (side == -1)
                fHi = (fHi + goal) / 2;
            side = -1;
            // Within 1 % of what fits: good enough.
            if (ContainerBytesFor(bits) * 100 >= (4 + 1024 * static_cast<std::uint64_t>(kilobytes)) * 99)
                break;
        } else {
            hi = q;
            fHi = std::log(static_cast<double>(bits));
            if (side == 1)
                fLo = (fLo + goal) / 2;
            side = 1;
        }
    }
    return lo;
}

double QualityForPsnr(const TBitmap& picture, double db, const TCodecOptions& options)
{
    TQualityProbe probe(picture, options);
    if (probe.Psnr(HighestQuality) < db)
        return HighestQuality;
    double lo = LowestQuality, hi = HighestQuality;
    double fLo = probe.Psnr(lo);
    if (fLo >= db)
        return LowestQuality;
    // A finite stand-in for the lossless end, for the interpolation.
    double fHi = std::min(probe.Psnr(hi), db + 20.0);
    int side = 0;
    for (int trial = 0; trial < 40; ++trial) {
        double q = GridPoint(lo, hi, lo + (db - fLo) * (hi - lo) / (fHi - fLo));
        if (std::isnan(q))
            break;
        if (trial >= 6 && trial % 3 == 0)
            q = GridPoint(lo, hi, (lo + hi) / 2);
        const double psnr = probe.Psnr(q);
        if (psnr >= db) {
            hi = q;
            fHi = std::min(psnr, db + 20.0);
            if (side == 1)
                fLo = (fLo + db) / 2;
            side = 1;
            if (psnr <= db + 0.1)
                break;
        } else {
            lo = q;
            fLo = psnr;
            if (side == -1)
                fHi = (fHi + db) / 2;
            side = -1;
        }
    }
    return hi;
}
