#include "app/startup.h"

#include "app/app_settings.h"
#include "app/language.h"
#include "app/main_window.h"
#include "app/output_folder_dialog.h"
#include "platform/shell.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QString>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace quarnel::app {
namespace {

void Centre(QWidget* window)
{
    if (QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
}

struct HeldMessage {
    QtMsgType type;
    std::string category;
    QString text;
};

QtMessageHandler gPreviousHandler = nullptr;
std::vector<HeldMessage> gHeld;

std::string Named(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? std::string(name) + "=" + value : std::string();
}

void WhilePlatformStarts(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        // Qt's own text lists plugins and suggests reinstalling, which helps
        // nobody here; say what was tried and what to do.
        std::string tried;
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            const std::string pair = Named(name);
            if (pair.empty())
                continue;
            if (!tried.empty())
                tried += ", ";
            tried += pair;
        }
        std::fprintf(stderr,
                     "quarnel: no window system answers (%s); the window cannot open. "
                     "Use quarnel-cli, or check DISPLAY and QT_QPA_PLATFORM.\n",
                     tried.c_str());
        std::_Exit(kNoDisplayExit);
    }
    gHeld.push_back({type, context.category ? context.category : "", text});
}

} // namespace

void GuardPlatformStart()
{
    gHeld.clear();
    gPreviousHandler = qInstallMessageHandler(WhilePlatformStarts);
}

void EndPlatformGuard()
{
    qInstallMessageHandler(gPreviousHandler);
    for (const HeldMessage& m : gHeld) {
        const QMessageLogger logger(nullptr, 0, nullptr, m.category.c_str());
        switch (m.type) {
        case QtDebugMsg:
            logger.debug("%s", qUtf8Printable(m.text));
            break;
        case QtInfoMsg:
            logger.info("%s", qUtf8Printable(m.text));
            break;
        case QtWarningMsg:
            logger.warning("%s", qUtf8Printable(m.text));
            break;
        default:
            logger.critical("%s", qUtf8Printable(m.text));
            break;
        }
    }
    gHeld.clear();
}

QString GivenFile(const QStringList& arguments)
{
    if (arguments.size() != 2 || arguments[1].isEmpty() || arguments[1].startsWith(QLatin1Char('-')))
        return {};
    const QString& given = arguments[1];
    const QUrl url(given);
    const QString path = url.isLocalFile() ? url.toLocalFile() : given;
    return path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
}

bool NoDisplay()
{
    return !platform::HasDesktop();
}

std::unique_ptr<MainWindow> CreateMainWindow()
{
    ApplyLanguage(ChooseLanguage(RememberedChoices::Load().Language));
    auto window = std::make_unique<MainWindow>();
    Centre(&window->FolderDialog());
    return window;
}

} // namespace quarnel::app
