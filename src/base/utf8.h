#pragma once
// UTF-8 from bytes that may not be, and UTF-16 both ways: the apps' databases
// hold text that is not always valid, and QQ's obfuscation works on UTF-16
// units.

#include <string>
#include <string_view>

namespace quarnel {

// `bytes` as valid UTF-8: each byte that does not start or continue a valid
// sequence (overlong forms, surrogates and code points past U+10FFFF included)
// becomes U+FFFD. NUL becomes U+FFFD too, since no reader of ours means it.
std::string RepairUtf8(std::string_view bytes);

// Appends one code point as UTF-8; NUL, surrogates and values past U+10FFFF
// become U+FFFD.
void AppendUtf8(std::string& out, char32_t cp);

// UTF-16 units of UTF-8 text that keeps lone surrogates: a surrogate written
// as its own three bytes (as some encoders do for each half of a pair) stays
// that unit, so halves that meet again make their character; any other bad
// byte becomes one U+FFFD unit.
std::u16string Utf8ToUtf16KeepingSurrogates(std::string_view text);

// UTF-16 units as UTF-8: pairs become their character, a lone surrogate (and
// NUL) U+FFFD.
std::string Utf16ToUtf8(std::u16string_view units);

} // namespace quarnel
