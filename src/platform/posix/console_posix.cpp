/*
 * Handles arguments, terminal checks and stop signals on POSIX: the handler stores the signal's
 * number in a flag, which StopSignalReceived reads.
 */
#include "platform/console.h"

#include <csignal>
#include <unistd.h>

namespace quarnel::platform {
namespace {

// volatile sig_atomic_t is a type that a signal handler may portably write.
volatile std::sig_atomic_t gStopSignal = 0;

extern "C" void OnStopSignal(int signal)
{
    gStopSignal = signal;
    // The next one ends the program the usual way.
    std::signal(signal, SIG_DFL);
}

} // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv)
{
    // With an argc of 0 the range from argv + 1 to argv + argc would run backwards.
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

void UseUtf8Console() {}

bool IsTerminal(StdStream stream)
{
    return ::isatty(stream == StdStream::Out ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

void WatchStopSignals()
{
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

bool StopSignalReceived()
{
    return gStopSignal != 0;
}

std::string SystemLocaleName()
{
    return LocaleFromEnvironment();
}

} // namespace quarnel::platform
