// Failure model of the whole system: one exception hierarchy.
//
// A failure is thrown where the fault is found, carrying its full message,
// and caught only where it is reported (the converter's main, each viewer
// handler). Nothing is caught and ignored.
#pragma once

#include <stdexcept>
#include <string>

// Base of every failure the codec, picture files and programs report.
class ZovError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file that cannot be opened, created, read or written.
class FileError : public ZovError {
public:
    using ZovError::ZovError;
};

// A zov stream or container that no encoder run produces.
class DamagedStreamError : public ZovError {
public:
    using ZovError::ZovError;
};

// A request outside what the format or the program can hold
// (picture too large, target out of range, step that cannot code a block).
class LimitError : public ZovError {
public:
    using ZovError::ZovError;
};
