#include "platform/shell.h"

#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>

#include <system_error>
#include <thread>

extern char** environ;

namespace quarnel::platform {

bool HasDesktop()
{
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

bool OpenWithDefaultHandler(const std::string& address)
{
    // xdg-open picks the desktop's handler; the address is one argument and
    // never passes through a shell.
    std::string prog = "xdg-open";
    std::string arg = address;
    char* argv[] = {prog.data(), arg.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0)
        return false;
    // Without a desktop session xdg-open may run a browser in the foreground:
    // reap it on the side so the caller never waits and no zombie stays.
    const auto reap = [pid] {
        int status = 0;
        ::waitpid(pid, &status, 0);
    };
    try {
        std::thread(reap).detach();
    } catch (const std::system_error&) {
        // No thread to spare: wait here rather than leave a zombie.
        reap();
    }
    return true;
}

} // namespace quarnel::platform
