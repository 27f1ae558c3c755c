// The fast block-at-a-time picture codec behind EncodePicture and
// DecodePicture: one block after the other on one thread, or blocks as
// tasks of a pool.
#pragma once

#include "fastpath.h"
#include "picture_codec.h"
#include "stream.h"

class TThreadPool;

TPictureEncoding EncodePictureByBlocks(const TBitmap& picture, TZOVbits& bits, const TStepRequest& request,
                                       TPictureReconstruction* recon);
TPictureEncoding EncodePictureOnPool(const TBitmap& picture, TZOVbits& bits, const TStepRequest& request,
                                     TThreadPool& pool, TPictureReconstruction* recon);
void DecodePictureByBlocks(TZOVbits& bits, TBitmap& picture);
void DecodePictureOnPool(TZOVbits& bits, TBitmap& picture, TThreadPool& pool);

// What EncodePicture reports for a stream of that tiling and statistics.
TPictureEncoding EncodingReport(const TTiling& tiling, const TStreamStatistics& statistics);
