// Fuzz property: encoding a small picture at any targets, then decoding the
// stream, gives exactly the encoder's reconstruction, with statistics that
// add up to the stream; re-encoding the reconstruction holds to the same;
// block by block from and into the picture gives the same stream and picture.
#include "fuzz_checks.h"
#include "picture_codec.h"
#include "zov.h"

#include <cstring>
#include <vector>

namespace {

bool SamePlanes(const TZOV& a, const TZOV& b)
{
    if (!(a.FTiling.Size == b.FTiling.Size) || a.FTiling.PixelCount != b.FTiling.PixelCount)
        return false;
    std::size_t bytes = static_cast<std::size_t>(a.FTiling.PixelCount) * 4;
    return bytes == 0 || (std::memcmp(a.FPlaneY.get(), b.FPlaneY.get(), bytes) == 0 &&
                          std::memcmp(a.FPlaneCb.get(), b.FPlaneCb.get(), bytes) == 0 &&
                          std::memcmp(a.FPlaneCr.get(), b.FPlaneCr.get(), bytes) == 0);
}

void CopyPlanes(const TZOV& from, TZOV& to)
{
    to.SetSize(from.FTiling.Size);
    std::size_t bytes = static_cast<std::size_t>(from.FTiling.PixelCount) * 4;
    if (bytes == 0)
        return;
    std::memcpy(to.FPlaneY.get(), from.FPlaneY.get(), bytes);
    std::memcpy(to.FPlaneCb.get(), from.FPlaneCb.get(), bytes);
    std::memcpy(to.FPlaneCr.get(), from.FPlaneCr.get(), bytes);
}

// The default algorithms on two threads (a fuzzer keeps to its cores), and
// the plain ones.
TCodecOptions Fast()
{
    TCodecOptions options;
    options.Threads = 2;
    return options;
}

TCodecOptions OneThread()
{
    TCodecOptions options;
    options.Threads = 1;
    return options;
}

TCodecOptions Plain()
{
    TCodecOptions options;
    options.Plain = true;
    options.Threads = 1;
    return options;
}

// Encodes source into recon and checks one run; returns what failed.
std::string RoundTrip(TZOV& source, TZOV& recon, const std::int32_t targets[3])
{
    TZOV before;
    CopyPlanes(source, before);

    TZOVbits bits;
    source.Encode(bits, recon, targets[0], targets[1], targets[2], Fast());
    if (!SamePlanes(source, before))
        return "Encode changed the source's planes";
    const std::int32_t length = source.FTiling.BlockCount > 0 ? source.FStatistics.Bits() : 24;
    if (bits.FPosition != length)
        return "the stream has " + std::to_string(bits.FPosition) + " bits, the statistics say " +
               std::to_string(length);

    // Decoding the buffer the encoder wrote reads exactly the stream ...
    bits.FPosition = 0;
    TZOV decoded;
    decoded.Decode(bits, Fast());
    if (!SamePlanes(decoded, recon))
        return "the decoded planes differ from the reconstruction";
    if (bits.FPosition != length)
        return "the decoder read " + std::to_string(bits.FPosition) + " of " + std::to_string(length) + " bits";

    // ... and so does decoding the container's bytes.
    std::vector<std::uint8_t> file = bits.ContainerBytes();
    TZOVbits loaded;
    loaded.LoadFromBytes(file.data(), file.size(), "encoded stream");
    TZOV fromFile;
    fromFile.Decode(loaded, Fast());
    if (!SamePlanes(fromFile, recon))
        return "the planes decoded from the container differ from the reconstruction";

    // The plain algorithms write the same stream.
    TZOV plainSource, plainRecon;
    CopyPlanes(before, plainSource);
    TZOVbits plainBits;
    plainSource.Encode(plainBits, plainRecon, targets[0], targets[1], targets[2], Plain());
    if (plainBits.ContainerBytes() != file)
        return "the plain encoder writes a different stream";
    if (!SamePlanes(plainRecon, recon))
        return "the plain encoder gives a different reconstruction";

    bits.Clear();
    loaded.Clear();
    plainBits.Clear();
    return {};
}

} // namespace

std::string CheckRoundTripInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 8)
        return {};
    std::int32_t width = data[0] + 1;
    std::int32_t height = data[1] + 1;
    // 0 .. 1023: beyond the sliders' 1 .. 999 on purpose.
    std::int32_t targets[3];
    for (int p = 0; p < 3; ++p)
        targets[p] = (data[2 + 2 * p] | (data[3 + 2 * p] << 8)) & 1023;
    const std::uint8_t* pixels = data + 8;
    std::size_t count = size - 8;

    // The pixel bytes repeat to fill the picture; none leaves it black.
    TBitmap picture(width, height);
    if (count > 0)
        for (std::size_t i = 0; i < picture.Pixels().size(); ++i)
            picture.Pixels()[i] = pixels[i % count];

    TZOV source, recon, again, plainSource;
    source.FromBitmap(picture, Fast());
    plainSource.FromBitmap(picture, Plain());
    if (!SamePlanes(source, plainSource))
        return "the plain and the default FromBitmap give different planes";
    std::string failure = RoundTrip(source, recon, targets);
    if (!failure.empty())
        return failure;

    // Block by block on one thread: the same stream, and decoding it gives
    // the picture of the reconstruction.
    TZOVbits blockBits;
    const TPictureEncoding report = EncodePicture(picture, blockBits, targets, OneThread());
    TZOVbits objectBits;
    TZOV objectSource, objectRecon;
    CopyPlanes(plainSource, objectSource);
    objectSource.Encode(objectBits, objectRecon, targets[0], targets[1], targets[2], Fast());
    if (blockBits.ContainerBytes() != objectBits.ContainerBytes())
        return "encoding block by block writes a different stream";
    const TPlaneStatistics* planes = objectSource.FStatistics.Plane;
    if (report.BitsY != planes[0].Bits || report.BitsCb != planes[1].Bits || report.BitsCr != planes[2].Bits ||
        report.NonZeroY != planes[0].Significant || report.NonZeroCb != planes[1].Significant ||
        report.NonZeroCr != planes[2].Significant)
        return "encoding block by block reports different statistics";
    blockBits.FPosition = 0;
    TBitmap blockPicture, reconPicture;
    DecodePicture(blockBits, blockPicture, OneThread());
    recon.ToBitmap(reconPicture, Fast());
    if (!(blockPicture == reconPicture))
        return "decoding block by block gives another picture than the reconstruction";
    // The reconstruction's samples can lie outside the pictures' range.
    failure = RoundTrip(recon, again, targets);
    return failure.empty() ? failure : "re-encoding the reconstruction: " + failure;
}
