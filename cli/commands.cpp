// encode, decode and info of zovconv.
#include "commands.h"

#include "io_files.h"
#include "quality.h"
#include "stream_info.h"
#include "../codec/picture_codec.h"
#include "../codec/rate_control.h"
#include "../codec/statistics.h"
#include "../imageio/picture_file.h"

#include <cstdio>


namespace {

void PrintStatistics(const TStatisticsText& s, std::ostream& out)
{
    out << "luma      " << s.LumaSize << "  " << s.LumaPerQ << " bits per coefficient\n"
        << "chroma    " << s.ChromaSize << "  " << s.ChromaPerQ << " bits per coefficient\n"
        << "total     " << s.TotalSize << "  " << s.TotalPerQ << " bits per coefficient\n";
}

std::string PerPixel(std::int64_t bits, std::int64_t pixels)
{
    return pixels > 0 ? FormatFixed(bits, pixels) : "-";
}

// Bytes of the container SaveToFile writes: the word count and every word
// of the buffer's array.
std::uint64_t ContainerSize(const TZOVbits& bits)
{
    return 4 + 4 * ((static_cast<std::uint64_t>(bits.FCapacity) + 31) / 32);
}

// A quality in thousandths without trailing zeros: 63.5, 100.
std::string QualityText(double quality)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", quality);
    std::string s = text;
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s;
}

// Encodes as the command's mode says; what it chose, for the report.
TPictureEncoding EncodeAsAsked(const TCommand& c, const TBitmap& pic, TZOVbits& bits, TPictureReconstruction* recon,
                               std::string& setting)
{
    if (c.Mode == TRateMode::PerMille) {
        const std::int32_t targets[3] = {c.Luma, c.Cb, c.Cr};
        setting = "targets " + std::to_string(c.Luma) + " " + std::to_string(c.Cb) + " " + std::to_string(c.Cr);
        return EncodePicture(pic, bits, targets, c.Options, recon);
    }
    double quality = c.Quality;
    std::string goal;
    if (c.Mode == TRateMode::Size) {
        try {
            quality = QualityForSize(pic, c.SizeBytes, c.Options);
        } catch (const TargetError& e) {
            throw TargetError(c.Input + ": " + e.what() + ", more than the " + std::to_string(c.SizeBytes) +
                              " bytes asked for; nothing written");
        }
        goal = ", the best for at most " + std::to_string(c.SizeBytes) + " bytes";
    } else if (c.Mode == TRateMode::Psnr) {
        quality = QualityForPsnr(pic, c.Psnr, c.Options);
        goal = ", the smallest file for a PSNR of at least " + QualityText(c.Psnr) + " dB";
    }
    const TQualityEncoding e = EncodePictureAtQuality(pic, bits, quality, c.Options, recon);
    setting = "quality " + QualityText(e.Quality) + goal;
    return e.Encoding;
}

} // namespace

void RunEncode(const TCommand& c, std::ostream& out)
{
    RefuseSameFiles({c.Input}, {c.Output, c.Recon});
    TBitmap pic = LoadPictureFile(c.Input);
    // Quiet without --recon prints nothing and saves no picture, so the
    // reconstruction is not needed.
    const bool reconstruct = !(c.Quiet && c.Recon.empty());
    TZOVbits bits;
    TPictureReconstruction recon;
    std::string setting;
    const TPictureEncoding report = EncodeAsAsked(c, pic, bits, reconstruct ? &recon : nullptr, setting);
    if (c.Quiet)
        pic = TBitmap();   // only the printed PSNR needs the source pixels
    bits.SaveToFile(c.Output);
    if (!reconstruct)
        return;

    const std::int64_t streamBits = bits.FPosition;
    const std::uint64_t fileBytes = ContainerSize(bits);
    bits.Clear();
    if (!c.Recon.empty())
        SavePictureFile(recon.Picture, c.Recon);
    if (c.Quiet)
        return;

    const std::int64_t n = std::int64_t{report.Size.X} * report.Size.Y;
    TSquaredError planeError[3];
    for (int p = 0; p < 3; ++p)
        planeError[p] = {recon.PlaneSquaredError[p], static_cast<std::uint64_t>(n)};
    const TSquaredError pictureError = PictureError(pic, recon.Picture);
    out << c.Input << " -> " << c.Output << ": " << pic.Width() << " x " << pic.Height() << ", " << report.Blocks
        << " blocks, " << setting << "\n";
    PrintStatistics(StatisticsText(report), out);
    out << "stream    " << streamBits << " bits, " << (streamBits + 7) / 8 << " bytes, "
        << PerPixel(streamBits, n) << " bits per pixel\n"
        << "file      " << fileBytes << " bytes\n"
        << "PSNR      " << PsnrText(pictureError) << " dB (Y " << PsnrText(planeError[0]) << " dB, Cb "
        << PsnrText(planeError[1]) << " dB, Cr " << PsnrText(planeError[2]) << " dB)\n";
    if (!c.Recon.empty())
        out << "recon     " << c.Recon << "\n";
}

void RunDecode(const TCommand& c)
{
    RefuseSameFiles({c.Input}, {c.Output});
    TBitmap picture;
    {
        std::vector<std::uint8_t> container = ReadInput(c.Input);
        RefusePictureAsZov(container, InputLabel(c.Input));
        TZOVbits bits;
        bits.LoadFromBytes(container.data(), container.size(), "zov file " + InputLabel(c.Input));
        container = {};
        DecodePicture(bits, picture, c.Options);
    }
    SavePictureFile(picture, c.Output);
}

void RunInfo(const TCommand& c, std::ostream& out)
{
    const std::vector<std::uint8_t> container = ReadInput(c.Input);
    RefusePictureAsZov(container, InputLabel(c.Input));
    const TStreamInfo info = ReadStreamInfo(container, InputLabel(c.Input));
    const std::int64_t pixels = std::int64_t{info.Size.X} * info.Size.Y;
    out << "file      " << c.Input << ", " << info.FileBytes << " bytes\n"
        << "size      " << info.Size.X << " x " << info.Size.Y << ", " << info.Blocks << " blocks\n"
        << "stream    " << info.StreamBits << " bits, " << (info.StreamBits + 7) / 8 << " bytes, "
        << PerPixel(info.StreamBits, pixels) << " bits per pixel\n";
    const char* names[3] = {"Y ", "Cb", "Cr"};
    for (int p = 0; p < 3; ++p)
        out << names[p] << "        " << info.Planes[p].Bits << " bits, " << info.Planes[p].Significant
            << " significant coefficients\n";
    TZOV statistics;
    StoreStatistics(info, statistics);
    PrintStatistics(StatisticsText(statistics), out);
}
