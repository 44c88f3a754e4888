#include "platform/process.h"

#include "platform/cmdline.h"
#include "platform/files.h"
#include "platform/win32/handle.h"
#include "platform/win32/wide.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace quarnel::platform {
namespace {

using win32::UniqueHandle;
using win32::Widen;

bool IsFile(const std::wstring& path)
{
    const DWORD a = ::GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The program named by the command line's first word. A bare name is looked
// up on PATH only: CreateProcess on its own would try the current folder
// first, where anyone who can write there could plant a "java.exe".
std::wstring FindProgram(const std::string& commandLine)
{
    const std::vector<std::string> words = SplitCommandLine(commandLine);
    if (words.empty() || words.front().empty())
        return {};
    const std::wstring name = win32::WidePath(words.front());
    const bool hasExtension = name.find(L'.', name.find_last_of(L"\\:") + 1) != std::wstring::npos;
    const wchar_t* const extensions[] = {L".exe", L".com"};
    if (name.find_first_of(L"\\:") != std::wstring::npos) {
        if (IsFile(name))
            return name;
        for (const wchar_t* ext : extensions) {
            if (!hasExtension && IsFile(name + ext))
                return name + ext;
        }
        return {};
    }
    std::wstring path(32767, L'\0');
    const DWORD n = ::GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size()));
    path.resize(n < path.size() ? n : 0);
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(L';', start);
        if (end == std::wstring::npos)
            end = path.size();
        std::wstring folder = path.substr(start, end - start);
        start = end + 1;
        if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"')
            folder = folder.substr(1, folder.size() - 2);
        if (folder.empty())
            continue;
        if (folder.back() != L'\\' && folder.back() != L'/')
            folder += L'\\';
        if (hasExtension && IsFile(folder + name))
            return folder + name;
        for (const wchar_t* ext : extensions) {
            if (!hasExtension && IsFile(folder + name + ext))
                return folder + name + ext;
        }
    }
    return {};
}

// Handles are made inheritable only while one child is being created, so a
// child started at the same time from another thread never holds our pipe's
// write end (which would keep our read from ever ending).
std::mutex& CreationLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

ProcessOutput RunCommandLine(const std::string& commandLine)
{
    ProcessOutput out;
    const std::wstring program = FindProgram(commandLine);
    if (program.empty()) {
        out.error = SystemErrorText(ERROR_FILE_NOT_FOUND);
        return out;
    }

    HANDLE readRaw = nullptr;
    HANDLE writeRaw = nullptr;
    if (!::CreatePipe(&readRaw, &writeRaw, nullptr, 0)) {
        out.error = SystemErrorText(static_cast<int>(::GetLastError()));
        return out;
    }
    UniqueHandle readEnd(readRaw);
    UniqueHandle writeEnd(writeRaw);

    PROCESS_INFORMATION info{};
    {
        std::lock_guard<std::mutex> guard(CreationLock());
        HANDLE input = nullptr;
        UniqueHandle inputCopy;
        const HANDLE ourInput = ::GetStdHandle(STD_INPUT_HANDLE);
        if (ourInput && ourInput != INVALID_HANDLE_VALUE &&
            ::DuplicateHandle(::GetCurrentProcess(), ourInput, ::GetCurrentProcess(), &input, 0, TRUE,
                              DUPLICATE_SAME_ACCESS))
            inputCopy = UniqueHandle(input);
        ::SetHandleInformation(writeEnd.Get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);

        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
        startup.hStdInput = inputCopy.Get();
        startup.hStdOutput = writeEnd.Get();
        startup.hStdError = writeEnd.Get();
        std::wstring line = Widen(commandLine);
        const BOOL made = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                           CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr,
                                           nullptr, &startup, &info);
        const DWORD code = ::GetLastError();
        writeEnd.Reset(); // our copy: the read below ends when the child's closes
        if (!made) {
            out.error = SystemErrorText(static_cast<int>(code));
            return out;
        }
    }
    UniqueHandle process(info.hProcess);
    UniqueHandle thread(info.hThread);
    out.started = true;

    char buf[65536];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(readEnd.Get(), buf, sizeof buf, &got, nullptr) || got == 0)
            break; // ERROR_BROKEN_PIPE: every writer has closed
        out.output.append(buf, got);
    }
    ::WaitForSingleObject(process.Get(), INFINITE);
    DWORD exitCode = 0;
    if (::GetExitCodeProcess(process.Get(), &exitCode))
        out.exitCode = static_cast<int>(exitCode);
    return out;
}

ProcessOutput RunProcess(const ProcessRequest& request)
{
    ProcessOutput out;
    if (request.argv.empty() || request.argv.front().empty()) {
        out.error = "The command line names no program.";
        return out;
    }
    // Windows hands a child one command line: each argument quoted so that
    // the child's C runtime reads it back unchanged.
    std::string commandLine = QuoteArgument(request.argv.front());
    for (std::size_t i = 1; i < request.argv.size(); ++i)
        commandLine += " " + QuoteArgument(request.argv[i]);
    const std::wstring program = FindProgram(commandLine);
    if (program.empty()) {
        out.error = "The program \"" + request.argv.front() +
                    "\" could not be started: " + SystemErrorText(ERROR_FILE_NOT_FOUND);
        return out;
    }

    HANDLE readRaw = nullptr;
    HANDLE writeRaw = nullptr;
    if (!::CreatePipe(&readRaw, &writeRaw, nullptr, 0)) {
        out.error = SystemErrorText(static_cast<int>(::GetLastError()));
        return out;
    }
    UniqueHandle readEnd(readRaw);
    UniqueHandle writeEnd(writeRaw);

    // The child belongs to a job object that ends it when our last handle
    // to it goes, so it never outlives this program, even a killed one.
    UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
    if (job.Get()) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        ::SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }

    PROCESS_INFORMATION info{};
    {
        std::lock_guard<std::mutex> guard(CreationLock());
        ::SetHandleInformation(writeEnd.Get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
        startup.hStdInput = nullptr;
        startup.hStdOutput = writeEnd.Get();
        startup.hStdError = writeEnd.Get();
        std::wstring line = Widen(commandLine);
        const BOOL made = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                           CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED,
                                           nullptr, nullptr, &startup, &info);
        const DWORD code = ::GetLastError();
        writeEnd.Reset(); // our copy: the read ends when the child's closes
        if (!made) {
            out.error = "The program \"" + request.argv.front() +
                        "\" could not be started: " + SystemErrorText(static_cast<int>(code));
            return out;
        }
    }
    UniqueHandle process(info.hProcess);
    UniqueHandle thread(info.hThread);
    if (job.Get())
        ::AssignProcessToJobObject(job.Get(), process.Get());
    ::ResumeThread(thread.Get());
    out.started = true;

    // The pipe is read on a thread of its own, so the wait below can hear a
    // stop request and the time limit.
    std::string collected;
    std::thread reader([&] {
        char buf[65536];
        for (;;) {
            DWORD got = 0;
            if (!::ReadFile(readEnd.Get(), buf, sizeof buf, &got, nullptr) || got == 0)
                break;
            const std::size_t room =
                request.outputLimit > collected.size() ? request.outputLimit - collected.size() : 0;
            collected.append(buf, std::min<std::size_t>(room, got));
        }
    });
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    auto lastTick = started;
    while (::WaitForSingleObject(process.Get(), 50) == WAIT_TIMEOUT) {
        const auto now = Clock::now();
        if (request.tick && now - lastTick >= std::chrono::milliseconds(100)) {
            lastTick = now;
            request.tick();
        }
        const bool late = request.timeout.count() > 0 && now - started >= request.timeout;
        const bool stop = request.stop && request.stop();
        if (late || stop) {
            out.timedOut = late && !stop;
            out.stopped = stop;
            ::TerminateProcess(process.Get(), 1);
            ::WaitForSingleObject(process.Get(), INFINITE);
            break;
        }
    }
    // A grandchild may still hold the pipe: the job object's end takes it along.
    job.Reset();
    reader.join();
    out.output = std::move(collected);
    DWORD exitCode = 0;
    if (::GetExitCodeProcess(process.Get(), &exitCode))
        out.exitCode = static_cast<int>(exitCode);
    if (request.tick)
        request.tick();
    return out;
}

} // namespace quarnel::platform
