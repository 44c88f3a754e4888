#pragma once
// ASCII letters and digits, whatever the C library's locale says: names,
// ids and addresses are compared and cleaned byte by byte.

#include <string>
#include <string_view>

namespace quarnel {

constexpr bool IsAsciiAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

constexpr char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `text` with its ASCII letters in lower case; every other byte as it is.
inline std::string AsciiLower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = AsciiLower(c);
    return out;
}

} // namespace quarnel
