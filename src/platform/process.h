#pragma once
// Running a child program and collecting what it prints.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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
    // The system's error code when the child could not be started (errno on
    // POSIX, GetLastError on Windows), so a caller can say it in the user's
    // language; 0 when no system call failed.
    int errorCode = 0;
    // The child was ended by us: its time ran out, or `stop` asked for it.
    bool timedOut = false;
    bool stopped = false;
};

// Runs a whole command line (read by SplitCommandLine's rules on POSIX; the
// system reads it itself on Windows). The program is looked up on the command
// search path unless it names a path, and no shell takes part. The child
// inherits the environment, the current folder and our standard input. Blocks,
// without a time limit, until the child has ended and its pipe is drained.
ProcessOutput RunCommandLine(const std::string& commandLine);

struct ProcessRequest {
    // The program (looked up on the command search path unless it names a
    // path) and its arguments, each handed over as it is: no shell, and on
    // Windows the platform layer quotes them.
    std::vector<std::string> argv;
    // Ends the child when it has not ended by then; zero: no limit.
    std::chrono::milliseconds timeout{0};
    // Polled about twenty times a second while the child runs; true ends it.
    std::function<bool()> stop;
    // How a stop ends the child: asked first (SIGTERM on POSIX, which a JVM
    // answers by running its shutdown hooks), killed when it has not ended
    // after this long; zero: killed at once. Windows offers no such ask to a
    // child without a console, so it is killed at once there.
    std::chrono::milliseconds stopGrace{0};
    // POSIX: the child in a process group of its own, so that a terminal's
    // Ctrl+C reaches this program alone, which then ends the child as any
    // stop does (instead of both racing to end).
    bool ownProcessGroup = false;
    // Called about ten times a second while the child runs (progress).
    std::function<void()> tick;
    // What is kept of the child's output at most (the first bytes).
    std::size_t outputLimit = std::size_t{1} << 20;
    // When set, the child's standard input holds these bytes and then ends
    // (a secret goes this way, never on the command line, which others can
    // read). Written before the child starts, so at most kMaxProcessInput.
    std::optional<std::string> input;
};

inline constexpr std::size_t kMaxProcessInput = 4096;

// Runs one child with its standard output and error on one pipe, read while
// it runs, and waits for it. The child is ended when this program ends, even
// when it is killed (where the system offers that), and when `stop` or the
// timeout says so.
ProcessOutput RunProcess(const ProcessRequest& request);

} // namespace quarnel::platform
