// JPEG files through libjpeg (see jpeg_file.h). The library reports errors
// through callbacks: they never print, and leave libjpeg by longjmp back to
// the one frame that called setjmp, which holds no C++ object of its own;
// the failure becomes our exception after that frame has returned.
#include "jpeg_file.h"

#include "exif_orientation.h"
#include "../bits/zov_errors.h"

#include <cstdio>   // jpeglib.h needs FILE
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include <jerror.h>
#include <jpeglib.h>

namespace {

// Decodes JPEG data into a picture and encodes pictures back, turning libjpeg's callback errors
// into exceptions. ReadJpegFile and JpegBytes set up a heap-held state struct and run Decode or
// Encode on it, the two frames that call setjmp. A callback that meets a failure records one of
// these values in the error manager and jumps back there; the frame returns false, and its caller
// then throws. Sizes, orientation and pixels come back through the same struct.
enum class TFailure { None, Library, Damaged, Truncated, TooManyScans, Source };

struct TErrorManager {
    // Must stay the first member: FailWith casts the library's pointer to it back to the whole
    // struct.
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
    TFailure Failure = TFailure::None;
    char Message[JMSG_LENGTH_MAX] = {};
};

// Ends the running library call by jumping into Decode or Encode, so one of them must still be
// active. The text is formatted before the jump, while cinfo still holds the message code and its
// parameters; the other failures are worded by ReadJpegFile.
[[noreturn]] void FailWith(j_common_ptr cinfo, TFailure failure)
{
    auto* errors = reinterpret_cast<TErrorManager*>(cinfo->err);
    errors->Failure = failure;
    if (failure == TFailure::Library || failure == TFailure::Damaged)
        (*cinfo->err->format_message)(cinfo, errors->Message);
    std::longjmp(errors->Jump, 1);
}

void ErrorExit(j_common_ptr cinfo)
{
    FailWith(cinfo, TFailure::Library);
}

// Warnings (level -1) that mean damaged pixels end the decoding; those about
// the file's labels alone are passed over. Traces are never shown.
void EmitMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return;
    switch (cinfo->err->msg_code) {
    case JWRN_JFIF_MAJOR:
    case JWRN_ADOBE_XFORM:
    case JWRN_BOGUS_ICC:
        ++cinfo->err->num_warnings;
        return;
    case JWRN_JPEG_EOF:
        FailWith(cinfo, TFailure::Truncated);
    default:
        FailWith(cinfo, TFailure::Damaged);
    }
}

// Replaces the library's default, which prints on standard error.
void OutputMessage(j_common_ptr) {}

// The library calls this repeatedly while it works through the file, so a file with very many
// scans is stopped midway: scan 500 passes, scan 501 fails. The test of is_decompressor has to
// come before the cast.
void ProgressMonitor(j_common_ptr cinfo)
{
    if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > MaxJpegScans)
        FailWith(cinfo, TFailure::TooManyScans);
}

void SetUpErrors(TErrorManager& errors)
{
    // Fills in every callback first, among them the format_message that FailWith uses; the three
    // set below would be lost if the order were reversed.
    jpeg_std_error(&errors.Manager);
    errors.Manager.error_exit = ErrorExit;
    errors.Manager.emit_message = EmitMessage;
    errors.Manager.output_message = OutputMessage;
}

// The bytes of a TByteSource through a buffer.
struct TSourceManager {
    // First member for the same reason as in TErrorManager: FillInputBuffer casts cinfo->src back
    // to the whole struct.
    jpeg_source_mgr Manager;
    TByteSource* Source = nullptr;
    std::exception_ptr ReadFailure;
    JOCTET Buffer[65536];
};

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo)
{
    auto* source = reinterpret_cast<TSourceManager*>(cinfo->src);
    std::size_t got = 0;
    // An exception must not travel through the library's C frames, so it is kept here and rethrown
    // by ReadJpegFile. The jump waits until the handler has ended, as leaving a handler by longjmp
    // would skip the release of the caught exception.
    try {
        got = source->Source->Read(source->Buffer, sizeof source->Buffer);
    } catch (...) {
        source->ReadFailure = std::current_exception();
    }
    if (source->ReadFailure)
        FailWith(reinterpret_cast<j_common_ptr>(cinfo), TFailure::Source);
    if (got == 0) {
        WARNMS(cinfo, JWRN_JPEG_EOF);   // ends the decoding (EmitMessage)
        FailWith(reinterpret_cast<j_common_ptr>(cinfo), TFailure::Truncated);
    }
    source->Manager.next_input_byte = source->Buffer;
    source->Manager.bytes_in_buffer = got;
    return TRUE;
}

// Skips across as many buffers as needed. With count 100000 and 40000 bytes buffered, 60000 remain
// after the first round; a refill of 65536 then leaves 5536 bytes to read. A count of 0 or less
// changes nothing, and a source that ends during the skip fails as truncated, since
// FillInputBuffer does not return then.
void SkipInputData(j_decompress_ptr cinfo, long count)
{
    jpeg_source_mgr* manager = cinfo->src;
    while (count > static_cast<long>(manager->bytes_in_buffer)) {
        count -= static_cast<long>(manager->bytes_in_buffer);
        manager->bytes_in_buffer = 0;
        FillInputBuffer(cinfo);
    }
    if (count > 0) {
        manager->next_input_byte += count;
        manager->bytes_in_buffer -= static_cast<std::size_t>(count);
    }
}

// Everything one decoding needs, owned by ReadJpegFile's frame.
struct TDecoder {
    jpeg_decompress_struct Info;
    TErrorManager Errors;
    jpeg_progress_mgr Progress;
    TSourceManager Source;
    // Kept here and not in Decode, where a longjmp would pass over its destructor.
    TBitmap Picture;
    std::vector<std::uint8_t> InkRow;   // CMYK samples of one row
    int Orientation = 1;
    std::int64_t Width = 0, Height = 0;
    // Set by Decode in place of throwing; ReadJpegFile turns it into the LimitError.
    bool TooLarge = false;
};

std::uint8_t OffWhite(std::uint32_t ink, std::uint32_t black)
{
    return static_cast<std::uint8_t>(((255 - ink) * (255 - black) + 127) / 255);
}

// The decoding proper; false when libjpeg failed (Errors tells how). Only
// plain data lives in this frame, as longjmp may leave it.
bool Decode(TDecoder& d)
{
    jpeg_decompress_struct& info = d.Info;
    // Returns 0 when first called, and 1 when FailWith jumps back here.
    if (setjmp(d.Errors.Jump))
        return false;
    // Has to precede jpeg_read_header, which otherwise drops the APP1 markers that the orientation
    // is read from.
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    d.Width = info.image_width;
    d.Height = info.image_height;
    if (d.Width > MaxPictureSide || d.Height > MaxPictureSide) {
        d.TooLarge = true;
        return true;
    }
    // APP1 also carries other kinds of data, for which ExifOrientation gives 1, so the search goes
    // on until a marker asks for a turn.
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next)
        if (marker->marker == JPEG_APP0 + 1 && d.Orientation == 1)
            d.Orientation = ExifOrientation(marker->data, marker->data_length);

    // The library converts YCCK to CMYK but neither of them to RGB, so ink pictures are decoded as
    // CMYK and laid off white below.
    const bool inks = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = inks ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    d.Picture.SetSizeUncleared(static_cast<std::int32_t>(info.output_width),
                               static_cast<std::int32_t>(info.output_height));
    if (inks)
        d.InkRow.resize(std::size_t{info.output_width} * 4);
    // Adobe's files store the inks inverted (255 is no ink).
    const std::uint32_t flip = info.saw_Adobe_marker ? 255 : 0;
    // jpeg_read_scanlines advances output_scanline itself, which is why y is taken before the
    // call.
    while (info.output_scanline < info.output_height) {
        const JDIMENSION y = info.output_scanline;
        if (!inks) {
            JSAMPROW row = d.Picture.ScanLine(static_cast<std::int32_t>(y));
            jpeg_read_scanlines(&info, &row, 1);
            continue;
        }
        JSAMPROW row = d.InkRow.data();
        jpeg_read_scanlines(&info, &row, 1);
        std::uint8_t* out = d.Picture.ScanLine(static_cast<std::int32_t>(y));
        for (JDIMENSION x = 0; x < info.output_width; ++x) {
            const std::uint8_t* ink = &d.InkRow[4 * std::size_t{x}];
            // XOR with 255 is 255 - v, so a stored 255 becomes 0, no ink; with flip 0 the value
            // stays.
            const std::uint32_t black = ink[3] ^ flip;
            // Rows hold blue first, and yellow, the third ink, is the one that takes away blue.
            out[3 * x] = OffWhite(ink[2] ^ flip, black);
            out[3 * x + 1] = OffWhite(ink[1] ^ flip, black);
            out[3 * x + 2] = OffWhite(ink[0] ^ flip, black);
        }
    }
    // Reads on to the end marker, so a file cut off after its last row still fails as truncated.
    jpeg_finish_decompress(&info);
    return true;
}

struct TEncoder {
    jpeg_compress_struct Info;
    TErrorManager Errors;
    const TBitmap* Picture = nullptr;
    int Quality = 90;
    // Null with Size 0 makes jpeg_mem_dest allocate the buffer; both hold the finished file once
    // jpeg_finish_compress has returned.
    unsigned char* Bytes = nullptr;
    unsigned long Size = 0;
};

bool Encode(TEncoder& e)
{
    jpeg_compress_struct& info = e.Info;
    if (setjmp(e.Errors.Jump))
        return false;
    jpeg_mem_dest(&info, &e.Bytes, &e.Size);
    info.image_width = static_cast<JDIMENSION>(e.Picture->Width());
    info.image_height = static_cast<JDIMENSION>(e.Picture->Height());
    info.input_components = 3;
    info.in_color_space = JCS_EXT_BGR;
    // Needs in_color_space set, and resets quality, sampling and Huffman settings, so the choices
    // below must follow it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, e.Quality, TRUE);
    if (e.Quality >= 90)   // full chroma where fidelity is asked for
        for (int c = 0; c < info.num_components; ++c)
            info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    info.optimize_coding = TRUE;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(e.Picture->ScanLine(static_cast<std::int32_t>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    return true;
}

} // namespace

TBitmap ReadJpegFile(TByteSource& source, const std::string& name)
{
    auto d = std::make_unique<TDecoder>();
    SetUpErrors(d->Errors);
    // The error manager has to be in place before the create call, which may already report
    // through it.
    d->Info.err = &d->Errors.Manager;
    jpeg_create_decompress(&d->Info);
    // Frees the library's memory on return and on every throw below. Being declared after d, it
    // runs while d still exists.
    struct TDestroy {
        jpeg_decompress_struct* Info;
        ~TDestroy() { jpeg_destroy_decompress(Info); }
    } destroy{&d->Info};

    // Set after jpeg_create_decompress, which clears the rest of Info.
    d->Progress.progress_monitor = ProgressMonitor;
    d->Info.progress = &d->Progress;
    d->Source.Source = &source;
    d->Source.Manager.init_source = InitSource;
    d->Source.Manager.fill_input_buffer = FillInputBuffer;
    d->Source.Manager.skip_input_data = SkipInputData;
    d->Source.Manager.resync_to_restart = jpeg_resync_to_restart;
    d->Source.Manager.term_source = TermSource;
    // An empty buffer makes the library's first read call FillInputBuffer.
    d->Source.Manager.bytes_in_buffer = 0;
    d->Source.Manager.next_input_byte = nullptr;
    d->Info.src = &d->Source.Manager;

    if (!Decode(*d)) {
        switch (d->Errors.Failure) {
        case TFailure::Source:
            std::rethrow_exception(d->Source.ReadFailure);
        case TFailure::Truncated:
            throw ZovError("JPEG file " + name + " is truncated");
        case TFailure::TooManyScans:
            throw ZovError("JPEG file " + name + " has more than " + std::to_string(MaxJpegScans) + " scans");
        case TFailure::Library:
            switch (d->Errors.Manager.msg_code) {
            case JERR_OUT_OF_MEMORY:
                throw std::bad_alloc();
            case JERR_BAD_PRECISION:     // 12 or 16-bit samples
            case JERR_SOF_UNSUPPORTED:   // lossless and hierarchical files
            case JERR_ARITH_NOTIMPL:
            case JERR_NOT_COMPILED:
                throw ZovError("JPEG file " + name + ": this kind of JPEG is not supported (" +
                               d->Errors.Message + ")");
            default:
                break;
            }
            [[fallthrough]];
        default:
            throw ZovError("JPEG file " + name + " is damaged (" + d->Errors.Message + ")");
        }
    }
    // Throws here, as at least one side is above the limit, so the empty Picture is not returned.
    if (d->TooLarge)
        CheckPictureSides(d->Width, d->Height, name);
    return Oriented(std::move(d->Picture), d->Orientation);
}

std::vector<std::uint8_t> JpegBytes(const TBitmap& picture, int quality)
{
    if (picture.Width() <= 0 || picture.Height() <= 0)
        throw ZovError("Cannot write an empty picture as JPEG");
    if (quality < 1 || quality > 100)
        throw ZovError("JPEG quality " + std::to_string(quality) + " is outside 1 to 100");
    auto e = std::make_unique<TEncoder>();
    SetUpErrors(e->Errors);
    e->Info.err = &e->Errors.Manager;
    jpeg_create_compress(&e->Info);
    e->Picture = &picture;
    e->Quality = quality;
    const bool done = Encode(*e);
    // Comes before the throw below, so that success and failure both release the compressor.
    jpeg_destroy_compress(&e->Info);
    std::vector<std::uint8_t> bytes;
    if (done)
        bytes.assign(e->Bytes, e->Bytes + e->Size);
    std::free(e->Bytes);
    if (!done)
        throw ZovError(std::string("Cannot encode a JPEG file (") + e->Errors.Message + ")");
    return bytes;
}
