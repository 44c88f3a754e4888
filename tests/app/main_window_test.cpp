// The main window: start state, brand choice and file filters, the checks
// before a job starts, the help box, the busy state and the one-job rule.

#include "app_fixture.h"

#include "app/busy_image.h"
#include "app/promo.h"
#include "platform/files.h"
#include "report/reporting.h"
#include "report/settings.h"
#include "skin/mlskin_controls.h"
#include "skin/mlskin_form.h"

#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <stdexcept>
#include <thread>

using namespace quarnel;
using namespace quarnel::app;
using namespace quarnel::app::test;

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void startState();
    void placesAndNames_data();
    void placesAndNames();
    void brandChoice_data();
    void brandChoice();
    void filterPositionIsRemembered();
    void realFileDialogGivesFileAndFilter();
    void missingFolderShowsOnlyTheErrorBox_data();
    void missingFolderShowsOnlyTheErrorBox();
    void cancelledDialogLeavesTheLog();
    void chosenFileIsLoggedBeforeTheWorker();
    void helpBoxShowsTheUsageText();
    void promotionalLinkOpensTheAddress();
    void busyStateLocksOnlyTheThreeInputs();
    void oneJobAtATime();
};

void MainWindowTest::startState()
{
    Forms forms;
    const QString folder = QString::fromStdString(platform::ProgramFolder());
    QVERIFY(folder.endsWith(QLatin1Char('/')));
    QCOMPARE(Form1->MlSkinEdit1->text(), folder);
    QCOMPARE(QString::fromStdString(SavePath()), folder);
    QCOMPARE(PhoneBrand(), std::string("mi"));
    QVERIFY(Form1->MlSkinRadioBox1->isChecked());
    QVERIFY(!Form1->MlSkinRadioBox2->isChecked());
    QVERIFY(Form1->MlSkinButton1->isVisible());
    QVERIFY(!Form1->Image1->isVisible());
    QVERIFY(Log().isEmpty());
    QCOMPARE(Form1->MlSkinNCLabel1->Caption(), Qs("Quarnel V1.31  (Brovik工作室)"));
    QCOMPARE(Form1->MlSkinForm1->TitleBar()->height(), 27);
    QCOMPARE(Form1->MlSkinLabel7->text(), Qs(kRecommendedTool));
    // The tool's name label lies over the blanks between the quotation marks.
    const QString line = Form1->MlSkinLabel6->text();
    QVERIFY(line.contains(Qs("“") + QString(39, QLatin1Char(' ')) + Qs("”")));
    // The skin resource of the data module gives the main window its colours.
    QCOMPARE(Form1->MlSkinForm1->Look().TitlerColor, 16621099);
    QCOMPARE(Form1->MlSkinForm1->Look().Color, 16702680);
}

void MainWindowTest::placesAndNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");
    const struct {
        const char* name;
        QRect place;
    } rows[] = {
        {"ClientArea", {2, 27, 664, 478}},          {"MlSkinPanel2", {154, 8, 343, 47}},
        {"MlSkinLabel8", {11, 14, 110, 17}},        {"MlSkinRadioBox1", {136, 16, 113, 17}},
        {"MlSkinRadioBox2", {232, 16, 113, 17}},    {"MlSkinLabel2", {107, 63, 410, 17}},
        {"MlSkinLabel1", {17, 87, 83, 17}},         {"MlSkinEdit1", {102, 82, 415, 26}},
        {"MlSkinColorButton1", {534, 79, 93, 30}},  {"MlSkinColorButton2", {244, 121, 193, 30}},
        {"MlSkinPanel1", {460, 121, 41, 33}},       {"Image1", {0, 0, 41, 33}},
        {"MlSkinButton1", {46, 137, 88, 27}},       {"MlSkinLabel5", {566, 137, 74, 17}},
        {"MlSkinBorderPanel1", {44, 162, 601, 217}}, {"MlSkinMemo1", {2, 2, 587, 203}},
        {"MlSkinScrollBar2", {589, 2, 10, 203}},    {"MlSkinScrollBar1", {2, 205, 597, 10}},
        {"MlSkinBorderPanel2", {32, 388, 622, 78}}, {"MlSkinLabel4", {12, 13, 589, 20}},
        {"MlSkinLabel6", {11, 41, 603, 20}},        {"MlSkinLabel7", {81, 0, 182, 20}},
    };
    for (const auto& row : rows)
        QTest::newRow(row.name) << QString::fromLatin1(row.name) << row.place;
}

void MainWindowTest::placesAndNames()
{
    QFETCH(QString, name);
    QFETCH(QRect, place);
    Forms forms;
    auto* control = Form1->findChild<QWidget*>(name);
    QVERIFY2(control, qPrintable(name));
    QCOMPARE(control->geometry(), place);
}

void MainWindowTest::brandChoice_data()
{
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QString>("brand");
    QTest::addColumn<QString>("secondFilter");
    QTest::addColumn<bool>("javaButton");
    QTest::newRow("start") << QStringList{} << "mi" << Qs("小米备份文件(*.bak)") << true;
    QTest::newRow("oppo") << QStringList{"MlSkinRadioBox2"} << "oppo" << Qs("OPPO备份文件(*.tar)") << false;
    QTest::newRow("oppo twice") << QStringList{"MlSkinRadioBox2", "MlSkinRadioBox2"} << "oppo"
                                << Qs("OPPO备份文件(*.tar)") << false;
    QTest::newRow("back to xiaomi") << QStringList{"MlSkinRadioBox2", "MlSkinRadioBox1"} << "mi"
                                    << Qs("小米备份文件(*.bak)") << true;
}

void MainWindowTest::brandChoice()
{
    QFETCH(QStringList, clicks);
    QFETCH(QString, brand);
    QFETCH(QString, secondFilter);
    QFETCH(bool, javaButton);
    Forms forms;
    for (const QString& name : clicks)
        QTest::mouseClick(Form1->findChild<QWidget*>(name), Qt::LeftButton);
    QCOMPARE(QString::fromStdString(PhoneBrand()), brand);
    QCOMPARE(Form1->MlSkinButton1->isVisible(), javaButton);
    QStringList filters;
    int index = 0;
    Form1->OpenDialog1.Runner = [&](TOpenDialog& dialog) {
        filters = dialog.NameFilters();
        index = dialog.FilterIndex;
        return false;
    };
    QTest::mouseClick(Form1->MlSkinColorButton2, Qt::LeftButton);
    QCOMPARE(filters.size(), 3);
    QCOMPARE(filters[0], Qs("所有文件(*.*) (*)"));
    QCOMPARE(filters[1], secondFilter);
    QCOMPARE(index, 1);
}

void MainWindowTest::filterPositionIsRemembered()
{
    Forms forms;
    std::vector<int> seen;
    Form1->OpenDialog1.Runner = [&](TOpenDialog& dialog) {
        seen.push_back(dialog.FilterIndex);
        dialog.FileName = QStringLiteral("/tmp/x.bak");
        dialog.FilterIndex = 2;
        return true;
    };
    Form1->MlSkinColorButton2Click();
    Form1->ShowJobEnded();
    // The position stays while the pair at it changes with the brand.
    QTest::mouseClick(Form1->MlSkinRadioBox2, Qt::LeftButton);
    Form1->MlSkinColorButton2Click();
    QCOMPARE(seen, (std::vector<int>{1, 2}));
    QCOMPARE(Form1->OpenDialog1.NameFilters()[1], Qs("OPPO备份文件(*.tar)"));
}

void MainWindowTest::realFileDialogGivesFileAndFilter()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("QQ(com.tencent.mobileqq).bak"));
    QFile(file).open(QIODevice::WriteOnly);
    TOpenDialog dialog;
    dialog.Filter = Qs(kXiaomiFilter);
    QString selectedAtOpen;
    QTimer::singleShot(0, this, [&] {
        auto* box = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(box);
        selectedAtOpen = box->selectedNameFilter();
        box->selectNameFilter(dialog.NameFilters()[1]);
        box->selectFile(file);
        static_cast<QDialog*>(box)->accept();
    });
    QVERIFY(dialog.Execute(nullptr));
    QCOMPARE(selectedAtOpen, Qs("所有文件(*.*) (*)"));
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
    Form1->OpenDialog1.Runner = [&](TOpenDialog&) { return dialogRan = true; };
    AddLog("earlier line");
    Form1->MlSkinEdit1->setText(pathBox);
    QTest::mouseClick(Form1->MlSkinColorButton2, Qt::LeftButton);
    QCOMPARE(boxes.calls.size(), size_t{1});
    QCOMPARE(boxes.calls[0].caption, Qs("提示"));
    QCOMPARE(boxes.calls[0].text, Qs("提取存放路径不存在！"));
    QCOMPARE(boxes.calls[0].icon, int{skin::miError});
    QCOMPARE(boxes.calls[0].buttons, 0);
    QVERIFY(!dialogRan);
    QVERIFY(forms.started.empty());
    QCOMPARE(Log(), QStringList{"earlier line"});
}

void MainWindowTest::cancelledDialogLeavesTheLog()
{
    Forms forms;
    BoxRecorder boxes;
    AddLog("line of an earlier job");
    AddLog(" ");
    Form1->OpenDialog1.Runner = [](TOpenDialog&) { return false; };
    QTest::mouseClick(Form1->MlSkinColorButton2, Qt::LeftButton);
    QCOMPARE(Log(), (QStringList{"line of an earlier job", " "}));
    QVERIFY(boxes.calls.empty());
    QVERIFY(forms.started.empty());
    QVERIFY(!Form1->JobRunning());
}

void MainWindowTest::chosenFileIsLoggedBeforeTheWorker()
{
    Forms forms;
    QTemporaryDir output;
    AddLog("old line");
    Form1->MlSkinEdit1->setText(output.path());
    const QString file = output.filePath(Qs("微信(com.tencent.mm).bak"));
    Form1->OpenDialog1.Runner = [&](TOpenDialog& dialog) {
        dialog.FileName = file;
        return true;
    };
    // A worker that reports at once from its own thread.
    Form1->StartWorker = [&](const std::string& fileName) {
        forms.started.push_back(fileName);
        std::thread([] {
            AddLog("worker line");
            ReportJobEnded();
        }).detach();
    };
    QTest::mouseClick(Form1->MlSkinColorButton2, Qt::LeftButton);
    QCOMPARE(forms.started, std::vector<std::string>{file.toStdString()});
    // The job writes where the checked path box says.
    QCOMPARE(QString::fromStdString(SavePath()), output.path());
    QTRY_VERIFY(!Form1->JobRunning());
    QCOMPARE(Log(), (QStringList{Qs("正在打开文件：微信(com.tencent.mm).bak"), "worker line"}));
}

void MainWindowTest::helpBoxShowsTheUsageText()
{
    Forms forms;
    BoxRecorder boxes;
    QTest::mouseClick(Form1->MlSkinLabel5, Qt::LeftButton);
    QCOMPARE(boxes.calls.size(), size_t{1});
    QCOMPARE(boxes.calls[0].caption, Qs("使用方法"));
    QCOMPARE(boxes.calls[0].icon, int{skin::miSuccess});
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
}

void MainWindowTest::promotionalLinkOpensTheAddress()
{
    // A stand-in for the desktop's handler writes down what it was given.
    QTemporaryDir dir;
    const QString given = dir.filePath(QStringLiteral("given"));
    QFile handler(dir.filePath(QStringLiteral("xdg-open")));
    QVERIFY(handler.open(QIODevice::WriteOnly));
    handler.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.part\" && mv \"$0.part\" \"" + given.toLocal8Bit() + "\"\n");
    handler.close();
    handler.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    OnlyOnPath path(dir.path() + QStringLiteral(":/usr/bin:/bin"));
    Forms forms;
    QTest::mouseClick(Form1->MlSkinLabel7, Qt::LeftButton);
    QTRY_VERIFY(QFile::exists(given));
    QFile file(given);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray(kRecommendedAddress) + "\n");
    QVERIFY(Log().isEmpty());
}

void MainWindowTest::busyStateLocksOnlyTheThreeInputs()
{
    Forms forms;
    QWidget* const locked[] = {Form1->MlSkinEdit1, Form1->MlSkinColorButton1, Form1->MlSkinColorButton2};
    QWidget* const untouched[] = {Form1->MlSkinRadioBox1, Form1->MlSkinRadioBox2, Form1->MlSkinButton1,
                                  Form1->MlSkinLabel5, Form1->MlSkinLabel7};
    std::thread([] { SetControlsEnabled(false); }).join();
    QTRY_VERIFY(Form1->Image1->isVisible());
    QVERIFY(Form1->Image1->Animating());
    for (QWidget* w : locked)
        QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
    for (QWidget* w : untouched)
        QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
    const int frame = Form1->Image1->CurrentFrame();
    QTRY_VERIFY(Form1->Image1->CurrentFrame() != frame);

    std::thread([] { SetControlsEnabled(true); }).join();
    QTRY_VERIFY(!Form1->Image1->isVisible());
    QVERIFY(!Form1->Image1->Animating());
    for (QWidget* w : locked)
        QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
    for (QWidget* w : untouched)
        QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
}

void MainWindowTest::oneJobAtATime()
{
    Forms forms;
    QTemporaryDir output;
    Form1->MlSkinEdit1->setText(output.path());
    int dialogs = 0;
    Form1->OpenDialog1.Runner = [&](TOpenDialog& dialog) {
        ++dialogs;
        dialog.FileName = output.filePath(QStringLiteral("a.tar"));
        return true;
    };
    Form1->MlSkinColorButton2Click();
    QVERIFY(Form1->JobRunning());
    // The worker has not locked the inputs yet (its Java check runs): the
    // button still works but starts nothing.
    QVERIFY(Form1->MlSkinColorButton2->isEnabled());
    Form1->MlSkinColorButton2Click();
    QCOMPARE(forms.started.size(), size_t{1});
    QCOMPARE(dialogs, 1);
    std::thread([] { ReportJobEnded(); }).join();
    QTRY_VERIFY(!Form1->JobRunning());
    Form1->MlSkinColorButton2Click();
    QCOMPARE(forms.started.size(), size_t{2});
    Form1->ShowJobEnded();
    // A worker that cannot start leaves no job counted as running.
    Form1->StartWorker = [](const std::string&) { throw std::runtime_error("no thread"); };
    Form1->MlSkinColorButton2Click();
    QVERIFY(!Form1->JobRunning());
    QCOMPARE(Log().last(), QStringLiteral("no thread"));
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
