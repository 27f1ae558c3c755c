// EncodePicture and DecodePicture: block by block, on one thread or on a
// pool; the plain path goes through the codec object's own steps.
#include "picture_codec.h"

#include "thread_pool.h"

TPictureEncoding EncodePictureByBlocks(const TBitmap& picture, TZOVbits& bits, const std::int32_t (&targets)[3]);
void DecodePictureByBlocks(TZOVbits& bits, TBitmap& picture);
TPictureEncoding EncodePictureOnPool(const TBitmap& picture, TZOVbits& bits, const std::int32_t (&targets)[3],
                                     TThreadPool& pool);
void DecodePictureOnPool(TZOVbits& bits, TBitmap& picture, TThreadPool& pool);

TPictureEncoding EncodePicture(const TBitmap& picture, TZOVbits& bits, const std::int32_t (&targets)[3],
                               const TCodecOptions& options)
{
    if (!options.Plain) {
        if (TThreadPool::ThreadsFor(options.Threads) == 1)
            return EncodePictureByBlocks(picture, bits, targets);
        TThreadPool pool(options.Threads);
        return EncodePictureOnPool(picture, bits, targets, pool);
    }
    // The plain path. FromBitmap may convert its bitmap to 24 bits in
    // place; this picture type is 24-bit already, so nothing changes.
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
    if (!options.Plain) {
        if (TThreadPool::ThreadsFor(options.Threads) == 1) {
            DecodePictureByBlocks(bits, picture);
        } else {
            TThreadPool pool(options.Threads);
            DecodePictureOnPool(bits, picture, pool);
        }
        return;
    }
    TZOV codec;
    codec.Decode(bits, options);
    codec.ToBitmap(picture, options);
}
