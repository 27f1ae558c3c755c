// The AVX2 build of the row-wise colour conversion (colour_rows.h), for
// the table of kernels; callable only where the processor has AVX2.
#pragma once

#include <cstdint>

void RGBRowToYCbCrAvx2(const std::uint8_t* pixels, std::int32_t count, std::int32_t* y, std::int32_t* cb,
                       std::int32_t* cr);
void RGBRowToYCbCrBytesAvx2(const std::uint8_t* pixels, std::int32_t count, std::uint8_t* y, std::uint8_t* cb,
                            std::uint8_t* cr);
// The same in steps of 16 pixels, callable only where the processor has
// AVX-512 (F, BW, VL), and the AVX2 set's kernel: that one where it has,
// else RGBRowToYCbCrBytesAvx2.
void RGBRowToYCbCrBytesAvx512(const std::uint8_t* pixels, std::int32_t count, std::uint8_t* y, std::uint8_t* cb,
                              std::uint8_t* cr);
void RGBRowToYCbCrBytesWidest(const std::uint8_t* pixels, std::int32_t count, std::uint8_t* y, std::uint8_t* cb,
                              std::uint8_t* cr);
void YCbCrRowToRGBAvx2(const std::int32_t* y, const std::int32_t* cb, const std::int32_t* cr, std::int32_t count,
                       std::uint8_t* pixels);

// The portable build (colour_rows.cpp), which they use for rows too short
// for a step.
void RGBRowToYCbCrPortable(const std::uint8_t* pixels, std::int32_t count, std::int32_t* y, std::int32_t* cb,
                           std::int32_t* cr);
void RGBRowToYCbCrBytesPortable(const std::uint8_t* pixels, std::int32_t count, std::uint8_t* y, std::uint8_t* cb,
                                std::uint8_t* cr);
void YCbCrRowToRGBPortable(const std::int32_t* y, const std::int32_t* cb, const std::int32_t* cr, std::int32_t count,
                           std::uint8_t* pixels);
