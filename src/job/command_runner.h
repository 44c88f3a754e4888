#pragma once
// Running external commands: the Java check and the unpacking of an Android
// backup stream into a tar with our extractor "kxabe.jar".

#include <string>
#include <string_view>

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

// True when "java" run without arguments prints "version" in any letter case.
// Never throws.
bool CheckJava();

// The folder that holds "kxabe.jar": the program's folder unless a front end
// or a test has named another one. An empty text restores the default.
void SetExtractorFolder(const std::string& folder);
std::string ExtractorFolder();

// Converts the Android backup stream at inputPath into the tar at outputPath
// with "kxabe.jar" from ExtractorFolder(). True only when the child ran,
// exited with 0 and printed nothing.
bool UnpackBackup(const std::string& inputPath, const std::string& outputPath);

} // namespace quarnel
