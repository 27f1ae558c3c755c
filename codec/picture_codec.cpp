// EncodePicture and DecodePicture: block by block on one thread, through
// the codec object's own steps on several threads or the plain path.
#include "picture_codec.h"

#include "thread_pool.h"

TPictureEncoding EncodePictureByBlocks(const TBitmap& picture, TZOVbits& bits, const std::int32_t (&targets)[3]);
void DecodePictureByBlocks(TZOVbits& bits, TBitmap& picture);

namespace {

bool ByBlocks(const TCodecOptions& options)
{
    return !options.Plain && TThreadPool::ThreadsFor(options.Threads) == 1;
}

} // namespace

TPictureEncoding EncodePicture(const TBitmap& picture, TZOVbits& bits, const std::int32_t (&targets)[3],
                               const TCodecOptions& options)
{
    if (ByBlocks(options))
        return EncodePictureByBlocks(picture, bits, targets);
    // FromBitmap may convert its bitmap to 24 bits in place; this picture
    // type is 24-bit already, so nothing changes.
    TBitmap& pixels = const_cast<TBitmap&>(picture);
    TZOV source;
    source.FromBitmap(pixels, options);
    TZOV recon;
    TCodecOptions encoding = options;
    encoding.Reconstruct = false;
    source.Encode(bits, recon, targets[0], targets[1], targets[2], encoding);
    TPictureEncoding report;
    report.Size = source.FSize;
    report.Blocks = source.FBlockCount;
    report.BitsY = source.FBitsY;
    report.BitsCb = source.FBitsCb;
    report.BitsCr = source.FBitsCr;
    report.NonZeroY = source.FNonZeroY;
    report.NonZeroCb = source.FNonZeroCb;
    report.NonZeroCr = source.FNonZeroCr;
    return report;
}

void DecodePicture(TZOVbits& bits, TBitmap& picture, const TCodecOptions& options)
{
    if (ByBlocks(options)) {
        DecodePictureByBlocks(bits, picture);
        return;
    }
    TZOV codec;
    codec.Decode(bits, options);
    codec.ToBitmap(picture, options);
}
