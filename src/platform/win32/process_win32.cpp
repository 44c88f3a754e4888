#include "platform/process.h"

#include "platform/child_watch.h"
#include "platform/cmdline.h"
#include "platform/files.h"
#include "platform/win32/handle.h"
#include "platform/win32/wide.h"

#include <windows.h>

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

// A pipe of the system's default size unless `size` says otherwise; 0 or
// the system's error.
DWORD MakePipe(UniqueHandle& readEnd, UniqueHandle& writeEnd, DWORD size = 0)
{
    HANDLE readRaw = nullptr;
    HANDLE writeRaw = nullptr;
    if (!::CreatePipe(&readRaw, &writeRaw, nullptr, size))
        return ::GetLastError();
    readEnd = UniqueHandle(readRaw);
    writeEnd = UniqueHandle(writeRaw);
    return 0;
}

// A pipe that already holds `data` and then ends, for a child's standard
// input: written before the child starts, so no thread has to feed it and a
// child that never reads cannot block us. 0 or the system's error.
DWORD MakeInputPipe(const std::string& data, UniqueHandle& readEnd)
{
    UniqueHandle writeEnd;
    if (const DWORD code = MakePipe(readEnd, writeEnd, static_cast<DWORD>(kMaxProcessInput)))
        return code;
    DWORD wrote = 0;
    if (!data.empty() &&
        !::WriteFile(writeEnd.Get(), data.data(), static_cast<DWORD>(data.size()), &wrote, nullptr))
        return ::GetLastError();
    return wrote == data.size() ? 0 : static_cast<DWORD>(ERROR_WRITE_FAULT);
}

// Makes `program` a hidden, suspended child (so that it can join a job
// object before it runs), its output and errors on `writeEnd` (closed here:
// the child holds the only copy afterwards, so the read ends when it does).
// Its standard input is `givenInput` when there is one (closed here too),
// else ours when `passInput` says so. 0 or the system's error.
DWORD CreateChild(const std::wstring& program, const std::string& commandLine, UniqueHandle& writeEnd,
                  UniqueHandle& givenInput, bool passInput, PROCESS_INFORMATION& info)
{
    std::lock_guard<std::mutex> guard(CreationLock());
    UniqueHandle inputCopy;
    const HANDLE ourInput = ::GetStdHandle(STD_INPUT_HANDLE);
    HANDLE input = nullptr;
    if (givenInput.Get()) {
        inputCopy = std::move(givenInput);
        ::SetHandleInformation(inputCopy.Get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    } else if (passInput && ourInput && ourInput != INVALID_HANDLE_VALUE &&
               ::DuplicateHandle(::GetCurrentProcess(), ourInput, ::GetCurrentProcess(), &input, 0, TRUE,
                                 DUPLICATE_SAME_ACCESS)) {
        inputCopy = UniqueHandle(input);
    }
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
                                       CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED,
                                       nullptr, nullptr, &startup, &info);
    const DWORD code = made ? 0 : ::GetLastError();
    writeEnd.Reset();
    return code;
}

// A started child for the shared loop. The pipe is read on a thread of its
// own, so the wait can hear a stop request and the time limit.
class Win32Child final : public ChildSeam {
public:
    Win32Child(const PROCESS_INFORMATION& info, UniqueHandle job, UniqueHandle readEnd, std::string& output,
               std::size_t limit)
        : process_(info.hProcess), thread_(info.hThread), job_(std::move(job)), readEnd_(std::move(readEnd)),
          reader_([this, &output, limit] {
              char buf[65536];
              for (;;) {
                  DWORD got = 0;
                  if (!::ReadFile(readEnd_.Get(), buf, sizeof buf, &got, nullptr) || got == 0)
                      break; // ERROR_BROKEN_PIPE: every writer has closed
                  KeepOutput(output, buf, got, limit);
              }
          })
    {}
    ~Win32Child() { Finish(); }
    Win32Child(const Win32Child&) = delete;
    Win32Child& operator=(const Win32Child&) = delete;

    bool Await(std::chrono::milliseconds wait) override
    {
        return ::WaitForSingleObject(process_.Get(), static_cast<DWORD>(wait.count())) == WAIT_TIMEOUT;
    }

    void Kill() override
    {
        ::TerminateProcess(process_.Get(), 1);
        ::WaitForSingleObject(process_.Get(), INFINITE);
    }

    // A child without a console hears no Ctrl+C or Ctrl+Break.
    bool AskToEnd() override { return false; }

    int Finish() override
    {
        if (reader_.joinable()) {
            ::WaitForSingleObject(process_.Get(), INFINITE);
            // A grandchild may still hold the pipe: the job object's end takes it along.
            job_.Reset();
            reader_.join();
        }
        DWORD exitCode = 0;
        return ::GetExitCodeProcess(process_.Get(), &exitCode) ? static_cast<int>(exitCode) : -1;
    }

private:
    UniqueHandle process_;
    UniqueHandle thread_;
    UniqueHandle job_;
    UniqueHandle readEnd_;
    std::thread reader_;
};

// Starts one child and watches it. `notStarted` comes before the reason when
// it cannot be started; `passInput` hands it our standard input; `inJob` ties
// its life to ours through a job object.
ProcessOutput Run(const std::string& commandLine, const ProcessRequest& request,
                  const std::string& notStarted, bool passInput, bool inJob)
{
    ProcessOutput out;
    const std::wstring program = FindProgram(commandLine);
    if (program.empty()) {
        out.error = notStarted + SystemErrorText(ERROR_FILE_NOT_FOUND);
        out.errorCode = ERROR_FILE_NOT_FOUND;
        return out;
    }

    UniqueHandle readEnd;
    UniqueHandle writeEnd;
    if (const DWORD code = MakePipe(readEnd, writeEnd)) {
        out.error = SystemErrorText(static_cast<int>(code));
        out.errorCode = static_cast<int>(code);
        return out;
    }

    // A job object that ends the child when our last handle to it goes, so
    // it never outlives this program, even a killed one.
    UniqueHandle job(inJob ? ::CreateJobObjectW(nullptr, nullptr) : nullptr);
    if (job.Get()) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        ::SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }

    UniqueHandle input;
    if (request.input) {
        if (request.input->size() > kMaxProcessInput) {
            out.error = notStarted + "its input is too large.";
            return out;
        }
        if (const DWORD code = MakeInputPipe(*request.input, input)) {
            out.error = SystemErrorText(static_cast<int>(code));
            out.errorCode = static_cast<int>(code);
            return out;
        }
    }

    PROCESS_INFORMATION info{};
    if (const DWORD code = CreateChild(program, commandLine, writeEnd, input, passInput, info)) {
        out.error = notStarted + SystemErrorText(static_cast<int>(code));
        out.errorCode = static_cast<int>(code);
        return out;
    }
    if (job.Get())
        ::AssignProcessToJobObject(job.Get(), info.hProcess);
    ::ResumeThread(info.hThread);
    out.started = true;
    Win32Child child(info, std::move(job), std::move(readEnd), out.output, request.outputLimit);
    WatchChild(request, child, out);
    return out;
}

} // namespace

ProcessOutput RunCommandLine(const std::string& commandLine)
{
    ProcessRequest whole;
    whole.outputLimit = std::size_t(-1);
    return Run(commandLine, whole, "", true, false);
}

ProcessOutput RunProcess(const ProcessRequest& request)
{
    if (request.argv.empty() || request.argv.front().empty()) {
        ProcessOutput out;
        out.error = "The command line names no program.";
        return out;
    }
    // Windows hands a child one command line: each argument quoted so that
    // the child's C runtime reads it back unchanged.
    std::string commandLine = QuoteArgument(request.argv.front());
    for (std::size_t i = 1; i < request.argv.size(); ++i)
        commandLine += " " + QuoteArgument(request.argv[i]);
    return Run(commandLine, request,
               "The program \"" + request.argv.front() + "\" could not be started: ", false, true);
}

} // namespace quarnel::platform
