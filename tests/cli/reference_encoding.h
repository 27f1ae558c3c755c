// The library's own encoding of a picture file, for checking what zovconv
// writes and prints.
#pragma once

#include "../../codec/bitmap.h"
#include "../../codec/statistics.h"

#include <cstdint>
#include <string>
#include <vector>

// The viewer's save done by the library in this process.
struct TReference {
    TBitmap Source;
    TBitmap Recon;
    std::vector<std::uint8_t> Container;
    TStatisticsText Text;
    std::int64_t StreamBits = 0;
    std::int32_t Blocks = 0;
    std::int64_t Bits[3] = {};
    std::int64_t NonZero[3] = {};
    double Psnr[4] = {};   // picture, Y, Cb, Cr
};

// FromBitmap and Encode with the targets, as the viewer's save does.
TReference EncodeWithLibrary(const std::string& name, int luma, int cb, int cr);
