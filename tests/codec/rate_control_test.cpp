// Quality, size and PSNR targets: record lengths measured without writing
// against the coder, the quality scale, streams every path writes alike and
// decodes to the reconstruction, and the bounds of the two searches.
#include "../common/corpus.h"
#include "bmp_file.h"
#include "rate_control.h"
#include "reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

TBitmap Corpus(const std::string& name)
{
    TBitmap pic;
    if (!ReadPlainBitmap(std::string(ZOV_CORPUS_BMP_DIR "/") + name + ".bmp", pic))
        ADD_FAILURE() << "cannot read " << name;
    return pic;
}

TBitmap Flat(std::int32_t width, std::int32_t height, std::uint8_t value)
{
    TBitmap pic(width, height);
    std::fill(pic.Pixels().begin(), pic.Pixels().end(), value);
    return pic;
}

TBitmap Noise(std::int32_t width, std::int32_t height, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    TBitmap pic(width, height);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < 3 * width; ++x)
            pic.ScanLine(y)[x] = static_cast<std::uint8_t>((x * 7 + y * 3) % 256 / 2 + rng() % 64);
    return pic;
}

// The transformed runs of every block and plane of a picture.
std::vector<std::vector<std::int32_t>> Runs(const TBitmap& picture)
{
    TBitmap pic = picture;
    TZOV codec;
    codec.FromBitmap(pic, {1, true});
    TransformAllPlain(codec);
    std::vector<std::vector<std::int32_t>> runs;
    const std::int32_t* planes[3] = {codec.FPlaneY.get(), codec.FPlaneCb.get(), codec.FPlaneCr.get()};
    for (std::int32_t b = 0, start = 0; b < codec.FTiling.BlockCount; start += codec.FTiling.BlockArea[b], ++b)
        for (const std::int32_t* plane : planes)
            runs.emplace_back(plane + start, plane + start + codec.FTiling.BlockArea[b]);
    return runs;
}

struct TWritten {
    std::int64_t Bits;
    double SquaredError;
};

// What the plain block coder writes for the run with the request's values.
TWritten Write(const std::vector<std::int32_t>& run, std::int32_t s, const TStepRequest& request)
{
    const std::int32_t n = static_cast<std::int32_t>(run.size());
    std::vector<std::int32_t> values = run, out(run.size());
    AdjustRecordValues(request, values.data(), n, s);
    TZOV codec;
    TZOVbits bits;
    bits.Reset();
    codec.FBits = &bits;
    EncodeBlockPlain(codec, values.data(), out.data(), n, s);
    double error = 0;
    for (std::size_t k = 0; k < run.size(); ++k) {
        const double e = static_cast<double>(run[k]) - out[k];
        error += e * e;
    }
    return {bits.FPosition, error};
}

struct TPath {
    const char* Name;
    TCodecOptions Options;
    bool FromPicture;
};
const TPath Paths[] = {
    {"plain object", {1, true}, false},  {"fast object, 4 threads", {4, false}, false},
    {"picture, plain", {1, true}, true}, {"picture, one thread", {1, false}, true},
    {"picture, 4 threads", {4, false}, true},
};

struct TEncoded {
    std::vector<std::uint8_t> Container;
    std::int64_t Bits;
    TBitmap Recon;
};

TEncoded EncodeAt(const TBitmap& picture, double quality, const TPath& path)
{
    TZOVbits bits;
    TEncoded e;
    if (path.FromPicture) {
        TPictureReconstruction recon;
        EncodePictureAtQuality(picture, bits, quality, path.Options, &recon);
        e.Recon = recon.Picture;
    } else {
        TBitmap pic = picture;
        TZOV source, recon;
        source.FromBitmap(pic, path.Options);
        source.Encode(bits, recon, QualityRequest(quality, ChromaRatioFor(picture, quality)), path.Options);
        recon.ToBitmap(e.Recon, path.Options);
    }
    e.Container = bits.ContainerBytes();
    e.Bits = bits.FPosition;
    return e;
}

TBitmap DecodePlainly(const std::vector<std::uint8_t>& container)
{
    TZOVbits bits;
    bits.LoadFromBytes(container.data(), container.size(), "stream");
    TZOV codec;
    codec.Decode(bits, {1, true});
    TBitmap pic;
    codec.ToBitmap(pic, {1, true});
    return pic;
}

TBitmap ColourRoundTrip(const TBitmap& picture)
{
    TBitmap pic = picture;
    TZOV codec;
    codec.FromBitmap(pic, {1, true});
    TBitmap back;
    codec.ToBitmap(back, {1, true});
    return back;
}

} // namespace

// The measured length and error are those of the record the coder writes,
// with and without the values set to 0 below the quality's threshold, over
// maps that split deep (long runs, many ones) and the two ends of the step.
TEST(RateControl, MeasuredRecordsAreTheWrittenOnes)
{
    ZOV_REQUIRE_CORPUS();
    std::mt19937 rng(15);
    std::vector<std::vector<std::int32_t>> runs = {{37, -5, 0, 12}, {200}, {0, 0, 0, 0}, {INT32_MAX / 4, -3, 3, 0}};
    for (std::int32_t n : {2, 64, 2048, 1 << 16, 1 << 17}) {
        std::vector<std::int32_t> v(static_cast<std::size_t>(n));
        for (auto& x : v)
            x = static_cast<std::int32_t>(rng() % 4 == 0 ? 0 : static_cast<std::int32_t>(rng() % 4001) - 2000);
        runs.push_back(v);
    }
    for (const auto& run : Runs(Corpus("chelsea-palette-451x300")))
        runs.push_back(run);
    TStepRequest coder, deadzone;
    deadzone.ZeroBelow = QualityZeroBelow;
    TMeasureScratch scratch;
    for (const auto& run : runs) {
        const std::int32_t n = static_cast<std::int32_t>(run.size());
        for (std::int32_t s : {1, 2, 3, 8, 81, 1000, 65535}) {
            for (const TStepRequest* request : {&coder, &deadzone}) {
                const TWritten expected = Write(run, s, *request);
                const TRecordCost got = MeasureRecord(run.data(), n, s, KeptFrom(*request, s), scratch);
                ASSERT_EQ(got.Bits, expected.Bits) << "n " << n << ", step " << s << ", from " << KeptFrom(*request, s);
                ASSERT_NEAR(got.SquaredError, expected.SquaredError, 1e-9 * (1 + expected.SquaredError))
                    << "n " << n << ", step " << s;
            }
        }
    }
}

TEST(RateControl, TheQualityScale)
{
    EXPECT_EQ(NormalisedStep(100), 0);
    EXPECT_EQ(NormalisedStep(250), 0);
    EXPECT_EQ(NormalisedStep(-3), NormalisedStep(1));
    EXPECT_EQ(NormalisedStep(NAN), NormalisedStep(1));
    for (double q = 1; q < 100; q += 0.25)
        ASSERT_GT(NormalisedStep(q), NormalisedStep(q + 0.25)) << q;
    struct Case {
        double normalised;
        std::int32_t n, step;
    };
    // round(step x sqrt(n)), at least 1, below the field's end 2^(log2 n + 8).
    for (Case c : {Case{0, 4194304, 1}, Case{0.3, 1, 1}, Case{2.5, 1, 3}, Case{8, 4, 16}, Case{3, 2, 4},
                   Case{1e9, 1, 255}, Case{1e9, 65536, 16777215}, Case{NAN, 4, 1023}})
        EXPECT_EQ(QualityStep(c.normalised, c.n), c.step) << c.normalised << " " << c.n;
    // Below the threshold a value is coded as 0; step 1 keeps everything.
    TStepRequest request;
    request.ZeroBelow = QualityZeroBelow;
    EXPECT_EQ(KeptFrom(request, 10), 7);
    EXPECT_EQ(KeptFrom(request, 1), 1);
    EXPECT_EQ(KeptFrom(TStepRequest{}, 10), 5);
}

// Sizes and errors move one way with the quality; 100 keeps every plane
// exactly, so the picture comes back as the colour conversion gives it.
TEST(RateControl, QualityIsMonotoneInSizeAndPsnr)
{
    ZOV_REQUIRE_CORPUS();
    for (const std::string name : {"coffee-600x400", "camera-grey-512x512", "life-767x511"}) {
        const TBitmap picture = Corpus(name);
        std::int64_t bits = 0;
        double psnr = 0;
        for (double q : {1.0, 5.0, 15.0, 30.0, 45.5, 60.0, 75.0, 90.0, 99.0, 100.0}) {
            const TEncoded e = EncodeAt(picture, q, Paths[3]);
            const double p = PicturePsnr(picture, e.Recon);
            EXPECT_GT(e.Bits, bits) << name << " at " << q;
            EXPECT_GT(p, psnr) << name << " at " << q;
            bits = e.Bits;
            psnr = p;
            if (q == 100.0) {
                EXPECT_TRUE(e.Recon == ColourRoundTrip(picture)) << name;
            }
        }
    }
}

// Every path writes the same stream, and it decodes with the plain decoder
// to exactly the reconstruction: corpus, flat, tiny and 4095-wide pictures.
TEST(RateControl, EveryPathWritesAStreamThatDecodesToTheReconstruction)
{
    ZOV_REQUIRE_CORPUS();
    struct Case {
        std::string what;
        TBitmap picture;
    };
    const Case cases[] = {
        {"coffee", Corpus("coffee-600x400")},   {"chelsea", Corpus("chelsea-palette-451x300")},
        {"flat grey", Flat(64, 64, 100)},        {"white 256", Flat(256, 256, 255)},
        {"1 x 1", Noise(1, 1, 1)},               {"3 x 5", Noise(3, 5, 2)},
        {"4095 x 3", Noise(4095, 3, 3)},         {"37 x 21", Noise(37, 21, 4)},
    };
    for (const Case& c : cases)
        for (double q : {1.0, 37.5, 80.0, 100.0}) {
            const TEncoded first = EncodeAt(c.picture, q, Paths[0]);
            EXPECT_TRUE(DecodePlainly(first.Container) == first.Recon) << c.what << " at " << q;
            for (const TPath& path : Paths) {
                const TEncoded e = EncodeAt(c.picture, q, path);
                EXPECT_TRUE(e.Container == first.Container) << c.what << " at " << q << ", " << path.Name;
                EXPECT_TRUE(e.Recon == first.Recon) << c.what << " at " << q << ", " << path.Name;
            }
        }
}

// What the size search measures on the picture transformed once is the
// length of the stream the encoder writes, on every kind of block.
TEST(RateControl, MeasuredStreamsAreTheWrittenOnes)
{
    ZOV_REQUIRE_CORPUS();
    const std::vector<double> qualities = {1, 22.5, 50, 77.7, 95, 100};
    for (const TBitmap& picture : {Corpus("chelsea-palette-451x300"), Corpus("seeding-1920x1080"), Noise(4095, 3, 5),
                                   Flat(1, 1, 7), Flat(512, 512, 255)}) {
        for (const TPath& path : {Paths[0], Paths[4]}) {
            const std::vector<std::int64_t> measured = MeasuredStreamBits(picture, qualities, path.Options);
            for (std::size_t k = 0; k < qualities.size(); ++k)
                EXPECT_EQ(measured[k], EncodeAt(picture, qualities[k], Paths[4]).Bits)
                    << picture.Width() << " x " << picture.Height() << " at " << qualities[k] << ", " << path.Name;
        }
    }
}

// The file of the quality found is at most the size asked for, and within
// 1 % of the largest file of that size; too small a size is refused.
TEST(RateControl, SizeTargetsAreMetFromBelow)
{
    ZOV_REQUIRE_CORPUS();
    const TBitmap picture = Corpus("coffee-600x400");
    for (const TPath& path : {Paths[0], Paths[4]})
        for (std::uint64_t size : {20000u, 33333u, 100000u, 250000u, 1000000u}) {
            const double q = QualityForSize(picture, size, path.Options);
            const TEncoded e = EncodeAt(picture, q, path);
            const std::uint64_t file = e.Container.size();
            EXPECT_EQ(file, ContainerBytesFor(e.Bits));
            EXPECT_LE(file, size) << size << ", " << path.Name;
            const std::uint64_t fits = 4 + (size - 4) / 1024 * 1024;
            if (q < HighestQuality)
                EXPECT_GE(file * 100, fits * 99) << size << " at " << q << ", " << path.Name;
            else
                EXPECT_LE(file, fits);   // the whole picture at step 1 fits
        }
    // Every quality of a tiny picture fits the smallest file: the best is 100.
    for (const TBitmap& tiny : {Noise(1, 1, 8), Noise(3, 5, 9), Noise(8, 8, 10)})
        EXPECT_EQ(QualityForSize(tiny, 2000), HighestQuality) << tiny.Width() << " x " << tiny.Height();
    EXPECT_THROW(QualityForSize(picture, 1027), TargetError);
    EXPECT_THROW(QualityForSize(Corpus("storm-1920x1080"), 1028), TargetError);
    EXPECT_THROW(QualityForSize(picture, 2000), TargetError);
}

// The PSNR of the quality found is at least the one asked for and at most
// 0.1 dB above it; beyond what the scale reaches, its ends.
TEST(RateControl, PsnrTargetsAreMetWithinATenthOfADecibel)
{
    ZOV_REQUIRE_CORPUS();
    for (const std::string name : {"coffee-600x400", "astronaut-512x512"}) {
        const TBitmap picture = Corpus(name);
        for (double db : {26.0, 31.5, 38.0, 45.0}) {
            const double q = QualityForPsnr(picture, db);
            const double psnr = PicturePsnr(picture, EncodeAt(picture, q, Paths[4]).Recon);
            EXPECT_GE(psnr, db) << name << " at " << q;
            // Within 0.1 dB, unless the PSNR jumps there: a hair's breadth
            // lower quality falls short (one block of 512 x 512 has one step
            // per plane, and steps are whole numbers).
            if (psnr > db + 0.1) {
                EXPECT_LT(PicturePsnr(picture, EncodeAt(picture, q - 0.001, Paths[4]).Recon), db)
                    << name << " at " << q << " reaches " << psnr;
            }
        }
        // Encoding at a PSNR writes what encoding at the quality found writes.
        TZOVbits bits;
        TPictureReconstruction recon;
        const TQualityEncoding e = EncodePictureAtPsnr(picture, bits, 33.0, {4, false}, &recon);
        EXPECT_EQ(e.Quality, QualityForPsnr(picture, 33.0, {4, false}));
        EXPECT_TRUE(bits.ContainerBytes() == EncodeAt(picture, e.Quality, Paths[4]).Container);
        EXPECT_TRUE(recon.Picture == EncodeAt(picture, e.Quality, Paths[4]).Recon);
        EXPECT_GE(PicturePsnr(picture, recon.Picture), 33.0);
        EXPECT_EQ(QualityForPsnr(picture, 5), LowestQuality);
        EXPECT_EQ(QualityForPsnr(picture, 200), HighestQuality);
    }
}
