// Writes a 4095 x 4095 grey progressive JPEG of 694 scans, the most a grey
// picture can have: usage zov_many_scans OUT.jpg
#include "jpeg_fixtures.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: zov_many_scans OUT.jpg\n");
        return 2;
    }
    const std::vector<std::uint8_t> jpeg = ManyScanJpeg(4095, 4095, 694);
    std::FILE* f = std::fopen(argv[1], "wb");
    if (jpeg.empty() || !f || std::fwrite(jpeg.data(), 1, jpeg.size(), f) != jpeg.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "zov_many_scans: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
