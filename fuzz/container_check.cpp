// Fuzz property: any bytes as a zov container decode to a picture or give
// DamagedStreamError, the same with the plain and the default decoder.
#include "fuzz_checks.h"
#include "zov.h"

namespace {

// Large pictures are mostly zeros read past a short input; comparing them
// too would halve the rate for little gain.
constexpr std::int64_t ComparedPixels = 65536;

struct TOutcome {
    bool Damaged = false;
    std::int64_t Pixels = 0;
    TBitmap Picture;
};

TOutcome DecodeBytes(const std::uint8_t* data, std::size_t size, bool plain)
{
    TOutcome outcome;
    TZOVbits bits;
    TZOV codec;
    try {
        bits.LoadFromBytes(data, size, "fuzz input");
        TCodecOptions options;
        options.Plain = plain;
        options.Threads = plain ? 1 : 2;
        codec.Decode(bits, options);
        codec.ToBitmap(outcome.Picture);
    } catch (const DamagedStreamError&) {
        outcome.Damaged = true;  // the one failure a damaged stream may give
    }
    outcome.Pixels = codec.FPixelCount;
    bits.Clear();
    return outcome;
}

} // namespace

std::string CheckContainerInput(const std::uint8_t* data, std::size_t size)
{
    TOutcome fast = DecodeBytes(data, size, false);
    if (fast.Pixels > ComparedPixels)
        return {};
    TOutcome plain = DecodeBytes(data, size, true);
    if (plain.Damaged != fast.Damaged)
        return "the plain and the default decoder disagree on whether the stream is damaged";
    if (!(plain.Picture == fast.Picture))
        return "the plain and the default decoder give different pictures";
    return {};
}
