// Encoding straight from a picture and decoding straight into one, for
// callers that need neither the planes nor the reconstruction (zovconv).
//
// EncodePicture writes the stream that FromBitmap followed by Encode
// writes, and reports Encode's statistics; DecodePicture gives the picture
// that Decode followed by ToBitmap gives, with the same errors. They go
// block by block: a block's three runs are made, coded and forgotten, one
// block after the other on one thread or blocks as tasks on several, so
// the memory is the picture, the stream and the runs of the blocks in
// work instead of six whole planes.
#pragma once

#include "zov.h"

#include <cstdint>

// What an encoding reports: the picture's tiling and Encode's statistics.
struct TPictureEncoding {
    TPoint Size;
    std::int32_t Blocks = 0;
    std::int32_t BitsY = 0, BitsCb = 0, BitsCr = 0;
    std::int32_t NonZeroY = 0, NonZeroCb = 0, NonZeroCr = 0;
};
// The report of a stream of that tiling with those statistics.
TPictureEncoding EncodingReport(const TTiling& tiling, const TStreamStatistics& statistics);

// What an encoding gives on request besides the stream: the picture the
// stream decodes to, and per plane (Y, Cb, Cr) the sum of the squared
// differences between the picture's samples and the decoded ones (modulo
// 2^64, as the squares of any 32-bit differences are summed).
struct TPictureReconstruction {
    TBitmap Picture;
    std::uint64_t PlaneSquaredError[3] = {};
};

// The targets are the luma, Cb and Cr targets of Encode. Refuses a side
// above 4095 (LimitError) before anything is written. After a failure the
// buffer's and the reconstruction's content are unspecified.
TPictureEncoding EncodePicture(const TBitmap& picture, TZOVbits& bits, const std::int32_t (&targets)[3],
                               const TCodecOptions& options = {}, TPictureReconstruction* recon = nullptr);
// The same with the steps chosen as the request says (its rule is used, not
// the options').
TPictureEncoding EncodePicture(const TBitmap& picture, TZOVbits& bits, const TStepRequest& request,
                               const TCodecOptions& options = {}, TPictureReconstruction* recon = nullptr);
// Reads the stream at the buffer's cursor; the buffer ends as Decode leaves
// it. After a failure the picture's content is unspecified.
void DecodePicture(TZOVbits& bits, TBitmap& picture, const TCodecOptions& options = {});
