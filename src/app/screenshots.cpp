// Writes pictures of the windows into a folder, for the documentation:
// the main window idle and busy, the two message boxes and the folder dialog.

#include "app/dirsel.h"
#include "app/project1.h"
#include "app/unit1.h"
#include "report/reporting.h"
#include "skin/mlskin_message_box.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>

#include <cstdio>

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
    CreateForms();
    bool ok = Save(Form1, folder, "main-idle.png");

    const char* const lines[] = {
        "正在打开文件：微信(com.tencent.mm).bak",
        "正在准备转换处理",
        "正在解压文件，大文件可能需要更长时间，请稍候......",
        "apps\\com.tencent.mm\\r\\MicroMsg\\2c1f1d5a3b9e7c4d8a6f0e1b2c3d4e5f\\EnMicroMsg.db",
        "apps\\com.tencent.mm\\r\\MicroMsg\\systemInfo.cfg",
        "apps\\com.tencent.mm\\r\\MicroMsg\\CompatibleInfo.cfg",
    };
    for (const char* line : lines)
        AddLog(line);
    SetControlsEnabled(false);
    ok = Save(Form1, folder, "main-busy.png") && ok;
    SetControlsEnabled(true);

    skin::TMlSkinMessageBox error({QStringLiteral("提示"), QStringLiteral("提取存放路径不存在！"), skin::miError, 0});
    ok = Save(&error, folder, "message-error.png") && ok;
    error.hide();
    skin::TMlSkinMessageBox help({QStringLiteral("使用方法"), UsageText(), skin::miSuccess, 0});
    ok = Save(&help, folder, "message-help.png") && ok;
    help.hide();

    FR_seldir->ShellTreeView1->ComputerNode()->setExpanded(true);
    ok = Save(FR_seldir, folder, "folder-dialog.png") && ok;
    FreeForms();
    return ok ? 0 : 1;
}
