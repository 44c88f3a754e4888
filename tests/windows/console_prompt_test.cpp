// The password prompt at a real console, in a child that shares ours: what
// is typed comes back, and a Ctrl+C during
// the prompt leaves the console's echo on, whether it ends the child or is
// only noted. The console's mode is shared with the shell that started the
// program, so echo left off there is the user's problem. Needs a console:
// the test script runs this program on a terminal.
#include "platform/files.h"
#include "platform/win32/wide.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace quarnel {
namespace {

// Our own process stays when the events below reach the whole console. A
// handler, not the "ignore Ctrl+C" flag, which children would inherit.
BOOL WINAPI StayAlive(DWORD)
{
    return TRUE;
}

class ConsolePrompt : public testing::Test {
protected:
    void SetUp() override
    {
        input_ = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_TRUE(input_ != INVALID_HANDLE_VALUE && ::GetConsoleMode(input_, &mode_))
            << "no console: run this program on a terminal";
        ASSERT_NE(mode_ & ENABLE_ECHO_INPUT, 0u);
        ::SetConsoleCtrlHandler(StayAlive, TRUE);
    }
    void TearDown() override
    {
        // A failed test may leave its child asking, and echo off.
        if (child_.hProcess)
            WaitForChild(0);
        if (input_ != INVALID_HANDLE_VALUE) {
            ::FlushConsoleInputBuffer(input_);
            ::SetConsoleMode(input_, mode_);
            ::CloseHandle(input_);
        }
        ::SetConsoleCtrlHandler(StayAlive, FALSE);
    }

    bool Echoes() const
    {
        DWORD mode = 0;
        return ::GetConsoleMode(input_, &mode) && (mode & ENABLE_ECHO_INPUT) != 0;
    }

    // Starts the helper on our console; true once it has turned echo off.
    bool StartPrompt(const std::wstring& args)
    {
        HANDLE in = nullptr;
        ::DuplicateHandle(::GetCurrentProcess(), input_, ::GetCurrentProcess(), &in, 0, TRUE,
                          DUPLICATE_SAME_ACCESS);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = in;
        startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
        std::wstring line = L"\"" +
                            platform::win32::WidePath(platform::ProgramFolder() + "prompt_helper.exe") +
                            L"\" " + args;
        const BOOL made = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                           &startup, &child_);
        ::CloseHandle(in);
        if (!made)
            return false;
        for (int i = 0; i < 500; ++i) {
            if (!Echoes())
                return true;
            ::Sleep(10);
        }
        return false;
    }

    void Type(const std::wstring& text)
    {
        for (const wchar_t c : text) {
            INPUT_RECORD keys[2]{};
            for (int i = 0; i < 2; ++i) {
                keys[i].EventType = KEY_EVENT;
                keys[i].Event.KeyEvent.bKeyDown = i == 0;
                keys[i].Event.KeyEvent.wRepeatCount = 1;
                keys[i].Event.KeyEvent.wVirtualKeyCode = c == L'\r' ? VK_RETURN : 0;
                keys[i].Event.KeyEvent.uChar.UnicodeChar = c;
            }
            DWORD wrote = 0;
            ASSERT_TRUE(::WriteConsoleInputW(input_, keys, 2, &wrote));
        }
    }

    // The helper's exit code; -1 when it does not end in time.
    int WaitForChild(DWORD milliseconds = 20000)
    {
        DWORD code = static_cast<DWORD>(-1);
        if (::WaitForSingleObject(child_.hProcess, milliseconds) != WAIT_OBJECT_0) {
            ::TerminateProcess(child_.hProcess, static_cast<UINT>(-1));
            ::WaitForSingleObject(child_.hProcess, INFINITE);
        } else {
            ::GetExitCodeProcess(child_.hProcess, &code);
        }
        ::CloseHandle(child_.hProcess);
        ::CloseHandle(child_.hThread);
        child_ = {};
        return static_cast<int>(code);
    }

    HANDLE input_ = INVALID_HANDLE_VALUE;
    DWORD mode_ = 0;
    PROCESS_INFORMATION child_{};
};

// The helper's exit codes (prompt_helper.cpp).
constexpr int kReadTheLine = 10;
constexpr int kReadNone = 3;
constexpr int kReadOther = 1;

TEST_F(ConsolePrompt, ReadsTheTypedLine)
{
    ASSERT_TRUE(StartPrompt(L"\"s3cret 密码\""));
    Type(L"s3cret 密码\r");
    EXPECT_EQ(WaitForChild(), kReadTheLine);
    EXPECT_TRUE(Echoes());
}

// (Ctrl+Break takes the same road; wine cannot send it to a whole console.)
TEST_F(ConsolePrompt, ACtrlCThatEndsTheProgramLeavesEchoOn)
{
    ASSERT_TRUE(StartPrompt(L"x"));
    Type(L"half typ");
    ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    const int code = WaitForChild();
    EXPECT_NE(code, -1) << "the child did not end";
    // Ended by the event, not by an answer from the prompt.
    EXPECT_NE(code, kReadTheLine);
    EXPECT_NE(code, kReadNone);
    EXPECT_NE(code, kReadOther);
    EXPECT_TRUE(Echoes()) << "echo left off";
}

TEST_F(ConsolePrompt, ACtrlCOnlyNotedEndsThePromptWithEchoOn)
{
    ASSERT_TRUE(StartPrompt(L"--watch x"));
    Type(L"half typ");
    ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    EXPECT_EQ(WaitForChild(), kReadNone) << "the prompt went on, or took what was half typed";
    EXPECT_TRUE(Echoes());
}

} // namespace
} // namespace quarnel
