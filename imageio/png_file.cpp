// PNG files through libspng (see png_file.h). libspng prints nothing; every
// failure comes back as a code that becomes our one-line message.
#include "png_file.h"

#include "../bits/zov_errors.h"

#include <spng.h>
#include <zlib.h>

#include <cstring>
#include <exception>
#include <memory>

namespace {

// Largest chunk, and all ancillary chunks kept together, that a file may
// hold; the pixel data streams through without either limit.
constexpr std::size_t MaxChunkBytes = 16u << 20;
constexpr std::size_t MaxCachedChunkBytes = 64u << 20;

using TContext = std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)>;

// The state behind libspng's user pointer: reading sets Source, writing sets Out. An exception
// must not pass through libspng's C frames, so the callbacks park it in Failure and return an
// error code; Fail, or the check in PngBytes, rethrows it once libspng has returned.
struct TStream {
    TByteSource* Source = nullptr;
    std::vector<std::uint8_t>* Out = nullptr;
    std::exception_ptr Failure;   // a read error or exhausted memory inside a callback
    bool Short = false;           // a read came to the end of the file
};

int ReadPng(spng_ctx*, void* user, void* dest, std::size_t length)
{
    auto* stream = static_cast<TStream*>(user);
    try {
        if (stream->Source->Read(dest, length) == length)
            return 0;
        // Remembered apart from the returned code, because libspng may still report success after
        // it; CheckWhole looks at this flag.
        stream->Short = true;
        return SPNG_IO_EOF;
    } catch (...) {
        stream->Failure = std::current_exception();
        return SPNG_IO_ERROR;
    }
}

int WritePng(spng_ctx*, void* user, void* src, std::size_t length)
{
    auto* stream = static_cast<TStream*>(user);
    try {
        const auto* bytes = static_cast<const std::uint8_t*>(src);
        stream->Out->insert(stream->Out->end(), bytes, bytes + length);
        return 0;
    } catch (...) {
        // Growing the vector can run out of memory; the exception waits here for the caller's
        // check.
        stream->Failure = std::current_exception();
        return SPNG_IO_ERROR;
    }
}

std::uint32_t BigEndian32(const std::uint8_t* p)
{
    // The first byte is widened to unsigned before its shift, since a value of 128 or more shifted
    // by 24 does not fit an int. Bytes 0, 0, 16, 0 give 4096.
    return static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// libspng takes a file that ends inside the end chunk's checksum for whole.
void CheckWhole(const TStream& stream, const std::string& name)
{
    if (stream.Short)
        throw ZovError("PNG file " + name + " is truncated");
}

// Turns a libspng code into an exception. The order matters: a parked exception is the real cause
// and goes first, otherwise a read error would be reported as a damaged file.
[[noreturn]] void Fail(int code, const TStream& stream, TByteSource& source, const std::string& name)
{
    if (stream.Failure)
        std::rethrow_exception(stream.Failure);
    // The width lies at bytes 16 to 19 and the height at 20 to 23, after the 8-byte signature and
    // the chunk's length and type, so 24 bytes must be at hand. Should CheckPictureSides return,
    // the messages below still apply.
    if ((code == SPNG_EUSER_WIDTH || code == SPNG_EUSER_HEIGHT) && source.HeadBytes() >= 24)
        CheckPictureSides(BigEndian32(source.Head() + 16), BigEndian32(source.Head() + 20), name);
    if (code == SPNG_IO_EOF || code == SPNG_EOF)
        throw ZovError("PNG file " + name + " is truncated");
    throw ZovError("PNG file " + name + " is damaged (" + spng_strerror(code) + ")");
}

} // namespace

TBitmap ReadPngFile(TByteSource& source, const std::string& name)
{
    TContext context(spng_ctx_new(0), spng_ctx_free);
    if (!context)
        throw std::bad_alloc();
    spng_ctx* ctx = context.get();
    TStream stream;
    stream.Source = &source;
    auto check = [&](int code) {
        if (code != 0)
            Fail(code, stream, source, name);
    };
    // The two actions are for critical and ancillary chunks, so a bad checksum in either kind is
    // an error.
    check(spng_set_crc_action(ctx, SPNG_CRC_ERROR, SPNG_CRC_ERROR));
    // The limits must be in place before spng_get_ihdr reads the header: an oversized picture then
    // fails there, before any pixel memory is taken.
    check(spng_set_image_limits(ctx, MaxPictureSide, MaxPictureSide));
    check(spng_set_chunk_limits(ctx, MaxChunkBytes, MaxCachedChunkBytes));
    check(spng_set_png_stream(ctx, ReadPng, &stream));

    spng_ihdr ihdr{};
    check(spng_get_ihdr(ctx, &ihdr));
    spng_trns trns{};
    // Code 0 means the file has a transparency chunk, and SPNG_ECHUNKAVAIL that it has none, which
    // is no error. Other codes are failures met while reading the chunks before the pixels.
    const int trnsCode = spng_get_trns(ctx, &trns);
    if (trnsCode != 0 && trnsCode != SPNG_ECHUNKAVAIL)
        Fail(trnsCode, stream, source, name);
    const bool alpha = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                       ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA || trnsCode == 0;
    const bool deep = ihdr.bit_depth == 16;
    const std::int32_t width = static_cast<std::int32_t>(ihdr.width);
    const std::int32_t height = static_cast<std::int32_t>(ihdr.height);
    // Widened before multiplying. The limits above keep the product to at most 4095 x 4095 =
    // 16,769,025.
    const std::size_t pixels = static_cast<std::size_t>(width) * height;

    TBitmap picture;
    if (!alpha && !deep) {
        // RGB straight into the picture, red and blue swapped afterwards.
        picture.SetSizeUncleared(width, height);
        // The picture is filled as one block, which needs packed rows of width * 3 bytes without
        // padding.
        check(spng_decode_image(ctx, picture.Pixels().data(), pixels * 3, SPNG_FMT_RGB8, 0));
        // Reads on from the pixel data to the end chunk, so that damage or a cut there is noticed
        // too. CheckWhole has to follow it, as the last reads happen here.
        check(spng_decode_chunks(ctx));
        CheckWhole(stream, name);
        std::uint8_t* p = picture.Pixels().data();
        for (std::size_t i = 0; i < pixels; ++i, p += 3)
            std::swap(p[0], p[2]);
        return picture;
    }

    // RGBA of 8 or 16 bits, laid over white and rounded to 8 bits.
    const int format = deep ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
    std::size_t size = 0;
    check(spng_decoded_image_size(ctx, format, &size));
    // Left uninitialised: the decoder fills it, and a failed decode throws before any of it is
    // used.
    std::unique_ptr<std::uint8_t[]> decoded(new std::uint8_t[size]);
    // SPNG_DECODE_TRNS turns the transparency chunk into alpha values; without it, pixels made
    // transparent that way would come out opaque.
    check(spng_decode_image(ctx, decoded.get(), size, format, SPNG_DECODE_TRNS));
    check(spng_decode_chunks(ctx));
    CheckWhole(stream, name);
    picture.SetSizeUncleared(width, height);
    std::uint8_t* out = picture.Pixels().data();
    bool transparent = false;
    if (deep) {
        const std::uint8_t* in = decoded.get();
        for (std::size_t i = 0; i < pixels; ++i, in += 8, out += 3) {
            // The samples come in the machine's byte order; memcpy avoids reading a byte array
            // through a 16-bit pointer.
            std::uint16_t s[4];
            std::memcpy(s, in, sizeof s);
            transparent |= s[3] != 65535;
            // Adding 128 before dividing by 257 rounds to the nearest: 128 gives 0, 129 gives 1
            // and 65535 gives 255. The index 2 - c stores red last and blue first, the picture's
            // order.
            for (int c = 0; c < 3; ++c)
                out[2 - c] = static_cast<std::uint8_t>((OverWhite(s[c], s[3], 65535) + 128) / 257);
        }
    } else {
        const std::uint8_t* in = decoded.get();
        for (std::size_t i = 0; i < pixels; ++i, in += 4, out += 3) {
            transparent |= in[3] != 255;
            for (int c = 0; c < 3; ++c)
                out[2 - c] = static_cast<std::uint8_t>(OverWhite(in[c], in[3], 255));
        }
    }
    // After the loops, so a file gets one warning however many pixels are transparent, and none if
    // its alpha is opaque throughout.
    if (transparent)
        WarnAboutPicture(TransparencyWarning(name));
    return picture;
}

std::vector<std::uint8_t> PngBytes(const TBitmap& picture)
{
    if (picture.Width() <= 0 || picture.Height() <= 0)
        throw ZovError("Cannot write an empty picture as PNG");
    TContext context(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
    if (!context)
        throw std::bad_alloc();
    spng_ctx* ctx = context.get();
    std::vector<std::uint8_t> bytes;
    // Half the raw size is only a starting guess that saves regrowing; WritePng's insert enlarges
    // the vector when needed.
    bytes.reserve(picture.Pixels().size() / 2);
    TStream stream;
    stream.Out = &bytes;
    // A parked exception is rethrown before the code is looked at, so exhausted memory keeps its
    // own type. SPNG_EOI is let through because spng_encode_row returns it after the last row of a
    // good picture.
    auto check = [&](int code) {
        if (stream.Failure)
            std::rethrow_exception(stream.Failure);
        if (code != 0 && code != SPNG_EOI)
            throw ZovError(std::string("Cannot encode a PNG file (") + spng_strerror(code) + ")");
    };
    check(spng_set_png_stream(ctx, WritePng, &stream));
    spng_ihdr ihdr{};
    ihdr.width = static_cast<std::uint32_t>(picture.Width());
    ihdr.height = static_cast<std::uint32_t>(picture.Height());
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    check(spng_set_ihdr(ctx, &ihdr));
    // The up filter on every row and zlib's run-length matching at level 1
    // write a 4095 x 3391 photograph in about a third of a second, 4 % larger
    // than level 6 with a filter chosen per row, which takes ten times as long.
    check(spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, 1));
    check(spng_set_option(ctx, SPNG_IMG_COMPRESSION_STRATEGY, Z_RLE));
    check(spng_set_option(ctx, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_UP));
    // With the progressive flag this call only sets up the encoder, so it takes no pixels; the
    // rows follow one by one below. The finalize flag makes the last row also write the end chunk.
    check(spng_encode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE));
    // The picture is const, so red and blue are swapped in a copy of one row. Steps of 3 need a
    // stride of exactly width * 3.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(picture.Stride()));
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        const std::uint8_t* in = picture.ScanLine(y);
        for (std::size_t i = 0; i < row.size(); i += 3) {
            row[i] = in[i + 2];
            row[i + 1] = in[i + 1];
            row[i + 2] = in[i];
        }
        check(spng_encode_row(ctx, row.data(), row.size()));
    }
    return bytes;
}
