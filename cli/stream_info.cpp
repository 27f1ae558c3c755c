// Per-plane figures of a zov file, measured record by record while decoding.
#include "stream_info.h"

#include <algorithm>

TStreamInfo ReadStreamInfo(const std::vector<std::uint8_t>& container, const std::string& name)
{
    TStreamInfo info;
    info.FileBytes = container.size();

    TZOVbits bits;
    bits.LoadFromBytes(container.data(), container.size(), "zov file " + name);
    TZOV codec;
    codec.FBits = &bits;
    // The stream's header, then Y, Cb and Cr records per block in block
    // order, exactly the walk of Decode.
    const std::int32_t width = bits.ReadBits(4095);
    const std::int32_t height = bits.ReadBits(4095);
    codec.SetSize({width, height});
    info.Size = codec.FSize;
    info.Blocks = codec.FBlockCount;

    std::int32_t* planes[3] = {codec.FPlaneY.get(), codec.FPlaneCb.get(), codec.FPlaneCr.get()};
    std::int64_t mark = 0;
    for (std::int32_t b = 0; b < codec.FBlockCount; ++b) {
        const std::int32_t start = codec.BlockStart(b);
        const std::int32_t n = codec.FBlockArea[b];
        for (int p = 0; p < 3; ++p) {
            std::int32_t* run = planes[p] + start;
            codec.DecodeBlock(run, n);
            info.Planes[p].Bits += bits.FPosition - mark;
            mark = bits.FPosition;
            info.Planes[p].Significant += std::count_if(run, run + n, [](std::int32_t v) { return v != 0; });
        }
    }
    // Missing words read as 0 and decode, but not to the picture written.
    if (bits.ReadMissingWords())
        bits.Damaged("it is truncated");
    info.StreamBits = bits.FPosition;
    codec.FBits = nullptr;
    return info;
}

void StoreStatistics(const TStreamInfo& info, TZOV& codec)
{
    std::int32_t* bits[3] = {&codec.FBitsY, &codec.FBitsCb, &codec.FBitsCr};
    std::int32_t* counts[3] = {&codec.FNonZeroY, &codec.FNonZeroCb, &codec.FNonZeroCr};
    for (int p = 0; p < 3; ++p) {
        *bits[p] = static_cast<std::int32_t>(info.Planes[p].Bits);
        *counts[p] = static_cast<std::int32_t>(info.Planes[p].Significant);
    }
}
