// Plain bitmap files: one-pass reader of 24-bit and 8-bit palette BI_RGB
// files into TBitmap, and writer of 24-bit BI_RGB files.
#include "bmp_file.h"

#include "../bits/file_stream.h"
#include "../bits/zov_errors.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr std::uint32_t FileHeaderSize = 14;
constexpr std::uint32_t InfoHeaderSize = 40;
constexpr std::int64_t MaxSide = 4095;   // the codec stores each side in 12 bits

std::uint32_t U16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
std::uint32_t U32(const std::uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::int32_t S32(const std::uint8_t* p) { return static_cast<std::int32_t>(U32(p)); }

void Put16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v)
{
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

// Bytes in memory with the reading interface of TFileReader.
class TMemorySource {
public:
    TMemorySource(const std::uint8_t* data, std::size_t size) : FData(data), FSize(size) {}
    std::size_t Read(void* out, std::size_t count)
    {
        count = std::min(count, FSize - FPos);
        if (count > 0)
            std::memcpy(out, FData + FPos, count);
        FPos += count;
        return count;
    }
    std::uint64_t Size() const { return FSize; }

private:
    const std::uint8_t* FData;
    std::size_t FSize;
    std::size_t FPos = 0;
};

[[noreturn]] void Truncated(const std::string& name)
{
    throw ZovError("Bitmap file " + name + " is truncated");
}

template <class Source>
void ReadExactly(Source& source, void* out, std::size_t count, const std::string& name)
{
    if (source.Read(out, count) != count)
        Truncated(name);
}

template <class Source>
void Skip(Source& source, std::uint64_t count, const std::string& name)
{
    std::array<std::uint8_t, 4096> scratch;
    while (count > 0) {
        std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(count, scratch.size()));
        ReadExactly(source, scratch.data(), part, name);
        count -= part;
    }
}

template <class Source>
bool ReadBitmap(Source& source, const std::string& name, TBitmap& picture)
{
    const std::uint64_t fileSize = source.Size();
    std::uint8_t head[FileHeaderSize + InfoHeaderSize];
    const std::size_t got = source.Read(head, sizeof head);
    if (got < FileHeaderSize + 4 || head[0] != 'B' || head[1] != 'M')
        return false;
    // The info header sizes QImage reads with this layout of the first 40
    // bytes: Windows 3 (40), OS/2 2 (64), V4 (108) and V5 (124). Others
    // (the 12-byte OS/2 1 header, V2 and V3) are left to QImage.
    const std::uint32_t infoSize = U32(head + 14);
    if (infoSize != 40 && infoSize != 64 && infoSize != 108 && infoSize != 124)
        return false;
    if (got < sizeof head)
        Truncated(name);

    const std::uint32_t offset = U32(head + 10);
    const std::int32_t width = S32(head + 18);
    const std::int32_t rawHeight = S32(head + 22);
    const std::uint32_t planes = U16(head + 26);
    const std::uint32_t bpp = U16(head + 28);
    const std::uint32_t compression = U32(head + 30);
    const std::uint32_t colorsUsed = U32(head + 46);
    if (planes != 1 || compression != 0 || (bpp != 24 && bpp != 8) || width <= 0 || rawHeight == 0)
        return false;
    const bool topDown = rawHeight < 0;
    const std::int64_t height = topDown ? -static_cast<std::int64_t>(rawHeight) : rawHeight;
    if (width > MaxSide || height > MaxSide)
        throw LimitError("Picture " + name + " is " + std::to_string(width) + " x " + std::to_string(height) +
                         ", larger than 4095 x 4095 for the codec");

    const std::uint32_t paletteSize = bpp == 8 ? (colorsUsed == 0 ? 256 : colorsUsed) : 0;
    if (paletteSize > 256)
        return false;
    const std::uint64_t paletteStart = std::uint64_t{FileHeaderSize} + infoSize;
    const std::uint64_t paletteEnd = paletteStart + 4 * std::uint64_t{paletteSize};
    if (offset < paletteEnd)
        return false;            // pixels overlapping the headers: leave to QImage
    const std::size_t rowBytes = static_cast<std::size_t>(width) * bpp / 8;
    const std::size_t stride = (static_cast<std::size_t>(width) * bpp + 31) / 32 * 4;
    if (fileSize < offset + stride * static_cast<std::uint64_t>(height))
        Truncated(name);

    // Palette entries are blue, green, red, reserved; missing ones are black.
    std::array<std::uint8_t, 256 * 4> palette{};
    Skip(source, paletteStart - sizeof head, name);
    ReadExactly(source, palette.data(), 4 * std::size_t{paletteSize}, name);
    Skip(source, offset - paletteEnd, name);

    TBitmap result;
    result.SetSizeUncleared(width, static_cast<std::int32_t>(height));   // every row is read below
    std::vector<std::uint8_t> row(stride);
    for (std::int64_t i = 0; i < height; ++i) {
        std::uint8_t* line = result.ScanLine(static_cast<std::int32_t>(topDown ? i : height - 1 - i));
        if (bpp == 24) {
            ReadExactly(source, line, rowBytes, name);
            ReadExactly(source, row.data(), stride - rowBytes, name);
        } else {
            ReadExactly(source, row.data(), stride, name);
            for (std::int32_t x = 0; x < width; ++x) {
                const std::uint8_t* colour = &palette[4 * std::size_t{row[x]}];
                line[3 * x] = colour[0];
                line[3 * x + 1] = colour[1];
                line[3 * x + 2] = colour[2];
            }
        }
    }
    picture = std::move(result);
    return true;
}

std::size_t OutputStride(const TBitmap& picture) { return (static_cast<std::size_t>(picture.Width()) * 3 + 3) / 4 * 4; }

void CheckWritable(const TBitmap& picture, const std::string& name)
{
    if (picture.Width() <= 0 || picture.Height() <= 0)
        throw ZovError("Cannot write an empty picture to " + name);
}

std::array<std::uint8_t, FileHeaderSize + InfoHeaderSize> OutputHeader(const TBitmap& picture)
{
    const std::uint32_t imageSize = static_cast<std::uint32_t>(OutputStride(picture) * picture.Height());
    std::array<std::uint8_t, FileHeaderSize + InfoHeaderSize> h{};
    h[0] = 'B';
    h[1] = 'M';
    Put32(&h[2], FileHeaderSize + InfoHeaderSize + imageSize);
    Put32(&h[10], FileHeaderSize + InfoHeaderSize);
    Put32(&h[14], InfoHeaderSize);
    Put32(&h[18], static_cast<std::uint32_t>(picture.Width()));
    Put32(&h[22], static_cast<std::uint32_t>(picture.Height()));
    Put16(&h[26], 1);            // planes
    Put16(&h[28], 24);           // bits per pixel
    Put32(&h[30], 0);            // BI_RGB
    Put32(&h[34], imageSize);
    Put32(&h[38], 2835);         // 72 dots per inch
    Put32(&h[42], 2835);
    return h;
}

// Appends rows first .. last - 1 of the file (bottom row first), padded.
void AppendRows(const TBitmap& picture, std::int32_t first, std::int32_t last, std::uint8_t* out)
{
    const std::size_t stride = OutputStride(picture);
    const std::size_t rowBytes = static_cast<std::size_t>(picture.Stride());
    for (std::int32_t i = first; i < last; ++i, out += stride) {
        std::memcpy(out, picture.ScanLine(picture.Height() - 1 - i), rowBytes);
        std::memset(out + rowBytes, 0, stride - rowBytes);
    }
}

} // namespace

bool ReadPlainBitmap(const std::string& name, TBitmap& picture)
{
    TFileReader reader(name);
    return ReadBitmap(reader, name, picture);
}

bool DecodePlainBitmap(const std::uint8_t* data, std::size_t size, const std::string& name, TBitmap& picture)
{
    TMemorySource source(data, size);
    return ReadBitmap(source, name, picture);
}

std::vector<std::uint8_t> PlainBitmapBytes(const TBitmap& picture)
{
    CheckWritable(picture, "a bitmap");
    const auto header = OutputHeader(picture);
    std::vector<std::uint8_t> bytes(header.size() + OutputStride(picture) * picture.Height());
    std::copy(header.begin(), header.end(), bytes.begin());
    AppendRows(picture, 0, picture.Height(), bytes.data() + header.size());
    return bytes;
}

void WritePlainBitmap(const TBitmap& picture, const std::string& name)
{
    CheckWritable(picture, name);
    TAtomicFileWriter writer(name);
    const auto header = OutputHeader(picture);
    writer.Write(header.data(), header.size());
    // The rows go out straight from the picture, bottom row first, each
    // followed by its padding.
    const std::size_t rowBytes = static_cast<std::size_t>(picture.Stride());
    const std::size_t paddingBytes = OutputStride(picture) - rowBytes;
    static const std::uint8_t padding[3] = {};
    std::vector<TAtomicFileWriter::TPiece> pieces;
    pieces.reserve(2 * static_cast<std::size_t>(picture.Height()));
    for (std::int32_t i = picture.Height() - 1; i >= 0; --i) {
        pieces.push_back({picture.ScanLine(i), rowBytes});
        pieces.push_back({padding, paddingBytes});
    }
    writer.WritePieces(pieces.data(), pieces.size());
    writer.Commit();
}
