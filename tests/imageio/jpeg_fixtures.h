// JPEG files made for the tests and benchmarks through libjpeg itself: many
// progressive scans, and Exif blocks put in front of a file's data.
#pragma once

#include <cstdint>
#include <vector>

// A grey progressive JPEG of width x height with exactly `scans` scans (2 to
// 694): the DC scan, then the 63 AC coefficients each in its own band, sent
// over several successive-approximation scans.
std::vector<std::uint8_t> ManyScanJpeg(int width, int height, int scans);

// The bytes of an APP1 Exif block (after the marker and length) holding an
// orientation tag among other tags; damage 1 cuts it inside the directory,
// 2 points the directory outside the block, 3 gives the tag the wrong type.
std::vector<std::uint8_t> ExifBlock(int orientation, bool littleEndian, int damage = 0);

// The JPEG with an APP1 segment of these bytes right after its start marker.
std::vector<std::uint8_t> WithApp1(const std::vector<std::uint8_t>& jpeg, const std::vector<std::uint8_t>& app1);

std::vector<std::uint8_t> WithExifOrientation(const std::vector<std::uint8_t>& jpeg, int orientation,
                                              bool littleEndian);
