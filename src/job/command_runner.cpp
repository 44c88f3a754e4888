#include "job/command_runner.h"

#include "platform/cmdline.h"
#include "platform/files.h"
#include "platform/process.h"

#include <mutex>

namespace quarnel {
namespace {

struct ExtractorOverride {
    std::mutex lock;
    std::string folder;
};

ExtractorOverride& Override()
{
    static ExtractorOverride* o = new ExtractorOverride;
    return *o;
}

// The short form of a folder where the system has one, else the folder as it is.
std::string ShortOrLongFolder(const std::string& folder)
{
    const std::string shortForm = platform::ShortFolderName(folder);
    return shortForm.empty() ? folder : platform::WithTrailingSeparator(shortForm);
}

std::string ShortenedPath(const std::string& path)
{
    return ShortOrLongFolder(platform::FolderPart(path)) + platform::FileNamePart(path);
}

std::string UpperAscii(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

} // namespace

CapturedOutput RunAndCapture(const std::string& commandLine)
{
    platform::ProcessOutput run = platform::RunCommandLine(commandLine);
    CapturedOutput out;
    out.started = run.started;
    out.exitCode = run.exitCode;
    out.error = std::move(run.error);
    out.text = NormaliseOutput(run.output);
    return out;
}

std::string NormaliseOutput(std::string_view raw)
{
    raw = raw.substr(0, raw.find('\0'));
    std::string out;
    out.reserve(raw.size() + raw.size() / 16 + 2);
    std::size_t i = 0;
    while (i < raw.size()) {
        const std::size_t end = raw.find_first_of("\r\n", i);
        if (end == std::string_view::npos) {
            out.append(raw.substr(i));
            out += "\r\n";
            break;
        }
        out.append(raw.substr(i, end - i));
        out += "\r\n";
        i = end + (raw[end] == '\r' && end + 1 < raw.size() && raw[end + 1] == '\n' ? 2 : 1);
    }
    return out;
}

bool CheckJava()
{
    try {
        const CapturedOutput run = RunAndCapture("java");
        if (run.text.empty())
            return false;
        return UpperAscii(run.text).find("VERSION") != std::string::npos;
    } catch (...) {
        return false;
    }
}

void SetExtractorFolder(const std::string& folder)
{
    ExtractorOverride& o = Override();
    std::lock_guard guard(o.lock);
    o.folder = platform::WithTrailingSeparator(folder);
}

std::string ExtractorFolder()
{
    {
        ExtractorOverride& o = Override();
        std::lock_guard guard(o.lock);
        if (!o.folder.empty())
            return o.folder;
    }
    return platform::ProgramFolder();
}

bool UnpackBackup(const std::string& inputPath, const std::string& outputPath)
{
    const std::string jarPath = ShortOrLongFolder(ExtractorFolder()) + "kxabe.jar";
    const std::string input = ShortenedPath(inputPath);
    const std::string output = ShortenedPath(outputPath);
    try {
        // Every path goes through the same quoting, so a blank, a quote or a
        // leading dash in a folder name stays inside its own argument.
        const std::string commandLine = "java -jar " + platform::QuoteArgument(jarPath, true) +
                                        " unpack " + platform::QuoteArgument(input) + " " +
                                        platform::QuoteArgument(output);
        const CapturedOutput run = RunAndCapture(commandLine);
        return run.started && run.exitCode == 0 && run.text.empty();
    } catch (...) {
        return false;
    }
}

} // namespace quarnel
