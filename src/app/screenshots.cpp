// Writes pictures of the windows into a folder, for the documentation: the
// main window idle, with a job in progress, after a job, and in English; the
// message boxes; the file dialog and the folder dialog. Run it with a home
// of its own (scripts/screenshots.sh does): it remembers choices there.

#include "app/language.h"
#include "app/main_window.h"
#include "app/output_folder_dialog.h"
#include "app/startup.h"
#include "skin/controls.h"
#include "skin/log_view.h"
#include "skin/message_box.h"
#include "skin/skin_util.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QPixmap>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

using namespace quarnel;
using namespace quarnel::app;

namespace {

// What the pictures show as the user's output folder.
const QString kUserFolder = QStringLiteral("/home/user/Documents/Quarnel");

void Settle(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool Save(QWidget* window, const QString& folder, const char* name)
{
    window->show();
    Settle(150);
    const QString path = QDir(folder).filePath(QString::fromLatin1(name));
    if (!window->grab().save(path)) {
        std::fprintf(stderr, "quarnel_screenshots: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

void LogJobLines(MainWindow* window)
{
    const char* const lines[] = {
        "正在打开文件：微信(com.tencent.mm).bak",
        "正在准备转换处理",
        "正在解压文件，大文件可能需要更长时间，请稍候......",
        "apps\\com.tencent.mm\\r\\MicroMsg\\2c1f1d5a3b9e7c4d8a6f0e1b2c3d4e5f\\EnMicroMsg.db",
        "apps\\com.tencent.mm\\r\\MicroMsg\\systemInfo.cfg",
        "apps\\com.tencent.mm\\r\\MicroMsg\\CompatibleInfo.cfg",
    };
    for (const char* line : lines)
        window->ShowLogLine(line);
}

// A folder of sample backup names for the file dialog to list.
bool FillBackupFolder(const QString& folder)
{
    for (const char* name : {"微信(com.tencent.mm).bak", "QQ(com.tencent.mobileqq).bak", "descript.xml"}) {
        QFile file(QDir(folder).filePath(QString::fromUtf8(name)));
        if (!file.open(QIODevice::WriteOnly))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: quarnel_screenshots OUTPUT_FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    const std::unique_ptr<MainWindow> window = CreateMainWindow();
    OutputFolderDialog* const folderDialog = &window->FolderDialog();
    ApplyLanguage(QStringLiteral("zh"));
    Settle(50);
    skin::Child<skin::Edit>(window.get(), "pathEdit")->setText(kUserFolder);
    bool ok = Save(window.get(), folder, "main-idle.png");

    // A job in progress: the bar and "停止" in the open-backup row.
    // The job itself is a stand-in: the picture needs only its window side.
    window.get()->StartWorker = [](const JobRequest&) {};
    skin::Child<skin::Edit>(window.get(), "pathEdit")->setText(QDir::homePath());
    window.get()->OpenBackup(QDir::tempPath() + QStringLiteral("/微信(com.tencent.mm).bak"));
    skin::Child<skin::LogView>(window.get(), "logView")->clear();
    LogJobLines(window.get());
    window.get()->ShowControlsEnabled(false);
    window.get()->ShowProgress("正在转换", std::uint64_t{1288} << 20, std::uint64_t{2048} << 20);
    skin::Child<skin::Edit>(window.get(), "pathEdit")->setText(kUserFolder);
    ok = Save(window.get(), folder, "main-busy.png") && ok;

    // The finished job: its summary and the buttons to its results.
    for (const char* line : {" ", "已提取在：/home/user/Documents/Quarnel/微信备份/", "操作已完成！"})
        window.get()->ShowLogLine(line);
    window.get()->ShowControlsEnabled(true);
    window.get()->ShowJobEnded();
    JobSummary summary;
    summary.files = 4;
    summary.bytes = std::uint64_t{1536} << 20;
    summary.replaced = 1;
    summary.accounts = 1;
    summary.outputFolder = kUserFolder;
    summary.chatsIndex = kUserFolder + QStringLiteral("/index.html");
    window.get()->ShowSummary(summary);
    ok = Save(window.get(), folder, "main-done.png") && ok;

    skin::MessageBox error({QStringLiteral("提示"), QStringLiteral("提取存放路径不存在！"), skin::BoxIcon::Error, 0});
    ok = Save(&error, folder, "message-error.png") && ok;
    error.hide();
    skin::MessageBox help({QStringLiteral("使用方法"), UsageText(), skin::BoxIcon::Success, 0});
    ok = Save(&help, folder, "message-help.png") && ok;
    help.hide();
    skin::MessageBox quit(
        {QStringLiteral("提示"), QStringLiteral("任务进行中，确定退出？"), skin::BoxIcon::Question, skin::kOkCancel});
    ok = Save(&quit, folder, "message-quit.png") && ok;
    quit.hide();

    // The file dialog as the open-backup button shows it, in a backup folder.
    QTemporaryDir backups;
    if (backups.isValid() && FillBackupFolder(backups.path())) {
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilters(window.get()->FileDialog().NameFilters());
        dialog.setDirectory(backups.path());
        dialog.resize(640, 420);
        ok = Save(&dialog, folder, "file-dialog.png") && ok;
        dialog.hide();
    }

    folderDialog->OpenAt(QDir::homePath());
    skin::Child<FolderTree>(folderDialog, "folderTree")->ComputerNode()->setExpanded(true);
    skin::Child<skin::Edit>(folderDialog, "pathEdit")->setText(kUserFolder);
    ok = Save(folderDialog, folder, "folder-dialog.png") && ok;
    folderDialog->hide();

    ApplyLanguage(QStringLiteral("en"));
    Settle(50);
    skin::Child<skin::LogView>(window.get(), "logView")->clear();
    skin::Child<skin::Edit>(window.get(), "pathEdit")->setText(kUserFolder);
    ok = Save(window.get(), folder, "main-english.png") && ok;
    return ok ? 0 : 1;
}
