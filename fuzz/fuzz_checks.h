// The properties the fuzz targets check, shared by the targets and by the
// regression tests that replay their inputs in the normal test suite.
//
// Each check runs one input and returns an empty string when every property
// holds, else what failed. The failures an input may legitimately cause
// (DamagedStreamError for a stream, ZovError for a picture file) are part of
// the expected outcome; any other exception propagates to the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Bytes as a zov container: LoadFromBytes, Decode, ToBitmap; the plain and
// the default decoder and DecodePicture agree on pictures of up to 2^16
// pixels. For pictures
// above 2^20 pixels a word count beyond the bytes is lowered to the words
// present.
std::string CheckContainerInput(const std::uint8_t* data, std::size_t size);

// Byte 0 a magnitude e, bytes 1-3 the low bits of n (n < 2^(e+1), at most
// 4194304), the rest the stream: ReadCountedSubset(n), then coding the set
// again gives back exactly the bits consumed.
std::string CheckSubsetInput(const std::uint8_t* data, std::size_t size);

// Byte 0 width - 1, byte 1 height - 1, bytes 2-7 three 10-bit targets, the
// rest the pixels: the plain and the default FromBitmap agree, Encode then
// Decode agree with the reconstruction, the statistics sum to the stream
// length, the plain encoder writes the same stream; then the same for the
// reconstruction re-encoded; EncodePicture and DecodePicture on one thread
// give the same stream and the reconstruction's picture. The default
// algorithms run on two threads.
std::string CheckRoundTripInput(const std::uint8_t* data, std::size_t size);

// Bytes as a picture file at scratchName: LoadPictureFile then FromBitmap;
// the bytes read the same from memory, and the picture written as a bitmap
// and as a PNG reads back unchanged.
std::string CheckPictureInput(const std::uint8_t* data, std::size_t size, const std::string& scratchName);
