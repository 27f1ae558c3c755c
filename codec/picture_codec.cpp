// EncodePicture and DecodePicture: block by block, on one thread or on a
// pool; the plain path goes through the codec object's own steps.
#include "picture_codec.h"

#include "block_order.h"
#include "fastpath.h"
#include "picture_pipeline.h"
#include "thread_pool.h"

TPictureEncoding EncodePicture(const TBitmap& picture, TZOVbits& bits, const std::int32_t (&targets)[3],
                               const TCodecOptions& options, TPictureReconstruction* recon)
{
    TStepRequest request;
    for (int p = 0; p < 3; ++p)
        request.Targets[p] = targets[p];
    request.Rule = options.StepRule;
    return EncodePicture(picture, bits, request, options, recon);
}

TPictureEncoding EncodePicture(const TBitmap& picture, TZOVbits& bits, const TStepRequest& request,
                               const TCodecOptions& options, TPictureReconstruction* recon)
{
    if (!options.Plain) {
        if (TThreadPool::ThreadsFor(options.Threads) == 1)
            return EncodePictureByBlocks(picture, bits, request, recon);
        TThreadPool pool(options.Threads);
        return EncodePictureOnPool(picture, bits, request, pool, recon);
    }
    // The plain path. FromBitmap may convert its bitmap to 24 bits in
    // place; this picture type is 24-bit already, so nothing changes.
    TBitmap& pixels = const_cast<TBitmap&>(picture);
    TZOV source;
    source.FromBitmap(pixels, options);
    TZOV decoded;
    TCodecOptions encoding = options;
    encoding.Reconstruct = recon != nullptr;
    source.Encode(bits, decoded, request, encoding);
    if (recon) {
        const IntArray* sourcePlanes[3] = {&source.FPlaneY, &source.FPlaneCb, &source.FPlaneCr};
        const IntArray* decodedPlanes[3] = {&decoded.FPlaneY, &decoded.FPlaneCb, &decoded.FPlaneCr};
        for (int p = 0; p < 3; ++p)
            recon->PlaneSquaredError[p] =
                SquaredError(sourcePlanes[p]->get(), decodedPlanes[p]->get(), source.FPixelCount);
        decoded.ToBitmap(recon->Picture, options);
    }
    return EncodingReport(source.Tiling(), source.Statistics());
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
