// The reference streams: encoding each corpus bitmap must give exactly their
// bytes and statistics, and decoding them exactly the listed pixels, on the
// plain algorithms and on the fast ones, with the portable and the AVX2
// kernels, on one, two and all threads, through the codec object and
// straight from and into a picture.
#include "bmp_file.h"
#include "picture_codec.h"
#include "zov.h"
#include "../bits/cpu_features.h"
#include "../common/sha256.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <tuple>

namespace {

struct Row {
    std::string picture;
    std::int32_t luma, cb, cr;
    std::string file;
    std::int64_t streamBits;
    std::int32_t bitsY, bitsCb, bitsCr, nonZeroY, nonZeroCb, nonZeroCr;
    std::string sha256;
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.file; }

std::vector<Row> ExpectedRows()
{
    std::ifstream in(ZOV_SHARED_DIR "/conformance/expected.tsv");
    std::vector<Row> rows;
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
        std::istringstream f(line);
        Row r;
        f >> r.picture >> r.luma >> r.cb >> r.cr >> r.file >> r.streamBits >> r.bitsY >> r.bitsCb >> r.bitsCr >>
            r.nonZeroY >> r.nonZeroCb >> r.nonZeroCr >> r.sha256;
        if (f)
            rows.push_back(r);
    }
    return rows;
}

std::vector<std::uint8_t> FileBytes(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Path {
    const char* name;
    TCodecOptions options;
    TKernelSet kernels = TKernelSet::Avx2;
};

const Path Paths[] = {
    {"all_threads", {0, false}},
    {"one_thread", {1, false}},
    {"two_threads", {2, false}},
    {"portable_all_threads", {0, false}, TKernelSet::Portable},
    {"portable_one_thread", {1, false}, TKernelSet::Portable},
    {"plain", {1, true}, TKernelSet::Portable},
};

void PrintTo(const Path& p, std::ostream* os) { *os << p.name; }

class Conformance : public ::testing::TestWithParam<std::tuple<Row, Path>> {
protected:
    void SetUp() override
    {
        if (!SelectKernels(std::get<1>(GetParam()).kernels))
            GTEST_SKIP() << "this processor has no AVX2";
    }
    void TearDown() override { SelectKernels(CpuHasAvx2() ? TKernelSet::Avx2 : TKernelSet::Portable); }
};

} // namespace

TEST_P(Conformance, EncoderWritesTheReferenceBytes)
{
    const auto& [r, path] = GetParam();
    TBitmap pic;
    ASSERT_TRUE(ReadPlainBitmap(std::string(ZOV_CORPUS_BMP_DIR "/") + r.picture + ".bmp", pic));
    TZOV src, recon;
    src.FromBitmap(pic, path.options);
    TZOVbits bits;
    src.Encode(bits, recon, r.luma, r.cb, r.cr, path.options);
    EXPECT_EQ(bits.FPosition, r.streamBits);
    EXPECT_EQ(src.FBitsY, r.bitsY);
    EXPECT_EQ(src.FBitsCb, r.bitsCb);
    EXPECT_EQ(src.FBitsCr, r.bitsCr);
    EXPECT_EQ(src.FNonZeroY, r.nonZeroY);
    EXPECT_EQ(src.FNonZeroCb, r.nonZeroCb);
    EXPECT_EQ(src.FNonZeroCr, r.nonZeroCr);
    std::vector<std::uint8_t> reference = FileBytes(ZOV_SHARED_DIR "/conformance/" + r.file);
    ASSERT_FALSE(reference.empty());
    EXPECT_TRUE(bits.ContainerBytes() == reference) << "stream differs from " << r.file;
    TBitmap shown;
    recon.ToBitmap(shown, path.options);
    EXPECT_EQ(Sha256Hex(shown.Pixels()), r.sha256);
}

TEST_P(Conformance, DecoderGivesTheReferencePixels)
{
    const auto& [r, path] = GetParam();
    TZOV dec;
    dec.LoadFromFile(ZOV_SHARED_DIR "/conformance/" + r.file, path.options);
    TBitmap out;
    dec.ToBitmap(out, path.options);
    EXPECT_EQ(Sha256Hex(out.Pixels()), r.sha256);
}

TEST_P(Conformance, PictureEncoderWritesTheReferenceBytes)
{
    const auto& [r, path] = GetParam();
    TBitmap pic;
    ASSERT_TRUE(ReadPlainBitmap(std::string(ZOV_CORPUS_BMP_DIR "/") + r.picture + ".bmp", pic));
    TZOVbits bits;
    TPictureReconstruction recon;
    const TPictureEncoding report = EncodePicture(pic, bits, {r.luma, r.cb, r.cr}, path.options, &recon);
    EXPECT_EQ(bits.FPosition, r.streamBits);
    EXPECT_EQ(report.BitsY, r.bitsY);
    EXPECT_EQ(report.BitsCb, r.bitsCb);
    EXPECT_EQ(report.BitsCr, r.bitsCr);
    EXPECT_EQ(report.NonZeroY, r.nonZeroY);
    EXPECT_EQ(report.NonZeroCb, r.nonZeroCb);
    EXPECT_EQ(report.NonZeroCr, r.nonZeroCr);
    EXPECT_TRUE(bits.ContainerBytes() == FileBytes(ZOV_SHARED_DIR "/conformance/" + r.file))
        << "stream differs from " << r.file;
    EXPECT_EQ(Sha256Hex(recon.Picture.Pixels()), r.sha256);
}

TEST_P(Conformance, PictureDecoderGivesTheReferencePixels)
{
    const auto& [r, path] = GetParam();
    TZOVbits bits;
    bits.LoadFromFile(ZOV_SHARED_DIR "/conformance/" + r.file);
    TBitmap out;
    DecodePicture(bits, out, path.options);
    EXPECT_EQ(Sha256Hex(out.Pixels()), r.sha256);
}

INSTANTIATE_TEST_SUITE_P(Corpus, Conformance, ::testing::Combine(::testing::ValuesIn(ExpectedRows()), ::testing::ValuesIn(Paths)),
                         [](const auto& info) {
                             const Row& r = std::get<0>(info.param);
                             std::string name = r.file.substr(0, r.file.size() - 4) + "_" + std::get<1>(info.param).name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });
