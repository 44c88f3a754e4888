#pragma once
// ASCII letters in one case, whatever the locale: names, extensions and
// encoding labels are ASCII, and std::tolower follows a locale the window
// sets (in a Turkish one 'I' does not become 'i').

#include <string>
#include <string_view>

namespace quarnel {

// 'A'..'Z' as 'a'..'z'; every other byte, UTF-8 ones included, as it is.
constexpr char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string AsciiLower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = AsciiLower(c);
    return out;
}

} // namespace quarnel
