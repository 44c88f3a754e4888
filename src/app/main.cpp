// The window program.

#include "app/main_window.h"
#include "app/startup.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>

int main(int argc, char** argv)
{
    using namespace quarnel::app;
    if (NoDisplay()) {
        std::fprintf(stderr, "quarnel: no display found (DISPLAY and WAYLAND_DISPLAY are unset); "
                             "the window cannot open. Use quarnel-cli, or set QT_QPA_PLATFORM.\n");
        return kNoDisplayExit;
    }
    GuardPlatformStart();
    QApplication app(argc, argv);
    EndPlatformGuard();
    std::unique_ptr<MainWindow> window = CreateMainWindow();
    window->show();
    // A file handed to the program opens as if it had been dropped on it.
    if (const QString file = GivenFile(QApplication::arguments()); !file.isEmpty())
        window->OpenGivenFile(file);
    const int code = app.exec();
    // Closing the window does not wait for a job; a job still running must
    // not meet the program's static objects being torn down.
    const bool jobRunning = window->JobRunning() || window->JavaCheckRunning();
    window.reset();
    if (jobRunning)
        std::_Exit(code);
    return code;
}
