// The fast path on one thread and on two against the reference streams.
#include "fastpath_fixtures.h"
#include "../common/sha256.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// Runs encoder and decoder over a table of reference streams and demands identical bytes,
// statistics and pixel hashes. The rows of expected.tsv become the test parameters, so each one is
// a separate test named after its stream file. Each test encodes the corpus picture, then decodes
// the stored stream, and repeats both with one and two threads, so a result that depends on the
// thread count fails too.
struct TReference {
    std::string Picture, File;
    std::int32_t Luma = 0, Cb = 0, Cr = 0;
    std::vector<std::int64_t> Statistics;   // stream bits, the six statistics
    std::string Sha256;
};

// The test framework finds this by argument lookup and prints the file name for a failing
// parameter.
void PrintTo(const TReference& r, std::ostream* os) { *os << r.File; }

std::vector<TReference> References()
{
    std::ifstream in(ZOV_SHARED_DIR "/conformance/expected.tsv");
    std::vector<TReference> rows;
    std::string line;
    // The first line is dropped unread as the column heading.
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream f(line);
        TReference r;
        r.Statistics.resize(7);
        f >> r.Picture >> r.Luma >> r.Cb >> r.Cr >> r.File;
        for (auto& s : r.Statistics)
            f >> s;
        f >> r.Sha256;
        // A row with a missing or malformed field leaves the stream failed and is skipped, so a
        // blank last line adds no test.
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

class FastConformance : public ::testing::TestWithParam<TReference> {};

} // namespace

TEST_P(FastConformance, EncodesTheReferenceBytesAndDecodesTheReferencePixels)
{
    const TReference& r = GetParam();
    const std::vector<std::uint8_t> reference = FileBytes(std::string(ZOV_SHARED_DIR "/conformance/") + r.File);
    // A file that can't be opened reads as no bytes; this stops the test there.
    ASSERT_FALSE(reference.empty());
    for (int threads : {1, 2}) {
        const TCodecOptions options{threads, false};
        TBitmap pic = CorpusPicture(r.Picture);
        TZOV src, recon;
        src.FromBitmap(pic, options);
        TZOVbits bits;
        src.Encode(bits, recon, r.Luma, r.Cb, r.Cr, options);
        EXPECT_EQ(bits.ContainerBytes(), reference) << threads;
        EXPECT_EQ(std::vector<std::int64_t>({bits.FPosition, src.FBitsY, src.FBitsCb, src.FBitsCr, src.FNonZeroY,
                                             src.FNonZeroCb, src.FNonZeroCr}),
                  r.Statistics)
            << threads;
        TBitmap reconPicture;
        recon.ToBitmap(reconPicture, options);
        EXPECT_EQ(Sha256Hex(reconPicture.Pixels()), r.Sha256) << threads;

        TZOV decoded;
        // Decoding starts from the stored file, not from the bits just encoded, so an encoder
        // error can't hide a decoder error.
        decoded.LoadFromFile(std::string(ZOV_SHARED_DIR "/conformance/") + r.File, options);
        TBitmap picture;
        decoded.ToBitmap(picture, options);
        EXPECT_EQ(Sha256Hex(picture.Pixels()), r.Sha256) << threads;
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, FastConformance, ::testing::ValuesIn(References()),
                         [](const auto& info) {
                             // Cuts the last four characters, the length of an extension such as
                             // ".abc", then replaces what a test name may not contain.
                             std::string name = info.param.File.substr(0, info.param.File.size() - 4);
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });
