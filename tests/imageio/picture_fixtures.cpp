// Helpers for the picture file tests (see picture_fixtures.h).
#include "picture_fixtures.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <unistd.h>

// Supplies the picture tests with temporary folders, raw file bytes, seeded pictures and reference
// pixels from ImageMagick. Failed file access throws std::runtime_error, while a failed convert
// run comes back as false or an empty picture. A reference picture passes through a scratch
// folder: RunConvert writes a PPM there, ReadBytes loads it, and its header is parsed before the
// samples are copied out. The field helpers index with at(), so an offset past the end throws
// std::out_of_range.
TScratchDir::TScratchDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "zovtest-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so the pattern must be writable and holds
    // the real folder name only after the call.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
}

TScratchDir::~TScratchDir()
{
    // With an error_code, remove_all reports file system errors there; an exception leaving a
    // destructor would end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
}

std::vector<std::string> TScratchDir::List() const
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(FPath))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives no particular order, so sorting lets a test compare with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::uint8_t> ReadBytes(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + name);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // One check covers both steps: a failed open sets the stream's fail state, and write then does
    // nothing.
    if (!out)
        throw std::runtime_error("cannot write " + name);
}

std::uint32_t Field16(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return bytes.at(at) | (bytes.at(at + 1) << 8);
}

std::uint32_t Field32(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    // The low half comes first: bytes 36 10 00 00 give 0x1036.
    return Field16(bytes, at) | (Field16(bytes, at + 2) << 16);
}

void SetField32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

TBitmap MakePicture(int width, int height, int colours, std::uint32_t seed)
{
    std::mt19937 random(seed);
    // Zero or negative colours leave the palette empty, which selects the ramps below. Random
    // entries may coincide, so the count is an upper bound.
    std::vector<std::uint32_t> palette(colours > 0 ? colours : 0);
    for (auto& c : palette)
        c = random() & 0xFFFFFF;
    TBitmap picture(width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = picture.ScanLine(y);
        // The ramps run from 0 to 255 along each axis: at width 37, x = 18 gives 18 * 255 / 36 =
        // 127. The max(1, ...) avoids dividing by zero when a side is one pixel.
        for (int x = 0; x < width; ++x) {
            // Smooth ramps plus noise, so neighbouring pixels are related
            // like in a photograph yet every byte value occurs.
            std::uint32_t c = palette.empty()
                                  ? ((x * 255 / std::max(1, width - 1)) | ((y * 255 / std::max(1, height - 1)) << 8) |
                                     ((random() & 0xFF) << 16))
                                  : palette[random() % palette.size()];
            row[3 * x] = static_cast<std::uint8_t>(c);
            row[3 * x + 1] = static_cast<std::uint8_t>(c >> 8);
            row[3 * x + 2] = static_cast<std::uint8_t>(c >> 16);
        }
    }
    return picture;
}

std::vector<std::uint8_t> ToTopDown(const std::vector<std::uint8_t>& bottomUp)
{
    const std::size_t offset = Field32(bottomUp, 10);
    const std::int32_t width = static_cast<std::int32_t>(Field32(bottomUp, 18));
    const std::int32_t height = static_cast<std::int32_t>(Field32(bottomUp, 22));
    // BMP rows are padded to whole 32-bit words: 37 pixels of 24 bits are 888 bits, so 28 words or
    // 112 bytes.
    const std::size_t stride = (static_cast<std::size_t>(width) * Field16(bottomUp, 28) + 31) / 32 * 4;
    std::vector<std::uint8_t> topDown = bottomUp;
    // Rows are read from the untouched input and written to the copy, so none is overwritten
    // before it is used. The height must be positive on entry.
    for (std::int32_t i = 0; i < height; ++i)
        std::memcpy(&topDown[offset + i * stride], &bottomUp[offset + (height - 1 - i) * stride], stride);
    SetField32(topDown, 22, static_cast<std::uint32_t>(-height));
    return topDown;
}

TBitmap ReadWithImageMagick(const std::string& name, const std::string& options)
{
    TScratchDir dir;
    const std::string out = dir / "reference.ppm";
    // The quotes keep a name with spaces together, while the options stay bare so the shell splits
    // them into separate arguments.
    if (!RunConvert("'" + name + "' " + options + " -depth 8 PPM:" + out))
        return {};
    // A binary PPM (P6) or PGM (P5): magic, width, height, maximum 255, one
    // white-space byte, then the samples.
    const std::vector<std::uint8_t> bytes = ReadBytes(out);
    std::size_t at = 0;
    auto field = [&] {
        while (at < bytes.size() && std::isspace(bytes[at]))
            ++at;
        std::string text;
        while (at < bytes.size() && !std::isspace(bytes[at]))
            text += static_cast<char>(bytes[at++]);
        return text;
    };
    const std::string magic = field();
    const int width = std::stoi(field());
    const int height = std::stoi(field());
    if ((magic != "P6" && magic != "P5") || field() != "255")
        throw std::runtime_error("unexpected reference file from ImageMagick");
    // Exactly one byte is skipped, because the first sample may itself have a white-space value
    // such as 10.
    ++at;
    const int channels = magic == "P6" ? 3 : 1;
    // The exact size match keeps the unchecked indexing below within the buffer.
    if (bytes.size() != at + std::size_t(width) * height * channels)
        throw std::runtime_error("reference file of the wrong size");
    TBitmap picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* in = &bytes[at + (std::size_t(y) * width + x) * channels];
            std::uint8_t* px = picture.ScanLine(y) + 3 * x;
            // PPM samples are red, green, blue, so they are swapped here; with one grey channel
            // all three indexes become 0.
            px[0] = in[channels - 1];
            px[1] = in[channels == 3 ? 1 : 0];
            px[2] = in[0];
        }
    return picture;
}

bool HaveImageMagick()
{
    return access("/usr/bin/convert", X_OK) == 0;
}

bool RunConvert(const std::string& arguments)
{
    return HaveImageMagick() && std::system(("/usr/bin/convert " + arguments + " 2>/dev/null").c_str()) == 0;
}
