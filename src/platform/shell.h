#pragma once
#include <string>

namespace quarnel::platform {

// Hands an address to the desktop's default handler without waiting for it.
// Returns false when no handler could be started.
bool OpenWithDefaultHandler(const std::string& address);

// True when there is a desktop to show windows on: on POSIX an X11 or
// Wayland display, or a Qt platform named in QT_QPA_PLATFORM; Windows always
// has its own.
bool HasDesktop();

} // namespace quarnel::platform
