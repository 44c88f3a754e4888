#pragma once
// What a command-line program needs from its console: its arguments as UTF-8
// text and a console that shows the UTF-8 text it prints.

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

} // namespace quarnel::platform
