#pragma once
// Command lines read the way the Windows C runtime reads them, so that a
// command line we compose means the same on every platform.

#include <string>
#include <string_view>
#include <vector>

namespace quarnel::platform {

// Splits a whole command line into arguments. Blanks and tabs outside double
// quotes separate arguments. The first word (the program) takes double quotes
// as on/off switches and keeps every backslash. In the words after it, 2n
// backslashes before a double quote give n backslashes and the quote switches
// quoting on or off; 2n+1 give n backslashes and a literal quote; "" inside
// quotes gives one literal quote and quoting goes on; other backslashes are
// literal. "" alone is an empty argument.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// Quotes one argument so that SplitCommandLine reads it back unchanged in any
// place after the program. Text that needs no quoting comes back as it is,
// unless `always` asks for the double quotes anyway.
std::string QuoteArgument(std::string_view argument, bool always = false);

} // namespace quarnel::platform
