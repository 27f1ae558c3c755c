// Command line of zovconv: options (--name VALUE, --name=VALUE, one dash
// or two, -h and -v), "--" before names that start with a dash, and the
// command with its file names. Arguments are file names as the system gives
// them, bytes passed on unchanged.
#include "command_line.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <optional>

namespace {

struct TOptionEntry {
    const char* Name;
    const char* Value;        // null for a flag
    const char* Help;
    bool EncodeOnly;
};

const TOptionEntry OptionTable[] = {
    {"luma", "P", "luma target, per mille of non-zero coefficients kept (1..999, default 333)", true},
    {"chroma", "P", "target of both chroma planes (1..999, default 33)", true},
    {"cb", "P", "target of the Cb plane (overrides --chroma)", true},
    {"cr", "P", "target of the Cr plane (overrides --chroma)", true},
    {"quality", "Q", "quality from 1 to 100 instead of targets (decimals allowed; 100: every step 1)", true},
    {"size", "N", "the best quality whose file is at most N bytes (suffix K = 1024, M = 1048576)", true},
    {"psnr", "D", "the smallest file whose RGB PSNR is at least D dB", true},
    {"recon", "FILE", "also write the reconstruction as a picture (.bmp or .png)", true},
    {"quiet", nullptr, "print nothing on success", true},
    {"threads", "N", "threads to use (default 0: all cores)", false},
    {"plain", nullptr, "the reference algorithms on a single thread", false},
};

const char Synopsis[] =
    "usage: zovconv encode IN OUT.zov [--luma P] [--chroma P] [--cb P] [--cr P] [--recon FILE] [--quiet]\n"
    "       zovconv encode IN OUT.zov --quality Q | --size N | --psnr D [--recon FILE] [--quiet]\n"
    "       zovconv decode IN.zov OUT.bmp|OUT.png\n"
    "       zovconv info IN.zov\n"
    "       zovconv --help | --version\n";

bool EndsWith(const std::string& name, const std::string& ending)
{
    if (name.size() < ending.size())
        return false;
    std::string tail = name.substr(name.size() - ending.size());
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == ending;
}

bool IsPictureName(const std::string& name)
{
    if (name.size() < 4)
        return false;
    std::string tail = name.substr(name.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == ".bmp" || tail == ".png";
}

// The options given, by name, with their values (empty for a flag), and
// the other arguments in order.
struct TParsedArguments {
    std::map<std::string, std::string> Options;
    std::vector<std::string> Positional;
    bool IsSet(const std::string& name) const { return Options.count(name) != 0; }
};

const TOptionEntry* FindOption(const std::string& name)
{
    for (const TOptionEntry& o : OptionTable)
        if (name == o.Name)
            return &o;
    return nullptr;
}

// Splits args (after the program's name) into options and the rest; an
// error message when an option is unknown or lacks its value.
std::optional<std::string> SplitArguments(const std::vector<std::string>& args, TParsedArguments& parsed)
{
    bool optionsEnd = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (optionsEnd || a.size() < 2 || a[0] != '-') {
            parsed.Positional.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnd = true;
            continue;
        }
        std::string name = a.substr(a[1] == '-' ? 2 : 1);
        std::optional<std::string> value;
        if (const std::size_t eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        if (name == "h" || name == "help" || name == "v" || name == "version") {
            if (value)
                return "option " + a + " takes no value";
            parsed.Options[name.size() == 1 ? (name == "h" ? "help" : "version") : name] = "";
            continue;
        }
        const TOptionEntry* option = FindOption(name);
        if (!option)
            return "unknown option " + a;
        if (!option->Value) {
            if (value)
                return "option --" + name + " takes no value";
            parsed.Options[name] = "";
            continue;
        }
        if (!value) {
            if (i + 1 == args.size())
                return "missing value after " + a;
            value = args[++i];
        }
        parsed.Options[name] = *value;
    }
    return std::nullopt;
}

// Value of --NAME as an integer in [low, high]; false when it is not one.
bool IntegerOption(const TParsedArguments& parsed, const char* name, std::int32_t low, std::int32_t high,
                   std::int32_t& value)
{
    const auto it = parsed.Options.find(name);
    if (it == parsed.Options.end())
        return true;
    // Spaces around the digits are allowed, nothing else.
    const std::string& text = it->second;
    const std::size_t first = text.find_first_not_of(" \t");
    const std::size_t last = text.find_last_not_of(" \t");
    if (first == std::string::npos)
        return false;
    const std::string digits = text.substr(first, last - first + 1);
    std::size_t at = digits[0] == '-' || digits[0] == '+' ? 1 : 0;
    if (at == digits.size() || digits.size() - at > 9)
        return false;
    for (std::size_t k = at; k < digits.size(); ++k)
        if (digits[k] < '0' || digits[k] > '9')
            return false;
    const long v = std::strtol(digits.c_str(), nullptr, 10);
    if (v < low || v > high)
        return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

// Value of --NAME as a decimal number in [low, high]; false when it is not one.
bool DecimalOption(const TParsedArguments& parsed, const char* name, double low, double high, double& value)
{
    const auto it = parsed.Options.find(name);
    if (it == parsed.Options.end())
        return true;
    const std::string& text = it->second;
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos ||
        std::count(text.begin(), text.end(), '.') > 1 || text == ".")
        return false;
    const double v = std::strtod(text.c_str(), nullptr);
    if (!(v >= low && v <= high))
        return false;
    value = v;
    return true;
}

// Value of --size: a whole number of bytes, K or M after it for 1024 or
// 1048576 of them.
bool SizeOption(const TParsedArguments& parsed, std::uint64_t& bytes)
{
    const auto it = parsed.Options.find("size");
    if (it == parsed.Options.end())
        return true;
    std::string text = it->second;
    std::uint64_t unit = 1;
    if (!text.empty() && (text.back() == 'K' || text.back() == 'M')) {
        unit = text.back() == 'K' ? 1024 : 1048576;
        text.pop_back();
    }
    if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    bytes = std::stoull(text) * unit;
    return bytes > 0;
}

} // namespace

std::string UsageText()
{
    std::string text = Synopsis;
    text += "\nThe sliders' targets P are per mille from 1 to 999; --quality, --size and --psnr choose\n"
            "the steps for quality instead and do not mix with them. Options:\n";
    auto line = [&text](std::string left, const char* help) {
        left.resize(std::max<std::size_t>(left.size() + 2, 18), ' ');
        text += left + help + "\n";
    };
    for (const TOptionEntry& o : OptionTable)
        line(std::string("  --") + o.Name + (o.Value ? std::string(" ") + o.Value : ""), o.Help);
    line("  -h, --help", "this text");
    line("  -v, --version", "the version");
    return text;
}

TParseResult ParseCommandLine(const std::vector<std::string>& args)
{
    TParseResult result;
    TCommand& c = result.Command;
    auto fail = [&result](const std::string& why) {
        result.UsageError = why;
        return result;
    };
    TParsedArguments parsed;
    if (const std::optional<std::string> error = SplitArguments(args, parsed))
        return fail(*error);
    if (parsed.IsSet("help")) {
        c.Action = TAction::Help;
        return result;
    }
    if (parsed.IsSet("version")) {
        c.Action = TAction::Version;
        return result;
    }

    const std::vector<std::string>& positional = parsed.Positional;
    if (positional.empty())
        return fail("no command given");
    const std::string& command = positional[0];
    int files = 0;
    if (command == "encode") {
        c.Action = TAction::Encode;
        files = 2;
    } else if (command == "decode") {
        c.Action = TAction::Decode;
        files = 2;
    } else if (command == "info") {
        c.Action = TAction::Info;
        files = 1;
    } else {
        return fail("unknown command " + command);
    }
    if (positional.size() != static_cast<std::size_t>(files) + 1)
        return fail(command + " takes " + (files == 1 ? "one file name" : "two file names"));
    c.Input = positional[1];
    if (files == 2)
        c.Output = positional[2];

    for (const TOptionEntry& o : OptionTable)
        if (o.EncodeOnly && c.Action != TAction::Encode && parsed.IsSet(o.Name))
            return fail(std::string("--") + o.Name + " is only for encode");

    std::int32_t chroma = 33;
    if (!IntegerOption(parsed, "luma", 1, 999, c.Luma))
        return fail("--luma must be a whole number from 1 to 999");
    if (!IntegerOption(parsed, "chroma", 1, 999, chroma))
        return fail("--chroma must be a whole number from 1 to 999");
    c.Cb = c.Cr = chroma;
    if (!IntegerOption(parsed, "cb", 1, 999, c.Cb))
        return fail("--cb must be a whole number from 1 to 999");
    if (!IntegerOption(parsed, "cr", 1, 999, c.Cr))
        return fail("--cr must be a whole number from 1 to 999");
    int modes = 0;
    for (const char* mode : {"quality", "size", "psnr"})
        modes += parsed.IsSet(mode);
    if (modes > 1)
        return fail("--quality, --size and --psnr exclude each other");
    if (modes == 1)
        for (const char* target : {"luma", "chroma", "cb", "cr"})
            if (parsed.IsSet(target))
                return fail(std::string("--") + target + " is a per-mille target and does not mix with " +
                            (parsed.IsSet("quality") ? "--quality" : parsed.IsSet("size") ? "--size" : "--psnr"));
    if (!DecimalOption(parsed, "quality", 1, 100, c.Quality))
        return fail("--quality must be a number from 1 to 100");
    if (!SizeOption(parsed, c.SizeBytes))
        return fail("--size must be a whole number of bytes, with K or M after it for kilo- or megabytes");
    if (!DecimalOption(parsed, "psnr", 0.01, 200, c.Psnr))
        return fail("--psnr must be a number of dB above 0 and up to 200");
    c.Mode = parsed.IsSet("quality") ? TRateMode::Quality
             : parsed.IsSet("size")  ? TRateMode::Size
             : parsed.IsSet("psnr")  ? TRateMode::Psnr
                                     : TRateMode::PerMille;
    std::int32_t threads = 0;
    if (!IntegerOption(parsed, "threads", 0, 1024, threads))
        return fail("--threads must be a whole number from 0 to 1024");
    c.Options.Threads = threads;
    c.Options.Plain = parsed.IsSet("plain");
    c.Quiet = parsed.IsSet("quiet");
    if (parsed.IsSet("recon"))
        c.Recon = parsed.Options.at("recon");

    for (const char* ending : {".bmp", ".png", ".jpg", ".jpeg"})
        if (c.Action == TAction::Encode && EndsWith(c.Output, ending))
            return fail("encode writes a zov file, not a picture ending in " + std::string(ending) + ": " + c.Output);
    if (c.Action == TAction::Decode && !IsPictureName(c.Output))
        return fail("the decoded picture's name must end in .bmp or .png: " + c.Output);
    if (!c.Recon.empty() && !IsPictureName(c.Recon))
        return fail("the reconstruction's name must end in .bmp or .png: " + c.Recon);
    return result;
}
