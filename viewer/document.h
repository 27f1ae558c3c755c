// The codec calls behind the viewer's commands, free of widgets.
// The windows only display; tests call these directly. Every function
// either completes or throws (bits/zov_errors.h, std::bad_alloc) without
// touching anything it was not given to change.
#pragma once

#include "../codec/bitmap.h"
#include "../codec/rate_control.h"
#include "../codec/statistics.h"
#include "../codec/zov.h"

#include <cstdint>
#include <memory>
#include <string>

// An open document: the 24-bit picture and the codec object holding the same
// picture as planes.
// The codec object is shared with a trial that may still be encoding it.
struct TDocument {
    TBitmap Bitmap;
    std::shared_ptr<TZOV> Codec;
};

// A bitmap, PNG or JPEG file as a new document (the planes taken from the
// picture). Pictures wider or higher than 4095 pixels are refused
// (LimitError).
TDocument OpenBitmapDocument(const std::string& name);

// A zov file decoded into a new codec object and rendered.
TDocument OpenZovDocument(const std::string& name);

// The picture as a picture file whose format follows the name's ending
// (".png": PNG; ".jpg", ".jpeg": JPEG; else a 24-bit bitmap), atomically.
void SaveBitmapDocument(const TBitmap& picture, const std::string& name);

// Result of a trial encoding: the reconstruction's rendering, the label
// texts of the statistics, and what the file would be.
struct TTrial {
    TBitmap Picture;
    TStatisticsText Statistics;
    std::uint64_t FileBytes = 0;  // of the zov file, container included
    double Psnr = 0;              // RGB PSNR of the reconstruction against the picture
    double Quality = -1;          // the quality coded with; -1 for per-mille targets
};

// How the steps are chosen (TRateMode): per-mille targets on the document's
// planes (the sliders), or through a quality on the document's picture: one
// given, the highest whose file fits a size, or the lowest that reaches a PSNR.
struct TRateChoice {
    TRateMode Mode = TRateMode::PerMille;
    std::int32_t LumaTarget = 333;
    std::int32_t ChromaTarget = 33;
    double Quality = 75;
    std::uint64_t SizeBytes = 100 * 1024;
    double Psnr = 35;
};

// The picture encoded into bits by a choice of a quality mode (per mille
// counts as its quality), with its reconstruction when recon is given;
// throws TargetError when no quality fits the size.
TQualityEncoding EncodeChoice(const TBitmap& picture, TZOVbits& bits, const TRateChoice& choice,
                              TPictureReconstruction* recon);

// A trial encoding by the choice: per-mille targets encode the codec object
// (as TryTargets), the other modes the picture. Nothing is written.
TTrial TryChoice(TZOV& codec, const TBitmap& picture, const TRateChoice& choice, char decimalSeparator = ',');

// Encodes as TryChoice does, writes the zov file atomically and returns
// what it decodes to as the new document.
TDocument SaveZovDocument(TZOV& codec, const TBitmap& picture, const TRateChoice& choice, const std::string& name);

// Encodes the document's codec object with the luma target and the chroma
// target for both chroma planes; the stream is discarded. The figures are
// written with the decimal separator given.
TTrial TryTargets(TZOV& codec, std::int32_t lumaTarget, std::int32_t chromaTarget,
                  char decimalSeparator = ',');

// Encodes as TryTargets does, writes the stream as a zov file atomically and
// returns the reconstruction as the new document.
TDocument SaveZovDocument(TZOV& codec, std::int32_t lumaTarget, std::int32_t chromaTarget,
                          const std::string& name);
