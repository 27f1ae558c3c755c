// The colour conversion of whole pixel rows, exactly as RGBToYCbCr and YCbCrToRGB.
#pragma once

#include "cpu_features.h"

#include <cstdint>

// count pixels of 3 bytes (b0 b1 b2 as in a bitmap row) into Y, Cb, Cr, exactly as RGBToYCbCr.
void RGBRowToYCbCr(const std::uint8_t* pixels, std::int32_t count, std::int32_t* y, std::int32_t* cb, std::int32_t* cr);
// The same into bytes: Y unsigned, Cb and Cr as signed bytes (they lie in -127 .. 127).
void RGBRowToYCbCrBytes(const std::uint8_t* pixels, std::int32_t count, std::uint8_t* y, std::uint8_t* cb,
                        std::uint8_t* cr);
// count samples (any int32 values, also far outside picture ranges) into pixels, exactly as YCbCrToRGB (clamped bytes).
void YCbCrRowToRGB(const std::int32_t* y, const std::int32_t* cb, const std::int32_t* cr, std::int32_t count, std::uint8_t* pixels);

// The two builds behind them: the per-pixel loop, and AVX2 steps of 8
// pixels (forward) or of 32 and 8 (back); the plain names call those of
// ActiveKernels().
struct TColourKernels {
    void (*RGBRowToYCbCr)(const std::uint8_t* pixels, std::int32_t count, std::int32_t* y, std::int32_t* cb,
                          std::int32_t* cr);
    void (*YCbCrRowToRGB)(const std::int32_t* y, const std::int32_t* cb, const std::int32_t* cr, std::int32_t count,
                          std::uint8_t* pixels);
    void (*RGBRowToYCbCrBytes)(const std::uint8_t* pixels, std::int32_t count, std::uint8_t* y, std::uint8_t* cb,
                               std::uint8_t* cr);
};
const TColourKernels& ColourKernels(TKernelSet set);
