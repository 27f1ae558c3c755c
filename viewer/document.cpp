// Opening, trying and saving documents through imageio and the codec.
#include "document.h"

#include "../bits/zovbits.h"
#include "../imageio/picture_file.h"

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
    codec.Encode(bits, reconstruction, lumaTarget, chromaTarget, chromaTarget);
    bits.Clear();
    reconstruction.ToBitmap(trial.Picture);
    trial.Statistics = StatisticsText(codec, decimalSeparator);
    return trial;
}

TDocument SaveZovDocument(TZOV& codec, std::int32_t lumaTarget, std::int32_t chromaTarget,
                          const std::string& name)
{
    TDocument document;
    document.Codec = std::make_shared<TZOV>();
    TZOVbits bits;
    bits.Reset();
    codec.Encode(bits, *document.Codec, lumaTarget, chromaTarget, chromaTarget);
    bits.SaveToFile(name);
    bits.Clear();
    document.Codec->ToBitmap(document.Bitmap);
    return document;
}
