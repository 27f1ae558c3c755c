// The reference streams: encoding each corpus bitmap must give exactly their
// bytes and statistics, and decoding them exactly the listed pixels, on the
// plain algorithms and on the fast ones with the portable and the AVX2
// kernels, on one, two and all threads, through the codec object and
// straight from and into the picture. conformance/ holds the
// streams of the literal share rule; conformance/keep-one/ those that the
// default keep-one rule writes differently.
#include "bmp_file.h"
#include "picture_codec.h"
#include "zov.h"
#include "cpu_features.h"
#include "../common/corpus.h"
#include "../common/sha256.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <tuple>

namespace {

// One line of expected.tsv, with the fields in column order: the three targets select the
// encoding, the rest is what it must produce.
struct Row {
    std::string picture;
    std::int32_t luma, cb, cr;
    std::string file;
    std::int64_t streamBits;
    std::int32_t bitsY, bitsCb, bitsCr, nonZeroY, nonZeroCb, nonZeroCr;
    std::string sha256;
};

// GoogleTest finds this overload through the namespace of Row and shows the file name instead of a
// dump of the object's bytes.
void PrintTo(const Row& r, std::ostream* os) { *os << r.file; }

// A missing expected.tsv is no error here: the reads fail and the result is empty, which Streams
// and EveryRow turn into the absent row.
std::vector<Row> RowsOf(const std::string& folder)
{
    std::ifstream in(folder + "/expected.tsv");
    std::vector<Row> rows;
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
        std::istringstream f(line);
        Row r;
        f >> r.picture >> r.luma >> r.cb >> r.cr >> r.file >> r.streamBits >> r.bitsY >> r.bitsCb >> r.bitsCr >>
            r.nonZeroY >> r.nonZeroCb >> r.nonZeroCr >> r.sha256;
        r.file = folder + "/" + r.file;
        // A blank or short line fails an extraction and is dropped. Reaching the end of the line
        // while reading the hash sets only the end flag, so a complete row still passes.
        if (f)
            rows.push_back(r);
    }
    return rows;
}

const std::string Literal = ZOV_SHARED_DIR "/conformance";
// This folder has to stay below Literal, because NameOf cuts the Literal prefix from the paths of
// both.
const std::string KeepOne = ZOV_SHARED_DIR "/conformance/keep-one";

// Without the shared material: one row, which the tests skip.
Row Absent()
{
    // The path needs the Literal prefix and a four-character extension, since NameOf cuts both off
    // even for a row that is skipped.
    return {"absent", 0, 0, 0, Literal + "/absent.zov", 0, 0, 0, 0, 0, 0, 0, ""};
}

// A stream to write: the row and the rule that writes it.
struct Stream {
    Row row;
    TStepRule rule;
};

std::vector<Stream> Streams()
{
    // Each literal row is encoded under both rules. Under keep-one it expects the replacement row
    // with the same picture and targets, or, if there is none, the very same bytes as under the
    // literal rule.
    std::vector<Stream> streams;
    const std::vector<Row> changed = RowsOf(KeepOne);
    for (const Row& r : RowsOf(Literal)) {
        streams.push_back({r, TStepRule::Literal});
        Row mended = r;
        for (const Row& k : changed)
            if (k.picture == r.picture && k.luma == r.luma && k.cb == r.cb && k.cr == r.cr)
                mended = k;
        streams.push_back({mended, TStepRule::KeepOne});
    }
    if (streams.empty())
        streams.push_back({Absent(), TStepRule::KeepOne});
    return streams;
}

std::vector<Row> EveryRow()
{
    std::vector<Row> rows = RowsOf(Literal);
    for (const Row& r : RowsOf(KeepOne))
        rows.push_back(r);
    if (rows.empty())
        rows.push_back(Absent());
    return rows;
}

std::string NameOf(const Row& r)
{
    // The subfolder stays in the name, so Literal/keep-one/a.zov gives "keep-one/a" and cannot
    // collide with "a" from the literal folder.
    std::string name = r.file.substr(Literal.size() + 1);
    return name.substr(0, name.size() - 4);
}

std::vector<std::uint8_t> FileBytes(const std::string& name)
{
    // A file that cannot be opened gives an empty vector, which the encoding test has to check
    // for.
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Path {
    const char* name;
    TCodecOptions options;
    bool fromPicture;   // EncodePicture / DecodePicture instead of the codec object
    // Paths that leave this out need AVX2 and are skipped on processors without it.
    TKernelSet kernels = TKernelSet::Avx2;
};

// The options are the thread count, where 0 means all threads, and whether to run the plain
// algorithms.
const Path Paths[] = {
    {"all_threads", {0, false}, false},
    {"one_thread", {1, false}, false},
    {"two_threads", {2, false}, false},
    {"plain", {1, true}, false, TKernelSet::Portable},
    {"picture_one_thread", {1, false}, true},
    {"picture_all_threads", {0, false}, true},
    {"portable_one_thread", {1, false}, false, TKernelSet::Portable},
    {"portable_all_threads", {0, false}, false, TKernelSet::Portable},
    {"portable_picture_one_thread", {1, false}, true, TKernelSet::Portable},
    {"portable_picture_all_threads", {0, false}, true, TKernelSet::Portable},
};

void PrintTo(const Path& p, std::ostream* os) { *os << p.name; }
void PrintTo(const Stream& s, std::ostream* os) { *os << s.row.file; }

std::string TestName(std::string name)
{
    // Test names may hold only letters, digits and underscores. The cast matters because isalnum
    // is undefined for negative char values.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

// Runs every test on its path's kernels.
template <class Param>
class OnKernels : public ::testing::TestWithParam<Param> {
protected:
    // A skip here keeps the test body from running, so the bodies may rely on the corpus, the
    // reference files and the chosen kernels being there.
    void SetUp() override
    {
        ZOV_REQUIRE_CORPUS();
        if (!std::filesystem::exists(Literal + "/expected.tsv"))
            GTEST_SKIP() << "no reference streams at " << Literal;
        if (!SelectKernels(std::get<1>(this->GetParam()).kernels))
            GTEST_SKIP() << "this processor has no AVX2";
    }
    // The kernel choice outlives the test, so it is put back to the best set the processor has.
    // This also runs after a skip.
    void TearDown() override { SelectKernels(CpuHasAvx2() ? TKernelSet::Avx2 : TKernelSet::Portable); }
};
class ConformanceEncoding : public OnKernels<std::tuple<Stream, Path>> {};
class ConformanceDecoding : public OnKernels<std::tuple<Row, Path>> {};

} // namespace

TEST_P(ConformanceEncoding, EncoderWritesTheReferenceBytes)
{
    const auto& [stream, path] = GetParam();
    const Row& r = stream.row;
    TBitmap pic;
    ASSERT_TRUE(ReadPlainBitmap(std::string(ZOV_CORPUS_BMP_DIR "/") + r.picture + ".bmp", pic));
    // The paths are shared by all streams, so the rule goes into a copy of the options.
    TCodecOptions options = path.options;
    options.StepRule = stream.rule;
    TZOVbits bits;
    std::vector<std::int32_t> statistics;
    TBitmap shown;
    if (path.fromPicture) {
        TPictureReconstruction recon;
        const TPictureEncoding e = EncodePicture(pic, bits, {r.luma, r.cb, r.cr}, options, &recon);
        statistics = {e.BitsY, e.BitsCb, e.BitsCr, e.NonZeroY, e.NonZeroCb, e.NonZeroCr};
        shown = recon.Picture;
    } else {
        TZOV src, recon;
        src.FromBitmap(pic, options);
        src.Encode(bits, recon, r.luma, r.cb, r.cr, options);
        const TPlaneStatistics* s = src.FStatistics.Plane;
        statistics = {s[0].Bits, s[1].Bits, s[2].Bits, s[0].Significant, s[1].Significant, s[2].Significant};
        recon.ToBitmap(shown, options);
    }
    // The byte comparison below cannot tell how many bits of the last byte are in use, so the
    // length is checked on its own.
    EXPECT_EQ(bits.FPosition, r.streamBits);
    EXPECT_EQ(statistics, (std::vector<std::int32_t>{r.bitsY, r.bitsCb, r.bitsCr, r.nonZeroY, r.nonZeroCb, r.nonZeroCr}));
    std::vector<std::uint8_t> reference = FileBytes(r.file);
    // Stops on a missing or empty reference file, which would otherwise look like a wrong stream.
    ASSERT_FALSE(reference.empty());
    // Compared as a bool so that a failure names the file instead of printing both streams.
    EXPECT_TRUE(bits.ContainerBytes() == reference) << "stream differs from " << r.file;
    // This is the hash the decoding test expects too, which ties the encoder's own reconstruction
    // to the decoded pixels.
    EXPECT_EQ(Sha256Hex(shown.Pixels()), r.sha256);
}

TEST_P(ConformanceDecoding, DecoderGivesTheReferencePixels)
{
    const auto& [r, path] = GetParam();
    TBitmap out;
    if (path.fromPicture) {
        TZOVbits bits;
        bits.LoadFromFile(r.file);
        DecodePicture(bits, out, path.options);
    } else {
        TZOV dec;
        dec.LoadFromFile(r.file, path.options);
        dec.ToBitmap(out, path.options);
    }
    EXPECT_EQ(Sha256Hex(out.Pixels()), r.sha256);
}

// Every stream runs on every path. The rule is part of the test name because both rules may share
// one row, and names within a suite must be unique.
INSTANTIATE_TEST_SUITE_P(Corpus, ConformanceEncoding,
                         ::testing::Combine(::testing::ValuesIn(Streams()), ::testing::ValuesIn(Paths)),
                         [](const auto& info) {
                             const Stream& s = std::get<0>(info.param);
                             return TestName(s.row.picture + "_" + std::to_string(s.row.luma) + "_" +
                                             std::to_string(s.row.cb) + "_" + std::to_string(s.row.cr) +
                                             (s.rule == TStepRule::Literal ? "_literal_" : "_keep_one_") +
                                             std::get<1>(info.param).name);
                         });
INSTANTIATE_TEST_SUITE_P(Corpus, ConformanceDecoding,
                         ::testing::Combine(::testing::ValuesIn(EveryRow()), ::testing::ValuesIn(Paths)),
                         [](const auto& info) {
                             return TestName(NameOf(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name);
                         });
