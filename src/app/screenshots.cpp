// Writes pictures of the windows into a folder, for the documentation, from
// real jobs on the sample backups that scripts/screenshots.sh makes: the main
// window idle, with a job in progress, after a job that recovered chats,
// after a failed one, and in English (progress and end); the message boxes;
// the file dialog; the folder dialog in both languages. With --screen it
// shows the whole screen instead, with the window placed as at a start, to
// see that it fits. Run it with a home of its own (the script does): it
// remembers choices there.

#include "app/language.h"
#include "app/main_window.h"
#include "app/output_folder_dialog.h"
#include "app/startup.h"
#include "skin/controls.h"
#include "skin/message_box.h"
#include "skin/skin_util.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

using namespace quarnel;
using namespace quarnel::app;

namespace {

void Settle(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Runs the event loop until `done` holds; false after `limitMs`.
bool WaitFor(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

bool SavePixmap(const QPixmap& picture, const QString& folder, const char* name)
{
    const QString path = QDir(folder).filePath(QString::fromLatin1(name));
    if (!picture.save(path)) {
        std::fprintf(stderr, "quarnel_screenshots: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

bool Save(QWidget* window, const QString& folder, const char* name)
{
    window->show();
    Settle(150);
    return SavePixmap(window->grab(), folder, name);
}

class Shots {
public:
    Shots(QString folder, QString samples) : folder_(std::move(folder)), samples_(std::move(samples)) {}

    QString Sample(const char* name) const { return QDir(samples_).filePath(QString::fromUtf8(name)); }

    // Starts a real job on `backup` and waits for its end; false when it
    // did not start or end.
    bool Run(MainWindow* window, const QString& backup)
    {
        if (!window->OpenBackup(backup)) {
            std::fprintf(stderr, "quarnel_screenshots: no job started on %s\n", qPrintable(backup));
            return false;
        }
        if (!WaitFor([window] { return !window->JobRunning(); }, 300000)) {
            std::fprintf(stderr, "quarnel_screenshots: the job on %s did not end\n", qPrintable(backup));
            return false;
        }
        Settle(100);
        return true;
    }

    // The large backup's job, caught while its bar shows a third; then
    // stopped, as nothing else is to be seen of it.
    bool Busy(MainWindow* window, const char* name)
    {
        auto* bar = skin::Child<skin::ProgressBar>(window, "progressBar");
        if (!window->OpenBackup(Sample("large/微信(com.tencent.mm).bak")))
            return false;
        const bool caught =
            WaitFor([&] { return !window->JobRunning() || (bar->isVisible() && bar->value() >= 300); },
                    300000) &&
            window->JobRunning();
        const bool saved = caught && SavePixmap(window->grab(), folder_, name);
        if (!caught)
            std::fprintf(stderr,
                         "quarnel_screenshots: the large job ended before its progress could be seen\n");
        if (window->JobRunning())
            skin::Child<skin::ColorButton>(window, "stopButton")->click();
        return WaitFor([window] { return !window->JobRunning(); }, 60000) && saved;
    }

    const QString& Folder() const { return folder_; }

private:
    QString folder_;
    QString samples_;
};

bool FolderDialogShot(OutputFolderDialog* dialog, const QString& at, const QString& folder, const char* name)
{
    // As "选取保存目录" opens it: the tree at the path box's folder.
    dialog->OpenAt(at);
    const bool ok = Save(dialog, folder, name);
    dialog->hide();
    return ok;
}

int WholeScreen(MainWindow* window, Shots& shots)
{
    window->show();
    Settle(300);
    bool ok = shots.Run(window, shots.Sample("xiaomi/微信(com.tencent.mm).bak"));
    QScreen* screen = window->screen();
    const QRect frame = window->frameGeometry();
    if (!screen->availableGeometry().contains(frame)) {
        std::fprintf(stderr,
                     "quarnel_screenshots: the window (%d,%d %dx%d) is not wholly on the screen (%dx%d)\n",
                     frame.x(), frame.y(), frame.width(), frame.height(), screen->availableGeometry().width(),
                     screen->availableGeometry().height());
        ok = false;
    }
    ok = SavePixmap(screen->grabWindow(0), shots.Folder(), "main-scale2.png") && ok;
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    const bool wholeScreen = arguments.size() == 4 && arguments[3] == QLatin1String("--screen");
    if (arguments.size() != 3 && !wholeScreen) {
        std::fprintf(stderr, "usage: quarnel_screenshots OUTPUT_FOLDER SAMPLES_FOLDER [--screen]\n");
        return 2;
    }
    Shots shots(arguments[1], arguments[2]);
    QDir().mkpath(shots.Folder());
    const QString output = QDir::home().filePath(QStringLiteral("Documents/Quarnel"));
    QDir().mkpath(output);

    const std::unique_ptr<MainWindow> window = CreateMainWindow();
    ApplyLanguage(QStringLiteral("zh"));
    skin::Child<skin::Edit>(window.get(), "pathEdit")->setText(QDir::toNativeSeparators(output));
    skin::Child<skin::CheckBox>(window.get(), "recoverChatsCheck")->setChecked(true);
    if (wholeScreen)
        return WholeScreen(window.get(), shots);
    bool ok = Save(window.get(), shots.Folder(), "main-idle.png");

    ok = shots.Busy(window.get(), "main-busy.png") && ok;
    ok = shots.Run(window.get(), shots.Sample("xiaomi/微信(com.tencent.mm).bak")) && ok;
    ok = Save(window.get(), shots.Folder(), "main-done.png") && ok;
    ok = shots.Run(window.get(), shots.Sample("damaged/微信(com.tencent.mm).bak")) && ok;
    ok = Save(window.get(), shots.Folder(), "main-failed.png") && ok;

    skin::MessageBox error({QStringLiteral("提示"), QStringLiteral("提取存放路径不存在！"),
                            skin::BoxIcon::Error, 0});
    ok = Save(&error, shots.Folder(), "message-error.png") && ok;
    error.hide();
    skin::MessageBox help({QStringLiteral("使用方法"), UsageText(), skin::BoxIcon::Information, 0});
    ok = Save(&help, shots.Folder(), "message-help.png") && ok;
    help.hide();
    skin::MessageBox quit({QStringLiteral("提示"), QStringLiteral("任务进行中，确定退出？"),
                           skin::BoxIcon::Question, skin::kOkCancel});
    ok = Save(&quit, shots.Folder(), "message-quit.png") && ok;
    quit.hide();

    // The file dialog that "打开备份文件" opens, in the samples' folder.
    window->FileDialog().Directory = shots.Sample("xiaomi");
    bool dialogSaved = false;
    QTimer::singleShot(300, window.get(), [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            dialogSaved = SavePixmap(dialog->grab(), shots.Folder(), "file-dialog.png");
            dialog->reject();
        }
    });
    window->OnOpenBackup();
    ok = dialogSaved && ok;

    ok = FolderDialogShot(&window->FolderDialog(), output, shots.Folder(), "folder-dialog.png") && ok;

    // English: the large job's progress, a whole OPPO job, the folder dialog.
    skin::Child<skin::RadioBox>(window.get(), "languageEnglishRadio")->click();
    Settle(50);
    ok = shots.Busy(window.get(), "main-busy-english.png") && ok;
    ok = shots.Run(window.get(), shots.Sample("oppo/com.tencent.mobileqq.tar")) && ok;
    ok = Save(window.get(), shots.Folder(), "main-english.png") && ok;
    ok = FolderDialogShot(&window->FolderDialog(), output, shots.Folder(), "folder-dialog-english.png") && ok;
    return ok ? 0 : 1;
}
