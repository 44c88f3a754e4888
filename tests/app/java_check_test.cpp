// The Java check button: its one log line for each answer of a stand-in
// "java" on the test's own PATH, and the order of a worker's lines that
// arrive while the check blocks the window.

#include "app_fixture.h"

#include "report/reporting.h"
#include "skin/mlskin_controls.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <thread>

using namespace quarnel;
using namespace quarnel::app;
using namespace quarnel::app::test;

namespace {

const char kJavaOk[] = "本机JAVA环境正常，可以使用！";
const char kJavaMissing[] = "本机未安装JAVA环境！操作失败！可百度一下：\"JAVA jre下载\" 并安装，之后重新运行本程序。";

void WriteJava(const QTemporaryDir& dir, const QByteArray& body)
{
    QFile script(dir.filePath(QStringLiteral("java")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n" + body);
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool WaitForFile(const QString& path)
{
    for (int i = 0; i < 1000 && !QFile::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return QFile::exists(path);
}

} // namespace

class JavaCheckTest : public QObject {
    Q_OBJECT
private slots:
    void answerGivesOneLine_data();
    void answerGivesOneLine();
    void workerLinesKeepTheirOrderWhileBlocked();
    void linesQueuedBeforeTheCheckAreCleared();
};

void JavaCheckTest::answerGivesOneLine_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("line");
    QTest::newRow("version on stderr") << QByteArray("echo 'openjdk version \"17.0.9\"' >&2\nexit 1\n") << Qs(kJavaOk);
    QTest::newRow("upper case") << QByteArray("echo 'JAVA VERSION 8'\n") << Qs(kJavaOk);
    QTest::newRow("other output") << QByteArray("echo 'command not found'\nexit 127\n") << Qs(kJavaMissing);
    QTest::newRow("silent") << QByteArray("exit 0\n") << Qs(kJavaMissing);
    QTest::newRow("no java at all") << QByteArray() << Qs(kJavaMissing);
}

void JavaCheckTest::answerGivesOneLine()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, line);
    QTemporaryDir dir;
    if (!script.isEmpty())
        WriteJava(dir, script);
    OnlyOnPath path(dir.path());
    Forms forms;
    AddLog("earlier line");
    QTest::mouseClick(Form1->MlSkinButton1, Qt::LeftButton);
    QCOMPARE(Log(), QStringList{line});
}

void JavaCheckTest::workerLinesKeepTheirOrderWhileBlocked()
{
    QTemporaryDir dir;
    // The stand-in says when it runs and answers only when told to, so every
    // worker line arrives while the window waits for it.
    WriteJava(dir, "touch \"" + dir.path().toLocal8Bit() + "/started\"\n"
                   "while [ ! -e \"" + dir.path().toLocal8Bit() + "/go\" ]; do /bin/sleep 0.01; done\n"
                   "echo 'java version'\n");
    OnlyOnPath path(dir.path() + QStringLiteral(":/usr/bin:/bin"));
    Forms forms;
    AddLog("line before the check");
    const int count = 2000;
    bool sawStart = false;
    std::thread worker([&] {
        sawStart = WaitForFile(dir.filePath(QStringLiteral("started")));
        for (int i = 0; i < count; ++i)
            AddLog("worker " + std::to_string(i));
        QFile go(dir.filePath(QStringLiteral("go")));
        go.open(QIODevice::WriteOnly);
    });
    Form1->MlSkinButton1Click();
    worker.join();
    QVERIFY(sawStart);
    QCoreApplication::processEvents();
    // The check's own line acts at once; the job's lines made while the
    // window was blocked follow it, in their order.
    QStringList expected{Qs(kJavaOk)};
    for (int i = 0; i < count; ++i)
        expected << QStringLiteral("worker %1").arg(i);
    QCOMPARE(Log(), expected);
}

void JavaCheckTest::linesQueuedBeforeTheCheckAreCleared()
{
    QTemporaryDir dir;
    WriteJava(dir, "echo 'java version'\n");
    OnlyOnPath path(dir.path());
    Forms forms;
    // Made by a worker before the click, not yet shown when the click comes.
    std::thread([] { AddLog("line of the running job"); }).join();
    Form1->MlSkinButton1Click();
    QCoreApplication::processEvents();
    QCOMPARE(Log(), QStringList{Qs(kJavaOk)});
}

QTEST_MAIN(JavaCheckTest)
#include "java_check_test.moc"
