// Whole-picture encoding and decoding with the plain algorithms, one thread,
// the stream laid out by the stream writer and reader.
#include "reference.h"
#include "stream.h"

#include <vector>

// Encoding works in place: the codec's planes turn into coefficients, every block's step is
// settled, and the records are then written block by block, Y, Cb, Cr within each. The same pass
// fills the reconstruction's planes with the coefficients a decoder would get, and inverse
// transforms turn both pictures back into samples. Decoding reads the records in the same order
// and inverts once at the end.
void EncodePlain(TZOV& codec, TZOVbits& bits, TZOV& recon, const TStepRequest& request)
{
    const TTiling& tiling = codec.FTiling;
    recon.SetSize(tiling.Size);
    TransformAllPlain(codec);
    std::int32_t* planes[3] = {codec.FPlaneY.get(), codec.FPlaneCb.get(), codec.FPlaneCr.get()};
    std::int32_t* reconPlanes[3] = {recon.FPlaneY.get(), recon.FPlaneCb.get(), recon.FPlaneCr.get()};
    std::int32_t steps[MaxBlocks][3];
    try {
        // All steps are settled before the first record, so a block that no step can code throws
        // while the stream writer does not yet exist.
        for (std::int32_t b = 0; b < tiling.BlockCount; ++b)
            for (int p = 0; p < 3; ++p)
                steps[b][p] = RecordStepPlain(request, p, planes[p] + tiling.BlockStart[b], tiling.BlockArea[b]);
    } catch (...) {
        UntransformAllPlain(codec);  // the source keeps its samples when nothing is written
        throw;
    }

    codec.FBits = &bits;
    TStreamWriter stream(bits, tiling.Size);
    std::vector<std::int32_t> adjusted;   // the values handed to the coder, where the request changes them
    for (std::int32_t b = 0; b < tiling.BlockCount; ++b) {
        const std::int32_t start = tiling.BlockStart[b];
        const std::int32_t n = tiling.BlockArea[b];
        for (int p = 0; p < 3; ++p) {
            const std::int32_t s = steps[b][p];
            const std::int32_t* values = planes[p] + start;
            // True only when the request zeroes more than the coder would: with s = 8 and
            // ZeroBelow = 0.75 values are kept from 6 instead of 4, so magnitudes 4 and 5 become
            // 0. The change goes into a copy, since the plane itself must still invert to the
            // source samples.
            if (KeptFrom(request, s) != s - s / 2) {
                adjusted.assign(values, values + n);
                AdjustRecordValues(request, adjusted.data(), n, s);
                values = adjusted.data();
            }
            stream.Recorded(EncodeBlockPlain(codec, values, reconPlanes[p] + start, n, s));
        }
    }
    codec.FStatistics = stream.Statistics();
    UntransformAllPlain(codec);
    UntransformAllPlain(recon);
}

void DecodePlain(TZOV& codec, TZOVbits& bits)
{
    codec.FBits = &bits;
    TStreamReader stream(bits);
    codec.SetSize(stream.Tiling().Size);
    const TTiling& tiling = codec.FTiling;
    for (std::int32_t b = 0; b < tiling.BlockCount; ++b) {
        const std::int32_t start = tiling.BlockStart[b];
        const std::int32_t n = tiling.BlockArea[b];
        // The records carry no plane mark, so this order must match the encoder's loop over p.
        DecodeBlockPlain(codec, codec.FPlaneY.get() + start, n);
        DecodeBlockPlain(codec, codec.FPlaneCb.get() + start, n);
        DecodeBlockPlain(codec, codec.FPlaneCr.get() + start, n);
    }
    stream.Finish();
    UntransformAllPlain(codec);
}
