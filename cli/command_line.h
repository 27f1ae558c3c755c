// The converter's command line: what to do, with which files and settings.
#pragma once

#include "../codec/zov.h"

#include <string>
#include <vector>

enum class TAction { Encode, Decode, Info, Help, Version };

struct TCommand {
    TAction Action = TAction::Help;
    std::string Input;
    std::string Output;
    std::string Recon;            // encode: also write the reconstruction here
    std::int32_t Luma = 333;      // targets in per mille, the sliders' designed positions
    std::int32_t Cb = 33;
    std::int32_t Cr = 33;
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
