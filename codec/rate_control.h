// Quality you ask for: steps chosen for quality instead of share.
//
// A quality Q from 1 to 100 gives one normalised step for the whole picture;
// a block of n coefficients gets round(step x sqrt(n)) in luma and
// round(ratio x step x sqrt(n)) in chroma (ChromaRatioFor), values below 0.7
// steps coded as 0.
// The transform's gain is sqrt(n), so every block is quantised alike on the
// scale of its samples. Quality 100 is step 1 in every block, the most the
// format keeps. A target size or PSNR is met by a search over Q on the
// picture transformed once: record lengths measured without writing them,
// errors estimated from the coefficients, reconstructions made from them,
// and the stream at the quality found written from them too.
#pragma once

#include "picture_codec.h"
#include "picture_error.h"

#include <cstdint>

class TThreadPool;
#include <string>
#include <vector>

constexpr double LowestQuality = 1.0;
constexpr double HighestQuality = 100.0;

// How an encoder chooses its steps: the per-mille targets, or a quality
// given or found for a file size or a PSNR.
enum class TRateMode { PerMille, Quality, Size, Psnr };

// The normalised step of a quality (1 .. 100; outside, the nearest end):
// 8 (2^((100 - Q) / 22) - 1), from 173 at 1 to 0 at 100, where every step
// is 1. It falls as Q grows, so sizes grow and errors shrink with Q.
double NormalisedStep(double quality);

// A quality codes magnitudes below 0.7 steps as 0: a coefficient just above
// half a step costs its map, refinement and sign bits for little gain.
constexpr double QualityZeroBelow = 0.7;

// The steps of a quality with a chroma ratio (Cb and Cr alike).
TStepRequest QualityRequest(double quality, double chromaRatio);

// The chroma ratio a picture is coded with at a quality: 1 for every
// picture and quality so far, the best constant measured (bench/RESULTS.md);
// a choice per picture would go here.
double ChromaRatioFor(const TBitmap& picture, double quality);

// What an encoding at a quality reports besides EncodePicture's figures.
struct TQualityEncoding {
    TPictureEncoding Encoding;
    double Quality = 0;
    double ChromaRatio = 0;
};

// EncodePicture at quality Q (1 .. 100, else the nearest end).
TQualityEncoding EncodePictureAtQuality(const TBitmap& picture, TZOVbits& bits, double quality,
                                        const TCodecOptions& options = {}, TPictureReconstruction* recon = nullptr);

// What a record of n coefficients at step s costs, and the squared error of
// its dequantised coefficients.
struct TRecordCost {
    std::int64_t Bits = 0;
    double SquaredError = 0;   // in the transform's domain
};
// Scratch of one measuring thread.
struct TMeasureScratch {
    std::vector<std::uint32_t> Map, Quotient;
    std::vector<std::int32_t> Ones;   // the map's ones before each word
};
// The record's length as the block coder writes it, without writing: the
// step field, every pass's count and subset code, the refinement digits and
// the signs. Precondition as for the coder: every |v| + s div 2 < 2^30.
// Magnitudes below keptFrom count as 0 (AdjustRecordValues).
// With a pool, a long run's first pass is made in pieces on it; without
// withError the squared error is left 0.
TRecordCost MeasureRecord(const std::int32_t* run, std::int32_t n, std::int32_t s, std::int64_t keptFrom,
                          TMeasureScratch& scratch, TThreadPool* pool = nullptr, bool withError = true);

// The container file's bytes for a stream of that many bits: the word count
// and whole kilobytes of words (at least one).
std::uint64_t ContainerBytesFor(std::int64_t streamBits);

// Why a target cannot be met (the lowest quality is still too large).
class TargetError : public ZovError {
public:
    using ZovError::ZovError;
};

// The stream lengths in bits at those qualities as the searches measure
// them, from the picture transformed once, without writing.
std::vector<std::int64_t> MeasuredStreamBits(const TBitmap& picture, const std::vector<double>& qualities,
                                             const TCodecOptions& options = {});

// The searches find qualities in thousandths (which print exactly).
// The highest quality whose file is at most fileBytes bytes; throws
// TargetError when even the lowest quality gives a larger file.
double QualityForSize(const TBitmap& picture, std::uint64_t fileBytes, const TCodecOptions& options = {});

// EncodePictureAtQuality at the quality QualityForSize finds, written from
// the picture transformed for the search.
TQualityEncoding EncodePictureAtSize(const TBitmap& picture, TZOVbits& bits, std::uint64_t fileBytes,
                                     const TCodecOptions& options = {}, TPictureReconstruction* recon = nullptr);

// The lowest quality whose RGB PSNR is at least db (quality 100 when no
// quality reaches it).
double QualityForPsnr(const TBitmap& picture, double db, const TCodecOptions& options = {});

// EncodePictureAtQuality at the quality QualityForPsnr finds, written from
// the picture transformed for the search.
TQualityEncoding EncodePictureAtPsnr(const TBitmap& picture, TZOVbits& bits, double db,
                                     const TCodecOptions& options = {}, TPictureReconstruction* recon = nullptr);

// What the PSNR search measures at each of those qualities on the picture
// transformed once, for checking it against the encoder and the decoder:
// the reconstruction made from the coefficients and its squared error over
// every byte, and the stream written from them with its reconstruction,
// that picture's squared error and the squared errors of its samples.
struct TProbedQuality {
    TBitmap Reconstruction;
    TSquaredError Error;
    std::vector<std::uint8_t> Container;
    TPictureEncoding Encoding;
    TPictureReconstruction Written;
    TSquaredError WrittenError;
};
std::vector<TProbedQuality> ProbedQualities(const TBitmap& picture, const std::vector<double>& qualities,
                                            const TCodecOptions& options = {});

// 10 log10(255^2 / mean squared error) over every byte of two pictures of
// the same size; +infinity when they are equal.
double PicturePsnr(const TBitmap& source, const TBitmap& recon);
