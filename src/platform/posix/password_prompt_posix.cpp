#include "platform/password_prompt.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <termios.h>
#include <unistd.h>

namespace quarnel::platform {
namespace {

// A signal that ends the program while echo is off would leave the user's
// shell without echo: these put the terminal back first.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kSignalCount = sizeof kStopSignals / sizeof *kStopSignals;

// One prompt at a time; the handler reads these, so they are set before the
// handlers go in and left alone until they are out again.
termios gSaved{};
struct sigaction gPrevious[kSignalCount];
volatile std::sig_atomic_t gInterrupted = 0;

extern "C" void RestoreTerminalAndPassOn(int signal)
{
    gInterrupted = 1;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &gSaved); // async-signal-safe
    for (int i = 0; i < kSignalCount; ++i) {
        if (kStopSignals[i] == signal) {
            // What was there before takes the signal once this returns: by
            // default that ends the program, as if we had never been here.
            ::sigaction(signal, &gPrevious[i], nullptr);
            ::raise(signal);
        }
    }
}

// Echo off for its lifetime, on every way out but SIGKILL.
class EchoOff {
public:
    EchoOff()
    {
        if (::tcgetattr(STDIN_FILENO, &gSaved) != 0)
            return;
        active_ = true;
        gInterrupted = 0;
        struct sigaction action {};
        action.sa_handler = RestoreTerminalAndPassOn;
        sigemptyset(&action.sa_mask);
        // No SA_RESTART: a signal that leaves us alive ends the read, so
        // the prompt does not go on with echo back on.
        action.sa_flags = 0;
        for (int i = 0; i < kSignalCount; ++i)
            ::sigaction(kStopSignals[i], &action, &gPrevious[i]);
        termios silent = gSaved;
        silent.c_lflag &= static_cast<tcflag_t>(~ECHO);
        silent.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    }
    ~EchoOff()
    {
        if (!active_)
            return;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &gSaved);
        for (int i = 0; i < kSignalCount; ++i) {
            // A handler that already ran has put the previous one back.
            struct sigaction current {};
            ::sigaction(kStopSignals[i], nullptr, &current);
            if (current.sa_handler == RestoreTerminalAndPassOn)
                ::sigaction(kStopSignals[i], &gPrevious[i], nullptr);
        }
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    bool active_ = false;
};

std::mutex& PromptLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

std::optional<std::string> ReadPassword(const std::string& prompt)
{
    if (!::isatty(STDIN_FILENO))
        return std::nullopt;
    std::lock_guard guard(PromptLock());
    std::fputs(prompt.c_str(), stderr);
    std::fflush(stderr);
    std::string line;
    bool ended = false;
    {
        const EchoOff quiet;
        for (;;) {
            char c = 0;
            const ssize_t n = ::read(STDIN_FILENO, &c, 1);
            if (n < 0 && errno == EINTR && !gInterrupted)
                continue;
            if (n <= 0) {
                ended = true;
                // Asked to stop: whatever was typed is no answer.
                if (gInterrupted)
                    line.clear();
                break;
            }
            if (c == '\n')
                break;
            line += c;
        }
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (ended && line.empty())
        return std::nullopt;
    return line;
}

} // namespace quarnel::platform
