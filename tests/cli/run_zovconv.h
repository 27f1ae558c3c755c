// Runs the real zovconv binary for the converter tests.
#pragma once

#include <string>
#include <vector>

struct TRunResult {
    int Status = -1;      // exit status; 128 + signal number when killed
    std::string Out;      // what it wrote to stdout
    std::string Err;      // what it wrote to stderr
};

// Runs zovconv with the arguments and an empty standard input; it is killed
// by SIGALRM after 60 seconds.
// A file size limit above 0 makes every write beyond that many bytes fail
// (EFBIG), as on a full disk. With
// stdoutFile, standard output goes to that file instead of into Out.
TRunResult RunZovconv(const std::vector<std::string>& args, long fileSizeLimit = 0,
                      const char* stdoutFile = nullptr);

// Puts this test process (and the programs it starts) into a mount
// namespace of its own, so it may mount file systems that nobody else sees.
// False when the system does not allow it.
bool PrivateMountNamespace();
