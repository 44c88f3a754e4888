#pragma once
// Asking the person at the terminal for a password without showing it.

#include <optional>
#include <string>

namespace quarnel::platform {

// Writes `prompt` to standard error, reads one line from the terminal with
// echo off and restores the terminal's settings. Nothing when there is no
// terminal to ask (standard input is not one) or the input ends first.
std::optional<std::string> ReadPassword(const std::string& prompt);

} // namespace quarnel::platform
