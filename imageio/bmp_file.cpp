// Bitmap files: our own reader of every bitmap kind in use and the writer of
// plain 24-bit files (see bmp_file.h).
#include "bmp_file.h"

#include "../bits/file_stream.h"
#include "../bits/zov_errors.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace {

constexpr std::uint32_t FileHeaderSize = 14;
constexpr std::uint32_t InfoHeaderSize = 40;
constexpr std::uint32_t CoreHeaderSize = 12;   // OS/2 1
constexpr std::uint32_t LargestHeader = 124;   // Windows V5; the rest of a larger one is skipped

enum : std::uint32_t { CompressRgb = 0, CompressRle8 = 1, CompressRle4 = 2, CompressBitFields = 3,
                       CompressJpeg = 4, CompressPng = 5, CompressAlphaBitFields = 6 };

std::uint32_t U16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
std::uint32_t U32(const std::uint8_t* p)
{
    // The top byte is made unsigned before its shift, since a value of 128 or more shifted by 24
    // would not fit a signed int.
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

[[noreturn]] void Truncated(const std::string& name)
{
    throw ZovError("Bitmap file " + name + " is truncated");
}

[[noreturn]] void Damaged(const std::string& name, const std::string& reason)
{
    throw ZovError("Bitmap file " + name + " is damaged (" + reason + ")");
}

[[noreturn]] void Unsupported(const std::string& name, const std::string& reason)
{
    throw ZovError("Bitmap file " + name + ": this kind of bitmap is not supported (" + reason + ")");
}

// A short read at any point becomes the truncation error, so callers need no checks of their own.
// A count of 0 passes, as for rows without padding.
void ReadExactly(TByteSource& source, void* out, std::size_t count, const std::string& name)
{
    if (source.Read(out, count) != count)
        Truncated(name);
}

// Skips by reading, so it also works on a source that cannot seek. A huge count over a short file
// ends at the first short read.
void Skip(TByteSource& source, std::uint64_t count, const std::string& name)
{
    std::array<std::uint8_t, 4096> scratch;
    while (count > 0) {
        std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(count, scratch.size()));
        ReadExactly(source, scratch.data(), part, name);
        count -= part;
    }
}

// One channel of a bit-field pixel: where its bits are, and each value v
// taken to 8 bits as v * 255 / max rounded to the nearest (a table for
// channels of up to 16 bits).
class TChannel {
public:
    TChannel() = default;
    TChannel(std::uint32_t mask, const std::string& name)
    {
        // An empty mask leaves the channel absent: Present() is false and each pixel gives 0.
        if (mask == 0)
            return;
        // For the mask 0x07E0 this gives a shift of 5, 6 bits and a maximum of 63; the value 32
        // then scales to (8160 + 31) / 63 = 130.
        FShift = std::countr_zero(mask);
        FBits = std::popcount(mask);
        // The shift is done in 64 bits because a mask of all 32 bits would otherwise shift a
        // 32-bit one by its full width.
        FMax = (std::uint64_t{1} << FBits) - 1;
        // Shifted down, a contiguous mask equals its maximum. The mask 5 has two bits, so its
        // maximum is 3, and 5 is refused.
        if ((mask >> FShift) != FMax)
            Damaged(name, "a colour mask whose bits are not contiguous");
        // The table has at most 65536 entries; a wider channel leaves it empty, which tells
        // operator() to compute the value for each pixel.
        if (FBits <= 16) {
            FTable.resize(FMax + 1);
            for (std::uint64_t v = 0; v <= FMax; ++v)
                FTable[v] = Scale(v);
        }
    }
    bool Present() const { return FBits > 0; }
    std::uint8_t operator()(std::uint32_t pixel) const
    {
        if (FBits == 0)
            return 0;
        const std::uint64_t v = pixel >> FShift & FMax;
        return FTable.empty() ? Scale(v) : FTable[v];
    }

private:
    // Adding half the divisor rounds to the nearest. FMax must not be 0, so operator() handles an
    // absent channel before it gets here.
    std::uint8_t Scale(std::uint64_t v) const { return static_cast<std::uint8_t>((v * 255 + FMax / 2) / FMax); }

    int FShift = 0;
    int FBits = 0;
    std::uint64_t FMax = 0;
    std::vector<std::uint8_t> FTable;
};

// The header fields in one form for both header families. Height is the number of rows without its
// sign, which moves to TopDown; both sides are 64-bit so that they can be checked before they are
// narrowed. PaletteStart counts bytes from the start of the file.
struct THeader {
    std::uint32_t InfoSize = 0;
    std::uint32_t Offset = 0;
    std::int64_t Width = 0;
    std::int64_t Height = 0;
    bool TopDown = false;
    std::uint32_t Planes = 1;
    std::uint32_t Bpp = 0;
    std::uint32_t Compression = CompressRgb;
    std::uint32_t ColoursUsed = 0;
    std::uint32_t Masks[4] = {};   // red, green, blue, alpha
    bool Core = false;             // OS/2 1: 3-byte colour table entries
    std::uint64_t PaletteStart = 0;
};

// Reads the file and info headers and the masks behind them; the source is
// left at the start of the colour table.
THeader ReadHeader(TByteSource& source, const std::string& name)
{
    // Zeroed, so fields that a short header lacks read as 0: a 16-byte header gives no compression
    // and no colour count. The extra 16 bytes leave room for masks stored behind the header.
    std::uint8_t head[FileHeaderSize + LargestHeader + 16] = {};
    // The size of the info header is its first field and decides how much more to read, so it is
    // fetched together with the file header.
    ReadExactly(source, head, FileHeaderSize + 4, name);
    THeader h;
    h.Offset = U32(head + 10);
    h.InfoSize = U32(head + 14);
    const std::uint8_t* info = head + FileHeaderSize;
    if (h.InfoSize == CoreHeaderSize) {
        // Four of the 12 bytes are already in head. Sides are unsigned 16-bit values here, so
        // there is no negative height and rows run from the bottom up.
        ReadExactly(source, head + FileHeaderSize + 4, CoreHeaderSize - 4, name);
        h.Core = true;
        h.Width = U16(info + 4);
        h.Height = U16(info + 6);
        h.Planes = U16(info + 8);
        h.Bpp = U16(info + 10);
        h.PaletteStart = FileHeaderSize + CoreHeaderSize;
        return h;
    }
    // The lower limit guarantees the width, height, planes and bits per pixel, which end at byte
    // 16; the upper one bounds what is skipped below.
    if (h.InfoSize < 16 || h.InfoSize > 4096)
        Damaged(name, "an info header of " + std::to_string(h.InfoSize) + " bytes");
    const std::uint32_t kept = std::min(h.InfoSize, LargestHeader);
    ReadExactly(source, head + FileHeaderSize + 4, kept - 4, name);
    Skip(source, h.InfoSize - kept, name);

    h.Width = S32(info + 4);
    const std::int32_t rawHeight = S32(info + 8);
    h.TopDown = rawHeight < 0;
    // Widened before the sign change, because the most negative 32-bit height has no positive
    // counterpart in 32 bits.
    h.Height = h.TopDown ? -static_cast<std::int64_t>(rawHeight) : rawHeight;
    h.Planes = U16(info + 12);
    h.Bpp = U16(info + 14);
    h.Compression = U32(info + 16);
    h.ColoursUsed = U32(info + 32);
    // Headers of 16 to 64 bytes other than the Windows sizes are OS/2 2
    // ones, whose compression 3 and 4 mean Huffman and RLE24, and whose
    // fields past the first 40 bytes are no masks.
    const bool os2 = h.InfoSize <= 64 && h.InfoSize != 40 && h.InfoSize != 52 && h.InfoSize != 56;
    if (os2 && h.Compression == 3)
        Unsupported(name, "OS/2 Huffman compression");
    if (os2 && h.Compression == 4)
        Unsupported(name, "OS/2 RLE24 compression");
    if (h.Compression == CompressJpeg || h.Compression == CompressPng)
        Unsupported(name, h.Compression == CompressJpeg ? "embedded JPEG" : "embedded PNG");

    // Where the headers end so far; masks stored behind the info header move it on.
    std::uint64_t end = FileHeaderSize + h.InfoSize;
    if (!os2 && (h.Compression == CompressBitFields || h.Compression == CompressAlphaBitFields)) {
        const std::uint32_t count = h.Compression == CompressBitFields ? 3 : 4;
        // A 40-byte header with three masks lacks 12 bytes, so the colour table starts at 14 + 40
        // + 12 = 66. The missing bytes are read right behind the header in head, so the loop below
        // finds the masks at offset 40 in either case.
        if (h.InfoSize < 40 + 4 * count) {
            // The masks follow a header too short to hold them.
            const std::uint32_t missing = 40 + 4 * count - h.InfoSize;
            ReadExactly(source, head + FileHeaderSize + h.InfoSize, missing, name);
            end += missing;
        }
        for (std::uint32_t i = 0; i < count; ++i)
            h.Masks[i] = U32(info + 40 + 4 * i);
        // Three-mask compression still has an alpha mask when the header is long enough to hold a
        // fourth one, at offset 40 + 12 = 52.
        if (count == 3 && h.InfoSize >= 56)
            h.Masks[3] = U32(info + 52);
    }
    h.PaletteStart = end;
    return h;
}

// Bytes of the source, one at a time, through a buffer.
class TByteReader {
public:
    explicit TByteReader(TByteSource& source) : FSource(source) {}
    int Next()
    {
        // The buffer is refilled when used up, and a refill that brings nothing is reported as -1,
        // which no byte value can equal.
        if (FPos == FEnd) {
            FEnd = FSource.Read(FBuffer.data(), FBuffer.size());
            FPos = 0;
            if (FEnd == 0)
                return -1;
        }
        return FBuffer[FPos++];
    }

private:
    TByteSource& FSource;
    std::array<std::uint8_t, 65536> FBuffer;
    std::size_t FPos = 0;
    std::size_t FEnd = 0;
};

using TPalette = std::array<std::uint8_t, 256 * 4>;   // blue, green, red, unused

// Run-length coded pixels (RLE8, or RLE4 when four is set) into picture,
// which holds colour 0 of the table everywhere beforehand.
void DecodeRunLengths(TByteSource& source, const THeader& h, const TPalette& palette, bool four,
                      const std::string& name, TBitmap& picture)
{
    TByteReader in(source);
    std::int64_t x = 0, y = 0;   // y counts from the first stored row
    auto put = [&](int index) {
        if (x < h.Width && y < h.Height) {   // pixels beyond the picture are dropped
            std::uint8_t* pixel =
                picture.ScanLine(static_cast<std::int32_t>(h.TopDown ? y : h.Height - 1 - y)) + 3 * x;
            std::memcpy(pixel, &palette[4 * index], 3);
        }
        // The position advances for dropped pixels too, so a run past the right edge does not wrap
        // into the next row; an end of row or a move has to change y.
        ++x;
    };
    // For bytes in the middle of a command, where the end of the data is an error; the first byte
    // of a pair is read without it, since data may end there.
    auto next = [&] {
        const int c = in.Next();
        if (c < 0)
            Truncated(name);
        return c;
    };
    for (;;) {
        const int count = in.Next();
        if (count < 0) {
            // Data ending without its end mark is whole only when every row is there.
            if (y >= h.Height || (y == h.Height - 1 && x >= h.Width))
                return;
            Truncated(name);
        }
        const int value = next();
        if (count > 0) {
            // In RLE4 the two halves of the byte alternate, high half first: a count of 5 with the
            // value 0x12 gives colours 1, 2, 1, 2, 1.
            for (int i = 0; i < count; ++i)
                put(four ? (i % 2 == 0 ? value >> 4 : value & 15) : value);
            continue;
        }
        if (value == 0) {            // end of the row
            x = 0;
            ++y;
        } else if (value == 1) {     // end of the picture
            return;
        } else if (value == 2) {     // move right and up
            // The two offset bytes are unsigned and come in the order x, y; a move cannot go back,
            // and x is kept rather than reset.
            x += next();
            y += next();
        } else {                     // value pixels stored as they are, padded to 2 bytes
            // Here value is at least 3. Five 4-bit pixels take 3 bytes, so one padding byte
            // follows; without reading it the next pair would start one byte early.
            const int bytes = four ? (value + 1) / 2 : value;
            int byte = 0;
            for (int i = 0; i < value; ++i) {
                if (!four || i % 2 == 0)
                    byte = next();
                put(four ? (i % 2 == 0 ? byte >> 4 : byte & 15) : byte);
            }
            if (bytes % 2 != 0)
                (void)next();
        }
    }
}

// Unpacks one stored row of 1, 4 or 8-bit palette indices.
void PaletteRow(const std::uint8_t* row, std::uint32_t bpp, std::int64_t width, const TPalette& palette,
                std::uint8_t* line)
{
    const std::uint32_t perByte = 8 / bpp;
    const std::uint32_t mask = (1u << bpp) - 1;
    for (std::int64_t x = 0; x < width; ++x) {
        // The leftmost pixel sits in the highest bits. With 1 bit per pixel, x = 10 falls in byte
        // 1 with a shift of 8 - 3 = 5. The palette has 256 entries, so no index can leave it.
        const std::uint32_t shift = 8 - bpp * (1 + static_cast<std::uint32_t>(x % perByte));
        const std::uint8_t* colour = &palette[4 * ((row[x / perByte] >> shift) & mask)];
        line[3 * x] = colour[0];
        line[3 * x + 1] = colour[1];
        line[3 * x + 2] = colour[2];
    }
}

// Reads the source strictly forwards: headers, colour table, gap, pixels. The format is checked
// before the colour table is read, and the sides before any pixel memory is requested.
TBitmap ReadBitmap(TByteSource& source, const std::string& name)
{
    const THeader h = ReadHeader(source, name);
    const std::uint32_t bpp = h.Bpp;
    if (h.Planes != 1)
        Damaged(name, std::to_string(h.Planes) + " planes");
    // Unsupported is for kinds of bitmap that exist but are not read here; other depths count as
    // damage.
    if (bpp == 2 || bpp == 64)
        Unsupported(name, std::to_string(bpp) + " bits per pixel");
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        Damaged(name, std::to_string(bpp) + " bits per pixel");
    const bool rle = h.Compression == CompressRle8 || h.Compression == CompressRle4;
    const bool bitFields = h.Compression == CompressBitFields || h.Compression == CompressAlphaBitFields;
    // Each compression fits certain depths only. The embedded JPEG and PNG codes were already
    // refused in ReadHeader, so they need no case here.
    if ((h.Compression == CompressRle8 && bpp != 8) || (h.Compression == CompressRle4 && bpp != 4) ||
        (bitFields && bpp != 16 && bpp != 32) || h.Compression > CompressAlphaBitFields)
        Damaged(name, "compression " + std::to_string(h.Compression) + " with " + std::to_string(bpp) +
                          " bits per pixel");
    if (h.Width <= 0 || h.Height <= 0)
        Damaged(name, "a size of " + std::to_string(h.Width) + " x " + std::to_string(h.Height));
    // The sides are passed as 64-bit values, before the casts below narrow them.
    CheckPictureSides(h.Width, h.Height, name);

    // The colour table: entries beyond those the file holds stay black.
    TPalette palette{};
    const std::uint32_t entrySize = h.Core ? 3 : 4;
    std::uint64_t offset = h.Offset;
    if (bpp <= 8) {
        // A colour count of 0 means a full table, and the 12-byte header has no count at all. The
        // cap on the next line keeps a larger count from overrunning the palette.
        std::uint64_t entries = h.Core || h.ColoursUsed == 0 ? (1u << bpp) : h.ColoursUsed;
        entries = std::min<std::uint64_t>(entries, 1u << bpp);
        // Without a stated offset the pixels follow the table directly: for 8 bits, a 40-byte
        // header and a full table that is 54 + 1024 = 1078.
        if (offset == 0)
            offset = h.PaletteStart + entrySize * entries;
        // Also keeps the unsigned subtraction below from wrapping around.
        if (offset < h.PaletteStart)
            Damaged(name, "pixels inside the headers");
        // The table ends where the pixels begin, whatever count was stated. With pixels at 1000
        // and the table at 54, 946 / 4 leaves 236 entries, and the last 2 bytes are skipped as a
        // gap.
        entries = std::min<std::uint64_t>(entries, (offset - h.PaletteStart) / entrySize);
        std::array<std::uint8_t, 256 * 4> stored;
        ReadExactly(source, stored.data(), entrySize * entries, name);
        for (std::uint64_t i = 0; i < entries; ++i)
            std::memcpy(&palette[4 * i], &stored[entrySize * i], 3);
        Skip(source, offset - h.PaletteStart - entrySize * entries, name);
    } else {
        if (offset == 0)
            offset = h.PaletteStart;
        if (offset < h.PaletteStart)
            Damaged(name, "pixels inside the headers");
        // At these depths a colour table is not needed for the pixels, so one that is present is
        // passed over with the rest of the gap.
        Skip(source, offset - h.PaletteStart, name);
    }

    const std::int32_t width = static_cast<std::int32_t>(h.Width);
    const std::int32_t height = static_cast<std::int32_t>(h.Height);
    TBitmap result;
    if (rle) {
        // The memory starts uncleared and run-length data may skip pixels, so every pixel is first
        // set to colour 0 of the table.
        result.SetSizeUncleared(width, height);
        for (std::int32_t y = 0; y < height; ++y) {
            std::uint8_t* line = result.ScanLine(y);
            for (std::int32_t x = 0; x < width; ++x)
                std::memcpy(line + 3 * x, &palette[0], 3);
        }
        DecodeRunLengths(source, h, palette, h.Compression == CompressRle4, name, result);
        return result;
    }

    // Stored rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, giving 151 / 32 * 4 =
    // 16 bytes, and 10 pixels of 1 bit take 4.
    const std::size_t stride = (static_cast<std::size_t>(width) * bpp + 31) / 32 * 4;
    const std::uint64_t fileSize = source.Size();   // 0: not known (a pipe)
    // Refuses a short file before the picture is allocated. Run-length files have left by now, as
    // their length does not follow from the size; with an unknown size, the row reads find the end
    // instead.
    if (fileSize != 0 && fileSize < offset + stride * static_cast<std::uint64_t>(height))
        Truncated(name);

    std::uint32_t masks[4] = {h.Masks[0], h.Masks[1], h.Masks[2], h.Masks[3]};
    // The default layouts are 5 bits per colour in 16-bit pixels and 8 bits in 32-bit ones. The
    // fourth mask stays 0, so the spare top bits are not taken as alpha.
    if (!bitFields && bpp == 16) {
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    } else if (!bitFields && bpp == 32) {
        masks[0] = 0xFF0000, masks[1] = 0x00FF00, masks[2] = 0x0000FF;
    }
    if (bpp == 16)
        for (const std::uint32_t mask : masks)
            if (mask > 0xFFFF)
                Damaged(name, "a colour mask wider than the pixel");
    TChannel red, green, blue, alpha;
    if (bpp == 16 || bpp == 32) {
        red = TChannel(masks[0], name);
        green = TChannel(masks[1], name);
        blue = TChannel(masks[2], name);
        alpha = TChannel(masks[3], name);
    }

    result.SetSizeUncleared(width, height);   // every row is read below
    // Opacity is gathered for the whole picture first, since whether the channel is in use at all
    // is known only after the last row.
    std::vector<std::uint8_t> opacity;
    if (alpha.Present())
        opacity.resize(static_cast<std::size_t>(width) * height);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    std::vector<std::uint8_t> row(stride);
    for (std::int32_t i = 0; i < height; ++i) {
        const std::int32_t y = h.TopDown ? i : height - 1 - i;
        std::uint8_t* line = result.ScanLine(y);
        // The stored order, blue, green, red, is that of the picture's lines, so the pixels are
        // read straight into place and just the padding goes to row: 1 byte at a width of 5.
        if (bpp == 24) {
            ReadExactly(source, line, rowBytes, name);
            ReadExactly(source, row.data(), stride - rowBytes, name);
            continue;
        }
        ReadExactly(source, row.data(), stride, name);
        if (bpp == 8) {
            for (std::int32_t x = 0; x < width; ++x) {
                const std::uint8_t* colour = &palette[4 * std::size_t{row[x]}];
                line[3 * x] = colour[0];
                line[3 * x + 1] = colour[1];
                line[3 * x + 2] = colour[2];
            }
        } else if (bpp < 8) {
            PaletteRow(row.data(), bpp, width, palette, line);
        } else {
            // Indexed by the picture's row y, not the stored row i, so that the pass over white
            // below pairs each pixel with its own opacity.
            std::uint8_t* a = opacity.empty() ? nullptr : &opacity[static_cast<std::size_t>(y) * width];
            for (std::int32_t x = 0; x < width; ++x) {
                const std::uint32_t pixel = bpp == 16 ? U16(&row[2 * x]) : U32(&row[4 * x]);
                line[3 * x] = blue(pixel);
                line[3 * x + 1] = green(pixel);
                line[3 * x + 2] = red(pixel);
                if (a)
                    a[x] = alpha(pixel);
            }
        }
    }

    // An alpha channel left all 0 is unset (the picture is opaque); any
    // other that is not all 255 is laid over white.
    if (!opacity.empty()) {
        // With values 0 and 255 mixed, neither test holds and the picture is blended; all 0 or all
        // 255 leaves the colours as read, without a warning.
        const bool unset = std::all_of(opacity.begin(), opacity.end(), [](std::uint8_t a) { return a == 0; });
        const bool opaque = std::all_of(opacity.begin(), opacity.end(), [](std::uint8_t a) { return a == 255; });
        if (!unset && !opaque) {
            for (std::int32_t y = 0; y < height; ++y) {
                std::uint8_t* line = result.ScanLine(y);
                const std::uint8_t* a = &opacity[static_cast<std::size_t>(y) * width];
                for (std::int32_t x = 0; x < width; ++x)
                    for (int c = 0; c < 3; ++c)
                        line[3 * x + c] = static_cast<std::uint8_t>(OverWhite(line[3 * x + c], a[x], 255));
            }
            WarnAboutPicture(TransparencyWarning(name));
        }
    }
    return result;
}

bool StartsWithBm(TByteSource& source)
{
    // Head() looks at the first bytes without consuming them: ReadHeader afterwards still reads
    // from the start of the file. A source of fewer than 2 bytes is simply no bitmap.
    return source.HeadBytes() >= 2 && source.Head()[0] == 'B' && source.Head()[1] == 'M';
}

// The row length in the file, rounded up to 4 bytes: a width of 5 gives 18 / 4 * 4 = 16, a width
// of 4 stays at 12.
std::size_t OutputStride(const TBitmap& picture) { return (static_cast<std::size_t>(picture.Width()) * 3 + 3) / 4 * 4; }

void CheckWritable(const TBitmap& picture, const std::string& name)
{
    if (picture.Width() <= 0 || picture.Height() <= 0)
        throw ZovError("Cannot write an empty picture to " + name);
}

// Bytes not set here stay 0, among them the reserved fields and the colour counts. A picture of 5
// x 2 has 32 bytes of pixels, so the file size field holds 54 + 32 = 86.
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
    // A positive height announces the bottom row first, so both writers below must send the rows
    // in that order.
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

// For callers that expect a bitmap: a wrong signature is an error here, where the two functions
// below return false.
TBitmap ReadBitmapFile(TByteSource& source, const std::string& name)
{
    if (!StartsWithBm(source))
        throw ZovError(name + " is not a picture (not a bitmap file)");
    return ReadBitmap(source, name);
}

// Returns false for a file that does not start as a bitmap, so the caller may try something else,
// but throws for a bitmap that is damaged or unsupported. The picture is assigned after a complete
// read, so it keeps its old content in both cases.
bool ReadPlainBitmap(const std::string& name, TBitmap& picture)
{
    TFileReader reader(name);
    TByteSource source(reader);
    if (!StartsWithBm(source))
        return false;
    picture = ReadBitmap(source, name);
    return true;
}

// The same contract as ReadPlainBitmap for bytes in memory; name is used for messages, and no file
// is opened.
bool DecodePlainBitmap(const std::uint8_t* data, std::size_t size, const std::string& name, TBitmap& picture)
{
    TByteSource source(data, size);
    if (!StartsWithBm(source))
        return false;
    picture = ReadBitmap(source, name);
    return true;
}

std::vector<std::uint8_t> PlainBitmapBytes(const TBitmap& picture)
{
    // There is no file name here, so the message gets a general word instead. The check comes
    // before any size is computed from the sides.
    CheckWritable(picture, "a bitmap");
    const auto header = OutputHeader(picture);
    std::vector<std::uint8_t> bytes(header.size() + OutputStride(picture) * picture.Height());
    std::copy(header.begin(), header.end(), bytes.begin());
    AppendRows(picture, 0, picture.Height(), bytes.data() + header.size());
    return bytes;
}

void WritePlainBitmap(const TBitmap& picture, const std::string& name)
{
    // Done before the writer is created, so an empty picture never gets as far as the output file.
    CheckWritable(picture, name);
    TAtomicFileWriter writer(name);
    const auto header = OutputHeader(picture);
    writer.Write(header.data(), header.size());
    // The rows go out straight from the picture, bottom row first, each
    // followed by its padding.
    const std::size_t rowBytes = static_cast<std::size_t>(picture.Stride());
    const std::size_t paddingBytes = OutputStride(picture) - rowBytes;
    // The pieces hold pointers, so the padding must outlive the loop; 3 bytes are enough, since
    // rounding up to 4 adds at most 3.
    static const std::uint8_t padding[3] = {};
    std::vector<TAtomicFileWriter::TPiece> pieces;
    pieces.reserve(2 * static_cast<std::size_t>(picture.Height()));
    for (std::int32_t i = picture.Height() - 1; i >= 0; --i) {
        // Each row gives two pieces, matching the reserve above; the padding piece is added even
        // when its length is 0, as at a width of 4.
        pieces.push_back({picture.ScanLine(i), rowBytes});
        pieces.push_back({padding, paddingBytes});
    }
    writer.WritePieces(pieces.data(), pieces.size());
    // Comes last, once header and rows are handed over; an exception on the way leaves the
    // function without a commit.
    writer.Commit();
}
