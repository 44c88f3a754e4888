#pragma once
// What a command-line program needs from its console: its arguments as UTF-8
// text, a console that shows the UTF-8 text it prints, whether a stream is a
// terminal, and the signals that ask a program to stop.

#include <string>
#include <vector>

namespace quarnel::platform {

// The arguments after the program's name, as UTF-8. On Windows they are read
// from the wide command line, since main()'s argv holds them in the system's
// ANSI code page, which cannot name every file.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Makes a console that standard output and error go to show UTF-8 (the code
// page is put back at exit). Nothing to do where terminals take UTF-8.
void UseUtf8Console();

enum class StdStream { Out, Err };

// True when the stream is a terminal (not a file or a pipe).
bool IsTerminal(StdStream stream);

// From now on the interrupt key (Ctrl+C) and a termination request (SIGTERM
// on POSIX, Ctrl+Break or a console close on Windows) no longer end the
// program at once but are noted; a second one ends it as before.
void WatchStopSignals();

// True once such a request arrived after WatchStopSignals().
bool StopSignalReceived();

// The locale name that says the user's language ("zh_CN.UTF-8", "en-US"),
// empty when nothing sets one: the environment as POSIX reads it (LC_ALL,
// LC_MESSAGES, LANG; GNU's LANGUAGE list before them once a locale is set),
// which shells on Windows set too; else, on Windows, the user's interface
// language.
std::string SystemLocaleName();

// The environment's part of that alone, the same on every system.
std::string LocaleFromEnvironment();

} // namespace quarnel::platform
