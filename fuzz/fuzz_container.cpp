// Fuzz target: any bytes as a zov container, decoded and rendered.
//
// Outcomes allowed: a picture, or DamagedStreamError. Anything else thrown,
// a crash or a sanitizer report is a finding. The plain and the default
// decoder must agree, picture or error; this is checked on pictures of up to
// 2^16 pixels, so that large ones (mostly zeros past a short input) do not
// halve the rate.
#include "zov.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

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

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    BuildBinomTables();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TOutcome fast = DecodeBytes(data, size, false);
    if (fast.Pixels > ComparedPixels)
        return 0;
    TOutcome plain = DecodeBytes(data, size, true);
    if (plain.Damaged != fast.Damaged || !(plain.Picture == fast.Picture))
        std::abort();  // the two decoders disagree
    return 0;
}
