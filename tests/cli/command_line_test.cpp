// The converter's own command-line parser: the forms of options, the end of
// options, values, and what it refuses.
#include "../../cli/command_line.h"

#include <gtest/gtest.h>

namespace {

TParseResult Parse(std::vector<std::string> args)
{
    args.insert(args.begin(), "zovconv");
    return ParseCommandLine(args);
}

} // namespace

TEST(CommandLine, FormsOfOptionsAndValues)
{
    const struct {
        std::vector<std::string> args;
        std::int32_t luma, cb, cr, threads;
        bool quiet, plain;
    } cases[] = {
        {{"encode", "a.bmp", "b.zov"}, 333, 33, 33, 0, false, false},
        {{"encode", "a.bmp", "b.zov", "--luma", "900", "--chroma=100", "--cr", "7"}, 900, 100, 7, 0, false, false},
        {{"-luma", "5", "encode", "-cb=9", "a.bmp", "--quiet", "b.zov", "-plain"}, 5, 9, 33, 0, true, true},
        {{"encode", "a.bmp", "b.zov", "--luma", " 12 ", "--cb", "+40", "--threads", "1024"}, 12, 40, 33, 1024, false, false},
        {{"encode", "a.bmp", "b.zov", "--luma", "1", "--luma", "2"}, 2, 33, 33, 0, false, false},   // the last one counts
    };
    for (const auto& c : cases) {
        const TParseResult r = Parse(c.args);
        ASSERT_EQ(r.UsageError, "") << c.args[0] << " " << c.args.size();
        EXPECT_EQ(r.Command.Action, TAction::Encode);
        EXPECT_EQ(r.Command.Input, "a.bmp");
        EXPECT_EQ(r.Command.Output, "b.zov");
        EXPECT_EQ(r.Command.Luma, c.luma);
        EXPECT_EQ(r.Command.Cb, c.cb);
        EXPECT_EQ(r.Command.Cr, c.cr);
        EXPECT_EQ(r.Command.Options.Threads, c.threads);
        EXPECT_EQ(r.Command.Quiet, c.quiet);
        EXPECT_EQ(r.Command.Options.Plain, c.plain);
    }
}

TEST(CommandLine, NamesAfterTheEndOfOptionsAndOddNamesPassUnchanged)
{
    const TParseResult r = Parse({"decode", "--", "-in.zov", "--out.bmp"});
    ASSERT_EQ(r.UsageError, "");
    EXPECT_EQ(r.Command.Input, "-in.zov");
    EXPECT_EQ(r.Command.Output, "--out.bmp");
    // Bytes that are no valid text, and a lone dash, are names as well.
    const TParseResult odd = Parse({"info", "\xff\xfe-."});
    ASSERT_EQ(odd.UsageError, "");
    EXPECT_EQ(odd.Command.Input, "\xff\xfe-.");
    EXPECT_EQ(Parse({"info", "-"}).Command.Input, "-");
    EXPECT_EQ(Parse({"encode", "a.bmp", "b.zov", "--recon", "r.png"}).Command.Recon, "r.png");
}

TEST(CommandLine, HelpAndVersionWinOverEverythingElse)
{
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-h"}, {"--help"}, {"encode", "--help"}, {"--luma", "3", "-help"}})
        EXPECT_EQ(Parse(args).Command.Action, TAction::Help) << args.back();
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"-v"}, {"--version"}, {"info", "x.zov", "-version"}})
        EXPECT_EQ(Parse(args).Command.Action, TAction::Version) << args.back();
}

TEST(CommandLine, RefusedWithTheReason)
{
    const struct {
        std::vector<std::string> args;
        const char* why;
    } cases[] = {
        {{"encode", "a.bmp", "b.zov", "--frobnicate"}, "unknown option --frobnicate"},
        {{"encode", "a.bmp", "b.zov", "--luma"}, "missing value after --luma"},
        {{"encode", "a.bmp", "b.zov", "--quiet=yes"}, "option --quiet takes no value"},
        {{"--help=me"}, "option --help=me takes no value"},
        {{"encode", "a.bmp", "b.zov", "--luma", "-5"}, "--luma must be a whole number from 1 to 999"},
        {{"encode", "a.bmp", "b.zov", "--luma", "1 2"}, "--luma must be a whole number from 1 to 999"},
        {{"encode", "a.bmp", "b.zov", "--cr", "99999999999"}, "--cr must be a whole number from 1 to 999"},
        {{"encode", "a.bmp", "b.zov", "--threads", "1025"}, "--threads must be a whole number from 0 to 1024"},
        {{"decode", "a.zov", "b.bmp", "--cb", "3"}, "--cb is only for encode"},
        {{}, "no command given"},
        {{"convert", "a", "b"}, "unknown command convert"},
        {{"info", "a.zov", "b"}, "info takes one file name"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Parse(c.args).UsageError, c.why);
}
