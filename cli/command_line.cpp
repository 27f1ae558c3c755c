// Command line of zovconv parsed with QCommandLineParser.
#include "command_line.h"

#include <QCommandLineParser>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cctype>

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
    {"recon", "FILE", "also write the reconstruction as a picture (.bmp or .png)", true},
    {"quiet", nullptr, "print nothing on success", true},
    {"threads", "N", "threads to use (default 0: all cores)", false},
    {"plain", nullptr, "the reference algorithms on a single thread", false},
};

const char Synopsis[] =
    "usage: zovconv encode IN OUT.zov [--luma P] [--chroma P] [--cb P] [--cr P] [--recon FILE] [--quiet]\n"
    "       zovconv decode IN.zov OUT.bmp|OUT.png\n"
    "       zovconv info IN.zov\n"
    "       zovconv --help | --version\n";

bool IsPictureName(const std::string& name)
{
    if (name.size() < 4)
        return false;
    std::string tail = name.substr(name.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == ".bmp" || tail == ".png";
}

// Value of --NAME as an integer in [low, high]; false when it is not one.
bool IntegerOption(const QCommandLineParser& parser, const char* name, std::int32_t low, std::int32_t high,
                   std::int32_t& value)
{
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    const int v = parser.value(name).trimmed().toInt(&ok, 10);
    if (!ok || v < low || v > high)
        return false;
    value = v;
    return true;
}

} // namespace

std::string UsageText()
{
    std::string text = Synopsis;
    text += "\nThe sliders' targets P are per mille from 1 to 999. Options:\n";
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
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const TOptionEntry& o : OptionTable) {
        if (o.Value)
            parser.addOption(QCommandLineOption(o.Name, o.Help, o.Value));
        else
            parser.addOption(QCommandLineOption(o.Name, o.Help));
    }
    parser.addOption(QCommandLineOption({"h", "help"}, "this text"));
    parser.addOption(QCommandLineOption({"v", "version"}, "the version"));

    QStringList list;
    for (const std::string& a : args)
        list << QFile::decodeName(a.c_str());
    if (list.isEmpty())
        list << "zovconv";

    TParseResult result;
    TCommand& c = result.Command;
    auto fail = [&result](const std::string& why) {
        result.UsageError = why;
        return result;
    };
    if (!parser.parse(list))
        return fail(parser.errorText().toStdString());
    if (parser.isSet("help")) {
        c.Action = TAction::Help;
        return result;
    }
    if (parser.isSet("version")) {
        c.Action = TAction::Version;
        return result;
    }

    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return fail("no command given");
    const std::string command = positional[0].toStdString();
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
    if (positional.size() != files + 1)
        return fail(command + " takes " + (files == 1 ? "one file name" : "two file names"));
    c.Input = QFile::encodeName(positional[1]).toStdString();
    if (files == 2)
        c.Output = QFile::encodeName(positional[2]).toStdString();

    for (const TOptionEntry& o : OptionTable)
        if (o.EncodeOnly && c.Action != TAction::Encode && parser.isSet(o.Name))
            return fail(std::string("--") + o.Name + " is only for encode");

    std::int32_t chroma = 33;
    if (!IntegerOption(parser, "luma", 1, 999, c.Luma))
        return fail("--luma must be a whole number from 1 to 999");
    if (!IntegerOption(parser, "chroma", 1, 999, chroma))
        return fail("--chroma must be a whole number from 1 to 999");
    c.Cb = c.Cr = chroma;
    if (!IntegerOption(parser, "cb", 1, 999, c.Cb))
        return fail("--cb must be a whole number from 1 to 999");
    if (!IntegerOption(parser, "cr", 1, 999, c.Cr))
        return fail("--cr must be a whole number from 1 to 999");
    std::int32_t threads = 0;
    if (!IntegerOption(parser, "threads", 0, 1024, threads))
        return fail("--threads must be a whole number from 0 to 1024");
    c.Options.Threads = threads;
    c.Options.Plain = parser.isSet("plain");
    c.Quiet = parser.isSet("quiet");
    if (parser.isSet("recon"))
        c.Recon = QFile::encodeName(parser.value("recon")).toStdString();

    if (c.Action == TAction::Decode && !IsPictureName(c.Output))
        return fail("the decoded picture's name must end in .bmp or .png: " + c.Output);
    if (!c.Recon.empty() && !IsPictureName(c.Recon))
        return fail("the reconstruction's name must end in .bmp or .png: " + c.Recon);
    return result;
}
