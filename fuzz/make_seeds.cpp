// Writes a zov file for a plain bitmap at given targets: seed files for the
// fuzzers and the mutation campaign.
//   zov_make_seeds IN.bmp OUT.zov LUMA CB CR
#include "bmp_file.h"
#include "zov.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s IN.bmp OUT.zov LUMA CB CR\n", argv[0]);
        return 2;
    }
    try {
        TBitmap picture;
        if (!ReadPlainBitmap(argv[1], picture))
            throw ZovError(std::string(argv[1]) + " is not a plain 24-bit or 8-bit bitmap");
        TZOV codec, recon;
        codec.FromBitmap(picture);
        TZOVbits bits;
        codec.Encode(bits, recon, std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
        bits.SaveToFile(argv[2]);
        bits.Clear();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
