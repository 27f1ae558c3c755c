// The converter's command line: what to do, with which files and settings.
#pragma once

#include "../codec/rate_control.h"
#include "../codec/zov.h"
#include "../imageio/picture_file.h"

#include <cstdint>
#include <string>
#include <vector>

enum class TAction { Encode, Decode, Info, Thumbnail, Help, Version };

struct TCommand {
    TAction Action = TAction::Help;
    // encode: one or more pictures (several only with OutputFolder); the
    // other commands: one file. "-" is standard input.
    std::vector<std::string> Inputs;
    std::string Output;           // "-" is standard output; empty with OutputFolder
    std::string OutputFolder;     // encode -d: each input written as FOLDER/NAME.zov
    std::string Recon;            // encode: also write the reconstruction here
    std::int32_t Luma = 333;      // targets in per mille, the sliders' designed positions
    std::int32_t Cb = 33;
    std::int32_t Cr = 33;
    TRateMode Mode = TRateMode::PerMille;
    double Quality = 0;            // encode --quality, 1 .. 100
    std::uint64_t SizeBytes = 0;   // encode --size
    double Psnr = 0;               // encode --psnr, dB
    TPictureType Type = TPictureType::Bmp;   // decode: the picture's kind
    std::int32_t JpegQuality = 90;           // decode to JPEG: 1..100
    std::int32_t ThumbnailSize = 128;        // thumbnail: the longer side in pixels
    bool Quiet = false;
    bool Json = false;
    bool PortableKernels = false;   // --kernels portable: the portable kernels on every fast path
    TCodecOptions Options;
};

// A parsed command line, or the reason it is not one.
struct TParseResult {
    TCommand Command;
    std::string UsageError;       // one line; empty when the command line is valid
};

// args[0] is the program's name. Arguments are file names as the system
// gives them, bytes passed on unchanged.
TParseResult ParseCommandLine(const std::vector<std::string>& args);

// The text printed by --help.
std::string UsageText();
