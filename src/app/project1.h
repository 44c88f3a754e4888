#pragma once
// Start-up and shut-down of the window program's forms, in their order.

namespace quarnel::app {

// Applies the remembered (or the system's) language, creates Form1 (its
// FormCreate runs), then DataModule2 (binding the main
// window's skin resource), then FR_seldir hidden; centres both windows.
void CreateForms();

// Frees the forms in reverse order; the report sink goes with Form1.
void FreeForms();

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
