// Whole-picture encoding and decoding: a 24-bit header (width, height in 12
// bits each), then for every block in block order its Y, Cb and Cr records.
#include "reference.h"

void TZOV::Encode(TZOVbits& bits, TZOV& recon, std::int32_t lumaTarget, std::int32_t cbTarget,
                  std::int32_t crTarget, const TCodecOptions& options)
{
    (void)options;
    recon.SetSize(FSize);
    TransformAll();
    std::int32_t* planes[3] = {FPlaneY.get(), FPlaneCb.get(), FPlaneCr.get()};
    std::int32_t* reconPlanes[3] = {recon.FPlaneY.get(), recon.FPlaneCb.get(), recon.FPlaneCr.get()};
    const std::int32_t targets[3] = {lumaTarget, cbTarget, crTarget};
    std::int32_t steps[MaxBlocks][3];
    try {
        std::int32_t start = 0;
        for (std::int32_t b = 0; b < FBlockCount; ++b) {
            for (int p = 0; p < 3; ++p) {
                const std::int32_t* run = planes[p] + start;
                steps[b][p] = CodableStep(run, FBlockArea[b], FindStep(run, FBlockArea[b], targets[p]));
            }
            start += FBlockArea[b];
        }
    } catch (...) {
        UntransformAll();  // the source keeps its samples when nothing is written
        throw;
    }

    FBits = &bits;
    bits.Reset();
    bits.WriteBits(FSize.X, 4095);
    bits.WriteBits(FSize.Y, 4095);
    FBitsY = FBitsCb = FBitsCr = 0;
    FNonZeroY = FNonZeroCb = FNonZeroCr = 0;
    FNonZeroCount = 0;
    std::int32_t* bitStats[3] = {&FBitsY, &FBitsCb, &FBitsCr};
    std::int32_t* countStats[3] = {&FNonZeroY, &FNonZeroCb, &FNonZeroCr};
    std::int32_t positionMark = 0, countMark = 0;
    std::int32_t start = 0;
    for (std::int32_t b = 0; b < FBlockCount; ++b) {
        for (int p = 0; p < 3; ++p) {
            EncodeBlock(planes[p] + start, reconPlanes[p] + start, FBlockArea[b], steps[b][p]);
            *bitStats[p] += bits.FPosition - positionMark;
            positionMark = bits.FPosition;
            *countStats[p] += FNonZeroCount - countMark;
            countMark = FNonZeroCount;
        }
        start += FBlockArea[b];
    }
    UntransformAll();
    recon.UntransformAll();
}

void TZOV::Decode(TZOVbits& bits, const TCodecOptions& options)
{
    (void)options;
    FBits = &bits;
    std::int32_t width = bits.ReadBits(4095);
    std::int32_t height = bits.ReadBits(4095);
    SetSize({width, height});
    std::int32_t start = 0;
    for (std::int32_t b = 0; b < FBlockCount; ++b) {
        DecodeBlock(FPlaneY.get() + start, FBlockArea[b]);
        DecodeBlock(FPlaneCb.get() + start, FBlockArea[b]);
        DecodeBlock(FPlaneCr.get() + start, FBlockArea[b]);
        start += FBlockArea[b];
    }
    // Missing words read as 0, which decodes, but to a picture that is not
    // the one written: a stream that needed them is a truncated file.
    if (bits.ReadMissingWords())
        bits.Damaged("it is truncated");
    UntransformAll();
}

void TZOV::LoadFromFile(const std::string& name, const TCodecOptions& options)
{
    TZOVbits bits;
    bits.LoadFromFile(name);
    Decode(bits, options);
    bits.Clear();
    FBits = nullptr;  // the buffer dies here
}
