// JPEG fixtures through libjpeg (see jpeg_fixtures.h).
#include "jpeg_fixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <csetjmp>
#include <jpeglib.h>

namespace {

// Builds JPEG test data in memory, either by encoding with a custom scan script or by inserting
// hand-made segments into an existing file. For encoding, the caller owns one state object holding
// the compressor, scan list, pixels and output buffer, so all of it survives a jump out of libjpeg
// and is released in one place. Manager must stay the first member, because the error handler
// casts libjpeg's pointer to it back to the whole struct. The Exif helpers write bytes in a chosen
// order and need no libjpeg.
struct TFixtureErrors {
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
};

// libjpeg's error_exit must not return; the default one ends the process. This one jumps back to
// Encode, which then returns false.
void Fail(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<TFixtureErrors*>(cinfo->err)->Jump, 1);
}

void Quiet(j_common_ptr) {}

struct TScanEncoder {
    jpeg_compress_struct Info;
    TFixtureErrors Errors;
    std::vector<jpeg_scan_info> Scans;
    std::vector<JSAMPLE> Pixels;
    unsigned char* Bytes = nullptr;
    unsigned long Size = 0;
};

bool Encode(TScanEncoder& e, int width, int height)
{
    // Must come before the libjpeg calls below, which may jump here. The jump runs no destructors,
    // so nothing that owns memory is a local of this function.
    if (setjmp(e.Errors.Jump))
        return false;
    jpeg_mem_dest(&e.Info, &e.Bytes, &e.Size);
    e.Info.image_width = static_cast<JDIMENSION>(width);
    e.Info.image_height = static_cast<JDIMENSION>(height);
    e.Info.input_components = 1;
    e.Info.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&e.Info);
    // Set after jpeg_set_defaults, which clears the scan script. A script with split bands and
    // bits makes the file progressive.
    e.Info.scan_info = e.Scans.data();
    e.Info.num_scans = static_cast<int>(e.Scans.size());
    jpeg_start_compress(&e.Info, TRUE);
    while (e.Info.next_scanline < e.Info.image_height) {
        JSAMPROW row = &e.Pixels[std::size_t{e.Info.next_scanline} * width];
        jpeg_write_scanlines(&e.Info, &row, 1);
    }
    jpeg_finish_compress(&e.Info);
    return true;
}

void Put16(std::vector<std::uint8_t>& b, std::uint32_t v, bool little)
{
    b.push_back(static_cast<std::uint8_t>(little ? v : v >> 8));
    b.push_back(static_cast<std::uint8_t>(little ? v >> 8 : v));
}

void Put32(std::vector<std::uint8_t>& b, std::uint32_t v, bool little)
{
    Put16(b, little ? v & 0xFFFF : v >> 16, little);
    Put16(b, little ? v >> 16 : v & 0xFFFF, little);
}

} // namespace

std::vector<std::uint8_t> ManyScanJpeg(int width, int height, int scans)
{
    // The error manager has to be in place before jpeg_create_compress, which may already report
    // through it.
    TScanEncoder e{};
    e.Info.err = jpeg_std_error(&e.Errors.Manager);
    e.Errors.Manager.error_exit = Fail;
    e.Errors.Manager.output_message = Quiet;
    jpeg_create_compress(&e.Info);
    e.Pixels.resize(static_cast<std::size_t>(width) * height);
    // 251 is prime, so values repeat only after 251 pixels; the uneven pattern gives the AC scans
    // something to code.
    for (std::size_t i = 0; i < e.Pixels.size(); ++i)
        e.Pixels[i] = static_cast<JSAMPLE>(i * 37 % 251);
    e.Scans.push_back({1, {0}, 0, 0, 0, 0});
    const int rest = scans - 1;
    for (int k = 1; k <= 63; ++k) {
        // Shares the AC scans out evenly, the lowest coefficients taking the remainder. For 500
        // scans, 499 / 63 is 7 with 58 left over: 58 coefficients get 8 scans and 5 get 7, which
        // is 499, plus the DC scan.
        const int count = rest / 63 + (k <= rest % 63 ? 1 : 0);
        for (int i = 0; i < count; ++i) {
            // The first scan of a coefficient leaves out the lowest count - 1 bits, and each later
            // one adds a single bit. With count 3 the (high, low) pairs are (0, 2), (2, 1), (1,
            // 0).
            const int al = count - 1 - i;
            e.Scans.push_back({1, {0}, k, k, i == 0 ? 0 : al + 1, al});
        }
    }
    const bool done = Encode(e, width, height);
    jpeg_destroy_compress(&e.Info);
    std::vector<std::uint8_t> bytes;
    if (done)
        bytes.assign(e.Bytes, e.Bytes + e.Size);
    // jpeg_mem_dest allocates the buffer with malloc and jpeg_destroy_compress does not release
    // it, so it is freed here, after the copy.
    std::free(e.Bytes);
    return bytes;
}

std::vector<std::uint8_t> ExifBlock(int orientation, bool little, int damage)
{
    std::vector<std::uint8_t> b;
    b.reserve(64);
    for (char c : {'E', 'x', 'i', 'f', '\0', '\0', little ? 'I' : 'M', little ? 'I' : 'M'})
        b.push_back(static_cast<std::uint8_t>(c));
    Put16(b, 42, little);
    // Offsets count from the byte-order mark, not from "Exif", so 8 is right after the TIFF
    // header. 4000 lies far beyond the block's 56 bytes.
    Put32(b, damage == 2 ? 4000 : 8, little);   // the first directory
    Put16(b, 3, little);                        // three entries, the tag second
    Put16(b, 0x010F, little);                   // maker: ASCII, 4 bytes in place
    Put16(b, 2, little);
    Put32(b, 4, little);
    for (char c : {'z', 'o', 'v', '\0'})
        b.push_back(static_cast<std::uint8_t>(c));
    Put16(b, 0x0112, little);                   // orientation: SHORT, one value
    Put16(b, damage == 3 ? 4 : 3, little);
    Put32(b, 1, little);
    // A SHORT fills the first two bytes of the four-byte value field in either byte order, hence
    // two 16-bit writes instead of one of 32 bits.
    Put16(b, static_cast<std::uint32_t>(orientation), little);
    Put16(b, 0, little);
    Put16(b, 0x011A, little);                   // x resolution (an offset)
    Put16(b, 5, little);
    Put32(b, 1, little);
    Put32(b, 0, little);
    Put32(b, 0, little);                        // no next directory
    // Keeps the identifier, TIFF header, entry count, first entry and 6 of the 12 bytes of the
    // orientation entry: 34 bytes, ending before its value.
    if (damage == 1)
        b.resize(6 + 8 + 2 + 12 + 6);
    return b;
}

std::vector<std::uint8_t> WithApp1(const std::vector<std::uint8_t>& jpeg, const std::vector<std::uint8_t>& app1)
{
    // The length field counts itself but not the marker: a 56-byte block gives 58, and the file
    // grows by 60. It has 16 bits, so app1 may hold at most 65533 bytes.
    const std::size_t length = app1.size() + 2;
    std::vector<std::uint8_t> out(jpeg.size() + 2 + length);
    out[0] = jpeg.at(0);
    out[1] = jpeg.at(1);
    out[2] = 0xFF;
    out[3] = 0xE1;
    out[4] = static_cast<std::uint8_t>(length >> 8);
    out[5] = static_cast<std::uint8_t>(length);
    std::copy(app1.begin(), app1.end(), out.begin() + 6);
    std::copy(jpeg.begin() + 2, jpeg.end(), out.begin() + 6 + static_cast<std::ptrdiff_t>(app1.size()));
    return out;
}

std::vector<std::uint8_t> WithExifOrientation(const std::vector<std::uint8_t>& jpeg, int orientation,
                                              bool littleEndian)
{
    return WithApp1(jpeg, ExifBlock(orientation, littleEndian));
}
