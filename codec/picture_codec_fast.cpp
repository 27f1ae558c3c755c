// Block-at-a-time encoding from and decoding into a picture (block_order.h
// says how a block's samples are laid out): one block after the other on
// one thread.
#include "picture_codec.h"

#include "block_order.h"
#include "fastpath.h"

#include <algorithm>

namespace {

std::size_t LargestArea(const TZOV& tiling)
{
    std::int32_t largest = 0;
    for (std::int32_t b = 0; b < tiling.FBlockCount; ++b)
        largest = std::max(largest, tiling.FBlockArea[b]);
    return static_cast<std::size_t>(largest);
}

} // namespace

TPictureEncoding EncodePictureByBlocks(const TBitmap& picture, TZOVbits& bits, const std::int32_t (&targets)[3])
{
    TZOV tiling;
    tiling.SetTiling({picture.Width(), picture.Height()});
    // The integer run of the plane being coded, then three byte runs.
    const TRunStorage storage(LargestArea(tiling), 4 + 3);
    std::int32_t* run = reinterpret_cast<std::int32_t*>(storage.At(0));
    const TByteRuns samples{{storage.At(4), storage.At(5), storage.At(6)}};
    TRowBuffers rows;
    TCoderScratch scratch;

    bits.Reset();
    bits.WriteBits(tiling.FSize.X, 4095);
    bits.WriteBits(tiling.FSize.Y, 4095);
    TPictureEncoding report;
    report.Size = tiling.FSize;
    report.Blocks = tiling.FBlockCount;
    std::int32_t* bitStats[3] = {&report.BitsY, &report.BitsCb, &report.BitsCr};
    std::int32_t* countStats[3] = {&report.NonZeroY, &report.NonZeroCb, &report.NonZeroCr};
    std::int32_t positionMark = 0;   // the header counts with the first Y record
    for (std::int32_t b = 0; b < tiling.FBlockCount; ++b) {
        const std::int32_t n = tiling.FBlockArea[b];
        GatherRuns(picture, tiling.FBlockPos[b], MakeOrder(tiling.FBlockDim[b]), rows, samples);
        for (int p = 0; p < 3; ++p) {
            Widen(samples.Run[p], n, p != 0, run);
            ForwardButterflies(run, n);
            const TStepChoice choice = FindStepFast(run, n, targets[p]);
            const std::int32_t s = CodableStepFor(choice.Largest, n, choice.Step);
            *countStats[p] += EncodeRecordInPlace(bits, run, n, s, scratch, false, nullptr, false);
            *bitStats[p] += bits.FPosition - positionMark;
            positionMark = bits.FPosition;
        }
    }
    return report;
}

void DecodePictureByBlocks(TZOVbits& bits, TBitmap& picture)
{
    const std::int32_t width = bits.ReadBits(4095);
    const std::int32_t height = bits.ReadBits(4095);
    TZOV tiling;
    tiling.SetTiling({width, height});
    picture.SetSizeUncleared(width, height);   // the blocks cover every pixel
    picture.SetPixelFormat(pf24bit);
    const TRunStorage storage(LargestArea(tiling), 3 * 4);
    std::int32_t* const runs[3] = {reinterpret_cast<std::int32_t*>(storage.At(0)),
                                   reinterpret_cast<std::int32_t*>(storage.At(4)),
                                   reinterpret_cast<std::int32_t*>(storage.At(8))};
    TRowBuffers rows;
    TCoderScratch scratch;

    const std::int64_t first = bits.FPosition;
    TBitReader reader(bits, first);
    for (std::int32_t b = 0; b < tiling.FBlockCount; ++b) {
        const std::int32_t n = tiling.FBlockArea[b];
        for (int p = 0; p < 3; ++p) {
            DecodeRecord(reader, runs[p], n, scratch, false, false, nullptr);
            InverseButterfliesAscending(runs[p], n);
        }
        ScatterRuns(runs, MakeOrder(tiling.FBlockDim[b]), tiling.FBlockPos[b], rows, picture);
    }

    // The buffer ends as a reading of every record would leave it.
    const std::int64_t end = reader.Position();
    const std::int64_t ones = bits.OnesBetween(first, end);
    bits.FOnes += static_cast<std::int32_t>(ones);
    bits.FZeros += static_cast<std::int32_t>(end - first - ones);
    bits.FPosition = static_cast<std::int32_t>(end);
    // Missing words read as 0, which decodes, but to a picture that is not
    // the one written: a stream that needed them is a truncated file.
    if (bits.ReadMissingWords())
        bits.Damaged("it is truncated");
}
