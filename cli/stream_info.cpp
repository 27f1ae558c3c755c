// Per-plane figures of a zov file, measured record by record while decoding.
#include "stream_info.h"

#include "../codec/stream.h"

// Loads the container into a local bit buffer, has ReadStreamFigures measure it, and copies the
// results into a plain struct that outlives the buffer. StoreStatistics can then pass the
// per-plane counts to a codec.
TStreamInfo ReadStreamInfo(const std::vector<std::uint8_t>& container, const std::string& name)
{
    TStreamInfo info;
    info.FileBytes = container.size();

    TZOVbits bits;
    bits.LoadFromBytes(container.data(), container.size(), "zov file " + name);
    const TStreamFigures figures = ReadStreamFigures(bits);
    info.Size = figures.Tiling.Size;
    info.Blocks = figures.Tiling.BlockCount;
    for (int p = 0; p < 3; ++p) {
        info.Planes[p].Bits = figures.Statistics.Plane[p].Bits;
        info.Planes[p].Significant = figures.Statistics.Plane[p].Significant;
    }
    info.StreamBits = figures.End;
    return info;
}

// Touches only the codec's FStatistics.Plane entries, narrowing the counts to 32 bits; its size
// and samples stay as they were.
void StoreStatistics(const TStreamInfo& info, TZOV& codec)
{
    for (int p = 0; p < 3; ++p)
        codec.FStatistics.Plane[p] = {static_cast<std::int32_t>(info.Planes[p].Bits),
                                      static_cast<std::int32_t>(info.Planes[p].Significant)};
}
