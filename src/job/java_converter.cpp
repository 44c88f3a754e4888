#include "job/java_converter.h"

#include "platform/file_io.h"
#include "platform/files.h"
#include "platform/unique_fd.h"
#include "platform/process.h"
#include "report/messages.h"

#include <cstdio>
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

namespace {

// What a runtime that started but did not answer said, on one line: its
// lines without the notes every JVM prints about options it picked up.
std::string WhyNotStarted(const std::string& text)
{
    constexpr std::size_t kMost = 300;
    std::string said;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        if (!line.empty() && line.rfind("Picked up ", 0) != 0)
            said += (said.empty() ? "" : " ") + line;
        start = end + 1;
    }
    return Printable(said.size() > kMost ? said.substr(0, kMost) + "..." : said);
}

// The JVM's own words when it cannot start (options it cannot take, an
// agent it cannot load); anything else that answers "java" is no runtime.
bool DiedStarting(const std::string& text)
{
    for (const char* mark : {"initialization of VM", "Could not create the Java Virtual Machine"})
        if (text.find(mark) != std::string::npos)
            return true;
    return false;
}

} // namespace

JavaCheck CheckJavaRuntime(Language language, std::chrono::milliseconds limit)
{
    JavaCheck check;
    std::string said;
    try {
        platform::ProcessRequest request;
        request.argv = {"java"};
        request.timeout = limit;
        const platform::ProcessOutput run = platform::RunProcess(request);
        check.timedOut = run.timedOut;
        // What follows a NUL is not text a runtime means.
        const std::string text = run.output.substr(0, run.output.find('\0'));
        check.present = !run.timedOut && UpperAscii(text).find("VERSION") != std::string::npos;
        said = WhyNotStarted(text);
    } catch (...) {
        check.present = false;
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    if (check.present)
        check.line = Text(language, Msg::JavaPresent);
    else if (check.timedOut)
        check.line = Text(language, Msg::JavaTimedOut, {std::to_string(seconds)});
    // A runtime that is there but dies as it starts (a bad JAVA_TOOL_OPTIONS,
    // a missing agent) needs its own fix, not an installation.
    else if (DiedStarting(said))
        check.line = Text(language, Msg::JavaNotStarting, {said});
    else
        check.line = Text(language, Msg::JavaMissing);
    return check;
}

bool CheckJava()
{
    return CheckJavaRuntime(Language::Chinese).present;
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

namespace {

// A relative path that starts with a dash would read as an option.
std::string NotAnOption(const std::string& path)
{
    return !path.empty() && path.front() == '-' ? "." + std::string(1, platform::PathSeparator()) + path
                                                : path;
}

// The extractor's own line, "kxabe: ...", out of what the JVM printed.
std::string ExtractorLine(const std::string& output)
{
    std::size_t at = output.rfind("kxabe: ");
    while (at != std::string::npos && at > 0 && output[at - 1] != '\n')
        at = at == 0 ? std::string::npos : output.rfind("kxabe: ", at - 1);
    if (at == std::string::npos) {
        // No line of its own (a JVM that could not start it): the last line.
        std::string text = output;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        const std::size_t nl = text.find_last_of("\r\n");
        return nl == std::string::npos ? text : text.substr(nl + 1);
    }
    const std::size_t end = output.find_first_of("\r\n", at);
    return output.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The last complete "<consumed> <size>" line of the extractor's progress file.
bool ReadProgress(const std::string& file, std::uint64_t& done, std::uint64_t& total)
{
    // The file is small (a line each tenth of a second), but read only its end.
    int code = 0;
    const platform::UniqueFd fd(platform::OpenForReading(file, &code));
    if (!fd.Valid())
        return false;
    const long long size = platform::SizeOf(fd.Get(), &code);
    if (size <= 0)
        return false;
    char buf[256];
    const std::uint64_t from =
        size > static_cast<long long>(sizeof buf) ? static_cast<std::uint64_t>(size) - sizeof buf : 0;
    const long long got = platform::ReadAt(fd.Get(), buf, sizeof buf, from, &code);
    if (got <= 0)
        return false;
    const std::string tail(buf, static_cast<std::size_t>(got));
    // The last complete line: the one before the final newline.
    const std::size_t end = tail.rfind('\n');
    if (end == std::string::npos)
        return false;
    const std::size_t start = tail.rfind('\n', end == 0 ? 0 : end - 1);
    const std::string last = tail.substr(start == std::string::npos || start >= end ? 0 : start + 1,
                                         end - (start == std::string::npos || start >= end ? 0 : start + 1));
    unsigned long long a = 0, b = 0;
    if (std::sscanf(last.c_str(), "%llu %llu", &a, &b) != 2)
        return false;
    done = a;
    total = b;
    return true;
}

std::vector<std::string> ExtractorCommand(const std::string& inputPath, const std::string& outputPath,
                                          const ConvertOptions& options, bool withOptions)
{
    const std::string jarPath = ShortOrLongFolder(ExtractorFolder()) + "kxabe.jar";
    std::vector<std::string> argv = {"java"};
    const std::vector<std::string> java = ExtractorJavaOptions(options.password.has_value());
    argv.insert(argv.end(), java.begin(), java.end());
    argv.insert(argv.end(), {"-jar", jarPath, "unpack"});
    if (withOptions && !options.progressFile.empty())
        argv.insert(argv.end(), {"--progress", NotAnOption(ShortenedPath(options.progressFile))});
    if (withOptions && options.limit > 0)
        argv.insert(argv.end(), {"--limit", std::to_string(options.limit)});
    if (options.password)
        argv.insert(argv.end(), {"--password-file", "-"});
    argv.push_back(NotAnOption(ShortenedPath(inputPath)));
    argv.push_back(NotAnOption(ShortenedPath(outputPath)));
    return argv;
}

} // namespace

std::vector<std::string> ExtractorJavaOptions(bool decrypts)
{
    std::vector<std::string> options = {"-XX:+IgnoreUnrecognizedVMOptions", "-XX:+UseSerialGC",
                                        "-XX:-UsePerfData"};
    if (!decrypts)
        options.push_back("-XX:TieredStopAtLevel=1");
    return options;
}

Result<ConvertedTar> ConvertBackup(const std::string& inputPath, const std::string& outputPath,
                                   const ConvertOptions& options, StageReporter& reporter)
{
    const UserMessage step(Msg::StepConvert);
    bool tooLarge = false;
    platform::ProcessRequest request;
    request.stop = [&] {
        if (reporter.StopRequested())
            return true;
        // Our own bound as well as the extractor's, so a tar that grows
        // past the free space is stopped whichever extractor runs.
        if (options.limit > 0 && platform::FileSize(outputPath) > static_cast<long long>(options.limit))
            tooLarge = true;
        return tooLarge;
    };
    std::uint64_t lastDone = 0;
    request.tick = [&] {
        std::uint64_t done = 0, total = 0;
        if (!options.progressFile.empty() && ReadProgress(options.progressFile, done, total) &&
            done != lastDone) {
            lastDone = done;
            reporter.Progress(step, done, total);
        }
    };
    // Long enough for a JVM to run its shutdown hooks, short enough that a
    // stop still ends the job within a second.
    request.stopGrace = std::chrono::milliseconds(500);
    request.ownProcessGroup = true;
    request.argv = ExtractorCommand(inputPath, outputPath, options, true);
    if (options.password)
        request.input = *options.password + "\n";
    platform::ProcessOutput run = platform::RunProcess(request);
    const bool hasOptions = !options.progressFile.empty() || options.limit > 0;
    if (run.started && run.exitCode == 2 && hasOptions && !run.stopped &&
        run.output.find("usage: java -jar kxabe.jar unpack IN OUT") != std::string::npos) {
        // An extractor that knows neither option: run it plainly, with our own bound.
        request.argv = ExtractorCommand(inputPath, outputPath, options, false);
        run = platform::RunProcess(request);
    }
    // A tar that grew past the bound between two looks, or before the first.
    if (options.limit > 0 && platform::FileSize(outputPath) > static_cast<long long>(options.limit))
        tooLarge = true;
    if (tooLarge)
        return Failure::Failed(UserMessage(Msg::ConvertTooLarge, {SizeText(options.limit)}));
    // A child that ended on its own just as the stop came is stopped too.
    if (run.stopped || reporter.StopRequested())
        return Failure::Stopped();
    if (!run.started)
        return Failure::Failed(UserMessage(Msg::ConvertNotStarted,
                                           {run.errorCode != 0 ? UserMessage::SystemError(run.errorCode)
                                                               : run.error}));
    const std::string line = ExtractorLine(run.output);
    const std::string backup = options.backupName.empty() ? inputPath : options.backupName;
    switch (run.exitCode) {
    case 0:
    case 9:
        if (platform::KindOf(outputPath) != platform::FileKind::Regular)
            return Failure::Failed(UserMessage(Msg::ConvertNoTar));
        return ConvertedTar{run.exitCode == 9};
    case 3:
        return Failure::Unsupported(UserMessage(Msg::ConvertNotABackup));
    case 4:
        // Said as the streaming road says it: the same backup, the same advice.
        return Failure::Failed(UserMessage(Msg::StreamNeedsPassword, {backup}));
    case 5:
        return Failure::Failed(UserMessage(Msg::ConvertCorrupt));
    case 6:
        return Failure::Failed(UserMessage(Msg::ConvertTooLarge, {SizeText(options.limit)}));
    case 7:
        return Failure::Failed(UserMessage(Msg::ConvertIo, {line}));
    case 8:
        return Failure::Failed(UserMessage(Msg::StreamWrongPassword, {backup}));
    default:
        break;
    }
    // Extractors without their own codes say it in their line.
    if (UpperAscii(line).find("ENCRYPT") != std::string::npos)
        return Failure::Unsupported(UserMessage(Msg::ConvertEncrypted));
    if (!line.empty())
        return Failure::Failed(UserMessage(Msg::ConvertFailed, {line}));
    return Failure::Failed(UserMessage(Msg::ConvertExitCode, {std::to_string(run.exitCode)}));
}

namespace {

class SilentReporter final : public StageReporter {
public:
    void Log(const UserMessage&) override {}
    void Progress(const UserMessage&, std::uint64_t, std::uint64_t) override {}
    bool StopRequested() const override { return false; }
};

} // namespace

bool UnpackBackup(const std::string& inputPath, const std::string& outputPath)
{
    SilentReporter quiet;
    const Result<ConvertedTar> converted = ConvertBackup(inputPath, outputPath, {}, quiet);
    return converted.ok() && !converted->cutShort;
}

} // namespace quarnel
