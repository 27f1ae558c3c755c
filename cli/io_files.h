// The converter's inputs and outputs: names, standard input and output, and
// the checks made before anything is written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// "-" stands for standard input or standard output.
bool IsStandardStream(const std::string& name);
// How messages name the file: "standard input" for "-" as an input.
std::string InputLabel(const std::string& name);

// The bytes of a picture file (a file, a pipe, a FIFO or standard input),
// refused with ZovError beyond what a picture file of the codec's size can
// hold, so an endless input ends. Throws FileError "Cannot open file NAME:
// REASON" and read errors.
std::vector<std::uint8_t> ReadPictureInput(const std::string& name);

// The bytes of a zov container: its word count and at most the words it
// announces, at most 1 GiB (the rest of an endless input is never read).
std::vector<std::uint8_t> ReadZovInput(const std::string& name);

// Throws ZovError "NAME is not a zov file (it is a PNG picture)" when the
// bytes start like a picture file.
void RefusePictureAsZov(const std::vector<std::uint8_t>& bytes, const std::string& name);

// Throws ZovError when an output is the same file as an input or as another
// output (same device and inode, through links), before anything is
// written. Names that do not exist yet, and "-", are no file to compare.
void RefuseSameFiles(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs);

// Throws ZovError when standard output is a terminal, which binary data
// would only garble.
void RefuseTerminalOutput();

// Writes every byte to standard output; throws FileError
// "Cannot write file standard output: REASON".
void WriteStandardOutput(const std::vector<std::uint8_t>& bytes);
