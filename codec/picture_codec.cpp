// EncodePicture and DecodePicture: adapters over the fast pipeline, on one
// thread or on a pool; the plain path goes through the codec object.
#include "picture_codec.h"

#include "block_order.h"
#include "pipeline.h"
#include "thread_pool.h"

namespace {

TPictureEncoding EncodingReport(const TTiling& tiling, const TStreamStatistics& statistics)
{
    TPictureEncoding report;
    report.Size = tiling.Size;
    report.Blocks = tiling.BlockCount;
    report.BitsY = statistics.Plane[0].Bits;
    report.BitsCb = statistics.Plane[1].Bits;
    report.BitsCr = statistics.Plane[2].Bits;
    report.NonZeroY = statistics.Plane[0].Significant;
    report.NonZeroCb = statistics.Plane[1].Significant;
    report.NonZeroCr = statistics.Plane[2].Significant;
    return report;
}

} // namespace

// Packs the three targets and options.StepRule into a TStepRequest and calls the overload below.
// That overload never reads options.StepRule itself, so this is where the option takes effect.
TPictureEncoding EncodePicture(const TBitmap& picture, TZOVbits& bits, const std::int32_t (&targets)[3],
                               const TCodecOptions& options, TPictureReconstruction* recon)
{
    TStepRequest request;
    for (int p = 0; p < 3; ++p)
        request.Targets[p] = targets[p];
    request.Rule = options.StepRule;
    return EncodePicture(picture, bits, request, options, recon);
}

// Fills bits and, when recon is not null, the decoded picture and the per-plane errors. The fast
// path goes through EncodeBlocks, the plain path through two codec objects holding whole planes.
TPictureEncoding EncodePicture(const TBitmap& picture, TZOVbits& bits, const TStepRequest& request,
                               const TCodecOptions& options, TPictureReconstruction* recon)
{
    if (!options.Plain) {
        // The sink points into recon, so EncodeBlocks writes the picture and the error sums
        // straight to the caller. Without recon it stays as constructed.
        TSampleSink sink;
        if (recon) {
            sink.Picture = &recon->Picture;
            sink.SquaredError = recon->PlaneSquaredError;
        }
        const TTiling tiling = TTiling::Of({picture.Width(), picture.Height()});
        // One thread gets a null pool and leases nothing.
        if (TThreadPool::ThreadsFor(options.Threads) == 1)
            return EncodingReport(tiling, EncodeBlocks({&picture, nullptr}, sink, bits, request, nullptr));
        TPoolLease pool(options.Threads);
        return EncodingReport(tiling, EncodeBlocks({&picture, nullptr}, sink, bits, request, &*pool));
    }
    // The plain path. FromBitmap may convert its bitmap to 24 bits in
    // place; this picture type is 24-bit already, so nothing changes.
    TBitmap& pixels = const_cast<TBitmap&>(picture);
    TZOV source;
    source.FromBitmap(pixels, options);
    TZOV decoded;
    TCodecOptions encoding = options;
    // The decoded planes are read only for recon, so the reconstruction is requested only then.
    // The flag goes on a copy because options is const.
    encoding.Reconstruct = recon != nullptr;
    source.Encode(bits, decoded, request, encoding);
    if (recon) {
        // The errors compare Y, Cb and Cr samples before ToBitmap, so converting back to bytes
        // adds nothing to them. Both plane sets are in block order, so equal indexes mean the same
        // pixel.
        const IntArray* sourcePlanes[3] = {&source.FPlaneY, &source.FPlaneCb, &source.FPlaneCr};
        const IntArray* decodedPlanes[3] = {&decoded.FPlaneY, &decoded.FPlaneCb, &decoded.FPlaneCr};
        for (int p = 0; p < 3; ++p)
            recon->PlaneSquaredError[p] =
                SquaredError(sourcePlanes[p]->get(), decodedPlanes[p]->get(), source.FTiling.PixelCount);
        decoded.ToBitmap(recon->Picture, options);
    }
    return EncodingReport(source.FTiling, source.FStatistics);
}

// The fast path decodes into the picture block by block. The plain path first fills the codec's
// planes from the stream, then converts them, so Decode must precede ToBitmap.
void DecodePicture(TZOVbits& bits, TBitmap& picture, const TCodecOptions& options)
{
    if (!options.Plain) {
        if (TThreadPool::ThreadsFor(options.Threads) == 1) {
            DecodeBlocks(bits, {&picture, nullptr}, nullptr);
        } else {
            TPoolLease pool(options.Threads);
            DecodeBlocks(bits, {&picture, nullptr}, &*pool);
        }
        return;
    }
    TZOV codec;
    codec.Decode(bits, options);
    codec.ToBitmap(picture, options);
}
