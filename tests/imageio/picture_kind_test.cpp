// File kinds told from the first bytes, including the zov container's.
#include "picture_kind.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the file kind told from leading bytes against a table of signatures and near misses,
// where anything unrecognised counts as Zov, and checks the exact error for a path that cannot be
// opened.
TFileKind Sniff(const std::string& bytes)
{
    return SniffFileKind(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

TEST(PictureKind, SignaturesAndTheirNearMisses)
{
    // Entries with an explicit length keep their embedded zero bytes. A plain literal ends at its
    // first zero, so the JPEG entry is just the four bytes FF D8 FF E0.
    const struct {
        std::string Bytes;
        TFileKind Kind;
    } cases[] = {
        {"BM\x36\x10\0\0", TFileKind::Bmp},
        {std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16), TFileKind::Png},
        {"\xff\xd8\xff\xe0\0\x10JFIF", TFileKind::Jpeg},
        {"GIF89a\x01\0", TFileKind::Gif},
        {"GIF87a", TFileKind::Gif},
        {std::string("II*\0\x08\0\0\0", 8), TFileKind::Tiff},
        {std::string("MM\0*\0\0\0\x08", 8), TFileKind::Tiff},
        {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), TFileKind::WebP},
        // A container of 256 words: its first byte is 0.
        {std::string("\0\x01\0\0\x05\x30\0\0", 8), TFileKind::Zov},
        // Too short, or one byte off a signature: not a picture.
        {"", TFileKind::Zov},
        {"B", TFileKind::Zov},
        {std::string("\x89PNG\r\n\x1a", 7), TFileKind::Zov},
        {"\xff\xd8\x00", TFileKind::Zov},
        {"GIF90a", TFileKind::Zov},
        {std::string("RIFF\x10\0\0\0WAVE", 12), TFileKind::Zov},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Sniff(c.Bytes), c.Kind) << FileKindName(c.Kind);
}

TEST(PictureKind, MissingFileNamesFileAndReason)
{
    try {
        SniffFileKind(std::string("/nonexistent/dir/photo.png"));
        // FAIL() returns from the test instead of throwing, so the handler below sees only what
        // SniffFileKind throws.
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Cannot open file /nonexistent/dir/photo.png: No such file or directory");
    }
}

}  // namespace
