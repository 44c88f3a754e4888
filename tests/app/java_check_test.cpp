// The Java check button: its one log line for each answer of a stand-in
// "java" on the test's own PATH, the window answering while the check runs
// off its thread, the time limit, and the lock while a job runs.

#include "app_fixture.h"

#include "report/messages.h"
#include "skin/controls.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

using namespace quarnel;
using namespace quarnel::app;
using namespace quarnel::app::test;

namespace {

const char kJavaOk[] = "本机JAVA环境正常，可以使用！";
const char kJavaMissing[] =
    "本机未安装JAVA环境！操作失败！可百度一下：\"JAVA jre下载\" 并安装，之后重新运行本程序。";

void WriteJava(const QTemporaryDir& dir, const QByteArray& body)
{
    QFile script(dir.filePath(QStringLiteral("java")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n" + body);
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

class JavaCheckTest : public QObject {
    Q_OBJECT
private slots:
    void answerGivesOneLine_data();
    void answerGivesOneLine();
    void windowAnswersWhileTheCheckRuns();
    void checkThatNeverAnswersEndsAtTheLimit_data();
    void checkThatNeverAnswersEndsAtTheLimit();
    void lockedWhileAJobRuns();
};

void JavaCheckTest::answerGivesOneLine_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("line");
    QTest::newRow("version on stderr")
        << QByteArray("echo 'openjdk version \"17.0.9\"' >&2\nexit 1\n") << Qs(kJavaOk);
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
    Win()->ShowLogLine("earlier line");
    QTest::mouseClick(Child<skin::PictureButton>(Win(), "javaCheckButton"), Qt::LeftButton);
    QTRY_VERIFY(!Win()->JavaCheckRunning());
    QCOMPARE(Log(), QStringList{line});
    QVERIFY(Child<skin::PictureButton>(Win(), "javaCheckButton")->isEnabled());
}

void JavaCheckTest::windowAnswersWhileTheCheckRuns()
{
    QTemporaryDir dir;
    // The stand-in answers only when told to.
    WriteJava(dir, "while [ ! -e \"" + dir.path().toLocal8Bit() +
                       "/go\" ]; do /bin/sleep 0.01; done\n"
                       "echo 'java version'\n");
    OnlyOnPath path(dir.path() + QStringLiteral(":/usr/bin:/bin"));
    Forms forms;
    QTest::mouseClick(Child<skin::PictureButton>(Win(), "javaCheckButton"), Qt::LeftButton);
    QVERIFY(Win()->JavaCheckRunning());
    QVERIFY(!Child<skin::PictureButton>(Win(), "javaCheckButton")->isEnabled());
    // The event loop runs meanwhile: a timer fires and a job's line shows.
    bool fired = false;
    QTimer::singleShot(20, this, [&] { fired = true; });
    std::thread([] {
        QMetaObject::invokeMethod(
            Win(), [] { Win()->ShowLogLine("job line"); }, Qt::QueuedConnection);
    }).join();
    QTRY_VERIFY(fired);
    QTRY_COMPARE(Log(), QStringList{"job line"});
    QVERIFY(Win()->JavaCheckRunning());
    // A second click while it runs starts nothing.
    QTest::mouseClick(Child<skin::PictureButton>(Win(), "javaCheckButton"), Qt::LeftButton);
    QFile go(dir.filePath(QStringLiteral("go")));
    QVERIFY(go.open(QIODevice::WriteOnly));
    QTRY_VERIFY(!Win()->JavaCheckRunning());
    QCOMPARE(Log(), (QStringList{"job line", Qs(kJavaOk)}));
}

void JavaCheckTest::checkThatNeverAnswersEndsAtTheLimit_data()
{
    QTest::addColumn<bool>("checkEndsItself");
    QTest::newRow("a java that never answers") << true;
    QTest::newRow("a check that never returns") << false;
}

void JavaCheckTest::checkThatNeverAnswersEndsAtTheLimit()
{
    QFETCH(bool, checkEndsItself);
    QTemporaryDir dir;
    WriteJava(dir, "exec /bin/sleep 30\n");
    OnlyOnPath path(dir.path() + QStringLiteral(":/usr/bin:/bin"));
    Forms forms;
    std::atomic<bool> release{false};
    if (!checkEndsItself)
        Win()->RunJavaCheck = [&release](std::chrono::milliseconds) {
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return JavaCheck{true, false, "late"};
        };
    Win()->JavaCheckLimitMs = 1000;
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(Child<skin::PictureButton>(Win(), "javaCheckButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!Win()->JavaCheckRunning(), 10000);
    QVERIFY(clock.elapsed() < 5000);
    QCOMPARE(Log(), QStringList{QString::fromStdString(Text(Language::Chinese, Msg::JavaTimedOut, {"1"}))});
    QVERIFY(Child<skin::PictureButton>(Win(), "javaCheckButton")->isEnabled());
    // An answer that comes too late adds nothing.
    release = true;
    QTest::qWait(100);
    QCOMPARE(Log().size(), 1);
}

void JavaCheckTest::lockedWhileAJobRuns()
{
    Forms forms;
    bool ran = false;
    Win()->RunJavaCheck = [&ran](std::chrono::milliseconds) { return ran = true, JavaCheck{}; };
    Win()->ShowControlsEnabled(false);
    QVERIFY(!Child<skin::PictureButton>(Win(), "javaCheckButton")->isEnabled());
    Win()->OnJavaCheck();
    QVERIFY(!Win()->JavaCheckRunning());
    Win()->ShowControlsEnabled(true);
    QVERIFY(Child<skin::PictureButton>(Win(), "javaCheckButton")->isEnabled());
    QVERIFY(!ran);
}

QTEST_MAIN(JavaCheckTest)
#include "java_check_test.moc"
