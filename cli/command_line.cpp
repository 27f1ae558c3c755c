// Command line of zovconv over CLI11: a command, its file names and
// options (--name VALUE, --name=VALUE, short flags that may be bundled),
// "--" before names that start with a dash, "-" for standard input or
// output. Values are checked here, so every refusal is one line of ours.
#include "command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <optional>

namespace {

// Turns the argument list into a TParseResult and builds the help text, both from one static table
// of commands and options. ParseCommandLine settles help and version first, then checks the
// command word, sets aside what follows "--", and registers the table with CLI11. CLI11 only sorts
// the arguments: values land as plain text in maps keyed by command and long option name. The
// small converters then turn that text into numbers, returning an empty optional for a refusal,
// which the parser words as one line. The first refusal ends the parse.
struct TOptionHelp {
    // A short form stands before the comma and the long one after it; LongName relies on this
    // order for the key under which a value is stored.
    const char* Names;    // as CLI11 takes them
    // Apart from the null test that chooses add_option or add_flag, this is only printed in the
    // help; the limits are enforced in ParseCommandLine.
    const char* Value;    // null for a flag
    const char* Help;
};

// Name is matched exactly, case included, and is also the key of the maps that hold the command's
// values, flags and files.
struct TCommandTable {
    const char* Name;
    TAction Action;
    std::vector<TOptionHelp> Options;
};

// Entries shared by several commands, copied into each command's list below.
const TOptionHelp Threads = {"--threads", "N", "threads to use (default 0: all cores)"};
const TOptionHelp Plain = {"--plain", nullptr, "the reference algorithms on a single thread"};
const TOptionHelp Kernels = {"--kernels", "auto|portable",
                             "the fast kernels: the processor's best (auto, default) or the portable ones"};
const TOptionHelp Quiet = {"-q,--quiet", nullptr, "print nothing but errors"};
const TOptionHelp Json = {"--json", nullptr, "print the figures as one JSON object, nothing else"};

// Built on the first call and kept for the whole run, so pointers to its rows stay valid. An
// option added here is accepted and shown in the help at once, but has no effect until
// ParseCommandLine reads its value.
const std::vector<TCommandTable>& Commands()
{
    static const std::vector<TCommandTable> table = {
        {"encode", TAction::Encode,
         {{"--luma", "P", "luma target, per mille of non-zero coefficients kept (1..999, default 333)"},
          {"--chroma", "P", "target of both chroma planes (1..999, default 33)"},
          {"--cb", "P", "target of the Cb plane (overrides --chroma)"},
          {"--cr", "P", "target of the Cr plane (overrides --chroma)"},
          {"--quality", "Q", "quality 1..100 instead of targets (decimals allowed; 100: every step 1)"},
          {"--size", "N", "the best quality whose file is at most N bytes (K = 1024, M = 1048576)"},
          {"--psnr", "D", "the smallest file whose RGB PSNR is at least D dB"},
          {"--recon", "FILE", "also write the reconstruction as a picture (.bmp or .png)"},
          {"-d,--output-folder", "FOLDER", "write each input as FOLDER/NAME.zov"},
          Json, Quiet, Threads, Plain, Kernels}},
        {"decode", TAction::Decode,
         {{"--type", "bmp|png|jpg", "the picture's kind (default: from OUT's ending; needed for -)"},
          {"--quality", "Q", "JPEG quality (1..100, default 90)"},
          Quiet, Threads, Plain, Kernels}},
        {"info", TAction::Info, {Json, Quiet}},
        {"thumbnail", TAction::Thumbnail,
         {{"-s,--size", "SIZE", "the longer side in pixels (1..4095, default 128)"}, Quiet, Threads, Plain, Kernels}},
    };
    return table;
}

// Written by hand beside the table, so a change to a command's form has to be made in both places.
const char Synopsis[] =
    "usage: zovconv encode IN OUT.zov [--luma P] [--chroma P] [--cb P] [--cr P] [--recon FILE] [--json] [-q]\n"
    "       zovconv encode IN OUT.zov --quality Q | --size N | --psnr D [--recon FILE] [--json] [-q]\n"
    "       zovconv encode IN... -d FOLDER [options as above but --recon]\n"
    "       zovconv decode IN.zov OUT.bmp|OUT.png|OUT.jpg [--type bmp|png|jpg] [--quality Q] [-q]\n"
    "       zovconv info IN.zov [--json] [-q]\n"
    "       zovconv thumbnail [-s SIZE] IN.zov OUT.png\n"
    "       zovconv -h | --help | -V | --version\n";

std::string Lower(std::string text)
{
    // The unsigned char parameter keeps bytes above 127 from reaching std::tolower as negative
    // numbers, for which it is undefined.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool EndsWith(const std::string& name, const std::string& ending)
{
    // The ending must be passed in lower case, since only the name is lowered. The length test
    // comes first because the subtraction would wrap around for a shorter name. "A.BMP" with
    // ".bmp": 5 - 4 = 1, and the tail ".BMP" lowers to a match.
    return name.size() >= ending.size() && Lower(name.substr(name.size() - ending.size())) == ending;
}

// The long name of an option ("--luma" of "--luma", "--size" of "-s,--size").
std::string LongName(const char* names)
{
    const std::string all = names;
    const std::size_t comma = all.find(',');
    return comma == std::string::npos ? all : all.substr(comma + 1);
}

// Text as an integer in [low, high]: digits with an optional sign and
// spaces around, nothing else.
std::optional<std::int32_t> WholeNumber(const std::string& text, std::int32_t low, std::int32_t high)
{
    const std::size_t first = text.find_first_not_of(" \t");
    const std::size_t last = text.find_last_not_of(" \t");
    // Empty or blank text has no first character to keep; past this test digits holds at least one
    // character, so digits[0] can be read.
    if (first == std::string::npos)
        return std::nullopt;
    const std::string digits = text.substr(first, last - first + 1);
    const std::size_t at = digits[0] == '-' || digits[0] == '+' ? 1 : 0;
    // A sign alone is refused. Nine digits at most, leading zeros included, keep the value within
    // 999999999, which fits even a 32-bit long, so strtol cannot overflow. " +12 " is trimmed to
    // "+12", at is 1 and two digits remain.
    if (at == digits.size() || digits.size() - at > 9)
        return std::nullopt;
    for (std::size_t k = at; k < digits.size(); ++k)
        if (digits[k] < '0' || digits[k] > '9')
            return std::nullopt;
    const long v = std::strtol(digits.c_str(), nullptr, 10);
    if (v < low || v > high)
        return std::nullopt;
    return static_cast<std::int32_t>(v);
}

// What CLI11 says of a value that is missing, as one line of ours.
std::string UsageOf(const CLI::ParseError& e)
{
    const std::string what = e.what();
    const std::size_t colon = what.find(':');
    // The text before the colon is taken as the option's name. Any other error, or a message
    // without a colon, is passed on whole.
    if (e.get_name() == "ArgumentMismatch" && colon != std::string::npos)
        return "missing value after " + what.substr(0, colon);
    return what;
}

// Text as a decimal number in [low, high]: digits with at most one point.
std::optional<double> DecimalNumber(const std::string& text, double low, double high)
{
    // Signs, exponents and spaces are refused by the character set, and so are words such as "nan"
    // that strtod would accept. "5." and ".5" pass; "." alone has no digit and does not.
    if (text.empty() || text == "." || text.find_first_not_of("0123456789.") != std::string::npos ||
        std::count(text.begin(), text.end(), '.') > 1)
        return std::nullopt;
    const double v = std::strtod(text.c_str(), nullptr);
    // Both ends are included. A row of digits too long for a double becomes infinity and fails the
    // upper bound.
    if (!(v >= low && v <= high))
        return std::nullopt;
    return v;
}

// Text as a number of bytes, 1 or more: digits, K or M after them for 1024
// or 1048576 bytes each.
std::optional<std::uint64_t> ByteCount(std::string text)
{
    std::uint64_t unit = 1;
    // Only capital letters count as units: "4K" gives 4 * 1024 = 4096, while "4k" keeps its letter
    // and is refused below. "K" alone becomes empty and is refused too.
    if (!text.empty() && (text.back() == 'K' || text.back() == 'M')) {
        unit = text.back() == 'K' ? 1024 : 1048576;
        text.pop_back();
    }
    // Twelve digits at most: 999999999999 * 1048576 is about 1.05e18, below 2^64, so neither
    // std::stoull nor the product can overflow.
    if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const std::uint64_t bytes = std::stoull(text) * unit;
    if (bytes == 0)
        return std::nullopt;
    return bytes;
}

} // namespace

std::string UsageText()
{
    std::string text = Synopsis;
    text += "\n\"-\" as IN reads standard input, as OUT writes standard output (decode: with --type).\n"
            "Targets P are per mille from 1 to 999; --quality, --size and --psnr choose the steps for\n"
            "quality instead and do not mix with them. Options:\n";
    // Pads the left part to 30 characters so that the help texts line up; one longer than 28
    // pushes its own help to the right, keeping two spaces between. "  -V, --version" has 15
    // characters and gets 15 spaces.
    auto line = [&text](std::string left, const char* help) {
        left.resize(std::max<std::size_t>(left.size() + 2, 30), ' ');
        text += left + help + "\n";
    };
    for (const TCommandTable& command : Commands()) {
        text += std::string(command.Name) + ":\n";
        for (const TOptionHelp& o : command.Options) {
            std::string names = o.Names;
            // In two steps "-q,--quiet" becomes "-q --quiet" and then "-q, --quiet"; a name
            // without a short form has no space and is left as it is.
            std::replace(names.begin(), names.end(), ',', ' ');
            if (names.find(' ') != std::string::npos)
                names.insert(names.find(' '), ",");
            line("  " + names + (o.Value ? std::string(" ") + o.Value : ""), o.Help);
        }
    }
    text += "all:\n";
    line("  -h, --help", "this text");
    line("  -V, --version", "the version");
    return text;
}

// args[0] is the program's name and is not examined. When UsageError is set, Command may be partly
// filled, because fields are stored as their checks succeed.
TParseResult ParseCommandLine(const std::vector<std::string>& args)
{
    TParseResult result;
    TCommand& c = result.Command;
    auto fail = [&result](const std::string& why) {
        result.UsageError = why;
        return result;
    };

    // Help and version win over everything else, as the usual tools have it.
    for (std::size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
        // Looks at each argument before "--", even one in the place of a value, so "encode --luma
        // -h" shows the help. The match is exact: an h bundled as in "-qh" is not seen here.
        if (args[i] == "-h" || args[i] == "--help") {
            c.Action = TAction::Help;
            return result;
        }
        if (args[i] == "-V" || args[i] == "--version") {
            c.Action = TAction::Version;
            return result;
        }
    }
    // The command comes first; only help and version stand before it.
    if (args.size() > 1 && args[1].size() > 1 && args[1][0] == '-' && args[1] != "--")
        return fail("the command comes first, before " + args[1]);
    // A lone "-" gets past the dash test above and is refused here as an unknown command. With
    // "--" in first place no command reaches CLI11, and the parse ends in "no command given".
    if (args.size() > 1 && args[1] != "--") {
        const auto& table = Commands();
        if (std::none_of(table.begin(), table.end(), [&](const TCommandTable& t) { return args[1] == t.Name; }))
            return fail("unknown command " + args[1]);
    }

    // Names after "--" are kept from CLI11 and follow the others.
    const auto end = std::find(args.begin() + std::min<std::size_t>(1, args.size()), args.end(), "--");
    // Keeps the program's name in front, as CLI11 skips the first entry of argv.
    const std::vector<std::string> before(args.begin(), end);
    // The first "--" itself is dropped; a second one stays as a name. Without any, end must not be
    // advanced, as it already is args.end(). "info -- -a.zov" leaves "-a.zov" here.
    const std::vector<std::string> after(end == args.end() ? end : end + 1, args.end());

    CLI::App app{"zovconv"};
    // Removes CLI11's own help option, as help is answered above. Subcommands inherit such
    // settings when they are created, so this and the following settings must come before
    // add_subcommand.
    app.set_help_flag();
    // Arguments that CLI11 does not know are left in remaining() instead of raising an error, so
    // that the checks below can word the refusal.
    app.allow_extras();
    app.allow_windows_style_options(false);
    // A repeated option is no error, the last one counts: "--luma 200 --luma 300" gives 300.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // Zero is allowed so that a missing command gets its message below.
    app.require_subcommand(0, 1);
    // CLI11 keeps references to the strings and flags in these maps and fills them during parse.
    // That works because std::map does not move its elements when others are inserted. Registering
    // an option also creates its entry, so an entry shows that the command has the option, not
    // that it was given.
    std::map<std::string, std::map<std::string, std::string>> values;   // command -> long name -> value
    std::map<std::string, std::map<std::string, bool>> flags;
    std::map<std::string, std::vector<std::string>> files;
    std::map<std::string, CLI::App*> apps;
    for (const TCommandTable& command : Commands()) {
        CLI::App* sub = app.add_subcommand(command.Name);
        sub->allow_extras();
        sub->add_option("files", files[command.Name]);
        for (const TOptionHelp& o : command.Options) {
            const std::string name = LongName(o.Names);
            if (o.Value)
                sub->add_option(o.Names, values[command.Name][name]);
            else
                sub->add_flag(o.Names, flags[command.Name][name]);
        }
        apps[command.Name] = sub;
    }
    // The pointers refer to the strings in before, which must stay unchanged until parse returns.
    std::vector<const char*> argv;
    for (const std::string& a : before)
        argv.push_back(a.c_str());
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError& e) {
        // Only the last option can lack its value; named as it was typed.
        if (e.get_name() == "ArgumentMismatch" && before.size() > 1 && before.back().size() > 1 &&
            before.back()[0] == '-')
            return fail("missing value after " + before.back());
        return fail(UsageOf(e));
    }
    // This covers the top level only; what the command itself left over is examined further down.
    if (!app.remaining().empty())
        return fail("unknown option " + app.remaining().front());

    // At most one subcommand can be parsed, by the limit set above, so the loop finds one row or
    // none.
    const TCommandTable* command = nullptr;
    for (const TCommandTable& t : Commands())
        if (apps[t.Name]->parsed())
            command = &t;
    if (!command)
        return fail("no command given");
    const std::string name = command->Name;
    c.Action = command->Action;

    // Unknown options, and options of another command.
    for (const std::string& extra : apps[name]->remaining()) {
        // Plain names and the lone "-" are files, not options, and are collected below.
        if (extra.size() < 2 || extra[0] != '-')
            continue;
        // Cuts off an attached value, so "decode --luma=5" is reported as "--luma is not an option
        // of decode". Only long names are compared: a short form belonging to another command is
        // called unknown.
        const std::string option = extra.substr(0, extra.find('='));
        for (const TCommandTable& other : Commands())
            for (const TOptionHelp& o : other.Options)
                if (LongName(o.Names) == option && other.Name != name)
                    return fail(option + " is not an option of " + name);
        return fail("unknown option " + extra);
    }
    std::vector<std::string> names = files[name];
    // The extras that look like options have already led to a refusal, so those left are names.
    for (const std::string& extra : apps[name]->remaining())
        names.push_back(extra);
    // Added after the dash check, so these names may start with a dash.
    names.insert(names.end(), after.begin(), after.end());

    // operator[] rather than at: info has no option with a value, so its map may not exist yet and
    // is created empty here.
    const auto& v = values[name];
    const auto& f = flags[name];
    // CLI11's count throws for an option the command does not have, so this may be asked only
    // about the command's own options; those not shared by every command are guarded by v.count
    // first.
    auto given = [&](const char* option) { return apps[name]->count(option) > 0; };
    // Returns false only for a value that was given and is refused. An absent option returns true
    // and leaves out alone, so the caller's default stands.
    auto number = [&](const char* option, std::int32_t low, std::int32_t high, std::int32_t& out) {
        if (!given(option))
            return true;
        const std::optional<std::int32_t> n = WholeNumber(v.at(option), low, high);
        if (n)
            out = *n;
        return n.has_value();
    };
    // The limits are passed separately to number and to this message, so each pair of calls must
    // be kept in step.
    auto range = [](const char* option, int low, int high) {
        return std::string(option) + " must be a whole number from " + std::to_string(low) + " to " +
               std::to_string(high);
    };
    // The count test comes first because at would throw for a command without the flag: decode and
    // thumbnail have no --json.
    c.Quiet = f.count("--quiet") && f.at("--quiet");
    c.Json = f.count("--json") && f.at("--json");
    if (c.Quiet && c.Json)
        return fail("--quiet and --json exclude each other");
    if (f.count("--plain"))
        c.Options.Plain = f.at("--plain");
    // Stays 0, meaning all cores, when the option is absent or the command, like info, does not
    // have it.
    std::int32_t threads = 0;
    if (v.count("--threads") && !number("--threads", 0, 1024, threads))
        return fail(range("--threads", 0, 1024));
    c.Options.Threads = threads;
    if (v.count("--kernels") && given("--kernels")) {
        const std::string kernels = Lower(v.at("--kernels"));
        if (kernels != "auto" && kernels != "portable")
            return fail("--kernels must be auto or portable");
        c.PortableKernels = kernels == "portable";
    }

    switch (c.Action) {
    case TAction::Encode: {
        // The default 33 is also stated in the option's help text.
        std::int32_t chroma = 33;
        if (!number("--luma", 1, 999, c.Luma))
            return fail(range("--luma", 1, 999));
        if (!number("--chroma", 1, 999, chroma))
            return fail(range("--chroma", 1, 999));
        // Both planes take the common target first, so that --cb and --cr can then override it
        // wherever they stand on the line: "--cr 80 --chroma 50" gives Cb 50 and Cr 80.
        c.Cb = c.Cr = chroma;
        if (!number("--cb", 1, 999, c.Cb))
            return fail(range("--cb", 1, 999));
        if (!number("--cr", 1, 999, c.Cr))
            return fail(range("--cr", 1, 999));
        const char* modes[] = {"--quality", "--size", "--psnr"};
        const char* mode = nullptr;
        for (const char* m : modes)
            if (given(m)) {
                // A mode found earlier in the loop means that two were given; otherwise the name
                // is kept for the message below.
                if (mode)
                    return fail("--quality, --size and --psnr exclude each other");
                mode = m;
            }
        // Asks whether a target was given, not whether it differs from the default, so even
        // "--luma 333" is refused beside a mode. Its range was checked before, so "--luma 0
        // --quality 50" reports the range.
        if (mode)
            for (const char* target : {"--luma", "--chroma", "--cb", "--cr"})
                if (given(target))
                    return fail(std::string(target) + " is a per-mille target and does not mix with " + mode);
        if (given("--quality")) {
            const std::optional<double> q = DecimalNumber(v.at("--quality"), 1, 100);
            if (!q)
                return fail("--quality must be a number from 1 to 100");
            c.Mode = TRateMode::Quality;
            c.Quality = *q;
        }
        if (given("--size")) {
            const std::optional<std::uint64_t> bytes = ByteCount(v.at("--size"));
            if (!bytes)
                return fail("--size must be a whole number of bytes, with K or M after it for kilo- or megabytes");
            c.Mode = TRateMode::Size;
            // Holds plain bytes, the unit already applied: "2M" is stored as 2097152.
            c.SizeBytes = *bytes;
        }
        if (given("--psnr")) {
            const std::optional<double> db = DecimalNumber(v.at("--psnr"), 0.01, 200);
            if (!db)
                return fail("--psnr must be a number of dB above 0 and up to 200");
            c.Mode = TRateMode::Psnr;
            c.Psnr = *db;
        }
        if (given("--recon"))
            c.Recon = v.at("--recon");
        // With a folder every name is an input, and the break below skips the rules for a pair of
        // names; Output is not set.
        if (given("--output-folder")) {
            c.OutputFolder = v.at("--output-folder");
            if (c.OutputFolder.empty())
                return fail("the output folder's name is empty");
            if (names.empty())
                return fail("encode -d takes one or more pictures");
            if (!c.Recon.empty())
                return fail("--recon takes one input, not -d");
            if (std::find(names.begin(), names.end(), "-") != names.end())
                return fail("standard input has no name to write as FOLDER/NAME.zov");
            c.Inputs = names;
            break;
        }
        if (names.size() != 2)
            return fail(names.size() > 2 ? "several inputs need -d FOLDER" : "encode takes two file names, IN and OUT.zov");
        c.Inputs = {names[0]};
        c.Output = names[1];
        // Catches a picture's name in the place of the zov file, whatever its case, so "encode
        // a.bmp b.PNG" is refused.
        for (const char* ending : {".bmp", ".png", ".jpg", ".jpeg"})
            if (EndsWith(c.Output, ending))
                return fail("encode writes a zov file, not a picture ending in " + std::string(ending) + ": " + c.Output);
        // An empty result for an unknown ending differs from both types, so it is refused just as
        // a JPEG name is.
        if (!c.Recon.empty() && PictureTypeOfEnding(c.Recon) != TPictureType::Bmp && PictureTypeOfEnding(c.Recon) != TPictureType::Png)
            return fail("the reconstruction's name must end in .bmp or .png: " + c.Recon);
        if (c.Json && c.Output == "-")
            return fail("--json and the zov file cannot both go to standard output");
        break;
    }
    case TAction::Decode: {
        if (names.size() != 2)
            return fail("decode takes two file names, IN.zov and OUT");
        c.Inputs = {names[0]};
        c.Output = names[1];
        // The ending gives only a first choice: --type replaces it, so "OUT.png --type jpg" is
        // written as JPEG. For an ending that settles nothing the optional is empty and --type is
        // required.
        std::optional<TPictureType> type = PictureTypeOfEnding(c.Output);
        if (given("--type")) {
            const std::string t = Lower(v.at("--type"));
            if (t == "bmp")
                type = TPictureType::Bmp;
            else if (t == "png")
                type = TPictureType::Png;
            else if (t == "jpg" || t == "jpeg")
                type = TPictureType::Jpeg;
            else
                return fail("--type must be bmp, png or jpg");
        }
        if (!type)
            return fail(c.Output == "-" ? std::string("decode to standard output needs --type bmp|png|jpg")
                                        : "the decoded picture's name must end in .bmp, .png or .jpg (or give --type): " +
                                              c.Output);
        c.Type = *type;
        if (!number("--quality", 1, 100, c.JpegQuality))
            return fail(range("--quality", 1, 100));
        // Asked only once the type is settled, so --quality is accepted for OUT.png when --type
        // jpg is given and refused without it.
        if (given("--quality") && c.Type != TPictureType::Jpeg)
            return fail("--quality is for JPEG pictures only");
        break;
    }
    case TAction::Info:
        if (names.size() != 1)
            return fail("info takes one file name");
        c.Inputs = {names[0]};
        break;
    case TAction::Thumbnail:
        if (names.size() != 2)
            return fail("thumbnail takes two file names, IN.zov and OUT.png");
        c.Inputs = {names[0]};
        c.Output = names[1];
        if (!number("--size", 1, 4095, c.ThumbnailSize))
            return fail(range("--size", 1, 4095));
        break;
    // These two returned at the top, and no row of the table carries them; they are listed to
    // complete the switch.
    case TAction::Help:
    case TAction::Version:
        break;
    }
    return result;
}
