// Container file: layout, loading of short, empty and bogus files, errors.
#include "zovbits.h"
#include "zov_errors.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Gives each test an empty folder of its own, made before it and removed with its contents after
// it. The process id in the name keeps test programs running at the same time apart.
class ContainerFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("zov-container-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string Path(const std::string& name) const { return (dir / name).string(); }
    void WriteBytes(const std::string& name, const std::vector<std::uint8_t>& bytes) const
    {
        // The stream is a temporary, closed at the end of this statement, so the bytes are in the
        // file before a test loads it.
        std::ofstream(Path(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    std::vector<std::uint8_t> ReadBytes(const std::string& name) const
    {
        std::ifstream in(Path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    fs::path dir;
};

} // namespace

// Limit 4095 takes 12 bits a field, lowest bits first, so the first word is 5 + (3 << 12) =
// 0x3005, stored as 05 30 00 00. The count is the whole capacity, 8192 / 32 = 256 words, hence 00
// 01 00 00 and 4 + 4 * 256 = 1028 bytes.
TEST_F(ContainerFile, WorkedExampleIs1028Bytes)
{
    TZOVbits bits;
    bits.Reset();
    bits.WriteBits(5, 4095);
    bits.WriteBits(3, 4095);
    bits.SaveToFile(Path("a.zov"));
    std::vector<std::uint8_t> bytes = ReadBytes("a.zov");
    ASSERT_EQ(bytes.size(), 1028u);
    std::vector<std::uint8_t> head(bytes.begin(), bytes.begin() + 8);
    EXPECT_EQ(head, (std::vector<std::uint8_t>{0x00, 0x01, 0x00, 0x00, 0x05, 0x30, 0x00, 0x00}));
    EXPECT_TRUE(std::all_of(bytes.begin() + 8, bytes.end(), [](std::uint8_t b) { return b == 0; }));

    TZOVbits loaded;
    loaded.LoadFromFile(Path("a.zov"));
    EXPECT_EQ(loaded.ReadBits(4095), 5);
    EXPECT_EQ(loaded.ReadBits(4095), 3);
}

// Without Reset the buffer has no words, so the file is just a count of zero.
TEST_F(ContainerFile, NeverResetBufferSavesFourZeroBytes)
{
    TZOVbits bits;
    bits.SaveToFile(Path("empty.zov"));
    EXPECT_EQ(ReadBytes("empty.zov"), (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

// The file is written straight from the word array: the same bytes as
// ContainerBytes, for a long written stream and for a buffer whose array
// has words that it does not hold (they are written as zeros).
TEST_F(ContainerFile, SavedFromTheWordsAsContainerBytesLaysThemOut)
{
    TZOVbits written;
    written.Reset();
    // The product wraps around and scatters the values, while the limits run from 0 to 0x7FFE.
    // Fields are thus 0 to 15 bits wide and fall across word boundaries.
    for (std::uint32_t i = 0; i < 100000; ++i)
        written.WriteBits(static_cast<std::int32_t>(i * 2654435761u), static_cast<std::int32_t>(i % 0x7FFF));
    TZOVbits partly;
    partly.Reset();
    for (int i = 0; i < 40; ++i)
        partly.Grow();   // an array of 41 * 256 words
    // Announces three words but brings five bytes: one whole word and one byte of the second.
    const std::vector<std::uint8_t> shortFile = {3, 0, 0, 0, 0xAB, 0xCD, 0xEF, 0x12, 0x34};
    partly.LoadFromBytes(shortFile.data(), shortFile.size(), "short");   // holds 2 of them
    // Makes sure the array really is larger than what is held; otherwise this case would test
    // nothing beyond the first.
    ASSERT_LT(partly.HeldWords() * 32, partly.FCapacity);
    for (const auto& [name, bits] : {std::pair<const char*, const TZOVbits*>{"written", &written}, {"partly", &partly}}) {
        bits->SaveToFile(Path(std::string(name) + ".zov"));
        EXPECT_EQ(ReadBytes(std::string(name) + ".zov"), bits->ContainerBytes()) << name;
    }
}

// Only a file without a whole count, or with a negative one, is refused on loading. A body shorter
// than its count loads, and the damage shows when reading goes past the held words.
TEST_F(ContainerFile, ShortAndBogusFiles)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool damaged;
        std::int64_t words;
    };
    const Case cases[] = {
        {"empty", {}, true, 0},
        {"three bytes", {1, 0, 0}, true, 0},
        {"negative count", {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}, true, 0},
        {"count zero", {0, 0, 0, 0}, false, 0},
        // An enormous count over a short body: no memory is taken for it.
        {"bogus count", {0xFF, 0xFF, 0xFF, 0x7F, 0x01}, false, 0x7FFFFFFF},
        {"cut inside last word", {2, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD, 0x11}, false, 2},
    };
    for (const Case& c : cases) {
        WriteBytes("f.zov", c.bytes);
        TZOVbits bits;
        if (c.damaged) {
            try {
                bits.LoadFromFile(Path("f.zov"));
                // ADD_FAILURE records the fault without leaving the test, so the remaining cases
                // still run.
                ADD_FAILURE() << c.what << " loaded";
            } catch (const DamagedStreamError& e) {
                EXPECT_NE(std::string(e.what()).find("f.zov is damaged"), std::string::npos) << e.what();
            }
            continue;
        }
        bits.LoadFromFile(Path("f.zov"));
        // WordCount is the count announced, not the words held: the bogus file has one body byte
        // and still reports 0x7FFFFFFF.
        EXPECT_EQ(bits.WordCount(), c.words) << c.what;
        EXPECT_EQ(bits.FPosition, 0);
    }
    // The missing high bytes of a cut word read as 0; beyond N is damage.
    TZOVbits bits;
    // f.zov still holds the last case of the table, so the file cut inside its last word must stay
    // last there.
    bits.LoadFromFile(Path("f.zov"));
    // Limit -1 has its top bit set and reads 32 bits; the first byte in the file is the lowest, so
    // AA BB CC DD reads as 0xDDCCBBAA.
    EXPECT_EQ(static_cast<std::uint32_t>(bits.ReadBits(-1)), 0xDDCCBBAAu);
    EXPECT_EQ(bits.ReadBits(-1), 0x11);
    EXPECT_THROW(bits.ReadBit(), DamagedStreamError);

    WriteBytes("z.zov", {0, 0, 0, 0});
    TZOVbits none;
    none.LoadFromFile(Path("z.zov"));
    // A field of limit 0 takes no bits, so it can be read even from an empty buffer; a single bit
    // cannot.
    EXPECT_EQ(none.ReadBits(0), 0);
    EXPECT_THROW(none.ReadBit(), DamagedStreamError);
}

TEST_F(ContainerFile, OpenAndCreateFailuresNameTheFile)
{
    TZOVbits bits;
    std::string missing = Path("missing.zov");
    try {
        bits.LoadFromFile(missing);
        FAIL();
    } catch (const FileError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file " + missing + ": No such file or directory");
    }
    std::string impossible = Path("no/such/folder/x.zov");
    // Gives the buffer its first 8192 bits, so the last check can tell that the failed save left
    // them alone.
    bits.Reset();
    try {
        bits.SaveToFile(impossible);
        FAIL();
    } catch (const FileError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file " + impossible + ": No such file or directory");
    }
    EXPECT_EQ(bits.FCapacity, 8192);  // the buffer is unchanged
}

TEST_F(ContainerFile, FailedSaveLeavesExistingFileAndNoTemporary)
{
    WriteBytes("keep.zov", {9, 9, 9});
    // A folder under the target's name makes the save fail, since a file cannot replace it.
    fs::create_directory(dir / "folder.zov");
    TZOVbits bits;
    bits.Reset();
    EXPECT_THROW(bits.SaveToFile(Path("folder.zov")), FileError);
    // Not every system has this device, so the check is skipped where it is absent.
    if (fs::exists("/dev/full")) {
        // A write that fails part-way (a full device) is reported.
        EXPECT_THROW(bits.SaveToFile("/dev/full"), FileError);
    }
    // The buffer that failed to save is used again, and its 1028 bytes replace the three old ones.
    bits.SaveToFile(Path("keep.zov"));
    EXPECT_EQ(ReadBytes("keep.zov").size(), 1028u);
    // Counted after the failed saves and the good one, so a temporary left in this folder by any
    // of them would raise the number above two.
    int entries = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 2);  // keep.zov and folder.zov, no temporary left
}
