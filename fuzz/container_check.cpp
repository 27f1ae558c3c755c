// Fuzz property: any bytes as a zov container decode to a picture or give
// DamagedStreamError, the same (picture or message) with the plain and the
// default decoder, block by block into a picture, and for the stream's
// figures that `zovconv info` prints.
#include "fuzz_checks.h"
#include "picture_codec.h"
#include "stream.h"
#include "zov.h"

#include <vector>

namespace {

// Large pictures are mostly zeros read past a short input; comparing them
// too would halve the rate for little gain.
constexpr std::int64_t ComparedPixels = 65536;

// A word count beyond the bytes makes the decoder read zeros for the whole
// picture before it reports the truncation: seconds for 4095 x 4095 under
// the sanitizers, which would starve the fuzzer. Above this many pixels the
// count is lowered to the words present, so the stream ends where the bytes
// do; the long path is covered by the bounded-work tests.
constexpr std::int64_t FullCountPixels = 1 << 20;

std::vector<std::uint8_t> WithCountLimited(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> bytes(data, data + size);
    if (size < 8)
        return bytes;
    std::uint32_t header = data[4] | (data[5] << 8) | (data[6] << 16);
    std::int64_t pixels = static_cast<std::int64_t>(header & MaxPictureSide) * ((header >> 12) & MaxPictureSide);
    std::int32_t count = static_cast<std::int32_t>(data[0] | (data[1] << 8) | (data[2] << 16) |
                                                   (static_cast<std::uint32_t>(data[3]) << 24));
    std::int64_t present = static_cast<std::int64_t>(size - 4 + 3) / 4;
    if (pixels > FullCountPixels && count > present)
        for (int i = 0; i < 4; ++i)
            bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(present) >> (8 * i));
    return bytes;
}

struct TOutcome {
    bool Damaged = false;
    std::string Error;
    std::int64_t Pixels = 0;
    TBitmap Picture;
};

// Decode + ToBitmap with the plain or the default algorithms, or (byBlocks)
// DecodePicture on one thread.
TOutcome DecodeBytes(const std::uint8_t* data, std::size_t size, bool plain, bool byBlocks = false)
{
    TOutcome outcome;
    TZOVbits bits;
    TZOV codec;
    try {
        bits.LoadFromBytes(data, size, "fuzz input");
        TCodecOptions options;
        options.Plain = plain;
        options.Threads = plain ? 1 : 2;
        if (byBlocks) {
            options.Threads = 1;
            DecodePicture(bits, outcome.Picture, options);
        } else {
            codec.Decode(bits, options);
            codec.ToBitmap(outcome.Picture, options);
        }
    } catch (const DamagedStreamError& e) {
        outcome.Damaged = true;  // the one failure a damaged stream may give
        outcome.Error = e.what();
    }
    outcome.Pixels = codec.FTiling.PixelCount;
    bits.Clear();
    return outcome;
}

// The stream's figures: the error, or "" when they are read.
std::string FiguresError(const std::uint8_t* data, std::size_t size)
{
    TZOVbits bits;
    try {
        bits.LoadFromBytes(data, size, "fuzz input");
        ReadStreamFigures(bits);
    } catch (const DamagedStreamError& e) {
        return e.what();
    }
    return {};
}

} // namespace

std::string CheckContainerInput(const std::uint8_t* input, std::size_t inputSize)
{
    const std::vector<std::uint8_t> bytes = WithCountLimited(input, inputSize);
    const std::uint8_t* data = bytes.data();
    const std::size_t size = bytes.size();
    TOutcome fast = DecodeBytes(data, size, false);
    if (fast.Pixels > ComparedPixels)
        return {};
    TOutcome plain = DecodeBytes(data, size, true);
    if (plain.Damaged != fast.Damaged || plain.Error != fast.Error)
        return "the plain and the default decoder disagree on whether or how the stream is damaged";
    if (!(plain.Picture == fast.Picture))
        return "the plain and the default decoder give different pictures";
    TOutcome byBlocks = DecodeBytes(data, size, false, true);
    // A damaged stream leaves the picture unspecified.
    if (byBlocks.Damaged != fast.Damaged || (!fast.Damaged && !(byBlocks.Picture == fast.Picture)))
        return "decoding block by block and through the codec object disagree";
    if (FiguresError(data, size) != fast.Error)
        return "the stream's figures and the decoder disagree on whether or how the stream is damaged";
    return {};
}
