// Unit zov: the codec object TZOV, one picture's three planes with their
// tiling (tiling.h) and the statistics of its last encoding (statistics.h),
// and its transform, picture exchange, block coder, step selection, encoder
// and decoder.
#pragma once

#include "bitmap.h"
#include "statistics.h"
#include "tiling.h"
#include "zovtypes.h"
#include "../bits/zovbits.h"
#include "../bits/zov_errors.h"

#include <cstdint>
#include <string>

// How every block's step follows from the step s that FindStep chooses.
enum class TStepRule {
    // The smallest step that keeps the coefficients s keeps; where s keeps
    // none of a block's non-zero coefficients, those of the largest
    // magnitude instead (an all-zero block keeps s). A flat block or a
    // single sample then comes back exactly instead of as 0.
    KeepOne,
    // s itself.
    Literal,
};

// What chooses the step of every record of an encoding: the share rule at
// per-mille targets (FindStep, then the step rule), or one normalised step
// per plane, which gives a block of n coefficients QualityStep(step, n).
// Either way the step is then kept codable (thresholds below 2^30, a step
// the field carries wherever a coefficient survives).
struct TStepRequest {
    std::int32_t Targets[3] = {};   // per mille: Y, Cb, Cr
    TStepRule Rule = TStepRule::KeepOne;
    bool ByQuality = false;
    double Normalised[3] = {};      // when ByQuality: Y, Cb, Cr
    // Values handed to the block coder: with ZeroBelow above 0.5, every
    // coefficient whose magnitude is below ZeroBelow x s is coded as 0
    // (the coder alone keeps magnitudes from s - s div 2 on).
    double ZeroBelow = 0;
};
// The smallest magnitude a record at step s keeps under the request's
// ZeroBelow (s - s div 2 without it).
std::int64_t KeptFrom(const TStepRequest& request, std::int32_t s);
// Sets the magnitudes of the run below KeptFrom to 0.
void AdjustRecordValues(const TStepRequest& request, std::int32_t* run, std::int32_t n, std::int32_t s);
// round(normalised x sqrt(n)), at least 1 and below the end of the step field
// of n coefficients (2^B, B the binary digits of 255 n). The transform's gain
// is sqrt(n), so every block gets the same step on the scale of its samples.
std::int32_t QualityStep(double normalised, std::int32_t n);

// How Encode and Decode run. Apart from the step rule, the output never
// depends on these.
struct TCodecOptions {
    int Threads = 0;      // 0: all cores
    bool Plain = false;   // the reference algorithms, single thread
    // false: the fast Encode leaves recon sized to the source with
    // unspecified planes and saves the inverse transforms; the stream and
    // the statistics are the same. The plain path always reconstructs.
    bool Reconstruct = true;
    TStepRule StepRule = TStepRule::KeepOne;   // encoding only
};

class TZOV {
public:
    TZOV() = default;
    ~TZOV() = default;
    TZOV(const TZOV&) = delete;
    TZOV& operator=(const TZOV&) = delete;

    // Sizing and tiling: the planes resized to the picture and FTiling set
    // to its tiling. SetSize refuses a side above 4095 (LimitError) before
    // anything changes.
    void SetSize(TPoint size);
    // FTiling rebuilt from FTiling.Size.
    void BuildBlocks();
    // FTiling alone, for callers that keep the samples elsewhere: the
    // planes are left as they are. Refuses as SetSize does.
    void SetTiling(TPoint size);
    // Copies the dim rectangle at pos of a row matrix into dim.X * dim.Y
    // consecutive integers at run, in bisection order, and back.
    static void GatherBlock(const IntMatrix& matrix, TPoint pos, TPoint dim, std::int32_t* run);
    static void ScatterBlock(IntMatrix& matrix, TPoint pos, TPoint dim, const std::int32_t* run);

    // Integer Walsh-Hadamard transform of the run of n at plane + start.
    static void ForwardWHT(std::int32_t* plane, std::int32_t start, std::int32_t n);
    static void InverseWHT(std::int32_t* plane, std::int32_t start, std::int32_t n);
    void TransformAll();
    void UntransformAll();

    // Picture exchange. FromBitmap refuses a side above 4095 (LimitError)
    // before anything changes.
    // The options choose the plain or the fast path and the threads.
    void FromBitmap(TBitmap& bitmap, const TCodecOptions& options = {});
    void ToBitmap(TBitmap& bitmap, const TCodecOptions& options = {}) const;

    // Block record of n coefficients at step s into / out of FBits.
    // EncodeBlock returns the coefficients its first pass found significant.
    std::int32_t EncodeBlock(const std::int32_t* coeffs, std::int32_t* out, std::int32_t n, std::int32_t s);
    void DecodeBlock(std::int32_t* out, std::int32_t n);

    // Step selection.
    static std::int32_t KeptPermille(const std::int32_t* coeffs, std::int32_t n, std::int32_t s);
    static std::int32_t FindStep(const std::int32_t* coeffs, std::int32_t n, std::int32_t target);

    // Whole picture. recon receives the decoded picture of the stream
    // unless options.Reconstruct is false (see TCodecOptions).
    void Encode(TZOVbits& bits, TZOV& recon, std::int32_t lumaTarget, std::int32_t cbTarget,
                std::int32_t crTarget, const TCodecOptions& options = {});
    // The same with the steps chosen as the request says (its rule is used,
    // not the options').
    void Encode(TZOVbits& bits, TZOV& recon, const TStepRequest& request, const TCodecOptions& options = {});
    void Decode(TZOVbits& bits, const TCodecOptions& options = {});
    void LoadFromFile(const std::string& name, const TCodecOptions& options = {});

    // --- fields -------------------------------------------------------------
    TTiling FTiling;                // the picture's size and blocks
    IntArray FPlaneY;               // FTiling.PixelCount samples each, block after block
    IntArray FPlaneCb;
    IntArray FPlaneCr;
    TZOVbits* FBits = nullptr;      // not owned
    TStreamStatistics FStatistics;  // of the last Encode
};
