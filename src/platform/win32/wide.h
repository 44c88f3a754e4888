#pragma once
// UTF-8 inside, UTF-16 at every Windows call: the two conversions and the
// path form that lifts the 260-character limit.

#include <string>
#include <string_view>

namespace quarnel::platform::win32 {

// Invalid UTF-8 (or UTF-16) becomes U+FFFD rather than failing: a name we
// cannot read is still shown.
std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);

// A path for the wide file calls: '/' becomes '\', and an absolute path of
// MAX_PATH or more gets the "\\?\" prefix (with "UNC\" for a share), which
// turns off the length limit and the system's own rewriting of the name.
std::wstring WidePath(std::string_view path);

// The "\\?\" form of any path, however short, made absolute first: for a
// library that opens files itself and keeps the system's 260-character limit
// unless it is handed this form. A "\\?\" or "\\.\" path stays as it is.
std::wstring ExtendedPath(std::string_view path);

// The absolute form of `path` the system gives (".." and "." resolved);
// empty when it cannot.
std::wstring FullPath(const std::wstring& path);

// Drops a "\\?\" (or "\\?\UNC\") prefix that a wide call handed back.
std::wstring WithoutExtendedPrefix(std::wstring path);

} // namespace quarnel::platform::win32
