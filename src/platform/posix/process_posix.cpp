#include "platform/process.h"

#include "platform/cmdline.h"
#include "platform/files.h"
#include "platform/unique_fd.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string_view>
#include <utility>
#include <vector>

extern char** environ;

namespace quarnel::platform {
namespace {

class SpawnActions {
public:
    SpawnActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
    ~SpawnActions()
    {
        if (ok_)
            ::posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;

    bool Ok() const { return ok_; }
    posix_spawn_file_actions_t* Get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

int WaitForChild(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// Reaps the child on every path. The pipe is closed first so that a child
// still writing gets an error instead of blocking our wait forever.
class Child {
public:
    Child(pid_t pid, UniqueFd& readEnd) : pid_(pid), readEnd_(readEnd) {}
    ~Child()
    {
        if (pid_ > 0)
            Wait();
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    int Wait()
    {
        readEnd_.Reset();
        return WaitForChild(std::exchange(pid_, 0));
    }

private:
    pid_t pid_;
    UniqueFd& readEnd_;
};

bool NamesUtf8(const std::string& locale)
{
    std::string lower;
    for (const char c : locale)
        lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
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
    const std::string ctype = overrideAll               ? Env("LC_ALL")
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

ProcessOutput NotStarted(const std::string& why)
{
    ProcessOutput out;
    out.error = why;
    return out;
}

} // namespace

ProcessOutput RunCommandLine(const std::string& commandLine)
{
    std::vector<std::string> args = SplitCommandLine(commandLine);
    if (args.empty() || args.front().empty())
        return NotStarted("The command line names no program.");
    const std::string& program = args.front();

    int fds[2];
    // Close-on-exec: a child that another thread starts meanwhile must not
    // hold our write end, or our read would wait for that child too.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return NotStarted("Could not create a pipe for \"" + program +
                          "\": " + SystemErrorText(errno));
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);

    SpawnActions actions;
    if (!actions.Ok() ||
        ::posix_spawn_file_actions_adddup2(actions.Get(), writeEnd.Get(), STDOUT_FILENO) != 0 ||
        ::posix_spawn_file_actions_adddup2(actions.Get(), writeEnd.Get(), STDERR_FILENO) != 0)
        return NotStarted("Could not prepare to start \"" + program + "\".");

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

    pid_t pid = 0;
    // A name without '/' is looked up on PATH; glibc reports a failed exec
    // here as an error code rather than as a child that exits 127.
    const int rc = program.find('/') == std::string::npos
                       ? ::posix_spawnp(&pid, program.c_str(), actions.Get(), nullptr,
                                        argv.data(), childEnv)
                       : ::posix_spawn(&pid, program.c_str(), actions.Get(), nullptr,
                                       argv.data(), childEnv);
    if (rc != 0)
        return NotStarted("The program \"" + program + "\" could not be started: " +
                          SystemErrorText(rc));

    Child child(pid, readEnd);
    // Only the child holds the write end now, so the pipe ends when it does.
    writeEnd.Reset();

    ProcessOutput out;
    out.started = true;
    std::vector<char> chunk(1 << 16);
    for (;;) {
        const ssize_t n = ::read(readEnd.Get(), chunk.data(), chunk.size());
        if (n > 0) {
            out.output.append(chunk.data(), static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    out.exitCode = child.Wait();
    return out;
}

} // namespace quarnel::platform
