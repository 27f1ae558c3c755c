// The reference streams: encoding each corpus bitmap must give exactly their
// bytes and statistics, and decoding them exactly the listed pixels.
#include "bmp_file.h"
#include "zov.h"
#include "../common/sha256.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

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

std::string PixelHash(const TBitmap& b) { return Sha256Hex(b.Pixels()); }

class Conformance : public ::testing::TestWithParam<Row> {};

} // namespace

TEST_P(Conformance, EncoderWritesTheReferenceBytes)
{
    const Row& r = GetParam();
    TBitmap pic;
    ASSERT_TRUE(ReadPlainBitmap(std::string(ZOV_CORPUS_BMP_DIR "/") + r.picture + ".bmp", pic));
    TZOV src, recon;
    src.FromBitmap(pic);
    TZOVbits bits;
    src.Encode(bits, recon, r.luma, r.cb, r.cr);
    EXPECT_EQ(bits.FPosition, r.streamBits);
    EXPECT_EQ(src.FBitsY, r.bitsY);
    EXPECT_EQ(src.FBitsCb, r.bitsCb);
    EXPECT_EQ(src.FBitsCr, r.bitsCr);
    EXPECT_EQ(src.FNonZeroY, r.nonZeroY);
    EXPECT_EQ(src.FNonZeroCb, r.nonZeroCb);
    EXPECT_EQ(src.FNonZeroCr, r.nonZeroCr);
    std::vector<std::uint8_t> reference = FileBytes(ZOV_SHARED_DIR "/conformance/" + r.file);
    EXPECT_TRUE(bits.ContainerBytes() == reference) << "stream differs from " << r.file;
    TBitmap shown;
    recon.ToBitmap(shown);
    EXPECT_EQ(PixelHash(shown), r.sha256);
}

TEST_P(Conformance, DecoderGivesTheReferencePixels)
{
    const Row& r = GetParam();
    TZOV dec;
    dec.LoadFromFile(ZOV_SHARED_DIR "/conformance/" + r.file);
    TBitmap out;
    dec.ToBitmap(out);
    EXPECT_EQ(PixelHash(out), r.sha256);
}

INSTANTIATE_TEST_SUITE_P(Corpus, Conformance, ::testing::ValuesIn(ExpectedRows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             std::string name = info.param.file.substr(0, info.param.file.size() - 4);
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });
