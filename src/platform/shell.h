#pragma once
#include <string>

namespace quarnel::platform {

// Hands an address to the desktop's default handler without waiting for it.
// Returns false when no handler could be started.
bool OpenWithDefaultHandler(const std::string& address);

} // namespace quarnel::platform
