// The password prompt on a pseudo-terminal of its own, in a child process:
// what is typed is not echoed and comes back as the password, and a signal
// that ends the program during the prompt leaves the terminal's echo on.
#include "platform/password_prompt.h"

#include "platform/console.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace quarnel::platform {
namespace {

class Terminal {
public:
    Terminal()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            return;
        slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
    }
    ~Terminal()
    {
        if (slave_ >= 0)
            ::close(slave_);
        if (master_ >= 0)
            ::close(master_);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool Ok() const { return slave_ >= 0; }
    bool Echoes() const
    {
        termios t{};
        return ::tcgetattr(slave_, &t) == 0 && (t.c_lflag & ECHO) != 0;
    }
    // Waits until the child has turned echo off (it is then in its read).
    bool WaitForEchoOff() const
    {
        for (int i = 0; i < 500; ++i) {
            if (!Echoes())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void Type(const std::string& text) const
    {
        ASSERT_EQ(::write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // What the terminal showed so far.
    std::string Shown() const
    {
        std::string out;
        char buf[256];
        pollfd p{master_, POLLIN, 0};
        while (::poll(&p, 1, 100) > 0) {
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0)
                break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }

    // Runs the prompt in a child whose standard input and error are the
    // terminal; it exits 0 when the password read is `expected`, 3 when
    // there was none. `watch`: the child notes stop signals first, as the
    // command line does once a job runs.
    pid_t StartPrompt(const std::string& expected, bool watch = false) const
    {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(slave_, STDIN_FILENO);
            ::dup2(slave_, STDERR_FILENO);
            if (watch)
                WatchStopSignals();
            const std::optional<std::string> got = ReadPassword("password: ");
            ::_exit(!got ? 3 : *got == expected ? 0 : 1);
        }
        return pid;
    }

private:
    int master_ = -1;
    int slave_ = -1;
};

int WaitFor(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

TEST(PasswordPrompt, ReadsTheLineWithoutShowingIt)
{
    Terminal terminal;
    ASSERT_TRUE(terminal.Ok());
    const pid_t child = terminal.StartPrompt("s3cret 密码");
    ASSERT_TRUE(terminal.WaitForEchoOff());
    terminal.Type("s3cret 密码\n");
    EXPECT_EQ(WaitFor(child), 0);
    const std::string shown = terminal.Shown();
    EXPECT_NE(shown.find("password: "), std::string::npos) << shown;
    EXPECT_EQ(shown.find("s3cret"), std::string::npos) << shown;
    EXPECT_TRUE(terminal.Echoes());
}

TEST(PasswordPrompt, ASignalThatEndsTheProgramLeavesEchoOn)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        Terminal terminal;
        ASSERT_TRUE(terminal.Ok());
        const pid_t child = terminal.StartPrompt("");
        ASSERT_TRUE(terminal.WaitForEchoOff()) << signal;
        terminal.Type("half typ");
        ASSERT_EQ(::kill(child, signal), 0);
        // Ended by the signal itself, as without the prompt's handler.
        EXPECT_EQ(WaitFor(child), 128 + signal);
        EXPECT_TRUE(terminal.Echoes()) << "echo left off after signal " << signal;
    }
}

TEST(PasswordPrompt, ASignalOnlyNotedEndsThePromptWithEchoOn)
{
    Terminal terminal;
    ASSERT_TRUE(terminal.Ok());
    const pid_t child = terminal.StartPrompt("", true);
    ASSERT_TRUE(terminal.WaitForEchoOff());
    terminal.Type("half typ");
    ASSERT_EQ(::kill(child, SIGINT), 0);
    EXPECT_EQ(WaitFor(child), 3) << "the prompt went on, or took what was half typed";
    EXPECT_TRUE(terminal.Echoes());
}

} // namespace
} // namespace quarnel::platform
