#pragma once
// Shared pieces of the window tests: a home of their own, the forms made as
// start-up makes them (in Chinese, whatever the machine's locale), a stand-in
// for the message box and the worker, and the log's lines.

#include "app/app_settings.h"
#include "app/busy_image.h"
#include "app/main_window.h"
#include "app/output_folder_dialog.h"
#include "app/startup.h"
#include "skin/controls.h"
#include "skin/frame.h"
#include "skin/log_view.h"
#include "skin/message_box.h"
#include "skin/skin_util.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

namespace quarnel::app::test {

// Before anything reads them: the remembered choices, Qt's own file-dialog
// history and the documents folder all land in a temporary home, never in
// the real user's files.
inline QString TestHome()
{
    static QTemporaryDir home;
    return home.path();
}

inline const bool kHomeIsolated = [] {
    const QString home = TestHome();
    qputenv("HOME", home.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toLocal8Bit());
    return true;
}();

// Forgets every remembered choice and pins the language.
inline void FreshSettings(const QString& language = QStringLiteral("zh"))
{
    std::unique_ptr<QSettings> store = OpenSettings();
    store->clear();
    store->setValue(QStringLiteral("language"), language);
}

// Takes every message box call in place of a user, answering `answer`.
class BoxRecorder {
public:
    explicit BoxRecorder(int answer = skin::kMessageBoxOk)
    {
        previous_ = skin::SetMessageBoxSeam([this, answer](const skin::MessageBoxCall& call) {
            calls.push_back(call);
            return answer;
        });
    }
    ~BoxRecorder() { skin::SetMessageBoxSeam(std::move(previous_)); }
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    std::vector<skin::MessageBoxCall> calls;

private:
    skin::MessageBoxSeam previous_;
};

using skin::Child;

// The main window of a start, shown, with the worker replaced by a recorder
// unless real jobs are asked for. By default a first start: nothing
// remembered.
class Forms {
public:
    explicit Forms(bool fresh = true, bool realJobs = false)
    {
        if (fresh)
            FreshSettings();
        window_ = CreateMainWindow();
        if (!realJobs)
            window_->StartWorker = [this](const JobRequest& request) {
                started.push_back(request.backupPath);
                requests.push_back(request);
            };
        window_->show();
    }
    Forms(const Forms&) = delete;
    Forms& operator=(const Forms&) = delete;

    // The backups of the jobs started, and their whole requests.
    std::vector<std::string> started;
    std::vector<JobRequest> requests;

private:
    std::unique_ptr<MainWindow> window_;
};

// The main window that stands, found among the application's windows.
inline MainWindow* Win()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<MainWindow*>(top))
            return window;
    return nullptr;
}

inline OutputFolderDialog* Dialog()
{
    return &Win()->FolderDialog();
}

// PATH holds only `dirs` while the object lives.
class OnlyOnPath {
public:
    explicit OnlyOnPath(const QString& dirs) : saved_(qgetenv("PATH"))
    {
        qputenv("PATH", dirs.toLocal8Bit());
    }
    ~OnlyOnPath() { qputenv("PATH", saved_); }
    OnlyOnPath(const OnlyOnPath&) = delete;
    OnlyOnPath& operator=(const OnlyOnPath&) = delete;

private:
    QByteArray saved_;
};

// Drops `file` on the window as a file manager would, offering `offered`;
// the action the window took, Qt::IgnoreAction when it took none.
inline Qt::DropAction Drop(const QString& file, Qt::DropActions offered = Qt::CopyAction)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    const QPoint at = Child<skin::LogView>(Win(), "logView")->mapTo(Win(), QPoint(20, 20));
    QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Win(), &enter);
    if (!enter.isAccepted())
        return Qt::IgnoreAction;
    QDropEvent drop(QPointF(at), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Win(), &drop);
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

inline QStringList Log()
{
    return Child<skin::LogView>(Win(), "logView")->Lines();
}

inline QString Qs(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace quarnel::app::test
