// The main window: start state and remembered choices, brand choice and file
// filters, the checks before a job starts, dropped backups, the help box, the
// locked inputs, progress, closing during a job, keyboard use, the layout in
// both languages.

#include "app_fixture.h"

#include "app/busy_image.h"
#include "app/language.h"
#include "app/promo.h"
#include "base/version.h"
#include "chats/time_zone.h"
#include "platform/files.h"
#include "report/messages.h"
#include "skin/controls.h"
#include "skin/frame.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFontInfo>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <QHeaderView>
#include <QTreeView>
#include <QtTest>

#include <cstdlib>
#include <stdexcept>
#include <utility>
#include <vector>

using namespace quarnel;
using namespace quarnel::app;
using namespace quarnel::app::test;

namespace {

QString Documents()
{
    return QDir::toNativeSeparators(TestHome() + QStringLiteral("/Documents/Quarnel"));
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray TarHead()
{
    QByteArray head(512, '\0');
    head.replace(0, 9, "apps/x.db");
    head.replace(257, 6, QByteArray("ustar\0", 6));
    return head;
}

QList<QWidget*> TextControls(QWidget* root)
{
    QList<QWidget*> controls;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root) || w->objectName() == QStringLiteral("usageLabel"))
            continue;
        if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) || qobject_cast<QProgressBar*>(w))
            controls << w;
    }
    return controls;
}

// Every text shown fits its control, inside its parent and over no
// sibling's text; the recommendation reads as one line.
void CheckLayout()
{
    for (QWidget* w : TextControls(Child<skin::Frame>(Win(), "frame")->Client())) {
        const QString text = w->property("text").toString();
        const QFontMetrics metrics(w->font());
        const auto* label = qobject_cast<QLabel*>(w);
        // Radio and check boxes draw their text right of a 13-pixel mark.
        const int room = w->width() - (qobject_cast<QRadioButton*>(w) || qobject_cast<QCheckBox*>(w) ? 18 : 0);
        if (label && label->wordWrap()) {
            const QRect needed = metrics.boundingRect(QRect(0, 0, room, 10000), Qt::TextWordWrap, text);
            QVERIFY2(needed.height() <= w->height(), qPrintable(w->objectName() + QLatin1Char(' ') + text));
        } else {
            QVERIFY2(metrics.horizontalAdvance(text) <= room,
                     qPrintable(w->objectName() + QLatin1Char(' ') + text));
        }
        // Inside its parent, and over no sibling that shows text too.
        QVERIFY2(w->parentWidget()->rect().contains(w->geometry()), qPrintable(w->objectName()));
        for (QWidget* other : TextControls(w->parentWidget()))
            if (other != w && other->parentWidget() == w->parentWidget() &&
                other != Child<skin::Label>(Win(), "recommendLink"))
                QVERIFY2(!w->geometry().intersects(other->geometry()) ||
                             w == Child<skin::Label>(Win(), "recommendLink"),
                         qPrintable(w->objectName() + QStringLiteral(" over ") + other->objectName()));
    }
    // The recommendation reads as one line without a gap.
    QCOMPARE(Child<skin::Label>(Win(), "recommendLink")->x(),
             Child<skin::Label>(Win(), "recommendLeadLabel")->geometry().right() + 1);
    QCOMPARE(Child<skin::Label>(Win(), "recommendTailLabel")->x(),
             Child<skin::Label>(Win(), "recommendLink")->geometry().right() + 1);
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void startState();
    void choicesAreRemembered();
    void firstStartMakesTheDocumentsFolder();
    void brandChoice_data();
    void brandChoice();
    void realFileDialogSpeaksChineseAndStartsInTheBackupFolder();
    void missingFolderShowsOnlyTheErrorBox_data();
    void missingFolderShowsOnlyTheErrorBox();
    void cancelledDialogLeavesTheLog();
    void chosenFileIsLoggedBeforeTheWorker();
    void droppedBackup_data();
    void droppedBackup();
    void givenFileOpensAsADrop();
    void timeZoneChoice();
    void unknownSavedZoneIsSaid_data();
    void unknownSavedZoneIsSaid();
    void fileDialogOpensWhereFilesAreKept();
    void dropIsTakenAsACopy_data();
    void dropIsTakenAsACopy();
    void dropIsRefusedWhileAJobRuns();
    void ownLinesFollowTheLanguage_data();
    void ownLinesFollowTheLanguage();
    void chatsButtonReachesEveryAccount_data();
    void chatsButtonReachesEveryAccount();
    void helpBoxShowsTheUsageText();
    void promotionalLinkOpensTheAddress();
    void busyStateLocksTheRoad();
    void progressShowsStepAndBytes();
    void summaryAndItsButtons();
    void summaryTakesTheJobsChatsFact_data();
    void summaryTakesTheJobsChatsFact();
    void closingDuringAJobAsks_data();
    void closingDuringAJobAsks();
    void oneJobAtATime();
    void tabVisitsEveryControlButTheTitleBar();
    void enterAndSpacePressTheFocusedControl_data();
    void enterAndSpacePressTheFocusedControl();
    void everyFocusedControlShowsIt();
    void layoutHolds_data();
    void layoutHolds();
    void growsLikeAWindow();
    void maximisesByButtonAndTitleBar();
    void sizeAndPlaceAreRemembered();
    void fitsTheScreen();
    void endsStandOut_data();
    void endsStandOut();
    void quitPromptClosesWhenTheJobEnds();
    void openThatFailsSaysSo_data();
    void openThatFailsSaysSo();
    void languageFollowsSettingAndSystem_data();
    void languageFollowsSettingAndSystem();
    void languageSwitchesAtOnce();
};

void MainWindowTest::startState()
{
    Forms forms;
    QCOMPARE(Win()->windowTitle(), QStringLiteral("Quarnel"));
    QVERIFY(!Win()->windowIcon().isNull());
    QVERIFY(!AppIcon().pixmap(32, 32).isNull());
    QCOMPARE(Child<skin::TitleLabel>(Win(), "titleLabel")->Caption(),
             Qs("Quarnel V") + QString::fromUtf8(kVersion) + Qs("  (Brovik工作室)"));
    // The first start writes into the user's documents, not the program's folder.
    QCOMPARE(Child<skin::Edit>(Win(), "pathEdit")->text(), Documents());
    QCOMPARE(Win()->Choices().Brand, QStringLiteral("mi"));
    QVERIFY(Child<skin::RadioBox>(Win(), "brandXiaomiRadio")->isChecked());
    QVERIFY(Child<skin::PictureButton>(Win(), "javaCheckButton")->isVisible());
    QVERIFY(!Child<BusyImage>(Win(), "busyImage")->isVisible());
    QVERIFY(!Child<skin::ProgressBar>(Win(), "progressBar")->isVisible());
    QVERIFY(Child<skin::ColorButton>(Win(), "stopButton")->isVisible() &&
            !Child<skin::ColorButton>(Win(), "stopButton")->isEnabled());
    QVERIFY(!Child<skin::ColorButton>(Win(), "openFolderButton")->isVisible());
    QVERIFY(!Child<skin::ColorButton>(Win(), "openChatsButton")->isVisible());
    QVERIFY(Child<skin::CheckBox>(Win(), "recoverChatsCheck")->isChecked());
    QVERIFY(Child<skin::RadioBox>(Win(), "converterStreamRadio")->isChecked());
    QVERIFY(Log().isEmpty());
    QCOMPARE(Child<skin::Label>(Win(), "recommendLink")->text(), Qs(kRecommendedTool));
    // The Java note names the package to install on Linux.
    QVERIFY(Child<skin::Label>(Win(), "javaNoteLabel")
                ->text()
                .contains(QStringLiteral("sudo apt install default-jre")));
    QCOMPARE(Child<skin::Frame>(Win(), "frame")->CurrentLook().titleColor, 16621099);
    QCOMPARE(Child<skin::Frame>(Win(), "frame")->CurrentLook().color, 16702680);
    // The title in the face of the rest of the window.
    QCOMPARE(QFontInfo(Child<skin::TitleLabel>(Win(), "titleLabel")->font()).family(),
             QFontInfo(Child<skin::LogView>(Win(), "logView")->font()).family());
}

void MainWindowTest::choicesAreRemembered()
{
    QTemporaryDir backups;
    QTemporaryDir output;
    const QString backup = backups.filePath(QStringLiteral("com.tencent.mm.tar"));
    {
        Forms forms;
        QTest::mouseClick(Child<skin::RadioBox>(Win(), "brandOppoRadio"), Qt::LeftButton);
        QTest::mouseClick(Child<skin::CheckBox>(Win(), "recoverChatsCheck"), Qt::LeftButton);
        QTest::mouseClick(Child<skin::RadioBox>(Win(), "converterJavaRadio"), Qt::LeftButton);
        Child<skin::Edit>(Win(), "pathEdit")->setText(output.path());
        Win()->FileDialog().Runner = [&](OpenDialog& dialog) {
            dialog.FileName = backup;
            return true;
        };
        Win()->OnOpenBackup();
    }
    // The store is in the test's own configuration folder.
    const QString file = OpenSettings()->fileName();
    QVERIFY2(file.startsWith(TestHome() + QStringLiteral("/.config/")), qPrintable(file));
    QVERIFY(QFile::exists(file));

    Forms again(false);
    QCOMPARE(Child<skin::Edit>(Win(), "pathEdit")->text(), output.path());
    QVERIFY(Child<skin::RadioBox>(Win(), "brandOppoRadio")->isChecked());
    QCOMPARE(Win()->Choices().Brand, QStringLiteral("oppo"));
    QVERIFY(!Child<skin::PictureButton>(Win(), "javaCheckButton")->isVisible());
    QVERIFY(!Child<skin::CheckBox>(Win(), "recoverChatsCheck")->isChecked());
    QVERIFY(Child<skin::RadioBox>(Win(), "converterJavaRadio")->isChecked());
    QString openedIn;
    Win()->FileDialog().Runner = [&](OpenDialog& dialog) {
        openedIn = dialog.Directory;
        return false;
    };
    Win()->OnOpenBackup();
    QCOMPARE(openedIn, backups.path());
}

void MainWindowTest::firstStartMakesTheDocumentsFolder()
{
    QDir(Documents()).removeRecursively();
    Forms forms;
    BoxRecorder boxes;
    bool dialogRan = false;
    Win()->FileDialog().Runner = [&](OpenDialog&) { return dialogRan = true, false; };
    QTest::mouseClick(Child<skin::ColorButton>(Win(), "openBackupButton"), Qt::LeftButton);
    QVERIFY(boxes.calls.empty());
    QVERIFY(dialogRan);
    QVERIFY(QDir(Documents()).exists());
}

void MainWindowTest::brandChoice_data()
{
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QString>("brand");
    QTest::addColumn<QStringList>("filters");
    QTest::addColumn<bool>("javaButton");
    const QStringList mi{Qs("小米备份 (*.bak *.ab)"), Qs("所有文件 (*)")};
    const QStringList oppo{Qs("OPPO备份 (*.tar)"), Qs("所有文件 (*)")};
    QTest::newRow("start") << QStringList{} << "mi" << mi << true;
    QTest::newRow("oppo") << QStringList{"brandOppoRadio"} << "oppo" << oppo << false;
    QTest::newRow("oppo twice") << QStringList{"brandOppoRadio", "brandOppoRadio"} << "oppo" << oppo << false;
    QTest::newRow("back to xiaomi") << QStringList{"brandOppoRadio", "brandXiaomiRadio"} << "mi" << mi << true;
}

void MainWindowTest::brandChoice()
{
    QFETCH(QStringList, clicks);
    QFETCH(QString, brand);
    QFETCH(QStringList, filters);
    QFETCH(bool, javaButton);
    Forms forms;
    for (const QString& name : clicks)
        QTest::mouseClick(Win()->findChild<QWidget*>(name), Qt::LeftButton);
    QCOMPARE(Win()->Choices().Brand, brand);
    QCOMPARE(Child<skin::PictureButton>(Win(), "javaCheckButton")->isVisible(), javaButton);
    QStringList seen;
    int index = 0;
    Win()->FileDialog().Runner = [&](OpenDialog& dialog) {
        seen = dialog.NameFilters();
        index = dialog.FilterIndex;
        return false;
    };
    QTest::mouseClick(Child<skin::ColorButton>(Win(), "openBackupButton"), Qt::LeftButton);
    QCOMPARE(seen, filters);
    QCOMPARE(index, 1);
}

void MainWindowTest::realFileDialogSpeaksChineseAndStartsInTheBackupFolder()
{
    QVERIFY(ApplyLanguage(QStringLiteral("zh")));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("QQ(com.tencent.mobileqq).bak"));
    WriteFile(file, "MIUI BACKUP\n");
    OpenDialog dialog;
    dialog.Filter = Qs("小米备份 (*.bak)|*.bak|所有文件 (*)|*");
    dialog.Directory = dir.path();
    QString selectedAtOpen;
    QString openedIn;
    QStringList buttons;
    QTimer::singleShot(0, this, [&] {
        auto* box = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(box);
        selectedAtOpen = box->selectedNameFilter();
        openedIn = box->directory().path();
        for (auto* b : box->findChildren<QAbstractButton*>())
            buttons << b->text();
        box->selectNameFilter(dialog.NameFilters()[1]);
        box->selectFile(file);
        static_cast<QDialog*>(box)->accept();
    });
    QVERIFY(dialog.Execute(nullptr));
    QCOMPARE(selectedAtOpen, Qs("小米备份 (*.bak)"));
    QCOMPARE(openedIn, dir.path());
    // Qt's own texts come from its Chinese translation.
    QVERIFY2(buttons.contains(Qs("取消")), qPrintable(buttons.join(QLatin1Char(','))));
    QCOMPARE(dialog.FileName, file);
    QCOMPARE(dialog.FilterIndex, 2);
}

void MainWindowTest::missingFolderShowsOnlyTheErrorBox_data()
{
    QTest::addColumn<QString>("pathBox");
    QTest::newRow("empty") << QString();
    QTest::newRow("a file") << QString::fromStdString(platform::ProgramPath());
    QTest::newRow("nothing") << QStringLiteral("/no/such/folder/anywhere");
}

void MainWindowTest::missingFolderShowsOnlyTheErrorBox()
{
    QFETCH(QString, pathBox);
    Forms forms;
    BoxRecorder boxes;
    bool dialogRan = false;
    Win()->FileDialog().Runner = [&](OpenDialog&) { return dialogRan = true; };
    Win()->ShowLogLine("earlier line");
    Child<skin::Edit>(Win(), "pathEdit")->setText(pathBox);
    QTest::mouseClick(Child<skin::ColorButton>(Win(), "openBackupButton"), Qt::LeftButton);
    QCOMPARE(boxes.calls.size(), size_t{1});
    QCOMPARE(boxes.calls[0].caption, Qs("提示"));
    QCOMPARE(boxes.calls[0].text, Qs("提取存放路径不存在！"));
    QCOMPARE(boxes.calls[0].icon, skin::BoxIcon::Error);
    QCOMPARE(boxes.calls[0].buttons, 0);
    QVERIFY(!dialogRan);
    QVERIFY(forms.started.empty());
    QCOMPARE(Log(), QStringList{"earlier line"});
}

void MainWindowTest::cancelledDialogLeavesTheLog()
{
    Forms forms;
    BoxRecorder boxes;
    Win()->ShowLogLine("line of an earlier job");
    Win()->ShowLogLine(" ");
    Win()->FileDialog().Runner = [](OpenDialog&) { return false; };
    QTest::mouseClick(Child<skin::ColorButton>(Win(), "openBackupButton"), Qt::LeftButton);
    QCOMPARE(Log(), (QStringList{"line of an earlier job", " "}));
    QVERIFY(boxes.calls.empty());
    QVERIFY(forms.started.empty());
    QVERIFY(!Win()->JobRunning());
}

void MainWindowTest::chosenFileIsLoggedBeforeTheWorker()
{
    Forms forms;
    QTemporaryDir output;
    Win()->ShowLogLine("old line");
    Child<skin::Edit>(Win(), "pathEdit")->setText(output.path());
    const QString file = output.filePath(Qs("微信(com.tencent.mm).bak"));
    Win()->FileDialog().Runner = [&](OpenDialog& dialog) {
        dialog.FileName = file;
        return true;
    };
    // A worker whose first line is on its way as it starts.
    Win()->StartWorker = [&](const JobRequest& request) {
        forms.started.push_back(request.backupPath);
        forms.requests.push_back(request);
        QMetaObject::invokeMethod(
            Win(),
            [] {
                Win()->ShowLogLine("worker line");
                Win()->ShowJobEnded();
            },
            Qt::QueuedConnection);
    };
    QTest::mouseClick(Child<skin::ColorButton>(Win(), "openBackupButton"), Qt::LeftButton);
    QCOMPARE(forms.started, std::vector<std::string>{file.toStdString()});
    // The job writes where the checked path box says.
    QCOMPARE(QString::fromStdString(forms.requests.back().outputFolder), output.path());
    QTRY_VERIFY(!Win()->JobRunning());
    QCOMPARE(Log(), (QStringList{Qs("正在打开文件：微信(com.tencent.mm).bak"), "worker line"}));
}

void MainWindowTest::droppedBackup_data()
{
    QTest::addColumn<QString>("brandBefore");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("brandAfter");
    QTest::addColumn<QString>("switchLine");
    QTest::newRow("tar on the xiaomi road")
        << "mi" << TarHead() << "oppo" << Qs("文件内容是OPPO备份，已改选品牌：OPPO");
    QTest::newRow("xiaomi header on the oppo road")
        << "oppo" << QByteArray("MIUI BACKUP\n2\ncom.tencent.mm 微信\n-1\n0\nANDROID BACKUP\n5\n0\nnone\n")
        << "mi" << Qs("文件内容是小米备份，已改选品牌：小米");
    QTest::newRow("plain android backup") << "oppo" << QByteArray("ANDROID BACKUP\n5\n1\nnone\n") << "mi"
                                          << Qs("文件内容是小米备份，已改选品牌：小米");
    QTest::newRow("matching brand") << "oppo" << TarHead() << "oppo" << QString();
    QTest::newRow("content tells nothing") << "mi" << QByteArray("hello") << "mi" << QString();
}

void MainWindowTest::droppedBackup()
{
    QFETCH(QString, brandBefore);
    QFETCH(QByteArray, content);
    QFETCH(QString, brandAfter);
    QFETCH(QString, switchLine);
    Forms forms;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("backup.bin"));
    WriteFile(file, content);
    QCOMPARE(BrandOfBackup(file), switchLine.isEmpty() && content == "hello" ? QString() : brandAfter);
    if (brandBefore == QLatin1String("oppo"))
        QTest::mouseClick(Child<skin::RadioBox>(Win(), "brandOppoRadio"), Qt::LeftButton);
    Child<skin::Edit>(Win(), "pathEdit")->setText(dir.path());
    QVERIFY(Drop(file));
    QTRY_COMPARE(forms.started, std::vector<std::string>{file.toStdString()});
    QCOMPARE(Win()->Choices().Brand, brandAfter);
    QCOMPARE(forms.requests.back().brand, brandAfter == QLatin1String("oppo") ? Brand::Oppo : Brand::Xiaomi);
    QCOMPARE(Child<skin::RadioBox>(Win(), "brandOppoRadio")->isChecked(), brandAfter == QLatin1String("oppo"));
    QStringList expected{Qs("正在打开文件：backup.bin")};
    if (!switchLine.isEmpty())
        expected << switchLine;
    QCOMPARE(Log(), expected);
}

void MainWindowTest::timeZoneChoice()
{
    QTemporaryDir output;
    {
        Forms forms;
        auto* zones = Child<QComboBox>(Win(), "timeZoneCombo");
        // The machine's by default: the job is given no zone of its own.
        QCOMPARE(zones->currentIndex(), 0);
        // Every offset in use, those off the whole hour too, written as the job takes them.
        QCOMPARE(zones->count(), 1 + 38);
        for (const char* offset : {"UTC-12:00", "UTC-09:30", "UTC+00:00", "UTC+05:45", "UTC+14:00"})
            QVERIFY2(zones->findData(QString::fromLatin1(offset)) > 0, offset);
        QVERIFY(zones->currentText().contains(OffsetName(QDateTime::currentDateTime().offsetFromUtc())));
        Child<skin::Edit>(Win(), "pathEdit")->setText(output.path());
        QVERIFY(Win()->OpenBackup(output.filePath(QStringLiteral("a.bak"))));
        QCOMPARE(forms.requests.back().chats.timeZone, std::string());
        Win()->ShowJobEnded();
        zones->setCurrentIndex(zones->findData(QStringLiteral("UTC+05:45")));
        QVERIFY(Win()->OpenBackup(output.filePath(QStringLiteral("a.bak"))));
        QCOMPARE(forms.requests.back().chats.timeZone, std::string("UTC+05:45"));
        Win()->ShowJobEnded();
    }
    // Remembered; a zone written into the settings by hand is kept.
    {
        Forms again(false);
        QCOMPARE(Child<QComboBox>(Win(), "timeZoneCombo")->currentText(), QStringLiteral("UTC+05:45"));
    }
    OpenSettings()->setValue(QStringLiteral("timeZone"), QStringLiteral("Asia/Shanghai"));
    {
        Forms byHand(false);
        QCOMPARE(Child<QComboBox>(Win(), "timeZoneCombo")->currentText(), QStringLiteral("Asia/Shanghai"));
        Child<skin::Edit>(Win(), "pathEdit")->setText(output.path());
        QVERIFY(Win()->OpenBackup(output.filePath(QStringLiteral("a.bak"))));
        QCOMPARE(byHand.requests.back().chats.timeZone, std::string("Asia/Shanghai"));
        Win()->ShowJobEnded();
    }
    // One the system does not know gives way to the machine's.
    OpenSettings()->setValue(QStringLiteral("timeZone"), QStringLiteral("Nowhere/Town"));
    Forms unknown(false);
    QCOMPARE(Child<QComboBox>(Win(), "timeZoneCombo")->currentIndex(), 0);
}

void MainWindowTest::unknownSavedZoneIsSaid_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("line");
    const QString machine = QString::fromStdString(chats::TimeZone::Machine().Label());
    QTest::newRow("chinese") << "zh"
                             << Qs("设置里保存的时区“Nowhere/Town”系统不认识，改用本机时区：") + machine;
    QTest::newRow("english") << "en"
                             << "The time zone saved in the settings, \"Nowhere/Town\", is not one the system "
                                "knows; using the machine's: " +
                                    machine;
}

// A saved zone the system does not know gives way to the machine's, aloud:
// else the chats' times would shift without a word.
void MainWindowTest::unknownSavedZoneIsSaid()
{
    QFETCH(QString, language);
    QFETCH(QString, line);
    FreshSettings(language);
    OpenSettings()->setValue(QStringLiteral("timeZone"), QStringLiteral("Nowhere/Town"));
    Forms forms(false);
    QCOMPARE(Child<QComboBox>(Win(), "timeZoneCombo")->currentIndex(), 0);
    QCOMPARE(Log(), QStringList{line});
    QTemporaryDir output;
    Child<skin::Edit>(Win(), "pathEdit")->setText(output.path());
    QVERIFY(Win()->OpenBackup(output.filePath(QStringLiteral("a.bak"))));
    QCOMPARE(forms.requests.back().chats.timeZone, std::string());
    Win()->ShowJobEnded();
}

void MainWindowTest::givenFileOpensAsADrop()
{
    Forms forms;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.tar"));
    WriteFile(file, TarHead());
    Child<skin::Edit>(Win(), "pathEdit")->setText(dir.path());
    Win()->OpenGivenFile(file);
    // Not before the event loop runs: the window stands first.
    QVERIFY(forms.started.empty());
    QTRY_COMPARE(forms.started, std::vector<std::string>{file.toStdString()});
    QCOMPARE(forms.requests.back().brand, Brand::Oppo);
    QCOMPARE(Log(), (QStringList{Qs("正在打开文件：a.tar"), Qs("文件内容是OPPO备份，已改选品牌：OPPO")}));

    // With the same checks: a second file while the job runs is refused.
    Win()->OpenGivenFile(file);
    QTRY_COMPARE(Log().size(), 3);
    QCOMPARE(Log().back(), Qs("任务进行中，没有打开拖入的文件：a.tar"));
    QCOMPARE(forms.started.size(), size_t{1});
}

void MainWindowTest::fileDialogOpensWhereFilesAreKept()
{
    Forms forms;
    const QString documents = TestHome() + QStringLiteral("/Documents");
    QVERIFY(QDir().mkpath(documents));
    // Names as long as a phone gives its backups.
    WriteFile(documents + QStringLiteral("/QQ(com.tencent.mobileqq) 2026-12-31 23-59-59.bak"), "x");
    QTemporaryDir output;
    Child<skin::Edit>(Win(), "pathEdit")->setText(output.path());
    QString openedIn;
    QString filter;
    int columnsWidth = 0;
    int viewWidth = 0;
    // The real dialog, looked at and cancelled once it shows.
    QTimer::singleShot(100, Win(), [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        openedIn = dialog->directory().absolutePath();
        filter = dialog->selectedNameFilter();
        if (auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
            for (int i = 0; i < view->header()->count(); ++i)
                columnsWidth += view->header()->isSectionHidden(i) ? 0 : view->header()->sectionSize(i);
            viewWidth = view->viewport()->width();
        }
        dialog->reject();
    });
    Win()->OnOpenBackup();
    // Not the program's working folder: where people keep their files.
    QCOMPARE(openedIn, documents);
    QCOMPARE(filter, Qs("小米备份 (*.bak *.ab)"));
    // Every column shows at the dialog's size.
    QVERIFY(viewWidth > 0);
    QVERIFY2(columnsWidth <= viewWidth,
             qPrintable(QStringLiteral("%1 > %2").arg(columnsWidth).arg(viewWidth)));
}

void MainWindowTest::dropIsTakenAsACopy_data()
{
    QTest::addColumn<int>("offered");
    QTest::addColumn<int>("taken");
    QTest::newRow("copy or move") << int{Qt::CopyAction | Qt::MoveAction} << int{Qt::CopyAction};
    QTest::newRow("all three") << int{Qt::CopyAction | Qt::MoveAction | Qt::LinkAction} << int{Qt::CopyAction};
    QTest::newRow("link only") << int{Qt::LinkAction} << int{Qt::LinkAction};
    QTest::newRow("move only") << int{Qt::MoveAction} << int{Qt::IgnoreAction};
}

void MainWindowTest::dropIsTakenAsACopy()
{
    QFETCH(int, offered);
    QFETCH(int, taken);
    Forms forms;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.tar"));
    WriteFile(file, TarHead());
    Child<skin::Edit>(Win(), "pathEdit")->setText(dir.path());
    // Never a move: the file manager would take that as leave to delete it.
    QCOMPARE(int{Drop(file, Qt::DropActions(offered))}, taken);
    QCoreApplication::processEvents();
    QCOMPARE(forms.started.size(), size_t{taken != Qt::IgnoreAction ? 1u : 0u});
    QVERIFY(QFile::exists(file));
}

void MainWindowTest::dropIsRefusedWhileAJobRuns()
{
    Forms forms;
    BoxRecorder boxes;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.tar"));
    WriteFile(file, TarHead());
    // The same checks as the button: a missing output folder stops it.
    Child<skin::Edit>(Win(), "pathEdit")->setText(QStringLiteral("/no/such/folder"));
    QVERIFY(Drop(file));
    QTRY_COMPARE(boxes.calls.size(), size_t{1});
    QCOMPARE(boxes.calls[0].text, Qs("提取存放路径不存在！"));
    QVERIFY(forms.started.empty());

    Child<skin::Edit>(Win(), "pathEdit")->setText(dir.path());
    QVERIFY(Win()->OpenBackup(file));
    const QStringList before = Log();
    // Refused with a line, not taken from the file manager; a folder is
    // refused before it is dropped.
    QVERIFY(!Drop(file));
    QVERIFY(!Drop(dir.path()));
    QCoreApplication::processEvents();
    QCOMPARE(forms.started.size(), size_t{1});
    QCOMPARE(Log(), before + QStringList{Qs("任务进行中，没有打开拖入的文件：a.tar")});
}

void MainWindowTest::ownLinesFollowTheLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("chinese") << "zh"
                             << QStringList{Qs("正在打开文件：a.tar"),
                                            Qs("文件内容是OPPO备份，已改选品牌：OPPO"),
                                            Qs("任务进行中，没有打开拖入的文件：a.tar"),
                                            Qs("正在打开文件：b.bak"),
                                            Qs("文件内容是小米备份，已改选品牌：小米"),
                                            Qs("任务没有开始：no thread")};
    QTest::newRow("english") << "en"
                             << QStringList{
                                    "Opening file: a.tar",
                                    "The file's content shows a backup from OPPO: the brand is now OPPO",
                                    "A job is running; the dropped file was not opened: a.tar",
                                    "Opening file: b.bak",
                                    "The file's content shows a backup from Xiaomi: the brand is now Xiaomi",
                                    "The job did not start: no thread"};
}

void MainWindowTest::ownLinesFollowTheLanguage()
{
    QFETCH(QString, language);
    QFETCH(QStringList, lines);
    FreshSettings(language);
    Forms forms(false);
    QTemporaryDir dir;
    const QString tar = dir.filePath(QStringLiteral("a.tar"));
    const QString bak = dir.filePath(QStringLiteral("b.bak"));
    WriteFile(tar, TarHead());
    WriteFile(bak, QByteArray("MIUI BACKUP\n2\ncom.tencent.mm x\n-1\n0\nANDROID BACKUP\n5\n0\nnone\n"));
    Child<skin::Edit>(Win(), "pathEdit")->setText(dir.path());
    QVERIFY(Drop(tar));
    QTRY_VERIFY(Win()->JobRunning());
    QVERIFY(!Drop(tar));
    QCOMPARE(Log(), lines.mid(0, 3));
    Win()->ShowJobEnded();
    // The next job's worker cannot start: its line closes the new log.
    Win()->StartWorker = [](const JobRequest&) { throw std::runtime_error("no thread"); };
    QVERIFY(Drop(bak));
    QTRY_COMPARE(Log(), lines.mid(3));
    QVERIFY(!Win()->JobRunning());
}

void MainWindowTest::chatsButtonReachesEveryAccount_data()
{
    QTest::addColumn<QStringList>("accounts");
    QTest::addColumn<bool>("listPage"); // the output folder's page of all accounts
    QTest::addColumn<QString>("opens"); // at once; empty: through the menu
    QTest::newRow("one account") << QStringList{"8c6823a0ac2e55ed3a3832bb7610d5e1"} << false
                                 << Qs("微信备份/聊天记录/8c6823a0ac2e55ed3a3832bb7610d5e1/index.html");
    QTest::newRow("two accounts") << QStringList{"8c6823a0ac2e55ed3a3832bb7610d5e1",
                                                 "0123456789abcdef0123456789abcdef"}
                                  << false << QString();
    QTest::newRow("two accounts and the page of both")
        << QStringList{"10001", "10002-NT"} << true << Qs("聊天记录/index.html");
    QTest::newRow("no chats") << QStringList{} << false << QString();
}

void MainWindowTest::chatsButtonReachesEveryAccount()
{
    QFETCH(QStringList, accounts);
    QFETCH(bool, listPage);
    QFETCH(QString, opens);
    Forms forms;
    QTemporaryDir out;
    const QString chats = out.filePath(Qs("微信备份/聊天记录"));
    std::vector<std::string> opened;
    Win()->OpenWithDefault = [&](const std::string& target) {
        opened.push_back(target);
        return true;
    };
    JobResult result;
    result.status = JobResult::Status::Done;
    const auto written = [&result](const QString& path) {
        WrittenFile file;
        file.path = path.toStdString();
        file.size = 1;
        result.written.push_back(file);
    };
    written(out.filePath(Qs("微信备份/MicroMsg/x/EnMicroMsg.db")));
    for (const QString& account : accounts)
        written(chats + QLatin1Char('/') + account + QStringLiteral("/index.html"));
    // Listed first, as the job lists it.
    if (listPage)
        result.written.insert(result.written.begin() + 1,
                              WrittenFile{out.filePath(Qs("聊天记录/index.html")).toStdString(), 1, false, {}});
    Win()->ShowJobResult(result);
    // The pages are not counted among the files the job wrote.
    QVERIFY2(Child<skin::Label>(Win(), "summaryLabel")->text().startsWith(Qs("共写入 1 个文件")),
             qPrintable(Child<skin::Label>(Win(), "summaryLabel")->text()));
    QCOMPARE(Child<skin::ColorButton>(Win(), "openChatsButton")->isVisible(), !accounts.isEmpty());
    if (accounts.isEmpty())
        return;
    auto* menu = Win()->findChild<QMenu*>(QStringLiteral("chatsMenu"));
    QVERIFY(menu);
    QTest::mouseClick(Child<skin::ColorButton>(Win(), "openChatsButton"), Qt::LeftButton);
    if (!opens.isEmpty()) {
        QCOMPARE(opened, std::vector<std::string>{out.filePath(opens).toStdString()});
        QVERIFY(!menu->isVisible());
        return;
    }
    // Each account's page in a menu, named by its folder.
    QVERIFY(opened.empty());
    QTRY_VERIFY(menu->isVisible());
    QStringList entries;
    for (QAction* action : menu->actions())
        entries << action->text();
    QCOMPARE(entries, accounts);
    menu->actions().last()->trigger();
    menu->hide();
    QCOMPARE(opened,
             std::vector<std::string>{
                 (chats + QLatin1Char('/') + accounts.last() + QStringLiteral("/index.html")).toStdString()});
    // Asked again, the menu lists them once each.
    QTest::mouseClick(Child<skin::ColorButton>(Win(), "openChatsButton"), Qt::LeftButton);
    QTRY_VERIFY(menu->isVisible());
    QCOMPARE(menu->actions().size(), accounts.size());
    menu->hide();
}

void MainWindowTest::helpBoxShowsTheUsageText()
{
    Forms forms;
    BoxRecorder boxes;
    QTest::mouseClick(Child<skin::Label>(Win(), "helpLink"), Qt::LeftButton);
    QCOMPARE(boxes.calls.size(), size_t{1});
    QCOMPARE(boxes.calls[0].caption, Qs("使用方法"));
    // It informs; nothing has succeeded yet.
    QCOMPARE(boxes.calls[0].icon, skin::BoxIcon::Information);
    QCOMPARE(boxes.calls[0].buttons, 0);
    const QString text = boxes.calls[0].text;
    QVERIFY(!text.endsWith(QLatin1Char('\n')));
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 11);
    QCOMPARE(lines[0], Qs("使用方法："));
    for (int empty : {1, 4, 6, 9})
        QVERIFY2(lines[empty].isEmpty(), qPrintable(QString::number(empty)));
    QVERIFY(lines[3].startsWith(QString(5, QLatin1Char(' ')) + QLatin1Char('o')));
    QVERIFY(lines[8].startsWith(QString(6, QLatin1Char(' ')) + QLatin1Char('o')));
    QVERIFY(lines[7].contains(Qs("\"内部存储设备 \\ MIUI \\ backup \\ AllBackup\"")));
    QCOMPARE(text.count(QLatin1Char('\n')), 10);
    QCOMPARE(text.count(QStringLiteral("\r\n")), 10);
    // True today: encrypted backups open, a drop works, chats are recovered.
    QVERIFY(!text.contains(Qs("不要选加密")));
    for (const char* said : {"密码", "拖到本窗口", "恢复聊天记录"})
        QVERIFY2(text.contains(Qs(said)), said);
}

void MainWindowTest::promotionalLinkOpensTheAddress()
{
    // A stand-in for the desktop's handler writes down what it was given.
    QTemporaryDir dir;
    const QString given = dir.filePath(QStringLiteral("given"));
    QFile handler(dir.filePath(QStringLiteral("xdg-open")));
    QVERIFY(handler.open(QIODevice::WriteOnly));
    handler.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.part\" && mv \"$0.part\" \"" +
                  given.toLocal8Bit() + "\"\n");
    handler.close();
    handler.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    OnlyOnPath path(dir.path() + QStringLiteral(":/usr/bin:/bin"));
    Forms forms;
    QTest::mouseClick(Child<skin::Label>(Win(), "recommendLink"), Qt::LeftButton);
    QTRY_VERIFY(QFile::exists(given));
    QFile file(given);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray(kRecommendedAddress) + "\n");
    QVERIFY(Log().isEmpty());
}

void MainWindowTest::busyStateLocksTheRoad()
{
    Forms forms;
    // Everything that chooses the road a job takes, or the language it
    // speaks, is locked while it runs.
    QWidget* const locked[] = {Child<skin::Edit>(Win(), "pathEdit"),
                               Child<skin::ColorButton>(Win(), "chooseFolderButton"),
                               Child<skin::ColorButton>(Win(), "openBackupButton"),
                               Child<skin::RadioBox>(Win(), "brandXiaomiRadio"),
                               Child<skin::RadioBox>(Win(), "brandOppoRadio"),
                               Child<skin::PictureButton>(Win(), "javaCheckButton"),
                               Child<skin::CheckBox>(Win(), "recoverChatsCheck"),
                               Child<skin::RadioBox>(Win(), "converterStreamRadio"),
                               Child<skin::RadioBox>(Win(), "converterJavaRadio"),
                               Child<skin::RadioBox>(Win(), "languageChineseRadio"),
                               Child<skin::RadioBox>(Win(), "languageEnglishRadio"),
                               Child<QComboBox>(Win(), "timeZoneCombo")};
    QWidget* const untouched[] = {Child<skin::Label>(Win(), "helpLink"),
                                  Child<skin::Label>(Win(), "recommendLink"),
                                  Child<skin::LogView>(Win(), "logView")};
    Win()->ShowControlsEnabled(false);
    QVERIFY(Child<BusyImage>(Win(), "busyImage")->isVisible());
    QVERIFY(Child<BusyImage>(Win(), "busyImage")->Animating());
    for (QWidget* w : locked)
        QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
    for (QWidget* w : untouched)
        QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
    // Clicks on a locked brand or language change nothing.
    QTest::mouseClick(Child<skin::RadioBox>(Win(), "brandOppoRadio"), Qt::LeftButton);
    QCOMPARE(Win()->Choices().Brand, QStringLiteral("mi"));
    QTest::mouseClick(Child<skin::RadioBox>(Win(), "languageEnglishRadio"), Qt::LeftButton);
    QCOMPARE(quarnel::app::CurrentLanguage(), QStringLiteral("zh"));

    Win()->ShowControlsEnabled(true);
    QVERIFY(!Child<BusyImage>(Win(), "busyImage")->isVisible());
    QVERIFY(!Child<BusyImage>(Win(), "busyImage")->Animating());
    for (QWidget* w : locked)
        QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
}

void MainWindowTest::progressShowsStepAndBytes()
{
    Forms forms;
    QTemporaryDir dir;
    Child<skin::Edit>(Win(), "pathEdit")->setText(dir.path());
    QVERIFY(Win()->OpenBackup(dir.filePath(QStringLiteral("a.bak"))));
    Win()->ShowControlsEnabled(false);
    // Until the job says how far it is, the spinner turns in the bar's place.
    QVERIFY(Child<BusyImage>(Win(), "busyImage")->isVisible());
    QVERIFY(!Child<skin::ProgressBar>(Win(), "progressBar")->isVisible());
    const std::uint64_t gib = std::uint64_t{1} << 30;
    Win()->ShowProgress(Qs("转换").toStdString(), 3 * gib, 4 * gib);
    QVERIFY(!Child<BusyImage>(Win(), "busyImage")->isVisible());
    QVERIFY(Child<skin::ProgressBar>(Win(), "progressBar")->isVisible());
    QCOMPARE(Child<skin::ProgressBar>(Win(), "progressBar")->text(), Qs("转换 3.00/4.00 GB 75%"));
    QCOMPARE(Child<skin::ProgressBar>(Win(), "progressBar")->value(), 750);
    Win()->ShowProgress(Qs("识别").toStdString(), 0, 0);
    QCOMPARE(Child<skin::ProgressBar>(Win(), "progressBar")->text(), Qs("识别"));
    Win()->ShowControlsEnabled(true);
    Win()->ShowJobEnded();
    QVERIFY(!Child<skin::ProgressBar>(Win(), "progressBar")->isVisible());
    QVERIFY(!Child<BusyImage>(Win(), "busyImage")->isVisible());
    // Progress that comes after the end is not shown.
    Win()->ShowProgress("late", 1, 2);
    QVERIFY(!Child<skin::ProgressBar>(Win(), "progressBar")->isVisible());
    QCOMPARE(FormatSize(512), QStringLiteral("512 B"));
    QCOMPARE(FormatSize(1536), QStringLiteral("1.50 KB"));
    QCOMPARE(FormatSize(123 * 1024 * 1024), QStringLiteral("123 MB"));
}

void MainWindowTest::summaryTakesTheJobsChatsFact_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("skipped");
    QTest::addColumn<bool>("chatsNotRecovered");
    QTest::addColumn<QString>("summary");
    using S = JobResult::Status;
    // A backup that holds no chat database writes no pages and is a plain
    // success, though chats were asked for.
    QTest::newRow("no chat database") << int(S::Done) << 0 << false << Qs("共写入 1 个文件（1 B）");
    QTest::newRow("chats not recovered") << int(S::ChatsNotRecovered) << 0 << true
                                         << Qs("共写入 1 个文件（1 B）；聊天记录未能恢复，原因见上方记录");
    QTest::newRow("skips and chats not recovered")
        << int(S::DoneWithSkips) << 2 << true
        << Qs("共写入 1 个文件（1 B），跳过 2 项；聊天记录未能恢复，原因见上方记录");
    QTest::newRow("skips alone") << int(S::DoneWithSkips) << 2 << false
                                 << Qs("共写入 1 个文件（1 B），跳过 2 项；有项目未能写入，详见上方记录");
}

void MainWindowTest::summaryTakesTheJobsChatsFact()
{
    QFETCH(int, status);
    QFETCH(int, skipped);
    QFETCH(bool, chatsNotRecovered);
    QFETCH(QString, summary);
    Forms forms;
    Child<skin::CheckBox>(Win(), "recoverChatsCheck")->setChecked(true);
    JobResult result;
    result.status = static_cast<JobResult::Status>(status);
    result.skipped = static_cast<std::size_t>(skipped);
    result.chatsNotRecovered = chatsNotRecovered;
    result.written.push_back(
        WrittenFile{Qs("/out/微信备份/MicroMsg/x/EnMicroMsg.db").toStdString(), 1, false, {}});
    Win()->ShowJobResult(result);
    QCOMPARE(Child<skin::Label>(Win(), "summaryLabel")->text(), summary);
}

void MainWindowTest::summaryAndItsButtons()
{
    Forms forms;
    std::vector<std::string> opened;
    Win()->OpenWithDefault = [&](const std::string& target) {
        opened.push_back(target);
        return true;
    };
    const QString wechat = Qs("/out/微信备份/MicroMsg/");
    QCOMPARE(CountAccountFolders({wechat + "8c6823a0ac2e55ed3a3832bb7610d5e1/EnMicroMsg.db",
                                  wechat + "8c6823a0ac2e55ed3a3832bb7610d5e1/EnMicroMsg.db-wal",
                                  wechat + "0123456789abcdef0123456789abcdef/EnMicroMsg.db",
                                  wechat + "systemInfo.cfg",
                                  wechat + "0123456789abcdef0123456789abcdeg/x.db"}),
             std::size_t{2});
    JobSummary summary;
    summary.files = 4;
    summary.bytes = 3 * 1024 * 1024;
    summary.replaced = 1;
    summary.accounts = 1;
    summary.outputFolder = QStringLiteral("/out");
    Win()->ShowSummary(summary);
    QCOMPARE(Child<skin::Label>(Win(), "summaryLabel")->text(),
             Qs("共写入 4 个文件（3.00 MB），替换旧文件 1 个，微信账号文件夹 1 个"));
    QVERIFY(Child<skin::ColorButton>(Win(), "openFolderButton")->isVisible());
    QVERIFY(!Child<skin::ColorButton>(Win(), "openChatsButton")->isVisible());
    QTest::mouseClick(Child<skin::ColorButton>(Win(), "openFolderButton"), Qt::LeftButton);
    QCOMPARE(opened, std::vector<std::string>{"/out"});

    summary.chatsIndex = QStringLiteral("/out/index.html");
    Win()->ShowSummary(summary);
    QVERIFY(Child<skin::ColorButton>(Win(), "openChatsButton")->isVisible());
    QTest::mouseClick(Child<skin::ColorButton>(Win(), "openChatsButton"), Qt::LeftButton);
    QCOMPARE(opened.back(), std::string("/out/index.html"));

    // A job that wrote nothing offers no folder; the next job clears it all.
    Win()->ShowSummary(JobSummary{});
    QCOMPARE(Child<skin::Label>(Win(), "summaryLabel")->text(), Qs("共写入 0 个文件（0 B）"));
    QVERIFY(!Child<skin::ColorButton>(Win(), "openFolderButton")->isVisible());
    QTemporaryDir dir;
    Child<skin::Edit>(Win(), "pathEdit")->setText(dir.path());
    QVERIFY(Win()->OpenBackup(dir.filePath(QStringLiteral("a.bak"))));
    QVERIFY(Child<skin::Label>(Win(), "summaryLabel")->text().isEmpty());
}

void MainWindowTest::closingDuringAJobAsks_data()
{
    QTest::addColumn<bool>("running");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("closes");
    QTest::newRow("idle closes without asking") << false << int{skin::kMessageBoxOk} << false << true;
    QTest::newRow("running, cancel keeps it open") << true << int{skin::kMessageBoxCancel} << true << false;
    QTest::newRow("running, confirmed") << true << int{skin::kMessageBoxOk} << true << true;
}

void MainWindowTest::closingDuringAJobAsks()
{
    QFETCH(bool, running);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, closes);
    Forms forms;
    BoxRecorder boxes(answer);
    QTemporaryDir dir;
    Child<skin::Edit>(Win(), "pathEdit")->setText(dir.path());
    if (running)
        QVERIFY(Win()->OpenBackup(dir.filePath(QStringLiteral("a.bak"))));
    QCOMPARE(Win()->close(), closes);
    QCOMPARE(Win()->isVisible(), !closes);
    QCOMPARE(boxes.calls.size(), size_t{asked ? 1u : 0u});
    if (asked) {
        QCOMPARE(boxes.calls[0].text, Qs("任务进行中，确定退出？"));
        QCOMPARE(boxes.calls[0].buttons, skin::kOkCancel);
    }
}

void MainWindowTest::oneJobAtATime()
{
    Forms forms;
    QTemporaryDir output;
    Child<skin::Edit>(Win(), "pathEdit")->setText(output.path());
    int dialogs = 0;
    Win()->FileDialog().Runner = [&](OpenDialog& dialog) {
        ++dialogs;
        dialog.FileName = output.filePath(QStringLiteral("a.tar"));
        return true;
    };
    Win()->OnOpenBackup();
    QVERIFY(Win()->JobRunning());
    // The worker has not locked the inputs yet (its Java check runs): the
    // button still works but starts nothing.
    QVERIFY(Child<skin::ColorButton>(Win(), "openBackupButton")->isEnabled());
    Win()->OnOpenBackup();
    QCOMPARE(forms.started.size(), size_t{1});
    QCOMPARE(dialogs, 1);
    Win()->ShowJobEnded();
    QVERIFY(!Win()->JobRunning());
    Win()->OnOpenBackup();
    QCOMPARE(forms.started.size(), size_t{2});
    Win()->ShowJobEnded();
    // A worker that cannot start leaves no job counted as running.
    Win()->StartWorker = [](const JobRequest&) { throw std::runtime_error("no thread"); };
    Win()->OnOpenBackup();
    QVERIFY(!Win()->JobRunning());
    QCOMPARE(Log().last(), Qs("任务没有开始：no thread"));
}

void MainWindowTest::tabVisitsEveryControlButTheTitleBar()
{
    Forms forms;
    Win()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Win()));
    Child<skin::RadioBox>(Win(), "brandXiaomiRadio")->setFocus();
    QStringList visited;
    for (int i = 0; i < 40; ++i) {
        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused);
        if (visited.contains(focused->objectName()))
            break;
        visited << focused->objectName();
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    // One stop per group of radio boxes, as Qt gives them; top to bottom.
    const QStringList expected{"brandXiaomiRadio",
                               "helpLink",
                               "pathEdit",
                               "chooseFolderButton",
                               "openBackupButton",
                               "javaCheckButton",
                               "logView",
                               "recoverChatsCheck",
                               "converterStreamRadio",
                               "languageChineseRadio",
                               "timeZoneCombo",
                               "recommendLink"};
    QCOMPARE(visited, expected);
    for (auto* button : Child<skin::TitleButtons>(Win(), "titleButtons")->findChildren<QAbstractButton*>())
        QCOMPARE(button->focusPolicy(), Qt::NoFocus);
}

void MainWindowTest::enterAndSpacePressTheFocusedControl_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key");
    for (const char* name : {"openBackupButton", "helpLink"}) {
        QTest::newRow(QByteArray(name).append(" enter").constData())
            << QString::fromLatin1(name) << int{Qt::Key_Return};
        QTest::newRow(QByteArray(name).append(" space").constData())
            << QString::fromLatin1(name) << int{Qt::Key_Space};
    }
    QTest::newRow("brand by enter") << "brandOppoRadio" << int{Qt::Key_Return};
}

void MainWindowTest::enterAndSpacePressTheFocusedControl()
{
    QFETCH(QString, control);
    QFETCH(int, key);
    Forms forms;
    BoxRecorder boxes;
    int dialogs = 0;
    Win()->FileDialog().Runner = [&](OpenDialog&) { return ++dialogs, false; };
    auto* target = Win()->findChild<QWidget*>(control);
    target->setFocus();
    QTest::keyClick(target, static_cast<Qt::Key>(key));
    // A button's press shows before it acts.
    QTRY_VERIFY(dialogs + boxes.calls.size() + (Win()->Choices().Brand == QLatin1String("oppo") ? 1 : 0) == 1);
    if (control == QLatin1String("helpLink"))
        QCOMPARE(boxes.calls[0].caption, Qs("使用方法"));
}

void MainWindowTest::everyFocusedControlShowsIt()
{
    Forms forms;
    Win()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Win()));
    const QWidget* const controls[] = {Child<skin::RadioBox>(Win(), "brandXiaomiRadio"),
                                       Child<skin::Label>(Win(), "helpLink"),
                                       Child<skin::Edit>(Win(), "pathEdit"),
                                       Child<skin::ColorButton>(Win(), "chooseFolderButton"),
                                       Child<skin::ColorButton>(Win(), "openBackupButton"),
                                       Child<skin::PictureButton>(Win(), "javaCheckButton"),
                                       Child<skin::CheckBox>(Win(), "recoverChatsCheck"),
                                       Child<skin::RadioBox>(Win(), "converterStreamRadio"),
                                       Child<skin::Label>(Win(), "recommendLink"),
                                       Child<skin::ColorButton>(Win(), "stopButton")};
    Child<skin::ColorButton>(Win(), "stopButton")->setEnabled(true);
    for (const QWidget* c : controls) {
        auto* w = const_cast<QWidget*>(c);
        // The memo's frame is its panel's border.
        Child<skin::RadioBox>(Win(), "languageEnglishRadio")->setFocus();
        const QImage before = w->grab().toImage();
        w->setFocus();
        QVERIFY2(w->hasFocus(), qPrintable(w->objectName()));
        const QImage after = w->grab().toImage();
        QVERIFY2(before != after, qPrintable(w->objectName()));
    }
    Child<skin::RadioBox>(Win(), "languageEnglishRadio")->setFocus();
    const QImage before = Child<skin::BorderPanel>(Win(), "logPanel")->grab().toImage();
    Child<skin::LogView>(Win(), "logView")->setFocus();
    QVERIFY(before != Child<skin::BorderPanel>(Win(), "logPanel")->grab().toImage());
}

void MainWindowTest::layoutHolds_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("chinese") << "zh";
    QTest::newRow("english") << "en";
}

void MainWindowTest::layoutHolds()
{
    QFETCH(QString, language);
    FreshSettings(language);
    Forms forms(false);
    // Every control that the window shows at some time, with a long summary.
    JobSummary summary;
    summary.files = 12345;
    summary.bytes = std::uint64_t{1536} << 20;
    summary.replaced = 2345;
    summary.skipped = 12;
    summary.accounts = 3;
    summary.outputFolder = TestHome();
    summary.chatsIndex = TestHome() + QStringLiteral("/index.html");
    Win()->ShowSummary(summary);
    QTemporaryDir dir;
    Child<skin::Edit>(Win(), "pathEdit")->setText(dir.path());
    QVERIFY(Win()->OpenBackup(dir.filePath(QStringLiteral("a.bak"))));
    Win()->ShowProgress(Qs("正在转换").toStdString(), std::uint64_t{1023} << 20, std::uint64_t{2047} << 30);
    for (QWidget* w : {static_cast<QWidget*>(Child<skin::ProgressBar>(Win(), "progressBar")),
                       static_cast<QWidget*>(Child<skin::ColorButton>(Win(), "openFolderButton")),
                       static_cast<QWidget*>(Child<skin::ColorButton>(Win(), "openChatsButton"))})
        w->show();
    CheckLayout();
    if (QTest::currentTestFailed())
        return;
    // The window grows, and the log with it.
    const QSize log = Child<skin::LogView>(Win(), "logView")->size();
    Win()->resize(Win()->width() + 100, Win()->height() + 80);
    QCOMPARE(Child<skin::LogView>(Win(), "logView")->width(), log.width() + 100);
    // At least: a wider window may wrap the Java note onto fewer lines.
    QVERIFY(Child<skin::LogView>(Win(), "logView")->height() >= log.height() + 80);
    QVERIFY(Child<skin::Frame>(Win(), "frame")
                ->Client()
                ->rect()
                .contains(Child<skin::BorderPanel>(Win(), "notePanel")->geometry()));
}

void MainWindowTest::languageFollowsSettingAndSystem_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("language");
    QTest::newRow("unset locale") << "auto"
                                  << "C"
                                  << "zh";
    QTest::newRow("chinese system") << "auto"
                                    << "zh_CN"
                                    << "zh";
    QTest::newRow("taiwan") << "auto"
                            << "zh_TW"
                            << "zh";
    QTest::newRow("english system") << "auto"
                                    << "en_US"
                                    << "en";
    QTest::newRow("german system") << "auto"
                                   << "de_DE"
                                   << "en";
    QTest::newRow("setting wins") << "zh"
                                  << "en_US"
                                  << "zh";
    QTest::newRow("english setting") << "en"
                                     << "zh_CN"
                                     << "en";
}

void MainWindowTest::languageFollowsSettingAndSystem()
{
    QFETCH(QString, setting);
    QFETCH(QString, system);
    QFETCH(QString, language);
    QCOMPARE(ChooseLanguage(setting, QLocale(system)), language);
}

void MainWindowTest::languageSwitchesAtOnce()
{
    FreshSettings(QStringLiteral("en"));
    {
        Forms forms(false);
        QVERIFY(Child<skin::RadioBox>(Win(), "languageEnglishRadio")->isChecked());
        QCOMPARE(Child<skin::ColorButton>(Win(), "openBackupButton")->text(),
                 QStringLiteral("Open backup file"));
        QCOMPARE(Child<skin::RadioBox>(Win(), "brandXiaomiRadio")->text(), QStringLiteral("Xiaomi"));
        QCOMPARE(Child<skin::ColorButton>(Dialog(), "cancelButton")->text(), QStringLiteral("Cancel"));
        QVERIFY(UsageText().startsWith(QStringLiteral("How to use:")));
        QCOMPARE(UsageText().count(QStringLiteral("\r\n")), 10);
        QVERIFY(UsageText().contains(QStringLiteral("password")) &&
                UsageText().contains(QStringLiteral("drop")));
        // English quotes, not full-width ones drawn in a Chinese face.
        for (const QString& text : {UsageText(), Child<skin::Label>(Win(), "recommendLeadLabel")->text(),
                                    Child<skin::Label>(Win(), "recommendTailLabel")->text()})
            QVERIFY2(!text.contains(QChar(0x201C)) && !text.contains(QChar(0x201D)), qPrintable(text));
        QCOMPARE(Win()->FileDialog().NameFilters().first(), QStringLiteral("Xiaomi backup (*.bak *.ab)"));
        QTest::mouseClick(Child<skin::RadioBox>(Win(), "languageChineseRadio"), Qt::LeftButton);
        QTRY_COMPARE(Child<skin::ColorButton>(Win(), "openBackupButton")->text(), Qs("打开备份文件"));
        QTRY_COMPARE(Child<skin::ColorButton>(Dialog(), "cancelButton")->text(), Qs("取消"));
    }
    Forms again(false);
    QCOMPARE(Child<skin::ColorButton>(Win(), "openBackupButton")->text(), Qs("打开备份文件"));
}

void MainWindowTest::growsLikeAWindow()
{
    Forms forms;
    QWidget* client = Child<skin::Frame>(Win(), "frame")->Client();
    // How far each control stands from the client area's right edge, and
    // how wide it is, before and after the window grows.
    const auto measure = [client](const char* name) {
        const QRect g = Child<QWidget>(Win(), name)->geometry();
        return std::pair{client->width() - g.right(), g.width()};
    };
    const char* const anchored[] = {"chooseFolderButton", "stopButton", "helpLink"};
    const char* const stretched[] = {"pathEdit", "logView", "progressBar"};
    std::vector<std::pair<int, int>> before;
    for (const char* name : anchored)
        before.push_back(measure(name));
    for (const char* name : stretched)
        before.push_back(measure(name));
    const int grow = 200;
    Win()->resize(Win()->width() + grow, Win()->height() + 100);
    std::size_t i = 0;
    for (const char* name : anchored)
        QCOMPARE(measure(name), before[i++]);
    for (const char* name : stretched) {
        QVERIFY2(measure(name).second > before[i].second, name);
        ++i;
    }
    QCOMPARE(measure("pathEdit").second, before[3].second + grow);
    // The open button keeps to the middle.
    const QRect open = Child<QWidget>(Win(), "openBackupButton")->geometry();
    QVERIFY(std::abs(open.center().x() - client->width() / 2) < 40);
}

void MainWindowTest::maximisesByButtonAndTitleBar()
{
    Forms forms;
    QVERIFY(QTest::qWaitForWindowExposed(Win()));
    auto* maximise = Child<QAbstractButton>(Win(), "MaximizeButton");
    QVERIFY(maximise);
    QTest::mouseClick(maximise, Qt::LeftButton);
    QTRY_VERIFY(Win()->isMaximized());
    QWidget* bar = Child<skin::Frame>(Win(), "frame")->Bar();
    QTest::mouseDClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 3, 10));
    QTRY_VERIFY(!Win()->isMaximized());
    QTest::mouseDClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 3, 10));
    QTRY_VERIFY(Win()->isMaximized());
}

void MainWindowTest::sizeAndPlaceAreRemembered()
{
    QRect placed;
    {
        Forms forms;
        const QRect screen = Win()->screen()->availableGeometry();
        placed = QRect(screen.topLeft() + QPoint(7, 9), Win()->minimumSize() + QSize(31, 17));
        Win()->setGeometry(placed);
        QVERIFY(Win()->close());
    }
    {
        Forms again(false);
        QCOMPARE(Win()->geometry(), placed);
        QVERIFY(!Win()->isMaximized());
        Win()->showMaximized();
        QVERIFY(Win()->close());
    }
    Forms third(false);
    QVERIFY(Win()->isMaximized());
    // Restored, it comes back to where it stood before it was maximised.
    Win()->showNormal();
    QTRY_COMPARE(Win()->geometry(), placed);
}

void MainWindowTest::fitsTheScreen()
{
    // Run on a 1280 x 900 screen, also at twice the scale (see CMakeLists).
    FreshSettings(QStringLiteral("en"));
    Forms forms(false);
    const QRect screen = Win()->screen()->availableGeometry();
    // The screen is the one asked for, in device pixels.
    const QByteArray asked = qgetenv("QUARNEL_TEST_SCREEN");
    if (!asked.isEmpty()) {
        const QSize device = Win()->screen()->geometry().size() * Win()->screen()->devicePixelRatio();
        QCOMPARE(QStringLiteral("%1x%2").arg(device.width()).arg(device.height()), QString::fromLatin1(asked));
    }
    QVERIFY2(screen.contains(Win()->frameGeometry()), qPrintable(QStringLiteral("%1x%2 on %3x%4")
                                                                     .arg(Win()->width())
                                                                     .arg(Win()->height())
                                                                     .arg(screen.width())
                                                                     .arg(screen.height())));
    // The title bar's close button is on screen.
    auto* close = Child<QWidget>(Win(), "CloseButton");
    QVERIFY(screen.contains(QRect(close->mapToGlobal(QPoint()), close->size())));
    if (screen.height() < kClientHeight + 60)
        QVERIFY(Child<skin::LogView>(Win(), "logView")->height() < 203);
    JobSummary summary;
    summary.files = 12;
    summary.bytes = std::uint64_t{1536} << 20;
    summary.skipped = 1;
    summary.outputFolder = TestHome();
    summary.chatsIndex = TestHome() + QStringLiteral("/index.html");
    Win()->ShowSummary(summary);
    CheckLayout();
}

namespace {

// The kind of colour a summary is drawn in.
QString Tone(const QColor& color)
{
    if (color.hsvSaturation() < 40)
        return QStringLiteral("grey");
    const int hue = color.hsvHue();
    if (hue < 15 || hue > 345)
        return QStringLiteral("red");
    if (hue < 50)
        return QStringLiteral("orange");
    return QStringLiteral("green");
}

} // namespace

void MainWindowTest::endsStandOut_data()
{
    using Status = JobResult::Status;
    using Kind = Failure::Kind;
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("skipped");
    QTest::addColumn<bool>("chatsPage");
    QTest::addColumn<QString>("tone");
    QTest::addColumn<QString>("says");
    const auto row = [](const char* name, Status status, Kind kind, int skipped, bool chatsPage,
                        const char* tone, const char* says) {
        QTest::newRow(name) << int(status) << int(kind) << skipped << chatsPage << QString::fromLatin1(tone)
                            << Qs(says);
    };
    row("done", Status::Done, Kind::Failed, 0, true, "green", "共写入 1 个文件（5 B）");
    row("items skipped", Status::DoneWithSkips, Kind::Failed, 2, true, "orange", "有项目未能写入");
    row("chats not recovered", Status::ChatsNotRecovered, Kind::Failed, 0, false, "orange",
        "聊天记录未能恢复");
    row("unreadable", Status::Failed, Kind::Unreadable, 0, false, "red", "未完成：备份文件不存在或读不出");
    row("not a backup", Status::Failed, Kind::Unsupported, 0, false, "red", "这不是本程序能读的备份");
    row("failed working", Status::Failed, Kind::Failed, 0, false, "red", "未完成：输出文件夹的磁盘已满");
    row("stopped", Status::Stopped, Kind::Stopped, 0, false, "grey", "已停止");
    // In English every end is English too.
    row("english done", Status::Done, Kind::Failed, 0, true, "green", "Wrote 1 file (5 B)");
    row("english skipped", Status::DoneWithSkips, Kind::Failed, 2, true, "orange",
        "some items could not be written");
    row("english unreadable", Status::Failed, Kind::Unreadable, 0, false, "red", "Not done: the backup file");
    row("english stopped", Status::Stopped, Kind::Stopped, 0, false, "grey", "Stopped");
}

void MainWindowTest::endsStandOut()
{
    QFETCH(int, status);
    QFETCH(int, kind);
    QFETCH(int, skipped);
    QFETCH(bool, chatsPage);
    QFETCH(QString, tone);
    QFETCH(QString, says);
    Forms forms;
    const bool english = QString::fromUtf8(QTest::currentDataTag()).startsWith(QLatin1String("english"));
    if (english)
        QTest::mouseClick(Child<skin::RadioBox>(Win(), "languageEnglishRadio"), Qt::LeftButton);
    JobResult result;
    result.status = static_cast<JobResult::Status>(status);
    result.failureKind = static_cast<Failure::Kind>(kind);
    result.skipped = static_cast<std::size_t>(skipped);
    const bool wrote = result.status != JobResult::Status::Failed &&
                       result.status != JobResult::Status::Stopped;
    if (wrote)
        result.written.push_back({"/out/微信备份/MicroMsg/systemInfo.cfg", 5, false, {}});
    if (chatsPage)
        result.written.push_back({"/out/聊天记录/wxid_a/index.html", 9, false, {}});
    result.reason = "输出文件夹的磁盘已满，请腾出空间后再试";
    Win()->ShowLogLine(result.reason);
    Win()->ShowJobResult(result);
    auto* summary = Child<skin::Label>(Win(), "summaryLabel");
    QVERIFY2(summary->text().contains(says), qPrintable(summary->text()));
    QCOMPARE(Tone(summary->palette().color(QPalette::WindowText)), tone);
    // One line that says what to do, not only that it failed.
    if (tone == QLatin1String("red"))
        QVERIFY2(summary->text().contains(english ? QStringLiteral("check") : Qs("请")),
                 qPrintable(summary->text()));
    if (english)
        QVERIFY2(!summary->text().contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]"))),
                 qPrintable(summary->text()));
    // A failure's closing line stands out in the log too.
    const QTextBlock last = Child<skin::LogView>(Win(), "logView")->document()->lastBlock();
    const QColor lineColor = last.begin().fragment().charFormat().foreground().color();
    QCOMPARE(Tone(lineColor) == QLatin1String("red"), result.status == JobResult::Status::Failed);
    QCOMPARE(Child<skin::ColorButton>(Win(), "openFolderButton")->isVisible(), wrote);
}

void MainWindowTest::quitPromptClosesWhenTheJobEnds()
{
    Forms forms;
    QTemporaryDir dir;
    Child<skin::Edit>(Win(), "pathEdit")->setText(dir.path());
    QVERIFY(Win()->OpenBackup(dir.filePath(QStringLiteral("a.bak"))));
    QString asked;
    bool stale = false;
    QTimer::singleShot(0, Win(), [&] {
        if (auto* box = qobject_cast<skin::MessageBox*>(QApplication::activeModalWidget()))
            asked = box->Text();
        // The job ends while the question is up.
        JobResult result;
        result.status = JobResult::Status::Done;
        Win()->ShowJobResult(result);
        // Should the box stay, this fails the test rather than hang it.
        QTimer::singleShot(2000, [&stale] {
            if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                stale = true;
                box->done(skin::kMessageBoxCancel);
            }
        });
    });
    // The box answers "no" by itself: the window stays to show the end.
    QVERIFY(!Win()->close());
    QCOMPARE(asked, Qs("任务进行中，确定退出？"));
    QVERIFY(!stale);
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(Win()->isVisible());
    // Now idle, it closes without asking.
    QVERIFY(Win()->close());
}

void MainWindowTest::openThatFailsSaysSo_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("folder") << "openFolderButton";
    QTest::newRow("chats") << "openChatsButton";
}

void MainWindowTest::openThatFailsSaysSo()
{
    QFETCH(QString, button);
    Forms forms;
    BoxRecorder boxes;
    std::vector<std::string> tried;
    Win()->OpenWithDefault = [&](const std::string& target) {
        tried.push_back(target);
        return false;
    };
    JobSummary summary;
    summary.files = 1;
    summary.outputFolder = QStringLiteral("/out");
    summary.chatsIndex = QStringLiteral("/out/index.html");
    Win()->ShowSummary(summary);
    QTest::mouseClick(Win()->findChild<QAbstractButton*>(button), Qt::LeftButton);
    QCOMPARE(tried.size(), std::size_t{1});
    QCOMPARE(boxes.calls.size(), std::size_t{1});
    QCOMPARE(boxes.calls[0].icon, skin::BoxIcon::Error);
    QVERIFY2(boxes.calls[0].text.contains(QDir::toNativeSeparators(QString::fromStdString(tried[0]))),
             qPrintable(boxes.calls[0].text));
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
