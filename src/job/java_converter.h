#pragma once
// The Java converter: the Java check and the unpacking of an Android
// backup stream into a tar with our extractor "kxabe.jar".

#include "report/result.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel {

struct CapturedOutput {
    bool started = false; // false: the pipe or the child could not be made
    std::string text;     // normalised: every line followed by CR LF
    std::string error;    // why it did not start, for a log or a message
    int exitCode = -1;    // the child's exit code when it started
};

// Runs one command line (split by the Windows command-line rules, no shell),
// standard output and standard error on one pipe read while the child runs,
// and waits for the child without a time limit.
CapturedOutput RunAndCapture(const std::string& commandLine);

// CR, LF and CR LF end lines; the text ends at its first NUL; every line is
// followed by CR LF, the last included. Nothing in gives nothing out.
std::string NormaliseOutput(std::string_view raw);

// The Java check: "java" run without arguments answers when it prints
// "version" in any letter case (its usage text does) within the time limit.
// Never throws; callable from any thread, so a window can run it off its own.
struct JavaCheck {
    bool present = false;
    bool timedOut = false;
    std::string line; // what to show (in the language asked): present, missing or timed out
};
JavaCheck CheckJavaRuntime(Language language, std::chrono::milliseconds limit = std::chrono::seconds(20));

// CheckJavaRuntime(...).present.
bool CheckJava();

// The folder that holds "kxabe.jar": the program's folder unless a front end
// or a test has named another one. An empty text restores the default.
void SetExtractorFolder(const std::string& folder);
std::string ExtractorFolder();

struct ConvertOptions {
    // The tar may not grow beyond this many bytes (0: no bound); the
    // conversion stops with a clear failure when it would.
    std::uint64_t limit = 0;
    // Where the extractor reports how far it is (empty: nowhere). The caller
    // owns the file.
    std::string progressFile;
    // For a backup encrypted with a password; handed over on the
    // extractor's standard input, never on its command line.
    std::optional<std::string> password;
    // The backup as the user named it, for the lines about its password
    // (empty: the input path).
    std::string backupName;
};

// The Java runtime's options for the extractor, before "-jar": its work is
// native inflating and file input/output, so the optimising compiler and a
// parallel collector would only cost it start-up, a good part of a small
// backup's time. Decrypting (`decrypts`) runs Java's AES, which only the
// optimising compiler turns into the processor's own instructions. A runtime
// that does not know an option ignores it.
std::vector<std::string> ExtractorJavaOptions(bool decrypts);

// What a conversion made: the tar at the output path, whole or, when the
// backup's data ended early, as far as it went (its complete files are the
// user's; reading it to its end is reading the backup to where it was cut).
struct ConvertedTar {
    bool cutShort = false;
};

// Converts the Android backup stream at inputPath into the tar at outputPath
// with "kxabe.jar" from ExtractorFolder(). Success is the extractor's exit
// status 0 (or 9, the data cut short) and a tar in place; what the JVM
// prints on its own ("Picked up JAVA_TOOL_OPTIONS...") is no failure. A failure carries the extractor's own
// reason. A stop request asks the child to end (it removes its partial
// tar) and kills it after a short grace; the child never hears a
// terminal's Ctrl+C itself, so a stop always ends as one. What it leaves at
// outputPath, and the partial files of a killed child beside it
// (kExtractorPartialPrefix), are the caller's to remove.
inline constexpr char kExtractorPartialPrefix[] = ".kxabe-";
Result<ConvertedTar> ConvertBackup(const std::string& inputPath, const std::string& outputPath,
                                   const ConvertOptions& options, StageReporter& reporter);

// ConvertBackup without bound or progress, for callers without a job: true
// for a whole tar only.
bool UnpackBackup(const std::string& inputPath, const std::string& outputPath);

} // namespace quarnel
