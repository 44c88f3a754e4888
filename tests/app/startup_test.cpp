// Start-up: the forms in their order with the skin resource bound, and the
// program's answer when there is no display.

#include "app_fixture.h"

#include "app/udatamodul.h"
#include "skin/mlskin_form.h"

#include <QProcess>
#include <QtTest>

using namespace quarnel::app;
using namespace quarnel::app::test;

class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void formsAndSkinResource();
    void noDisplay_data();
    void noDisplay();
};

void StartupTest::formsAndSkinResource()
{
    CreateForms();
    QVERIFY(Form1 && DataModule2 && FR_seldir);
    QCOMPARE(Form1->MlSkinForm1->SkinRes(), DataModule2->MlSkinRes1);
    QVERIFY(!FR_seldir->isVisible());
    QVERIFY(!FR_seldir->MlSkinForm1->SkinRes());
    // The dialog has the pack's default look.
    QCOMPARE(FR_seldir->MlSkinForm1->Look().TitlerColor, 16761926);
    QCOMPARE(FR_seldir->size(), QSize(366, 403));
    FreeForms();
    QVERIFY(!Form1 && !DataModule2 && !FR_seldir);
}

void StartupTest::noDisplay_data()
{
    QTest::addColumn<QStringList>("set");
    QTest::addColumn<int>("code");
    QTest::newRow("nothing set") << QStringList{} << kNoDisplayExit;
    QTest::newRow("empty DISPLAY") << QStringList{"DISPLAY="} << kNoDisplayExit;
}

void StartupTest::noDisplay()
{
    QFETCH(QStringList, set);
    QFETCH(int, code);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    for (const QString& pair : set)
        env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(QUARNEL_BIN_DIR "/quarnel"), {});
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitCode(), code);
    QVERIFY(program.readAllStandardError().contains("no display found"));
}

QTEST_MAIN(StartupTest)
#include "startup_test.moc"
