// Row-wise colour conversion: the per-pixel loop, the table of the two
// builds (the AVX2 one in x86/colour_rows_avx2.cpp) and the calls through it.
#include "colour_rows.h"

#include "colour_fast.h"
#include "x86/colour_rows_avx2.h"

// Converts rows of interleaved 3-byte pixels to three separate sample arrays and back. The
// portable loops pass one pixel at a time to the integer conversions of colour_fast.h, so no state
// carries from pixel to pixel. ColourKernels pairs these loops with their AVX2 counterparts, and
// the plain row calls at the end fetch the table for ActiveKernels() on every call and forward
// their arguments unchanged.
void RGBRowToYCbCrPortable(const std::uint8_t* pixels, std::int32_t count, std::int32_t* y, std::int32_t* cb,
                           std::int32_t* cr)
{
    for (std::int32_t i = 0; i < count; ++i) {
        const TYCbCr v = RGBToYCbCrFast(pixels[3 * i], pixels[3 * i + 1], pixels[3 * i + 2]);
        y[i] = v.Y;
        cb[i] = v.Cb;
        cr[i] = v.Cr;
    }
}

void RGBRowToYCbCrBytesPortable(const std::uint8_t* pixels, std::int32_t count, std::uint8_t* y, std::uint8_t* cb,
                                std::uint8_t* cr)
{
    for (std::int32_t i = 0; i < count; ++i) {
        const TYCbCr v = RGBToYCbCrFast(pixels[3 * i], pixels[3 * i + 1], pixels[3 * i + 2]);
        y[i] = static_cast<std::uint8_t>(v.Y);
        // The cast keeps the value modulo 256: Cb = -5 is stored as 251 and gives -5 again when
        // read as a signed byte.
        cb[i] = static_cast<std::uint8_t>(v.Cb);
        cr[i] = static_cast<std::uint8_t>(v.Cr);
    }
}

void YCbCrRowToRGBPortable(const std::int32_t* y, const std::int32_t* cb, const std::int32_t* cr, std::int32_t count,
                           std::uint8_t* pixels)
{
    for (std::int32_t i = 0; i < count; ++i)
        YCbCrToRGBFast(y[i], cb[i], cr[i], pixels + 3 * i);
}

const TColourKernels& ColourKernels(TKernelSet set)
{
    // Entries follow the member order of TColourKernels, with the byte variant last, not the order
    // of the definitions above. Being static, the tables outlive every returned reference.
    static constexpr TColourKernels portable{RGBRowToYCbCrPortable, YCbCrRowToRGBPortable,
                                             RGBRowToYCbCrBytesPortable};
    static constexpr TColourKernels avx2{RGBRowToYCbCrAvx2, YCbCrRowToRGBAvx2, RGBRowToYCbCrBytesWidest};
    // Any set other than Avx2 gets the portable loops.
    return set == TKernelSet::Avx2 ? avx2 : portable;
}

void RGBRowToYCbCr(const std::uint8_t* pixels, std::int32_t count, std::int32_t* y, std::int32_t* cb, std::int32_t* cr)
{
    ColourKernels(ActiveKernels()).RGBRowToYCbCr(pixels, count, y, cb, cr);
}

void RGBRowToYCbCrBytes(const std::uint8_t* pixels, std::int32_t count, std::uint8_t* y, std::uint8_t* cb,
                        std::uint8_t* cr)
{
    ColourKernels(ActiveKernels()).RGBRowToYCbCrBytes(pixels, count, y, cb, cr);
}

void YCbCrRowToRGB(const std::int32_t* y, const std::int32_t* cb, const std::int32_t* cr, std::int32_t count,
                   std::uint8_t* pixels)
{
    ColourKernels(ActiveKernels()).YCbCrRowToRGB(y, cb, cr, count, pixels);
}
