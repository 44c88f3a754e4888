#pragma once
// Start-up of the window program: the language, the main window, and the
// guard around the window system's start.

#include <QString>
#include <QStringList>

#include <memory>

namespace quarnel::app {

class MainWindow;

// Applies the remembered (or the system's) language, then makes the main
// window (where it stood last, or centred) with its output-folder dialog,
// hidden and centred.
std::unique_ptr<MainWindow> CreateMainWindow();

// The backup named on the command line ("quarnel FILE", as a file manager's
// "Open with" starts it), made absolute; a file: address is taken as its
// local path. Empty when no single file is named. `arguments` are the
// application's, the program first, Qt's own options already taken out.
QString GivenFile(const QStringList& arguments);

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
