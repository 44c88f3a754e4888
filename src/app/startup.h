#pragma once
// Start-up of the window program: the language, the main window, and the
// guard around the window system's start.

#include <memory>

namespace quarnel::app {

class MainWindow;

// Applies the remembered (or the system's) language, then makes the main
// window (where it stood last, or centred) with its output-folder dialog,
// hidden and centred.
std::unique_ptr<MainWindow> CreateMainWindow();

// True when no display server is named and no Qt platform is chosen.
bool NoDisplay();

// The exit code for a start without a display.
inline constexpr int kNoDisplayExit = 3;

// Around the QApplication's construction: when no platform plugin can start
// (a display that does not answer), Qt would abort; instead the program ends
// with one line and kNoDisplayExit. The plugin's own warnings meanwhile are
// held back, and shown once the application stands.
void GuardPlatformStart();
void EndPlatformGuard();

} // namespace quarnel::app
