#include "platform/process.h"

#include "base/ascii.h"

#include "platform/child_watch.h"
#include "platform/cmdline.h"
#include "platform/files.h"
#include "platform/unique_fd.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

extern char** environ;

namespace quarnel::platform {
namespace {

int ExitCodeOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// A started child for the shared loop. It is reaped on every path; its pipe
// is closed first, so that a child still writing gets an error instead of
// blocking our wait forever.
class PosixChild final : public ChildSeam {
public:
    PosixChild(pid_t pid, UniqueFd readEnd, std::string& output, std::size_t limit)
        : pid_(pid), readEnd_(std::move(readEnd)), output_(output), limit_(limit)
    {}
    ~PosixChild() { Finish(); }
    PosixChild(const PosixChild&) = delete;
    PosixChild& operator=(const PosixChild&) = delete;

    bool Await(std::chrono::milliseconds wait) override
    {
        if (!readEnd_.Valid())
            return !Reaped(wait);
        pollfd p{readEnd_.Get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(wait.count()));
        if (ready < 0 && errno != EINTR) {
            readEnd_.Reset();
        } else if (ready > 0) {
            const ssize_t n = ::read(readEnd_.Get(), chunk_.data(), chunk_.size());
            if (n > 0)
                KeepOutput(output_, chunk_.data(), static_cast<std::size_t>(n), limit_);
            else if (n == 0 || errno != EINTR)
                readEnd_.Reset();
        }
        // A child that closed its output may still run: it is watched on
        // until it exits, so a stop or the time limit still reaches it.
        return readEnd_.Valid() || !Reaped(std::chrono::milliseconds(0));
    }

    void Kill() override
    {
        if (pid_ > 0)
            ::kill(pid_, SIGKILL);
    }

    bool AskToEnd() override { return pid_ > 0 && ::kill(pid_, SIGTERM) == 0; }

    int Finish() override
    {
        readEnd_.Reset();
        if (pid_ > 0) {
            int status = 0;
            pid_t got = 0;
            while ((got = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
            }
            exitCode_ = got == pid_ ? ExitCodeOf(status) : -1;
            pid_ = 0;
        }
        return exitCode_;
    }

private:
    // Whether the child has exited, looking for at most `wait`.
    bool Reaped(std::chrono::milliseconds wait)
    {
        const auto until = std::chrono::steady_clock::now() + wait;
        for (;;) {
            int status = 0;
            const pid_t got = ::waitpid(pid_, &status, WNOHANG);
            if (got == pid_ || (got < 0 && errno != EINTR)) {
                exitCode_ = got == pid_ ? ExitCodeOf(status) : -1;
                pid_ = 0;
                return true;
            }
            if (std::chrono::steady_clock::now() >= until)
                return false;
            ::usleep(2000);
        }
    }

    pid_t pid_;
    UniqueFd readEnd_;
    std::string& output_;
    std::size_t limit_;
    int exitCode_ = -1;
    std::vector<char> chunk_ = std::vector<char>(std::size_t{1} << 16);
};

bool NamesUtf8(const std::string& locale)
{
    const std::string lower = AsciiLower(locale);
    return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Our command lines are UTF-8 text. A child left in a locale of another
// character set (the bare C locale of a service or a build job) would read its
// arguments as something else, and Java cannot even name such a file then. So
// such a child gets a UTF-8 character type; everything else is inherited.
// Empty when the environment can be passed on as it is.
std::vector<std::string> Utf8ChildEnvironment()
{
    const bool overrideAll = !Env("LC_ALL").empty();
    const std::string ctype = overrideAll                ? Env("LC_ALL")
                              : !Env("LC_CTYPE").empty() ? Env("LC_CTYPE")
                                                         : Env("LANG");
    if (NamesUtf8(ctype))
        return {};
    const std::string name = overrideAll ? "LC_ALL" : "LC_CTYPE";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (std::string_view(*e).substr(0, name.size() + 1) != name + "=")
            env.emplace_back(*e);
    }
    env.push_back(name + "=C.UTF-8");
    return env;
}

ProcessOutput NotStarted(const std::string& why, int code = 0)
{
    ProcessOutput out;
    out.error = why;
    out.errorCode = code;
    return out;
}

bool IsExecutableFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The search the shell makes, done before fork: the child may only make
// async-signal-safe calls, and execvp's own search allocates.
std::string FindProgram(const std::string& program)
{
    if (program.find('/') != std::string::npos)
        return program;
    const std::string path = Env("PATH").empty() ? "/usr/local/bin:/usr/bin:/bin" : Env("PATH");
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string folder = end == start ? "." : path.substr(start, end - start);
        const std::string candidate = folder + "/" + program;
        if (IsExecutableFile(candidate))
            return candidate;
        start = end + 1;
    }
    return {};
}

// A pipe, close-on-exec: a child that another thread starts meanwhile must
// not hold our write end, or our read would wait for that child too. 0 or
// the errno.
int MakePipe(UniqueFd& readEnd, UniqueFd& writeEnd, int flags = 0)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | flags) != 0)
        return errno;
    readEnd = UniqueFd(fds[0]);
    writeEnd = UniqueFd(fds[1]);
    return 0;
}

// Writes an errno into the error pipe from the child, where only
// async-signal-safe calls are allowed.
[[noreturn]] void ChildFails(int errorFd, int code)
{
    [[maybe_unused]] const ssize_t n = ::write(errorFd, &code, sizeof code);
    ::_exit(127);
}

} // namespace

ProcessOutput RunProcess(const ProcessRequest& request)
{
    if (request.argv.empty() || request.argv.front().empty())
        return NotStarted("The command line names no program.");
    std::vector<std::string> args = request.argv;
    const std::string& program = args.front();
    const std::string resolved = FindProgram(program);
    if (resolved.empty())
        return NotStarted("The program \"" + program + "\" could not be started: " + SystemErrorText(ENOENT),
                          ENOENT);

    const auto noPipe = [&](int error) {
        return NotStarted("Could not create a pipe for \"" + program + "\": " + SystemErrorText(error), error);
    };
    UniqueFd readEnd, writeEnd, errorRead, errorWrite;
    if (const int error = MakePipe(readEnd, writeEnd))
        return noPipe(error);
    if (const int error = MakePipe(errorRead, errorWrite))
        return noPipe(error);
    // The input waits in its pipe before the child starts: no writing to a
    // reader that may be gone (SIGPIPE), and no thread to feed it.
    UniqueFd inputRead;
    if (request.input) {
        if (request.input->size() > kMaxProcessInput)
            return NotStarted("The input for \"" + program + "\" is too large.");
        UniqueFd inputWrite;
        if (const int error = MakePipe(inputRead, inputWrite, O_NONBLOCK))
            return noPipe(error);
        const std::string& data = *request.input;
        if (!data.empty() &&
            ::write(inputWrite.Get(), data.data(), data.size()) != static_cast<ssize_t>(data.size()))
            return NotStarted("Could not hand the input to \"" + program + "\": " + SystemErrorText(errno));
        // The child reads blocking, as from any other standard input.
        ::fcntl(inputRead.Get(), F_SETFL, ::fcntl(inputRead.Get(), F_GETFL) & ~O_NONBLOCK);
    }

    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> ownEnv = Utf8ChildEnvironment();
    std::vector<char*> envp;
    for (std::string& e : ownEnv)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char** childEnv = ownEnv.empty() ? environ : envp.data();

    const pid_t parent = ::getpid();
    const bool ownGroup = request.ownProcessGroup;
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int error = errno;
        return NotStarted("The program \"" + program + "\" could not be started: " + SystemErrorText(error),
                          error);
    }
    if (pid == 0) {
        // The child: only async-signal-safe calls from here on.
#if defined(__linux__)
        // Ended by the kernel when the thread that started it goes, so a
        // killed program leaves no converter running on.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
            ChildFails(errorWrite.Get(), ECHILD);
#else
        (void)parent;
#endif
        if (ownGroup && ::setpgid(0, 0) != 0)
            ChildFails(errorWrite.Get(), errno);
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (::dup2(writeEnd.Get(), STDOUT_FILENO) < 0 || ::dup2(writeEnd.Get(), STDERR_FILENO) < 0)
            ChildFails(errorWrite.Get(), errno);
        if (inputRead.Valid() && ::dup2(inputRead.Get(), STDIN_FILENO) < 0)
            ChildFails(errorWrite.Get(), errno);
        ::execve(resolved.c_str(), argv.data(), childEnv);
        ChildFails(errorWrite.Get(), errno);
    }

    ProcessOutput out;
    PosixChild child(pid, std::move(readEnd), out.output, request.outputLimit);
    // Only the child holds the write ends now, so the pipes end when it does.
    writeEnd.Reset();
    errorWrite.Reset();
    inputRead.Reset();
    int execError = 0;
    ssize_t got = 0;
    while ((got = ::read(errorRead.Get(), &execError, sizeof execError)) < 0 && errno == EINTR) {
    }
    if (got == static_cast<ssize_t>(sizeof execError)) {
        child.Finish();
        return NotStarted(
            "The program \"" + program + "\" could not be started: " + SystemErrorText(execError), execError);
    }

    out.started = true;
    WatchChild(request, child, out);
    return out;
}

ProcessOutput RunCommandLine(const std::string& commandLine)
{
    ProcessRequest request;
    request.argv = SplitCommandLine(commandLine);
    request.outputLimit = std::size_t(-1);
    return RunProcess(request);
}

} // namespace quarnel::platform
