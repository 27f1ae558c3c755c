// The block-at-a-time picture codec against FromBitmap + Encode and Decode + ToBitmap.
#include <gtest/gtest.h>
