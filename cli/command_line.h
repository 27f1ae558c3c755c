// The converter's command line: what to do, with which files and settings.
#pragma once

#include "../codec/zov.h"

#include <cstdint>
#include <string>
#include <vector>

enum class TAction { Encode, Decode, Info, Help, Version };
// How encode chooses its steps: the per-mille targets, or a quality given
// or found for a file size or a PSNR.
enum class TRateMode { PerMille, Quality, Size, Psnr };

struct TCommand {
    TAction Action = TAction::Help;
    std::string Input;
    std::string Output;
    std::string Recon;            // encode: also write the reconstruction here
    std::int32_t Luma = 333;      // targets in per mille, the sliders' designed positions
    std::int32_t Cb = 33;
    std::int32_t Cr = 33;
    TRateMode Mode = TRateMode::PerMille;
    double Quality = 0;            // --quality, 1 .. 100
    std::uint64_t SizeBytes = 0;   // --size
    double Psnr = 0;               // --psnr, dB
    bool Quiet = false;
    TCodecOptions Options;
};

// A parsed command line, or the reason it is not one.
struct TParseResult {
    TCommand Command;
    std::string UsageError;       // empty when the command line is valid
};

// args[0] is the program's name.
TParseResult ParseCommandLine(const std::vector<std::string>& args);

// The usage text printed by --help and after a usage error.
std::string UsageText();
