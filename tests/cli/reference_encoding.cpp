// The library's encoding: stream, reconstruction, statistics and PSNR.
#include "reference_encoding.h"

#include "../../codec/zov.h"
#include "../../imageio/picture_file.h"

#include <cmath>

namespace {

// Encodes a picture in this process, which gives the tests exact figures to hold against the
// converter's files and text. Encode fills the bit stream, the reconstruction and the statistics,
// so everything is read after it; the PSNR values are then worked out here from the pixel and
// plane differences. Psnr takes the sum of squared errors, and a sum of zero gives infinity.
double Psnr(double squaredSum, double count) { return 10 * std::log10(255.0 * 255.0 * count / squaredSum); }

} // namespace

TReference EncodeWithLibrary(const std::string& name, int luma, int cb, int cr)
{
    TReference r;
    r.Source = LoadPictureFile(name);
    // The codec gets a copy, so the picture's PSNR is measured against the pixels as loaded.
    TBitmap pic = r.Source;
    TZOV src;
    src.FromBitmap(pic);
    TZOVbits bits;
    TZOV recon;
    src.Encode(bits, recon, luma, cb, cr);
    r.Container = bits.ContainerBytes();
    r.Text = StatisticsText(src.FStatistics, '.');
    r.StreamBits = bits.FPosition;
    r.Blocks = src.FTiling.BlockCount;
    for (int p = 0; p < 3; ++p) {
        r.Bits[p] = src.FStatistics.Plane[p].Bits;
        r.NonZero[p] = src.FStatistics.Plane[p].Significant;
    }
    recon.ToBitmap(r.Recon);

    double sum = 0;
    for (std::size_t i = 0; i < r.Source.Pixels().size(); ++i)
        sum += std::pow(double(r.Source.Pixels()[i]) - r.Recon.Pixels()[i], 2);
    r.Psnr[0] = Psnr(sum, double(r.Source.Pixels().size()));
    const std::int32_t* a[3] = {src.FPlaneY.get(), src.FPlaneCb.get(), src.FPlaneCr.get()};
    const std::int32_t* b[3] = {recon.FPlaneY.get(), recon.FPlaneCb.get(), recon.FPlaneCr.get()};
    for (int p = 0; p < 3; ++p) {
        double s = 0;
        for (std::int32_t i = 0; i < src.FTiling.PixelCount; ++i)
            s += std::pow(double(a[p][i]) - b[p][i], 2);
        r.Psnr[1 + p] = Psnr(s, src.FTiling.PixelCount);
    }
    return r;
}

