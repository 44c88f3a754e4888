#pragma once
// Running a child program and collecting what it prints.

#include <string>

namespace quarnel::platform {

struct ProcessOutput {
    // False when the pipe or the child could not be made; `error` says why.
    bool started = false;
    // The child's exit code; a child ended by a signal counts as 128 + signal.
    int exitCode = -1;
    // Standard output and standard error as the child wrote them, interleaved
    // on one pipe, byte for byte.
    std::string output;
    std::string error;
};

// Runs a whole command line (read by SplitCommandLine's rules on POSIX; the
// system reads it itself on Windows). The program is looked up on the command
// search path unless it names a path, and no shell takes part. The child
// inherits the environment, the current folder and our standard input. Blocks,
// without a time limit, until the child has ended and its pipe is drained.
ProcessOutput RunCommandLine(const std::string& commandLine);

} // namespace quarnel::platform
