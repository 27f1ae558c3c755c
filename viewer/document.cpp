// Opening, trying and saving documents through imageio and the codec.
#include "document.h"

#include "../bits/zovbits.h"
#include "../codec/rate_control.h"
#include "../imageio/picture_file.h"

// Turns files into documents and documents into trial encodings or zov files, keeping a picture
// and its codec planes together. There are two encoding paths: per-mille targets encode the codec
// object's planes, while the other modes first settle on a quality and encode the picture itself.
// TryChoice and the SaveZovDocument that takes a choice branch the same way, so a trial and a save
// with equal settings use the same path.
TDocument OpenBitmapDocument(const std::string& name)
{
    TDocument document;
    document.Bitmap = LoadPictureFile(name);
    document.Codec = std::make_shared<TZOV>();
    document.Codec->FromBitmap(document.Bitmap);
    return document;
}

TDocument OpenZovDocument(const std::string& name)
{
    TDocument document;
    document.Codec = std::make_shared<TZOV>();
    document.Codec->LoadFromFile(name);
    document.Codec->ToBitmap(document.Bitmap);
    return document;
}

void SaveBitmapDocument(const TBitmap& picture, const std::string& name)
{
    SavePictureFile(picture, name);
}

TTrial TryTargets(TZOV& codec, std::int32_t lumaTarget, std::int32_t chromaTarget, char decimalSeparator)
{
    TTrial trial;
    TZOV reconstruction;
    TZOVbits bits;
    bits.Reset();
    // Encode leaves its figures in codec.FStatistics, not in the reconstruction, so the texts
    // below must be made after this call and before another encode of the same object.
    codec.Encode(bits, reconstruction, lumaTarget, chromaTarget, chromaTarget);
    bits.Clear();
    reconstruction.ToBitmap(trial.Picture);
    trial.Statistics = StatisticsText(codec.FStatistics, decimalSeparator);
    return trial;
}

TDocument SaveZovDocument(TZOV& codec, std::int32_t lumaTarget, std::int32_t chromaTarget,
                          const std::string& name)
{
    TDocument document;
    document.Codec = std::make_shared<TZOV>();
    TZOVbits bits;
    bits.Reset();
    // The reconstruction goes straight into the new document's codec object, so this path needs no
    // reading back of the saved file.
    codec.Encode(bits, *document.Codec, lumaTarget, chromaTarget, chromaTarget);
    bits.SaveToFile(name);
    bits.Clear();
    document.Codec->ToBitmap(document.Bitmap);
    return document;
}

namespace {
std::int64_t StreamBits(std::int32_t y, std::int32_t cb, std::int32_t cr)
{
    // Widening the first term makes the whole sum 64-bit: three planes of 1,000,000,000 bits give
    // 3,000,000,000, beyond the 32-bit limit of 2,147,483,647.
    return std::int64_t{y} + cb + cr;
}
}  // namespace

double QualityOfChoice(const TBitmap& picture, const TRateChoice& choice)
{
    switch (choice.Mode) {
    case TRateMode::Size:
        return QualityForSize(picture, choice.SizeBytes);
    case TRateMode::Psnr:
        return QualityForPsnr(picture, choice.Psnr);
    // Both modes use the quality stored in the choice, with no search over the picture.
    case TRateMode::Quality:
    case TRateMode::PerMille:
        break;
    }
    return choice.Quality;
}

TTrial TryChoice(TZOV& codec, const TBitmap& picture, const TRateChoice& choice, char decimalSeparator)
{
    if (choice.Mode == TRateMode::PerMille) {
        // This branch leaves trial.Quality at -1, as no quality was involved.
        TTrial trial = TryTargets(codec, choice.LumaTarget, choice.ChromaTarget, decimalSeparator);
        const TPlaneStatistics* planes = codec.FStatistics.Plane;
        trial.FileBytes = ContainerBytesFor(StreamBits(planes[0].Bits, planes[1].Bits, planes[2].Bits));
        trial.Psnr = PicturePsnr(picture, trial.Picture);
        return trial;
    }
    TTrial trial;
    trial.Quality = QualityOfChoice(picture, choice);
    TZOVbits bits;
    TPictureReconstruction recon;
    const TQualityEncoding encoding = EncodePictureAtQuality(picture, bits, trial.Quality, {}, &recon);
    bits.Clear();
    const TPictureEncoding& e = encoding.Encoding;
    trial.Picture = std::move(recon.Picture);
    trial.Statistics = StatisticsText(e, decimalSeparator);
    trial.FileBytes = ContainerBytesFor(StreamBits(e.BitsY, e.BitsCb, e.BitsCr));
    // Compares with trial.Picture because recon.Picture was moved from above.
    trial.Psnr = PicturePsnr(picture, trial.Picture);
    return trial;
}

TDocument SaveZovDocument(TZOV& codec, const TBitmap& picture, const TRateChoice& choice, const std::string& name)
{
    if (choice.Mode == TRateMode::PerMille)
        return SaveZovDocument(codec, choice.LumaTarget, choice.ChromaTarget, name);
    TZOVbits bits;
    // No reconstruction is requested here, since the document comes from decoding the saved file.
    EncodePictureAtQuality(picture, bits, QualityOfChoice(picture, choice));
    bits.SaveToFile(name);
    bits.Clear();
    // What the file decodes to, read back as any zov file is opened.
    return OpenZovDocument(name);
}
