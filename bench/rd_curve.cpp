// Rate and distortion of the quality scale against the per-mille rule on
// corpus bitmaps: file bytes and RGB PSNR at a range of settings of both,
// the BD-rate (bytes at equal PSNR) and BD-PSNR (dB at equal bytes) between
// the two curves, and the encode times of --quality, --size and --psnr
// against the per-mille encode on the same threads.
//
//   zov_rd [--threads N] [--runs R] BMP_DIR OUT_DIR PICTURE...
//
// Writes OUT_DIR/rd.tsv (one row per point), OUT_DIR/bd.tsv (per picture)
// and prints both as tables. The BD figures interpolate each curve linearly
// in (PSNR, ln bytes) and average the gap over the PSNR range (or the ln
// bytes range) that both curves cover.
#include "bmp_file.h"
#include "picture_codec.h"
#include "rate_control.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct TPoint2 {
    double Bytes, Psnr;
};

struct TCurve {
    std::vector<TPoint2> Points;
};

double Interpolate(const std::vector<std::pair<double, double>>& xy, double x)
{
    if (x <= xy.front().first)
        return xy.front().second;
    for (std::size_t i = 1; i < xy.size(); ++i)
        if (x <= xy[i].first) {
            const auto [x0, y0] = xy[i - 1];
            const auto [x1, y1] = xy[i];
            return x1 == x0 ? y1 : y0 + (y1 - y0) * (x - x0) / (x1 - x0);
        }
    return xy.back().second;
}

// The mean of b(x) - a(x) over the x range both cover, the curves given as
// (x, y) points, or NaN without overlap.
double MeanGap(std::vector<std::pair<double, double>> a, std::vector<std::pair<double, double>> b)
{
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    const double lo = std::max(a.front().first, b.front().first);
    const double hi = std::min(a.back().first, b.back().first);
    if (!(hi > lo))
        return NAN;
    constexpr int Steps = 2000;
    double sum = 0;
    for (int i = 0; i <= Steps; ++i) {
        const double x = lo + (hi - lo) * i / Steps;
        const double w = (i == 0 || i == Steps) ? 0.5 : 1.0;
        sum += w * (Interpolate(b, x) - Interpolate(a, x));
    }
    return sum / Steps;
}

// Bytes of b against a at equal PSNR, as a fraction (-0.2: 20 % smaller).
double BdRate(const TCurve& a, const TCurve& b)
{
    std::vector<std::pair<double, double>> pa, pb;
    for (const TPoint2& p : a.Points)
        pa.push_back({p.Psnr, std::log(p.Bytes)});
    for (const TPoint2& p : b.Points)
        pb.push_back({p.Psnr, std::log(p.Bytes)});
    return std::exp(MeanGap(pa, pb)) - 1;
}

// PSNR of b against a at equal bytes, in dB.
double BdPsnr(const TCurve& a, const TCurve& b)
{
    std::vector<std::pair<double, double>> pa, pb;
    for (const TPoint2& p : a.Points)
        pa.push_back({std::log(p.Bytes), p.Psnr});
    for (const TPoint2& p : b.Points)
        pb.push_back({std::log(p.Bytes), p.Psnr});
    return MeanGap(pa, pb);
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double MillisecondsOf(int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return Median(times);
}

} // namespace

int main(int argc, char** argv)
{
    TCodecOptions options;
    int runs = 5;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--threads" && i + 1 < argc)
            options.Threads = std::atoi(argv[++i]);
        else if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            args.push_back(a);
    }
    if (args.size() < 3) {
        std::cerr << "usage: zov_rd [--threads N] [--runs R] BMP_DIR OUT_DIR PICTURE...\n";
        return 2;
    }
    const std::string bmpDir = args[0], outDir = args[1];
    const std::vector<std::string> pictures(args.begin() + 2, args.end());

    const int lumaTargets[] = {20, 50, 100, 200, 333, 500, 700, 900, 990};
    const double qualities[] = {1, 10, 20, 30, 40, 50, 60, 70, 80, 90};
    std::ofstream rd(outDir + "/rd.tsv");
    std::ofstream bd(outDir + "/bd.tsv");
    rd << "picture\tmode\tsetting\tfile_bytes\tpsnr_db\n";
    bd << "picture\tbd_rate_percent\tbd_psnr_db\tpermille_ms\tquality_ms\tsize_ms\tpsnr_ms\n";
    std::printf("%-26s %10s %10s %12s %12s %12s %12s\n", "picture", "BD-rate %", "BD-PSNR dB", "per-mille ms",
                "quality x", "size x", "psnr x");
    double sumRate = 0, sumPsnr = 0;
    int counted = 0;
    for (const std::string& name : pictures) {
        TBitmap picture;
        if (!ReadPlainBitmap(bmpDir + "/" + name + ".bmp", picture)) {
            std::cerr << "zov_rd: cannot read " << bmpDir << "/" << name << ".bmp\n";
            return 1;
        }
        TCurve share, quality;
        for (int l : lumaTargets) {
            TZOVbits bits;
            TPictureReconstruction recon;
            const std::int32_t targets[3] = {l, l / 10, l / 10};
            EncodePicture(picture, bits, targets, options, &recon);
            const TPoint2 p{static_cast<double>(ContainerBytesFor(bits.FPosition)), PicturePsnr(picture, recon.Picture)};
            share.Points.push_back(p);
            rd << name << "\tpermille\t" << l << "/" << l / 10 << "\t" << p.Bytes << "\t" << p.Psnr << "\n";
        }
        for (double q : qualities) {
            TZOVbits bits;
            TPictureReconstruction recon;
            EncodePictureAtQuality(picture, bits, q, options, &recon);
            const TPoint2 p{static_cast<double>(ContainerBytesFor(bits.FPosition)), PicturePsnr(picture, recon.Picture)};
            quality.Points.push_back(p);
            rd << name << "\tquality\t" << q << "\t" << p.Bytes << "\t" << p.Psnr << "\n";
        }
        const double rate = BdRate(share, quality) * 100, gain = BdPsnr(share, quality);

        // Times: the per-mille encode at the sliders' targets, and the three
        // modes aimed at what it reaches, all writing the stream only.
        TZOVbits reference;
        TPictureReconstruction referenceRecon;
        EncodePicture(picture, reference, {333, 33, 33}, options, &referenceRecon);
        const std::uint64_t size = ContainerBytesFor(reference.FPosition);
        const double psnr = PicturePsnr(picture, referenceRecon.Picture);
        const double permille = MillisecondsOf(runs, [&] {
            TZOVbits bits;
            EncodePicture(picture, bits, {333, 33, 33}, options);
        });
        const double atQuality = MillisecondsOf(runs, [&] {
            TZOVbits bits;
            EncodePictureAtQuality(picture, bits, 50, options);
        });
        const double atSize = MillisecondsOf(runs, [&] {
            TZOVbits bits;
            EncodePictureAtSize(picture, bits, size, options);
        });
        const double atPsnr = MillisecondsOf(runs, [&] {
            TZOVbits bits;
            EncodePictureAtPsnr(picture, bits, psnr, options);
        });
        bd << name << "\t" << rate << "\t" << gain << "\t" << permille << "\t" << atQuality << "\t" << atSize << "\t"
           << atPsnr << "\n";
        std::printf("%-26s %10.2f %10.3f %12.1f %12.2f %12.2f %12.2f\n", name.c_str(), rate, gain, permille,
                    atQuality / permille, atSize / permille, atPsnr / permille);
        if (std::isfinite(rate) && std::isfinite(gain)) {
            sumRate += rate;
            sumPsnr += gain;
            ++counted;
        }
    }
    if (counted > 0)
        std::printf("%-26s %10.2f %10.3f\n", "mean", sumRate / counted, sumPsnr / counted);
    return 0;
}
