// encode, decode, info and thumbnail of zovconv.
#include "commands.h"

#include "io_files.h"
#include "quality.h"
#include "stream_info.h"
#include "../bits/file_stream.h"
#include "../bits/zov_errors.h"
#include "../codec/picture_codec.h"
#include "../codec/rate_control.h"
#include "../codec/statistics.h"
#include "../imageio/bmp_file.h"
#include "../imageio/picture_file.h"
#include "../platform/cpu_features.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Keys in the order they are put, so the object reads like the text report.
using json = nlohmann::ordered_json;

// --- figures ------------------------------------------------------------

// Bits and significant coefficients per plane (Y, Cb, Cr), as the encoder
// counts them (Y holds the 24 header bits).
struct TPlaneCounts {
    std::int64_t Bits[3] = {};
    std::int64_t Significant[3] = {};
};

// Rounds up, so a started byte counts whole: 9 bits give 2 bytes, 16 give 2, and 0 gives 0.
std::int64_t Bytes(std::int64_t bits) { return (bits + 7) / 8; }

// "41.41 KiB" below a MiB, "3.52 MiB" from there on (two truncated decimals).
std::string Unit(std::int64_t bytes)
{
    return bytes < (1 << 20) ? FormatFixed(bytes, 1024, '.') + " KiB" : FormatFixed(bytes, 1 << 20, '.') + " MiB";
}

std::string PerPixelText(std::int64_t bits, std::int64_t pixels)
{
    // The bits are scaled to hundredths first, with the division truncating: 1000 bits over 300
    // pixels become 333, shown as 3.33. Without pixels a dash avoids the division by zero.
    return pixels > 0 ? FormatFixed(bits * 100 / pixels, 100, '.') : "-";
}

json Ratio(std::int64_t n, std::int64_t d)
{
    // A zero denominator gives JSON null instead of a division by zero, so the key stays in the
    // object and readers must expect either a number or null.
    return d > 0 ? json(static_cast<double>(n) / static_cast<double>(d)) : json(nullptr);
}

json Psnr(const TSquaredError& e)
{
    const std::optional<double> db = PsnrDb(e);
    return db ? json(*db) : json(nullptr);
}

// The lines "luma / chroma / total   N bytes (K KiB), B bits per coefficient".
void PrintGroups(const TPlaneCounts& p, std::ostream& out)
{
    // This encoding is only a carrier for the six counts, so that StatisticsText can work out the
    // bits per coefficient. Its other fields keep their defaults.
    TPictureEncoding report;
    report.BitsY = static_cast<std::int32_t>(p.Bits[0]);
    report.BitsCb = static_cast<std::int32_t>(p.Bits[1]);
    report.BitsCr = static_cast<std::int32_t>(p.Bits[2]);
    report.NonZeroY = static_cast<std::int32_t>(p.Significant[0]);
    report.NonZeroCb = static_cast<std::int32_t>(p.Significant[1]);
    report.NonZeroCr = static_cast<std::int32_t>(p.Significant[2]);
    const TStatisticsText s = StatisticsText(report, '.');
    // Bits are added before rounding, so the groups' bytes need not add up. With 9 bits in each
    // plane, luma is 2 bytes, chroma 18 bits or 3 bytes, and the total 27 bits or 4 bytes, not 5.
    const std::int64_t bytes[3] = {Bytes(p.Bits[0]), Bytes(p.Bits[1] + p.Bits[2]),
                                   Bytes(p.Bits[0] + p.Bits[1] + p.Bits[2])};
    const std::string* perQ[3] = {&s.LumaPerQ, &s.ChromaPerQ, &s.TotalPerQ};
    // Padded to ten characters so the figures line up with the "stream", "file" and "PSNR" lines
    // of the callers.
    const char* names[3] = {"luma      ", "chroma    ", "total     "};
    for (int g = 0; g < 3; ++g)
        out << names[g] << bytes[g] << " bytes (" << Unit(bytes[g]) << "), " << *perQ[g] << " bits per coefficient\n";
}

// Planes and their groups as JSON: bits, bytes, significant coefficients
// and bits per coefficient (null where none is significant).
void PutPlanes(const TPlaneCounts& p, json& j)
{
    const char* planes[3] = {"Y", "Cb", "Cr"};
    for (int k = 0; k < 3; ++k)
        j["planes"][planes[k]] = {{"bits", p.Bits[k]},
                                  {"significant", p.Significant[k]},
                                  {"bits_per_coefficient", Ratio(p.Bits[k], p.Significant[k])}};
    // Takes sums of the planes' bits and coefficients, so a group's ratio is weighted by its
    // planes' sizes and is no average of their ratios.
    auto group = [&](std::int64_t bits, std::int64_t significant) {
        return json{{"bits", bits},
                    {"bytes", Bytes(bits)},
                    {"significant", significant},
                    {"bits_per_coefficient", Ratio(bits, significant)}};
    };
    j["luma"] = group(p.Bits[0], p.Significant[0]);
    j["chroma"] = group(p.Bits[1] + p.Bits[2], p.Significant[1] + p.Significant[2]);
    j["total"] = group(p.Bits[0] + p.Bits[1] + p.Bits[2], p.Significant[0] + p.Significant[1] + p.Significant[2]);
}

// With the default error handler dump would throw on such a name. In a folder run this call stands
// outside Failure, so the exception would leave RunEncode after the pictures were written.
void PrintJson(const json& j, std::ostream& out)
{
    // Names that are no valid UTF-8 have their bad bytes replaced.
    out << j.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
}

// Bytes of the container SaveToFile writes: the word count and every word
// of the buffer's array.
std::uint64_t ContainerSize(const TZOVbits& bits)
{
    // Counts the buffer's capacity, not the bits in use, so the file can be larger than the
    // stream's own byte count. A capacity of 33 bits rounds up to 2 words, which with the leading
    // count makes 4 + 8 = 12 bytes.
    return 4 + 4 * ((static_cast<std::uint64_t>(bits.FCapacity) + 31) / 32);
}

// --- inputs and outputs ---------------------------------------------------

// A picture from a file, a pipe or standard input.
TBitmap ReadPicture(const std::string& name)
{
    // Only a regular file is loaded by name. Pipes, devices and names for which stat fails take
    // the path below, which collects the bytes first and picks the reader from them.
    if (!IsStandardStream(name)) {
        struct stat st {};
        if (stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return LoadPictureFile(name);
    }
    const std::vector<std::uint8_t> bytes = ReadPictureInput(name);
    return ReadPictureBytes(bytes.data(), bytes.size(), InputLabel(name));
}

// The zov file's picture, from a file, a pipe or standard input.
TBitmap ReadZovPicture(const std::string& name, const TCodecOptions& options)
{
    TBitmap picture;
    TZOVbits bits;
    {
        // The container lives only in this block, so the file's bytes are released before decoding
        // starts and do not add to its peak memory. The check for a picture comes before the load,
        // so a picture given by mistake is refused as such and not parsed as a stream.
        const std::vector<std::uint8_t> container = ReadZovInput(name);
        RefusePictureAsZov(container, InputLabel(name));
        bits.LoadFromBytes(container.data(), container.size(), "zov file " + InputLabel(name));
    }
    DecodePicture(bits, picture, options);
    return picture;
}

void WritePicture(const TBitmap& picture, TPictureType type, int jpegQuality, const std::string& name)
{
    // Tested before the type, so that "-" is never used as a file name. On standard output a BMP
    // goes through a byte buffer like the other kinds.
    if (IsStandardStream(name)) {
        WriteStandardOutput(WritePictureBytes(picture, type, jpegQuality));
    } else if (type == TPictureType::Bmp) {
        SaveBitmapFile(picture, name);   // written from the picture, without a copy
    } else {
        // The picture is encoded in memory before the file is touched, so a failure in the encoder
        // leaves an existing file of that name as it was.
        const std::vector<std::uint8_t> bytes = WritePictureBytes(picture, type, jpegQuality);
        WriteFileAtomically(name, bytes.data(), bytes.size());
    }
}

// --- encode ---------------------------------------------------------------

struct TEncodeFigures {
    std::string Input, Output, Recon;
    std::string Setting;   // "targets L Cb Cr" or "quality Q ..."
    // Stays 0 in the per mille mode, where EncodeJson puts the targets in its place.
    double Quality = 0;    // the quality encoded at, in the quality modes
    TPoint Size;
    std::int32_t Blocks = 0;
    TPlaneCounts Planes;
    std::int64_t StreamBits = 0;
    // Computed by ContainerSize from the buffer, not read back from the disk, so it is also known
    // when the data went to standard output.
    std::uint64_t FileBytes = 0;
    TSquaredError PictureError, PlaneError[3];
};

// A quality in thousandths without trailing zeros: 63.5, 100.
std::string QualityText(double quality)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", quality);
    std::string s = text;
    // The three decimals guarantee a point, which stops this loop: "100.000" becomes "100." and
    // then "100". Without the point the zeros of 100 itself would be stripped. EncodeAsAsked also
    // uses this for the asked PSNR.
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s;
}

// Encodes as the command's mode says; what it chose, for the report. A
// size that no quality fits fails here, before anything is written.
TPictureEncoding EncodeAsAsked(const TCommand& c, const std::string& input, const TBitmap& pic, TZOVbits& bits,
                               TPictureReconstruction* recon, TEncodeFigures& f)
{
    // The targets go straight to the encoder, in the order luma, Cb, Cr, with no search for a
    // quality. This branch returns early and leaves f.Quality untouched.
    if (c.Mode == TRateMode::PerMille) {
        const std::int32_t targets[3] = {c.Luma, c.Cb, c.Cr};
        f.Setting = "targets " + std::to_string(c.Luma) + " " + std::to_string(c.Cb) + " " + std::to_string(c.Cr);
        return EncodePicture(pic, bits, targets, c.Options, recon);
    }
    std::string goal;
    TQualityEncoding e;
    if (c.Mode == TRateMode::Size) {
        try {
            e = EncodePictureAtSize(pic, bits, c.SizeBytes, c.Options, recon);
        } catch (const TargetError& error) {
            // The caught text is continued into one sentence with the input's name and the limit.
            // "Nothing written" holds because EncodeOne creates its output writers after this
            // call. Other exceptions pass through unchanged.
            throw TargetError(input + ": " + error.what() + ", more than the " + std::to_string(c.SizeBytes) +
                              " bytes asked for; nothing written");
        }
        goal = ", the best for at most " + std::to_string(c.SizeBytes) + " bytes";
    } else if (c.Mode == TRateMode::Psnr) {
        e = EncodePictureAtPsnr(pic, bits, c.Psnr, c.Options, recon);
        goal = ", the smallest file for a PSNR of at least " + QualityText(c.Psnr) + " dB";
    } else {
        e = EncodePictureAtQuality(pic, bits, c.Quality, c.Options, recon);
    }
    // This is the quality the encoder reports back, which in the size and PSNR modes is the result
    // of its search. The goal text stays empty for a plainly asked quality, so the setting then
    // reads just "quality 63.5".
    f.Quality = e.Quality;
    f.Setting = "quality " + QualityText(e.Quality) + goal;
    return e.Encoding;
}

// Encodes one picture into output; the figures when a report is wanted
// (otherwise no reconstruction is made unless it is saved).
std::optional<TEncodeFigures> EncodeOne(const TCommand& c, const std::string& input, const std::string& output,
                                        const std::vector<std::string>& allInputs, bool report)
{
    // The outputs are compared with all inputs, not just this one: in a folder run, writing this
    // picture could otherwise replace an input that is still waiting to be read. This and the
    // terminal check come first, before time is spent on encoding.
    RefuseSameFiles(allInputs, {output, c.Recon});
    if (IsStandardStream(output))
        RefuseTerminalOutput();
    TBitmap pic = ReadPicture(input);
    // A report needs the reconstruction for its PSNR even when it is not saved. When neither wants
    // it, the encoder gets a null pointer.
    const bool reconstruct = report || !c.Recon.empty();
    TZOVbits bits;
    TPictureReconstruction recon;
    TEncodeFigures f;
    const TPictureEncoding encoding = EncodeAsAsked(c, InputLabel(input), pic, bits, reconstruct ? &recon : nullptr, f);
    if (!report)
        pic = TBitmap();   // only the reported PSNR needs the source pixels
    // Both files are written in full before either replaces its name, so a
    // reconstruction that cannot be written leaves no zov file behind.
    std::optional<TAtomicFileWriter> zovFile, reconFile;
    if (!IsStandardStream(output))
        zovFile.emplace(output);
    if (!c.Recon.empty()) {
        reconFile.emplace(c.Recon);
        const std::vector<std::uint8_t> picture = WritePictureBytes(recon.Picture, PictureTypeOfName(c.Recon));
        reconFile->Write(picture.data(), picture.size());
    }
    if (zovFile)
        bits.WriteContainer(*zovFile);
    else
        WriteStandardOutput(bits.ContainerBytes());
    // The reconstruction is committed first. If that throws, the zov writer is still uncommitted
    // and its name keeps what it had.
    if (reconFile)
        reconFile->Commit();
    if (zovFile)
        zovFile->Commit();
    if (!reconstruct)
        return std::nullopt;

    f.Input = InputLabel(input);
    f.Output = IsStandardStream(output) ? "standard output" : output;
    f.Recon = c.Recon;
    // Position and capacity must be read before Clear below empties the buffer, which is done once
    // the stream has been written and is no longer needed.
    f.StreamBits = bits.FPosition;
    f.FileBytes = ContainerSize(bits);
    bits.Clear();
    // Reached without a report when only the reconstruction was asked for. The source picture has
    // been dropped by then, so the PSNR further down could not be measured.
    if (!report)
        return std::nullopt;
    f.Size = encoding.Size;
    f.Blocks = encoding.Blocks;
    f.Planes.Bits[0] = encoding.BitsY, f.Planes.Bits[1] = encoding.BitsCb, f.Planes.Bits[2] = encoding.BitsCr;
    f.Planes.Significant[0] = encoding.NonZeroY, f.Planes.Significant[1] = encoding.NonZeroCb;
    f.Planes.Significant[2] = encoding.NonZeroCr;
    // Widened before multiplying, since a product such as 65536 x 65536 does not fit 32 bits. The
    // same count serves all three planes, so the chroma errors are taken over the full picture
    // size too.
    const std::uint64_t n = static_cast<std::uint64_t>(encoding.Size.X) * static_cast<std::uint64_t>(encoding.Size.Y);
    for (int p = 0; p < 3; ++p)
        f.PlaneError[p] = {recon.PlaneSquaredError[p], n};
    f.PictureError = PictureError(pic, recon.Picture);
    return f;
}

void PrintEncodeText(const TCommand&, const TEncodeFigures& f, std::ostream& out)
{
    const std::int64_t pixels = std::int64_t{f.Size.X} * f.Size.Y;
    out << f.Input << " -> " << f.Output << ": " << f.Size.X << " x " << f.Size.Y << ", " << f.Blocks
        << " blocks, " << f.Setting << "\n";
    PrintGroups(f.Planes, out);
    out << "stream    " << f.StreamBits << " bits, " << Bytes(f.StreamBits) << " bytes (" << Unit(Bytes(f.StreamBits))
        << "), " << PerPixelText(f.StreamBits, pixels) << " bits per pixel\n"
        << "file      " << f.FileBytes << " bytes (" << Unit(static_cast<std::int64_t>(f.FileBytes)) << ")\n"
        << "PSNR      " << PsnrText(f.PictureError) << " dB (Y " << PsnrText(f.PlaneError[0]) << " dB, Cb "
        << PsnrText(f.PlaneError[1]) << " dB, Cr " << PsnrText(f.PlaneError[2]) << " dB)\n";
    if (!f.Recon.empty())
        out << "recon     " << f.Recon << "\n";
}

json EncodeJson(const TCommand& c, const TEncodeFigures& f)
{
    const std::int64_t pixels = std::int64_t{f.Size.X} * f.Size.Y;
    json j;
    j["input"] = f.Input;
    j["output"] = f.Output;
    if (!f.Recon.empty())
        j["recon"] = f.Recon;
    j["width"] = f.Size.X;
    j["height"] = f.Size.Y;
    j["blocks"] = f.Blocks;
    // Exactly one of "targets" and "quality" appears. The size and PSNR modes add "asked" beside
    // the quality, so a reader can compare the request with what was chosen.
    if (c.Mode == TRateMode::PerMille)
        j["targets"] = {{"luma", c.Luma}, {"cb", c.Cb}, {"cr", c.Cr}};
    else
        j["quality"] = f.Quality;
    if (c.Mode == TRateMode::Size)
        j["asked"] = {{"file_bytes", c.SizeBytes}};
    if (c.Mode == TRateMode::Psnr)
        j["asked"] = {{"psnr", c.Psnr}};
    PutPlanes(f.Planes, j);
    j["stream"] = {{"bits", f.StreamBits}, {"bytes", Bytes(f.StreamBits)}, {"bits_per_pixel", Ratio(f.StreamBits, pixels)}};
    j["file_bytes"] = f.FileBytes;
    j["psnr"] = {{"overall", Psnr(f.PictureError)},
                 {"Y", Psnr(f.PlaneError[0])},
                 {"Cb", Psnr(f.PlaneError[1])},
                 {"Cr", Psnr(f.PlaneError[2])}};
    return j;
}

// "photo" of "some/folder/photo.png".
std::string Stem(const std::string& name)
{
    std::string base = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
    // The dot is looked for after the folder is cut off, so "my.dir/photo" gives "photo". Only the
    // last extension goes, "a.b.png" giving "a.b", and a leading dot is kept, so ".hidden" stays
    // whole instead of becoming empty.
    const std::size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0)
        base.resize(dot);
    return base;
}

// Runs the job; the message of what it threw, if anything.
template <class F>
std::optional<std::string> Failure(F job)
{
    try {
        job();
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& e) {
        return e.what();
    }
}

void ReportFailure(const std::string& message, std::ostream& err) { err << "zovconv: " << message << std::endl; }

int RunEncode(const TCommand& c, std::ostream& out, std::ostream& err)
{
    // Quiet does more than silence the text: EncodeOne then skips the measurements and returns no
    // figures.
    const bool report = !c.Quiet;
    if (c.OutputFolder.empty()) {
        // The report goes where the zov data does not.
        std::ostream& to = IsStandardStream(c.Output) ? err : out;
        const std::optional<std::string> failure = Failure([&] {
            const std::optional<TEncodeFigures> f = EncodeOne(c, c.Inputs[0], c.Output, c.Inputs, report);
            if (f && c.Json)
                PrintJson(EncodeJson(c, *f), to);
            else if (f)
                PrintEncodeText(c, *f, to);
        });
        if (failure)
            ReportFailure(*failure, err);
        return failure ? 1 : 0;
    }

    // Several inputs: each one on its own, a failure does not stop the rest.
    if (mkdir(c.OutputFolder.c_str(), 0777) != 0 && errno != EEXIST) {
        // An existing folder is accepted, so later runs can add to it. A missing parent ends up
        // here, because mkdir creates only the last component of the path.
        err << "zovconv: Cannot create folder " << c.OutputFolder << ": " << std::strerror(errno) << std::endl;
        return 1;
    }
    // The progress line uses terminal control codes, so it is limited to a terminal on standard
    // error and kept out of redirected logs.
    const bool progress = report && !c.Json && isatty(STDERR_FILENO);
    json files = json::array();
    std::size_t failed = 0;
    const std::size_t count = c.Inputs.size();
    std::set<std::string> written;   // a.bmp and a.png would both be FOLDER/a.zov
    // "-d zov/" names its files zov/NAME.zov, as "-d zov" does.
    const std::string folder = c.OutputFolder.back() == '/' ? c.OutputFolder : c.OutputFolder + "/";
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& input = c.Inputs[i];
        const std::string output = folder + Stem(input) + ".zov";
        if (progress)
            err << "\r\033[Kencoding " << i + 1 << " of " << count << ": " << input << std::flush;
        std::optional<TEncodeFigures> figures;
        const std::optional<std::string> failure = Failure([&] {
            // The name is claimed before encoding and stays claimed if that encoding fails.
            // Throwing inside the job makes a clash count as this input's failure, so the loop
            // goes on with the next one.
            if (!written.insert(output).second)
                throw ZovError(output + " is written for an earlier input already; " + input + " was not encoded");
            figures = EncodeOne(c, input, output, c.Inputs, report);
        });
        // Returns to the start of the line and clears it, so the error or report that follows does
        // not run into the progress text.
        if (progress)
            err << "\r\033[K" << std::flush;
        if (failure) {
            ++failed;
            ReportFailure(*failure, err);
            files.push_back({{"input", input}, {"error", *failure}});
        } else if (figures && c.Json) {
            files.push_back(EncodeJson(c, *figures));
        } else if (figures) {
            PrintEncodeText(c, *figures, out);
        }
    }
    // The JSON summary is printed even with Quiet set. Its "files" then lists the failures alone,
    // since successful pictures return no figures.
    if (c.Json)
        PrintJson({{"files", files}, {"encoded", count - failed}, {"failed", failed}}, out);
    else if (report)
        out << "encoded " << count - failed << " of " << count << (count == 1 ? " picture" : " pictures")
            << (failed ? ", " + std::to_string(failed) + " failed" : std::string()) << "\n";
    return failed ? 1 : 0;
}

// --- decode, info, thumbnail ------------------------------------------------

void RunDecode(const TCommand& c)
{
    // Both checks run before the input is read, so a command that must be refused costs no
    // decoding. Failures here are thrown, and RunCommand turns them into a message and exit
    // status.
    RefuseSameFiles(c.Inputs, {c.Output});
    if (IsStandardStream(c.Output))
        RefuseTerminalOutput();
    const TBitmap picture = ReadZovPicture(c.Inputs[0], c.Options);
    WritePicture(picture, c.Type, c.JpegQuality, c.Output);
}

void RunInfo(const TCommand& c, std::ostream& out)
{
    const std::string& name = c.Inputs[0];
    const std::vector<std::uint8_t> container = ReadZovInput(name);
    RefusePictureAsZov(container, InputLabel(name));
    TStreamInfo info = ReadStreamInfo(container, InputLabel(name));
    // A file may hold more than its word count says; its size is its own.
    struct stat st {};
    // For a pipe or standard input the size found by ReadStreamInfo is kept, as there is no file
    // size to ask for.
    if (!IsStandardStream(name) && stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        info.FileBytes = static_cast<std::uint64_t>(st.st_size);
    // Placed after the reading, so a quiet info still fails on a stream that ReadStreamInfo
    // rejects and can serve as a check through its exit status.
    if (c.Quiet)
        return;
    // Copied into the encoder's form so that PutPlanes and PrintGroups produce the same layout for
    // both commands.
    TPlaneCounts planes;
    for (int p = 0; p < 3; ++p) {
        planes.Bits[p] = info.Planes[p].Bits;
        planes.Significant[p] = info.Planes[p].Significant;
    }
    const std::int64_t pixels = std::int64_t{info.Size.X} * info.Size.Y;
    if (c.Json) {
        json j;
        j["file"] = InputLabel(name);
        j["file_bytes"] = info.FileBytes;
        j["width"] = info.Size.X;
        j["height"] = info.Size.Y;
        j["blocks"] = info.Blocks;
        j["stream"] = {{"bits", info.StreamBits},
                       {"bytes", Bytes(info.StreamBits)},
                       {"bits_per_pixel", Ratio(info.StreamBits, pixels)}};
        PutPlanes(planes, j);
        PrintJson(j, out);
        return;
    }
    out << "file      " << InputLabel(name) << ", " << info.FileBytes << " bytes ("
        << Unit(static_cast<std::int64_t>(info.FileBytes)) << ")\n"
        << "size      " << info.Size.X << " x " << info.Size.Y << ", " << info.Blocks << " blocks\n"
        << "stream    " << info.StreamBits << " bits, " << Bytes(info.StreamBits) << " bytes ("
        << Unit(Bytes(info.StreamBits)) << "), " << PerPixelText(info.StreamBits, pixels) << " bits per pixel\n";
    const char* names[3] = {"Y ", "Cb", "Cr"};
    for (int p = 0; p < 3; ++p)
        out << names[p] << "        " << info.Planes[p].Bits << " bits, " << info.Planes[p].Significant
            << " significant coefficients\n";
    PrintGroups(planes, out);
}

void RunThumbnail(const TCommand& c)
{
    RefuseSameFiles(c.Inputs, {c.Output});
    if (IsStandardStream(c.Output))
        RefuseTerminalOutput();
    TBitmap picture = ReadZovPicture(c.Inputs[0], c.Options);
    picture = ScaledPicture(picture, c.ThumbnailSize);
    // Thumbnails are PNG whatever c.Type says. The 90 merely fills the JPEG quality argument.
    WritePicture(picture, TPictureType::Png, 90, c.Output);
}

} // namespace

// Averages the block of source pixels behind each target pixel, or repeats the nearest ones when
// the picture grows. An empty picture or a size of zero or less comes back unscaled.
TBitmap ScaledPicture(const TBitmap& picture, std::int32_t size)
{
    const std::int64_t w = picture.Width(), h = picture.Height();
    const std::int64_t longer = std::max(w, h);
    if (longer == 0 || size <= 0)
        return picture;
    // The longer side becomes exactly size and the other is rounded to the nearest pixel: 640 x
    // 480 at 128 gives 128 x 96. The minimum of 1 keeps thin pictures alive, as 1000 x 2 at 128
    // would otherwise get a height of 0.
    const std::int32_t tw = static_cast<std::int32_t>(std::max<std::int64_t>(1, (w * size + longer / 2) / longer));
    const std::int32_t th = static_cast<std::int32_t>(std::max<std::int64_t>(1, (h * size + longer / 2) / longer));
    TBitmap scaled;
    // The pixels need no clearing because the loops below write every one of them.
    scaled.SetSizeUncleared(tw, th);
    for (std::int32_t y = 0; y < th; ++y) {
        // Source rows [y0, y1): those whose top lies in the target row; at
        // least the nearest one when the picture grows.
        const std::int64_t y0 = y * h / th;
        // When shrinking, each range starts where the previous one ended: 5 rows into 2 give [0,
        // 2) and [2, 5), with none skipped or counted twice. When growing, 2 rows into 4 give rows
        // 0, 0, 1, 1. Since y0 is at most h - 1, y1 never passes h. The columns below work the
        // same way.
        const std::int64_t y1 = std::max(y0 + 1, (y + 1) * h / th);
        std::uint8_t* row = scaled.ScanLine(y);
        for (std::int32_t x = 0; x < tw; ++x) {
            const std::int64_t x0 = x * w / tw;
            const std::int64_t x1 = std::max(x0 + 1, (x + 1) * w / tw);
            std::uint64_t sum[3] = {};
            for (std::int64_t sy = y0; sy < y1; ++sy) {
                const std::uint8_t* p = picture.ScanLine(static_cast<std::int32_t>(sy)) + 3 * x0;
                for (std::int64_t sx = x0; sx < x1; ++sx, p += 3)
                    sum[0] += p[0], sum[1] += p[1], sum[2] += p[2];
            }
            // At least 1, since both ranges hold at least one element, so the division is defined.
            // Adding n / 2 rounds to nearest: 10 and 11 sum to 21, and (21 + 1) / 2 gives 11. The
            // mean of bytes cannot exceed 255, so the cast loses nothing.
            const std::uint64_t n = static_cast<std::uint64_t>((y1 - y0) * (x1 - x0));
            for (int k = 0; k < 3; ++k)
                row[3 * x + k] = static_cast<std::uint8_t>((sum[k] + n / 2) / n);
        }
    }
    return scaled;
}

int RunCommand(const TCommand& c, std::ostream& out, std::ostream& err)
{
    // Done before any action runs, so the whole command uses the same kernels.
    if (c.PortableKernels)
        SelectKernels(TKernelSet::Portable);
    // Encoding stays outside Failure below because it reports its own errors, one per input in a
    // folder run.
    if (c.Action == TAction::Encode)
        return RunEncode(c, out, err);
    const std::optional<std::string> failure = Failure([&] {
        switch (c.Action) {
        case TAction::Decode:
            RunDecode(c);
            break;
        case TAction::Info:
            RunInfo(c, out);
            break;
        case TAction::Thumbnail:
            RunThumbnail(c);
            break;
        // Help and Version have no work here and end with status 0.
        default:
            break;
        }
    });
    if (failure)
        ReportFailure(*failure, err);
    return failure ? 1 : 0;
}
