// Whole-picture encoding and decoding with the plain algorithms, one thread:
// a 24-bit header (width, height in 12 bits each), then for every block in
// block order its Y, Cb and Cr records.
#include "reference.h"

void EncodePlain(TZOV& codec, TZOVbits& bits, TZOV& recon, std::int32_t lumaTarget, std::int32_t cbTarget,
                 std::int32_t crTarget, TStepRule rule)
{
    recon.SetSize(codec.FSize);
    TransformAllPlain(codec);
    std::int32_t* planes[3] = {codec.FPlaneY.get(), codec.FPlaneCb.get(), codec.FPlaneCr.get()};
    std::int32_t* reconPlanes[3] = {recon.FPlaneY.get(), recon.FPlaneCb.get(), recon.FPlaneCr.get()};
    const std::int32_t targets[3] = {lumaTarget, cbTarget, crTarget};
    std::int32_t steps[MaxBlocks][3];
    try {
        std::int32_t start = 0;
        for (std::int32_t b = 0; b < codec.FBlockCount; ++b) {
            const std::int32_t n = codec.FBlockArea[b];
            for (int p = 0; p < 3; ++p) {
                const std::int32_t* run = planes[p] + start;
                steps[b][p] = RecordStepPlain(run, n, targets[p], rule);
            }
            start += n;
        }
    } catch (...) {
        UntransformAllPlain(codec);  // the source keeps its samples when nothing is written
        throw;
    }

    codec.FBits = &bits;
    bits.Reset();
    bits.WriteBitsPlain(codec.FSize.X, 4095);
    bits.WriteBitsPlain(codec.FSize.Y, 4095);
    codec.FBitsY = codec.FBitsCb = codec.FBitsCr = 0;
    codec.FNonZeroY = codec.FNonZeroCb = codec.FNonZeroCr = 0;
    codec.FNonZeroCount = 0;
    std::int32_t* bitStats[3] = {&codec.FBitsY, &codec.FBitsCb, &codec.FBitsCr};
    std::int32_t* countStats[3] = {&codec.FNonZeroY, &codec.FNonZeroCb, &codec.FNonZeroCr};
    std::int32_t positionMark = 0, countMark = 0;
    std::int32_t start = 0;
    for (std::int32_t b = 0; b < codec.FBlockCount; ++b) {
        for (int p = 0; p < 3; ++p) {
            EncodeBlockPlain(codec, planes[p] + start, reconPlanes[p] + start, codec.FBlockArea[b], steps[b][p]);
            *bitStats[p] += bits.FPosition - positionMark;
            positionMark = bits.FPosition;
            *countStats[p] += codec.FNonZeroCount - countMark;
            countMark = codec.FNonZeroCount;
        }
        start += codec.FBlockArea[b];
    }
    UntransformAllPlain(codec);
    UntransformAllPlain(recon);
}

void DecodePlain(TZOV& codec, TZOVbits& bits)
{
    codec.FBits = &bits;
    std::int32_t width = bits.ReadBitsPlain(4095);
    std::int32_t height = bits.ReadBitsPlain(4095);
    codec.SetSize({width, height});
    std::int32_t start = 0;
    for (std::int32_t b = 0; b < codec.FBlockCount; ++b) {
        const std::int32_t n = codec.FBlockArea[b];
        DecodeBlockPlain(codec, codec.FPlaneY.get() + start, n);
        DecodeBlockPlain(codec, codec.FPlaneCb.get() + start, n);
        DecodeBlockPlain(codec, codec.FPlaneCr.get() + start, n);
        start += n;
    }
    // Missing words read as 0, which decodes, but to a picture that is not
    // the one written: a stream that needed them is a truncated file.
    if (bits.ReadMissingWords())
        bits.Damaged("it is truncated");
    UntransformAllPlain(codec);
}
