// Project1: the window program.

#include "app/project1.h"
#include "app/unit1.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    using namespace quarnel::app;
    if (NoDisplay()) {
        std::fprintf(stderr,
                     "quarnel: no display found (DISPLAY and WAYLAND_DISPLAY are unset); "
                     "the window cannot open. Use quarnel-cli, or set QT_QPA_PLATFORM.\n");
        return kNoDisplayExit;
    }
    GuardPlatformStart();
    QApplication app(argc, argv);
    EndPlatformGuard();
    CreateForms();
    Form1->show();
    const int code = app.exec();
    // Closing the window does not wait for a job; a job still running must
    // not meet the program's static objects being torn down.
    const bool jobRunning = Form1->JobRunning() || Form1->JavaCheckRunning();
    FreeForms();
    if (jobRunning)
        std::_Exit(code);
    return code;
}
