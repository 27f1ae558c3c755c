// What a zov file holds: size, blocks, and the bits and significant
// coefficients of each plane, found by decoding its block records.
#pragma once

#include "../codec/zov.h"

#include <cstdint>
#include <string>
#include <vector>

struct TPlaneFigures {
    std::int64_t Bits = 0;        // Y includes the 24 header bits, as in the encoder's statistics
    std::int64_t Significant = 0; // coefficients that decode to non-zero values
};

struct TStreamInfo {
    TPoint Size;
    std::int32_t Blocks = 0;
    std::int64_t StreamBits = 0;  // bits up to the end of the last record
    std::uint64_t FileBytes = 0;
    TPlaneFigures Planes[3];      // Y, Cb, Cr
};

// Installs the container bytes and decodes every record, as decoding does,
// while measuring each one; name labels the messages. Throws what loading
// and decoding throw, the same verdict as decoding for a truncated stream.
TStreamInfo ReadStreamInfo(const std::vector<std::uint8_t>& container, const std::string& name);

// The figures as the encoder's statistics fields, for StatisticsText.
void StoreStatistics(const TStreamInfo& info, TZOV& codec);
