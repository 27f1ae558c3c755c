// Picture files whose headers claim an enormous size are refused before the
// pixel memory is taken, by the bitmap reader and by the PNG reader.
#include "picture_file.h"
#include "../../bits/zov_errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

void Put(std::vector<std::uint8_t>& b, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void PutBigEndian(std::vector<std::uint8_t>& b, std::uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A bitmap's headers (40-byte info header) and nothing else but a few
// pixel bytes; BI_BITFIELDS adds its three masks.
std::vector<std::uint8_t> Bitmap(std::int32_t width, std::int32_t height, int bpp, std::uint32_t compression = 0)
{
    const std::uint32_t masks = compression == 3 ? 12 : 0;
    const std::uint32_t palette = bpp <= 8 ? 4u << bpp : 0;
    const std::uint32_t offset = 14 + 40 + masks + palette;
    std::vector<std::uint8_t> b = {'B', 'M'};
    Put(b, offset + 64, 4);
    Put(b, 0, 4);
    Put(b, offset, 4);
    Put(b, 40, 4);
    Put(b, static_cast<std::uint32_t>(width), 4);
    Put(b, static_cast<std::uint32_t>(height), 4);
    Put(b, 1, 2);
    Put(b, static_cast<std::uint32_t>(bpp), 2);
    Put(b, compression, 4);
    for (int i = 0; i < 5; ++i)
        Put(b, 0, 4);   // image size, resolution, colours used, important
    if (compression == 3) {
        Put(b, 0x00FF0000, 4);
        Put(b, 0x0000FF00, 4);
        Put(b, 0x000000FF, 4);
    }
    b.resize(offset + 64, 0x11);
    return b;
}

std::uint32_t Crc32(const std::uint8_t* p, std::size_t n)
{
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// A PNG signature, an 8-bit RGB header chunk claiming width x height, one
// data chunk holding an empty zlib stream, the end chunk.
std::vector<std::uint8_t> Png(std::uint32_t width, std::uint32_t height)
{
    std::vector<std::uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto chunk = [&b](const char* type, const std::vector<std::uint8_t>& data) {
        PutBigEndian(b, static_cast<std::uint32_t>(data.size()));
        std::size_t start = b.size();
        b.insert(b.end(), type, type + 4);
        b.insert(b.end(), data.begin(), data.end());
        PutBigEndian(b, Crc32(b.data() + start, b.size() - start));
    };
    std::vector<std::uint8_t> ihdr;
    PutBigEndian(ihdr, width);
    PutBigEndian(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    chunk("IHDR", ihdr);
    chunk("IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    chunk("IEND", {});
    return b;
}

struct THugeCase {
    const char* Name;
    std::vector<std::uint8_t> Bytes;
    bool LimitRefusal;   // LimitError for the size, else another ZovError naming the file
};

// Resident memory of this process now, in KiB.
long ResidentKiB()
{
    long pages = 0, resident = 0;
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Memory a child process takes while it loads the file: its peak resident
// size above what it held when it started, in MiB (the exit status carries
// it, capped at 250); -1 when the child failed.
int PeakGrowthMiB(const std::string& name)
{
    pid_t pid = fork();
    if (pid == 0) {
        const long before = ResidentKiB();
        try {
            (void)LoadPictureFile(name);
        } catch (const ZovError&) {
            // The parent checks the failure itself; the child only measures.
        }
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        _exit(static_cast<int>(std::min<long>(250, std::max<long>(0, usage.ru_maxrss - before) / 1024)));
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

class HugePicture : public ::testing::TestWithParam<THugeCase> {
protected:
    void SetUp() override
    {
        path = fs::temp_directory_path() / ("zov-huge-" + std::to_string(::getpid()) + "-" + GetParam().Name);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(GetParam().Bytes.data()), GetParam().Bytes.size());
    }
    void TearDown() override { fs::remove(path); }
    fs::path path;
};

} // namespace

TEST_P(HugePicture, RefusedBeforePixelMemory)
{
    const std::string name = path.string();
    try {
        (void)LoadPictureFile(name);
        FAIL() << "a header without pixels was read as a picture";
    } catch (const LimitError& e) {
        EXPECT_TRUE(GetParam().LimitRefusal) << e.what();
        EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("larger than 4095 x 4095"), std::string::npos) << e.what();
    } catch (const ZovError& e) {
        EXPECT_FALSE(GetParam().LimitRefusal) << e.what();
        EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
    // A 4095 x 4095 picture alone takes 49 MiB; the refusal stays far below.
    const int growth = PeakGrowthMiB(name);
    ASSERT_GE(growth, 0) << "the measuring child failed";
    EXPECT_LT(growth, 16) << "MiB taken while refusing";
}

// The measurement itself: loading a real 4095 x 1500 bitmap (18 MiB of
// pixels) shows up in it.
TEST(HugePictureProbe, SeesTheMemoryOfARealPicture)
{
    const fs::path path = fs::temp_directory_path() / ("zov-huge-probe-" + std::to_string(::getpid()) + ".bmp");
    std::vector<std::uint8_t> bytes = Bitmap(4095, 1500, 24);
    bytes.resize(54 + std::size_t{12288} * 1500, 0x40);   // rows of 4095 * 3 bytes padded to 12288
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    EXPECT_EQ(LoadPictureFile(path.string()).Width(), 4095);
    EXPECT_GE(PeakGrowthMiB(path.string()), 16);
    fs::remove(path);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, HugePicture,
    ::testing::Values(
        // Plain bitmaps: the fast reader.
        THugeCase{"rgb24_100000x100000", Bitmap(100000, 100000, 24), true},
        THugeCase{"rgb24_4096x1", Bitmap(4096, 1, 24), true},
        THugeCase{"rgb24_width_2e31", Bitmap(0x7FFFFFFF, 1, 24), true},
        THugeCase{"pal8_1x5000", Bitmap(1, 5000, 8), true},
        THugeCase{"rgb24_topdown_10x70000", Bitmap(10, -70000, 24), true},
        THugeCase{"rgb24_4095x4095_no_pixels", Bitmap(4095, 4095, 24), false},
        // Bit fields, run lengths, 16 bits, PNG.
        THugeCase{"bitfields32_5000x5000", Bitmap(5000, 5000, 32, 3), true},
        THugeCase{"bitfields32_60000x60000", Bitmap(60000, 60000, 32, 3), true},
        THugeCase{"rle8_8000x8000", Bitmap(8000, 8000, 8, 1), true},
        THugeCase{"rle8_60000x60000", Bitmap(60000, 60000, 8, 1), true},
        THugeCase{"rgb16_5000x5000", Bitmap(5000, 5000, 16), true},
        THugeCase{"png_4096x1", Png(4096, 1), true},
        THugeCase{"png_50000x50000", Png(50000, 50000), true}),
    [](const auto& info) { return std::string(info.param.Name); });
