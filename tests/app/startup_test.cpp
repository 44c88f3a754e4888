// Start-up: the main window with its look and its folder dialog, a
// portable copy, and the program's answer when there is no display.

#include "app_fixture.h"

#include "skin/frame.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/files.h"

using namespace quarnel::app;
using namespace quarnel::app::test;
namespace skin = quarnel::skin;

// A display number no server listens on (checked before use): connecting to
// it fails at once, as with a DISPLAY left over from a closed session.
constexpr int kSilentDisplay = 4093;

class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void mainWindowAndItsLooks();
    void portableCopyKeepsItsChoicesBesideIt();
    void portableChild();
    void noDisplay_data();
    void noDisplay();
    void givenFile_data();
    void givenFile();
};

void StartupTest::mainWindowAndItsLooks()
{
    QPointer<MainWindow> window;
    QPointer<OutputFolderDialog> dialog;
    {
        const std::unique_ptr<MainWindow> made = CreateMainWindow();
        window = made.get();
        dialog = &made->FolderDialog();
        QCOMPARE(Child<skin::Frame>(window, "frame")->CurrentLook().titleColor, 16621099);
        QVERIFY(!dialog->isVisible());
        // The dialog has the default look.
        QCOMPARE(Child<skin::Frame>(dialog, "frame")->CurrentLook().titleColor, skin::Look{}.titleColor);
        QVERIFY(dialog->width() >= 366 && dialog->height() >= 403);
    }
    QVERIFY(!window && !dialog);
}

void StartupTest::portableCopyKeepsItsChoicesBesideIt()
{
    // A copy of this program with "quarnel.ini" beside it runs portableChild.
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("startup_copy"));
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
    QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::ExeOwner));
    QFile ini(dir.filePath(QStringLiteral("quarnel.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\nbrand=oppo\n");
    ini.close();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUARNEL_PORTABLE_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(copy, {QStringLiteral("portableChild")});
    QVERIFY(child.waitForFinished(20000));
    const QByteArray output = child.readAllStandardOutput();
    QVERIFY2(child.exitCode() == 0, output.constData());
    QVERIFY(output.contains("PASS   : StartupTest::portableChild()"));
}

void StartupTest::portableChild()
{
    if (qgetenv("QUARNEL_PORTABLE_CHILD").isEmpty())
        QSKIP("runs in the portable copy only");
    const QString folder = QString::fromStdString(quarnel::platform::ProgramFolder());
    QVERIFY(IsPortable());
    QCOMPARE(DefaultOutputFolder(), folder);
    QCOMPARE(RememberedChoices::Load().Brand, QStringLiteral("oppo"));
    QCOMPARE(OpenSettings()->fileName(), folder + QStringLiteral("quarnel.ini"));
}

void StartupTest::noDisplay_data()
{
    QTest::addColumn<QStringList>("set");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("says");
    QTest::newRow("nothing set") << QStringList{} << kNoDisplayExit << QByteArray("no display found");
    QTest::newRow("empty DISPLAY") << QStringList{"DISPLAY="} << kNoDisplayExit
                                   << QByteArray("no display found");
    // Qt itself would abort here, after lines about its plugins.
    QTest::newRow("DISPLAY that does not answer")
        << QStringList{"DISPLAY=:" + QString::number(kSilentDisplay)} << kNoDisplayExit
        << QByteArray("no window system answers (DISPLAY=:") + QByteArray::number(kSilentDisplay);
    QTest::newRow("unknown platform")
        << QStringList{"QT_QPA_PLATFORM=nosuchplatform"} << kNoDisplayExit
        << QByteArray("no window system answers (QT_QPA_PLATFORM=nosuchplatform)");
}

void StartupTest::noDisplay()
{
    QFETCH(QStringList, set);
    QFETCH(int, code);
    QFETCH(QByteArray, says);
    if (set.join(QLatin1Char(' ')).contains(QStringLiteral("DISPLAY=:")) &&
        QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(kSilentDisplay)))
        QSKIP("a display server runs on the number this test takes as silent");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    for (const QString& pair : set)
        env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(QUARNEL_BIN_DIR "/quarnel"), {});
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), code);
    const QByteArray said = program.readAllStandardError();
    QVERIFY2(said.contains(says), said.constData());
    QVERIFY2(said.count('\n') == 1 && said.endsWith('\n'), said.constData());
}

void StartupTest::givenFile_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("file");
    const QString here = QDir::currentPath();
    QTest::newRow("none") << QStringList{"quarnel"} << QString();
    QTest::newRow("a path") << QStringList{"quarnel", "/b/微信.bak"} << Qs("/b/微信.bak");
    QTest::newRow("relative") << QStringList{"quarnel", "a/x.tar"} << here + QStringLiteral("/a/x.tar");
    QTest::newRow("file address") << QStringList{"quarnel", "file:///b/a%20b.bak"}
                                  << QStringLiteral("/b/a b.bak");
    QTest::newRow("two files") << QStringList{"quarnel", "/a.bak", "/b.bak"} << QString();
    QTest::newRow("an option") << QStringList{"quarnel", "--help"} << QString();
    QTest::newRow("empty") << QStringList{"quarnel", ""} << QString();
}

void StartupTest::givenFile()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, file);
    QCOMPARE(GivenFile(arguments), file);
}

QTEST_MAIN(StartupTest)
#include "startup_test.moc"
