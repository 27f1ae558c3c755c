// The converter's command line: the forms of options, the end of options,
// values, several inputs, standard streams, and what it refuses.
#include "../../cli/command_line.h"

#include <gtest/gtest.h>

namespace {

// Puts a program name in front, so a row's args[0] is the command itself, as on a typed line after
// the program's name. The list is taken by value, so the insertion leaves the caller's row as it
// was and args[0] or args.back() can still label a failure.
TParseResult Parse(std::vector<std::string> args)
{
    args.insert(args.begin(), "zovconv");
    return ParseCommandLine(args);
}

} // namespace

// Each row is parsed and compared with a full set of settings, so a value the row doesn't give is
// checked against its default: luma 333, cb and cr 33, threads 0 and the three flags off. Options
// may stand before, between or after the file names.
TEST(CommandLine, FormsOfOptionsAndValues)
{
    const struct {
        std::vector<std::string> args;
        // --chroma sets cb and cr together and a later --cr replaces one of them: --chroma=100
        // --cr 7 gives 100 and 7. Blanks around a number and a leading plus are accepted, so " 12
        // " is 12 and "+40" is 40. 1024 is the largest thread count taken; 1025 is among the
        // refusals below.
        std::int32_t luma, cb, cr, threads;
        bool quiet, plain, json;
    } cases[] = {
        {{"encode", "a.bmp", "b.zov"}, 333, 33, 33, 0, false, false, false},
        {{"encode", "a.bmp", "b.zov", "--luma", "900", "--chroma=100", "--cr", "7"}, 900, 100, 7, 0, false, false, false},
        {{"encode", "--cb=9", "a.bmp", "-q", "b.zov", "--plain"}, 333, 9, 33, 0, true, true, false},
        {{"encode", "a.bmp", "b.zov", "--luma", " 12 ", "--cb", "+40", "--threads", "1024", "--json"}, 12, 40, 33, 1024,
         false, false, true},
        {{"encode", "a.bmp", "b.zov", "--luma", "1", "--luma", "2", "--quiet"}, 2, 33, 33, 0, true, false, false},   // the last one counts
    };
    for (const auto& c : cases) {
        const TParseResult r = Parse(c.args);
        // ASSERT ends the whole test at the first row that fails to parse, since its settings
        // would mean nothing. The argument count is printed too because args[1] is "a.bmp" in most
        // rows.
        ASSERT_EQ(r.UsageError, "") << c.args[1] << " " << c.args.size();
        EXPECT_EQ(r.Command.Action, TAction::Encode);
        // Both names are fixed here, so every row of the table must use a.bmp and b.zov, wherever
        // its options stand.
        EXPECT_EQ(r.Command.Inputs, std::vector<std::string>{"a.bmp"});
        EXPECT_EQ(r.Command.Output, "b.zov");
        EXPECT_EQ(r.Command.Luma, c.luma);
        EXPECT_EQ(r.Command.Cb, c.cb);
        EXPECT_EQ(r.Command.Cr, c.cr);
        EXPECT_EQ(r.Command.Options.Threads, c.threads);
        EXPECT_EQ(r.Command.Quiet, c.quiet);
        EXPECT_EQ(r.Command.Options.Plain, c.plain);
        EXPECT_EQ(r.Command.Json, c.json);
    }
}

// The value's letter case doesn't matter, auto is the same as giving no option, and encode, decode
// and thumbnail all take it. The refusals below hold the other side: info doesn't take it, and a
// value such as avx512 is an error.
TEST(CommandLine, KernelsChosenByName)
{
    const struct {
        std::vector<std::string> args;
        bool portable;
    } cases[] = {
        {{"encode", "a.bmp", "b.zov"}, false},
        {{"encode", "a.bmp", "b.zov", "--kernels", "portable"}, true},
        {{"decode", "a.zov", "b.bmp", "--kernels=Portable"}, true},
        {{"thumbnail", "a.zov", "b.png", "--kernels", "portable", "--kernels", "auto"}, false},   // the last one counts
    };
    for (const auto& c : cases) {
        const TParseResult r = Parse(c.args);
        ASSERT_EQ(r.UsageError, "") << c.args.back();
        EXPECT_EQ(r.Command.PortableKernels, c.portable) << c.args.back();
    }
}

TEST(CommandLine, NamesAfterTheEndOfOptionsAndOddNamesPassUnchanged)
{
    // Without the "--" a name with a leading dash would be read as an option, as -luma is in the
    // refusals below.
    const TParseResult r = Parse({"decode", "--", "-in.zov", "--out.bmp"});
    ASSERT_EQ(r.UsageError, "");
    EXPECT_EQ(r.Command.Inputs, std::vector<std::string>{"-in.zov"});
    EXPECT_EQ(r.Command.Output, "--out.bmp");
    // Bytes that are no valid text, and a lone dash, are names as well.
    const TParseResult odd = Parse({"info", "\xff\xfe-."});
    ASSERT_EQ(odd.UsageError, "");
    EXPECT_EQ(odd.Command.Inputs, std::vector<std::string>{"\xff\xfe-."});
    // A dash is a name only where a file is expected; in the command's place it is refused as an
    // unknown command.
    EXPECT_EQ(Parse({"info", "-"}).Command.Inputs, std::vector<std::string>{"-"});
    EXPECT_EQ(Parse({"encode", "a.bmp", "b.zov", "--recon", "r.png"}).Command.Recon, "r.png");
    // --help after "--" is a name.
    EXPECT_EQ(Parse({"info", "--", "--help"}).Command.Action, TAction::Info);
}

// With a folder given, every name is an input and Output stays empty. Without one, the last of two
// names is the output and three names are refused.
TEST(CommandLine, SeveralInputsGoIntoAFolder)
{
    const TParseResult r = Parse({"encode", "a.bmp", "b.png", "c.jpg", "-d", "out", "--luma", "500"});
    ASSERT_EQ(r.UsageError, "");
    // The parentheses around the list are needed: braces don't shield commas from the
    // preprocessor, which would split the list into several macro arguments.
    EXPECT_EQ(r.Command.Inputs, (std::vector<std::string>{"a.bmp", "b.png", "c.jpg"}));
    EXPECT_EQ(r.Command.OutputFolder, "out");
    EXPECT_EQ(r.Command.Output, "");
    EXPECT_EQ(r.Command.Luma, 500);
    // One input is enough with a folder, and the folder may come before it.
    EXPECT_EQ(Parse({"encode", "--output-folder=out", "a.bmp"}).Command.Inputs, std::vector<std::string>{"a.bmp"});
}

// The type comes from the output name's ending in any letter case, with .jpeg and .jpg both
// meaning JPEG, unless --type is given. Standard output has no ending, so there --type is
// required.
TEST(CommandLine, DecodeTypesThumbnailSizes)
{
    const struct {
        std::vector<std::string> args;
        TPictureType type;
        // Stays at the default 90 for BMP and PNG rows as well; giving --quality for those types
        // is an error, even with a valid number.
        int quality;
    } cases[] = {
        {{"decode", "a.zov", "b.BMP"}, TPictureType::Bmp, 90},
        {{"decode", "a.zov", "b.png"}, TPictureType::Png, 90},
        {{"decode", "a.zov", "b.jpeg", "--quality", "75"}, TPictureType::Jpeg, 75},
        {{"decode", "a.zov", "-", "--type", "png"}, TPictureType::Png, 90},
        {{"decode", "-", "-", "--type=JPG"}, TPictureType::Jpeg, 90},
        {{"decode", "a.zov", "b.bmp", "--type", "png"}, TPictureType::Png, 90},   // the type wins over the name
    };
    for (const auto& c : cases) {
        const TParseResult r = Parse(c.args);
        ASSERT_EQ(r.UsageError, "") << c.args[2];
        EXPECT_EQ(r.Command.Action, TAction::Decode);
        EXPECT_EQ(r.Command.Type, c.type) << c.args[2];
        EXPECT_EQ(r.Command.JpegQuality, c.quality);
    }
    const TParseResult t = Parse({"thumbnail", "-s", "256", "a.zov", "t.png"});
    ASSERT_EQ(t.UsageError, "");
    EXPECT_EQ(t.Command.Action, TAction::Thumbnail);
    EXPECT_EQ(t.Command.ThumbnailSize, 256);
    EXPECT_EQ(t.Command.Inputs, std::vector<std::string>{"a.zov"});
    EXPECT_EQ(t.Command.Output, "t.png");
    EXPECT_EQ(Parse({"thumbnail", "a.zov", "t.png"}).Command.ThumbnailSize, 128);
}

TEST(CommandLine, HelpAndVersionWinOverEverythingElse)
{
    // The vector type is spelled out because a loop can't deduce an element type from nested
    // braces. The last two rows would be errors without the help option: one has no command in
    // front, the other an unknown one.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-h"}, {"--help"}, {"encode", "--help"}, {"--luma", "3", "-h"}, {"frobnicate", "--help"}})
        EXPECT_EQ(Parse(args).Command.Action, TAction::Help) << args.back();
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"-V"}, {"--version"}, {"info", "x.zov", "--version"}})
        EXPECT_EQ(Parse(args).Command.Action, TAction::Version) << args.back();
}

TEST(CommandLine, QuietOnEveryCommand)
{
    // The last row joins two short options: in -qd the q is a flag and the d takes the next
    // argument, "out", as its folder.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"encode", "a.bmp", "b.zov", "-q"}, {"decode", "a.zov", "b.bmp", "-q"}, {"info", "--quiet", "a.zov"},
             {"thumbnail", "a.zov", "b.png", "-q"}, {"encode", "a.bmp", "-qd", "out"}}) {
        const TParseResult r = Parse(args);
        EXPECT_EQ(r.UsageError, "") << args[0];
        EXPECT_TRUE(r.Command.Quiet) << args[0];
    }
}

// The whole message is compared, so rewording one in the parser means changing its row here. Range
// errors give the long name even when the short one was typed (-s 0 reports --size), while a
// missing value is reported under the name as typed (-d).
TEST(CommandLine, RefusedWithTheReason)
{
    const struct {
        std::vector<std::string> args;
        // Some rows pin which reason is given. In "--luma -5" the -5 is taken as the value, so the
        // range is reported and not an unknown option. 99999999999 doesn't fit in 32 bits and must
        // give the range message, not a wrapped number. In "a.bmp - -d out" the dash counts as a
        // second input, which has no name to build an output from.
        const char* why;
    } cases[] = {
        {{"encode", "a.bmp", "b.zov", "--frobnicate"}, "unknown option --frobnicate"},
        {{"encode", "a.bmp", "b.zov", "-luma", "5"}, "unknown option -luma"},
        {{"encode", "a.bmp", "b.zov", "--luma"}, "missing value after --luma"},
        {{"encode", "a.bmp", "-d"}, "missing value after -d"},
        {{"encode", "a.bmp", "b.zov", "--luma", "-5"}, "--luma must be a whole number from 1 to 999"},
        {{"encode", "a.bmp", "b.zov", "--luma", "1 2"}, "--luma must be a whole number from 1 to 999"},
        {{"encode", "a.bmp", "b.zov", "--luma", "33.3"}, "--luma must be a whole number from 1 to 999"},
        {{"encode", "a.bmp", "b.zov", "--cr", "99999999999"}, "--cr must be a whole number from 1 to 999"},
        {{"encode", "a.bmp", "b.zov", "--threads", "1025"}, "--threads must be a whole number from 0 to 1024"},
        {{"encode", "a.bmp", "b.zov", "-q", "--json"}, "--quiet and --json exclude each other"},
        {{"encode", "a.bmp", "-", "--json"}, "--json and the zov file cannot both go to standard output"},
        {{"encode", "a.bmp"}, "encode takes two file names, IN and OUT.zov"},
        {{"encode", "a.bmp", "b.bmp", "c.zov"}, "several inputs need -d FOLDER"},
        {{"encode", "a.bmp", "b.bmp", "-d", "out", "--recon", "r.png"}, "--recon takes one input, not -d"},
        {{"encode", "a.bmp", "-", "-d", "out"}, "standard input has no name to write as FOLDER/NAME.zov"},
        {{"encode", "-d", "out"}, "encode -d takes one or more pictures"},
        {{"encode", "a.bmp", "b.zov", "--recon", "r.jpg"}, "the reconstruction's name must end in .bmp or .png: r.jpg"},
        {{"decode", "a.zov", "b.bmp", "--cb", "3"}, "--cb is not an option of decode"},
        {{"info", "a.zov", "--threads", "3"}, "--threads is not an option of info"},
        {{"encode", "a.bmp", "b.zov", "--kernels", "avx512"}, "--kernels must be auto or portable"},
        {{"info", "a.zov", "--kernels", "portable"}, "--kernels is not an option of info"},
        {{"decode", "a.zov", "b.gif"},
         "the decoded picture's name must end in .bmp, .png or .jpg (or give --type): b.gif"},
        {{"decode", "a.zov", "-"}, "decode to standard output needs --type bmp|png|jpg"},
        {{"decode", "a.zov", "-", "--type", "gif"}, "--type must be bmp, png or jpg"},
        {{"decode", "a.zov", "b.png", "--quality", "80"}, "--quality is for JPEG pictures only"},
        {{"decode", "a.zov", "b.jpg", "--quality", "0"}, "--quality must be a whole number from 1 to 100"},
        {{"thumbnail", "a.zov", "b.png", "-s", "0"}, "--size must be a whole number from 1 to 4095"},
        {{"thumbnail", "a.zov"}, "thumbnail takes two file names, IN.zov and OUT.png"},
        {{}, "no command given"},
        {{"-q"}, "the command comes first, before -q"},
        {{"--luma", "5", "encode", "a.bmp", "b.zov"}, "the command comes first, before --luma"},
        {{"-", "info"}, "unknown command -"},
        {{"convert", "a", "b"}, "unknown command convert"},
        {{"info", "a.zov", "b"}, "info takes one file name"},
    };
    // EXPECT lets the remaining rows run after a mismatch. The label tests for an empty list first
    // because back() on an empty vector is undefined, and the "no command given" row has no
    // arguments.
    for (const auto& c : cases)
        EXPECT_EQ(Parse(c.args).UsageError, c.why) << (c.args.empty() ? "" : c.args.back());
}
