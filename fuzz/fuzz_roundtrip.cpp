// Fuzz target: encode a small picture at targets from the input, then decode.
//
// Input: byte 0 width - 1, byte 1 height - 1 (pictures up to 256 x 256),
// bytes 2-7 three targets (0 .. 1023 each, beyond the sliders' 1 .. 999 on
// purpose), the rest the pixels (repeated to fill the picture, black when
// absent). Checked:
// - the decoder of the stream, and of its container file, yields exactly the
//   encoder's reconstruction;
// - the stream's length equals FBitsY + FBitsCb + FBitsCr, FNonZeroCount the
//   sum of the three counts, and the source's planes are unchanged;
// - the plain encoder writes the same stream;
// - re-encoding the reconstruction holds to the same rules.
#include "zov.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool SamePlanes(const TZOV& a, const TZOV& b)
{
    if (!(a.FSize == b.FSize) || a.FPixelCount != b.FPixelCount)
        return false;
    std::size_t bytes = static_cast<std::size_t>(a.FPixelCount) * 4;
    return bytes == 0 || (std::memcmp(a.FPlaneY.get(), b.FPlaneY.get(), bytes) == 0 &&
                          std::memcmp(a.FPlaneCb.get(), b.FPlaneCb.get(), bytes) == 0 &&
                          std::memcmp(a.FPlaneCr.get(), b.FPlaneCr.get(), bytes) == 0);
}

void CopyPlanes(const TZOV& from, TZOV& to)
{
    to.SetSize(from.FSize);
    std::size_t bytes = static_cast<std::size_t>(from.FPixelCount) * 4;
    if (bytes == 0)
        return;
    std::memcpy(to.FPlaneY.get(), from.FPlaneY.get(), bytes);
    std::memcpy(to.FPlaneCb.get(), from.FPlaneCb.get(), bytes);
    std::memcpy(to.FPlaneCr.get(), from.FPlaneCr.get(), bytes);
}

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

// Encodes source, checks statistics, decoding and the plain encoder; leaves
// the reconstruction in recon.
void RoundTrip(TZOV& source, TZOV& recon, const std::int32_t targets[3])
{
    TZOV before;
    CopyPlanes(source, before);

    TZOVbits bits;
    source.Encode(bits, recon, targets[0], targets[1], targets[2]);
    Check(SamePlanes(source, before));
    Check(source.FNonZeroCount == source.FNonZeroY + source.FNonZeroCb + source.FNonZeroCr);
    if (source.FBlockCount > 0)
        Check(bits.FPosition == source.FBitsY + source.FBitsCb + source.FBitsCr);
    else
        Check(bits.FPosition == 24 && source.FBitsY == 0 && source.FBitsCb == 0 && source.FBitsCr == 0);

    // Decoding the buffer where the encoder left it ...
    bits.FPosition = 0;
    TZOV decoded;
    decoded.Decode(bits);
    Check(SamePlanes(decoded, recon));
    Check(bits.FPosition == (source.FBlockCount > 0 ? source.FBitsY + source.FBitsCb + source.FBitsCr : 24));

    // ... and through the container's bytes.
    std::vector<std::uint8_t> file = bits.ContainerBytes();
    TZOVbits loaded;
    loaded.LoadFromBytes(file.data(), file.size(), "encoded stream");
    TZOV fromFile;
    fromFile.Decode(loaded);
    Check(SamePlanes(fromFile, recon));

    // The plain algorithms write the same stream.
    TZOV plainSource, plainRecon;
    CopyPlanes(before, plainSource);
    TZOVbits plainBits;
    TCodecOptions plain;
    plain.Plain = true;
    plainSource.Encode(plainBits, plainRecon, targets[0], targets[1], targets[2], plain);
    Check(plainBits.ContainerBytes() == file);
    Check(SamePlanes(plainRecon, recon));

    bits.Clear();
    loaded.Clear();
    plainBits.Clear();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    BuildBinomTables();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 8)
        return 0;
    std::int32_t width = data[0] + 1;
    std::int32_t height = data[1] + 1;
    std::int32_t targets[3];
    for (int p = 0; p < 3; ++p)
        targets[p] = (data[2 + 2 * p] | (data[3 + 2 * p] << 8)) & 1023;
    const std::uint8_t* pixels = data + 8;
    std::size_t count = size - 8;

    TBitmap picture(width, height);
    if (count > 0)
        for (std::size_t i = 0; i < picture.Pixels().size(); ++i)
            picture.Pixels()[i] = pixels[i % count];

    TZOV source, recon, again;
    source.FromBitmap(picture);
    RoundTrip(source, recon, targets);
    // The reconstruction's samples can lie outside the pictures' range.
    RoundTrip(recon, again, targets);
    return 0;
}
