// Real jobs in the window: one runs to its summary and the folder button; a
// dropped one logs what quarnel-cli logs for it, after the window's own
// lines; a stop ends one cleanly; closing the window during one asks, stops
// it and waits for it; the buttons that come and go with a job show focus.

#include "app_fixture.h"

#include "report/messages.h"
#include "skin/controls.h"

#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace quarnel;
using namespace quarnel::app;
using namespace quarnel::app::test;

namespace {

// An OPPO WeChat backup from the sample maker, its database `mib` MiB large.
bool MakeBackup(const QString& path, int mib, bool chats = false)
{
    const QString code = QStringLiteral(
        "import sys; sys.path.insert(0, sys.argv[1]); import quarnel_samples as s\n"
        "entries = [(p, (int(sys.argv[3]) << 20 if int(sys.argv[3]) else d) if p.endswith('EnMicroMsg.db') else d)"
        " for p, d in (s.wechat_chat_entries(oppo=True) if sys.argv[4] == '1' else s.OPPO_WECHAT_ENTRIES)]\n"
        "s.make_tar(sys.argv[2], entries)\n");
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"), code, QStringLiteral(QUARNEL_SOURCE_ROOT "/tools/samples"), path,
                  QString::number(mib), QString::number(chats ? 1 : 0)});
    return python.waitForFinished(120000) && python.exitStatus() == QProcess::NormalExit &&
           python.exitCode() == 0;
}

// A Xiaomi WeChat backup whose stream is encrypted with `password`, made by
// the tests' own writer of Android backup streams.
bool MakeEncryptedXiaomiBackup(const QString& path, const QString& password)
{
    const QString tar = path + QStringLiteral(".payload");
    const QString code =
        QStringLiteral("import sys; sys.path.insert(0, sys.argv[1]); import quarnel_samples as s\n"
                       "s.make_tar(sys.argv[2], s.WECHAT_ENTRIES)\n");
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"), code, QStringLiteral(QUARNEL_SOURCE_ROOT "/tools/samples"), tar});
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        return false;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral(QUARNEL_SOURCE_ROOT "/tests/stream/abwriter.py"), path, tar,
                  QStringLiteral("password=") + password, QStringLiteral("prefix=mi")});
    return python.waitForFinished(60000) && python.exitStatus() == QProcess::NormalExit &&
           python.exitCode() == 0;
}

// What quarnel-cli logs for `backup` into `out`, with `out` written as "<out>".
QStringList CliLines(const QString& backup, const QString& out)
{
    QProcess cli;
    cli.start(QStringLiteral(QUARNEL_BIN_DIR "/quarnel-cli"),
              {QStringLiteral("--no-chats"), QStringLiteral("-b"), QStringLiteral("oppo"),
               QStringLiteral("-o"), out, backup});
    if (!cli.waitForFinished(60000) || cli.exitCode() != 0)
        return {QStringLiteral("quarnel-cli failed: ") + QString::fromUtf8(cli.readAllStandardError())};
    return QString::fromUtf8(cli.readAllStandardOutput())
        .replace(out, QStringLiteral("<out>"))
        .split('\n', Qt::SkipEmptyParts);
}

// The focus frame shows on `button` when it takes the focus from
// `elsewhere`, and it is all that changes: a dotted line 3 pixels inside
// its edge.
void CheckFocusFrame(QWidget* button, QWidget* elsewhere)
{
    elsewhere->setFocus();
    QVERIFY(!button->hasFocus());
    const QImage before = button->grab().toImage();
    button->setFocus();
    QVERIFY2(button->hasFocus(), qPrintable(button->objectName()));
    const QImage after = button->grab().toImage();
    QCOMPARE(after.size(), before.size());
    const qreal ratio = after.devicePixelRatio();
    int changed = 0;
    for (int y = 0; y < after.height(); ++y) {
        for (int x = 0; x < after.width(); ++x) {
            if (before.pixel(x, y) == after.pixel(x, y))
                continue;
            ++changed;
            const int lx = static_cast<int>(x / ratio);
            const int ly = static_cast<int>(y / ratio);
            const bool onFrame = lx == 3 || ly == 3 || lx == button->width() - 4 || ly == button->height() - 4;
            QVERIFY2(
                onFrame,
                qPrintable(QStringLiteral("%1 changed at %2,%3").arg(button->objectName()).arg(lx).arg(ly)));
        }
    }
    // A dotted line round the button (one pixel in three), not a pixel or two.
    const qreal perimeter = 2 * (button->width() + button->height() - 12) * ratio;
    QVERIFY2(changed >= perimeter / 4,
             qPrintable(QStringLiteral("%1: %2 of %3").arg(button->objectName()).arg(changed).arg(perimeter)));
}

// Tab from `from` lands on `button`, which shows its focus frame.
void CheckTabReaches(QWidget* from, QWidget* button)
{
    Win()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Win()));
    from->setFocus();
    QTest::keyClick(from, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), button);
    CheckFocusFrame(button, from);
}

QStringList FilesUnder(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next().mid(folder.size() + 1);
    return files;
}

} // namespace

// The samples' databases are no real ones: tests of the job itself leave
// the chats stage out (its own test below reads a real one).
void ChatsOff()
{
    auto* check = Child<skin::CheckBox>(Win(), "recoverChatsCheck");
    if (check->isChecked())
        QTest::mouseClick(check, Qt::LeftButton);
}

class JobWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void aJobRunsToItsSummary();
    void droppedBackupLogsInOrder();
    void stopEndsTheJobCleanly();
    void closingDuringAJobStopsIt();
    void encryptedBackupAsksForItsPassword_data();
    void encryptedBackupAsksForItsPassword();
    void javaConverterTakesTheJavaRoad();
    void recoveredChatsOpenFromTheWindow_data();
    void recoveredChatsOpenFromTheWindow();

private:
    // Starts a real job on `backup` into a fresh output folder, which holds
    // `earlier` (a file, by its path in that folder) when one is named.
    void Start(const QString& backup, const QString& earlier = {});
    QTemporaryDir work_;
    QString small_;
    QString large_;
    std::unique_ptr<QTemporaryDir> out_;
};

void JobWindowTest::initTestCase()
{
    QVERIFY(work_.isValid());
    small_ = work_.filePath(QStringLiteral("com.tencent.mm.tar"));
    large_ = work_.filePath(QStringLiteral("large/com.tencent.mm.tar"));
    QVERIFY(QDir().mkpath(work_.filePath(QStringLiteral("large"))));
    QVERIFY(MakeBackup(small_, 0));
    // Large enough that a stop comes while the database is being written.
    QVERIFY(MakeBackup(large_, 384));
}

void JobWindowTest::Start(const QString& backup, const QString& earlier)
{
    out_ = std::make_unique<QTemporaryDir>();
    if (!earlier.isEmpty()) {
        QVERIFY(QDir().mkpath(QFileInfo(out_->filePath(earlier)).absolutePath()));
        QFile file(out_->filePath(earlier));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QTest::mouseClick(Child<skin::RadioBox>(Win(), "brandOppoRadio"), Qt::LeftButton);
    Child<skin::Edit>(Win(), "pathEdit")->setText(out_->path());
    QVERIFY(Win()->OpenBackup(backup));
    QVERIFY(Win()->JobRunning());
    QVERIFY(Child<skin::ColorButton>(Win(), "stopButton")->isEnabled());
    // The road is locked from the start, before the job's first word.
    QVERIFY(!Child<skin::RadioBox>(Win(), "brandXiaomiRadio")->isEnabled());
    QVERIFY(!Child<skin::RadioBox>(Win(), "converterJavaRadio")->isEnabled());
}

void JobWindowTest::aJobRunsToItsSummary()
{
    Forms forms(true, true);
    ChatsOff();
    std::vector<std::string> opened;
    Win()->OpenWithDefault = [&](const std::string& target) {
        opened.push_back(target);
        return true;
    };
    Start(small_);
    QTRY_VERIFY_WITH_TIMEOUT(!Win()->JobRunning(), 30000);
    QCOMPARE(Log().last(), QString::fromStdString(Text(Language::Chinese, Msg::Done)));
    for (QWidget* input : {static_cast<QWidget*>(Child<skin::Edit>(Win(), "pathEdit")),
                           static_cast<QWidget*>(Child<skin::ColorButton>(Win(), "openBackupButton")),
                           static_cast<QWidget*>(Child<skin::RadioBox>(Win(), "brandXiaomiRadio"))})
        QVERIFY2(input->isEnabled(), qPrintable(input->objectName()));
    QVERIFY(!Child<skin::ColorButton>(Win(), "stopButton")->isEnabled());
    QVERIFY(!Child<skin::ProgressBar>(Win(), "progressBar")->isVisible());
    // The summary counts what is on disk now, the manifest aside.
    QStringList files = FilesUnder(out_->path());
    files.removeAll(Qs("提取清单.txt"));
    const QString summary = Child<skin::Label>(Win(), "summaryLabel")->text();
    QVERIFY2(summary.startsWith(Qs("共写入 %1 个文件").arg(files.size())),
             qPrintable(summary + files.join(',')));
    QVERIFY2(summary.contains(Qs("微信账号文件夹 1 个")), qPrintable(summary));
    QVERIFY(Child<skin::ColorButton>(Win(), "openFolderButton")->isVisible());
    // Tab reaches it from the open button (the Java check is hidden for OPPO).
    CheckTabReaches(Child<skin::ColorButton>(Win(), "openBackupButton"),
                    Child<skin::ColorButton>(Win(), "openFolderButton"));
    if (QTest::currentTestFailed())
        return;
    QTest::mouseClick(Child<skin::ColorButton>(Win(), "openFolderButton"), Qt::LeftButton);
    QCOMPARE(opened, std::vector<std::string>{out_->path().toStdString()});
}

void JobWindowTest::droppedBackupLogsInOrder()
{
    Forms forms(true, true);
    ChatsOff();
    QTemporaryDir cliOut;
    const QStringList cli = CliLines(large_, cliOut.path());
    QVERIFY2(cli.size() > 2 && cli.last() == QString::fromStdString(Text(Language::Chinese, Msg::Done)),
             qPrintable(cli.join('|')));
    out_ = std::make_unique<QTemporaryDir>();
    Child<skin::Edit>(Win(), "pathEdit")->setText(out_->path());
    // An OPPO backup dropped while Xiaomi is chosen; a second drop while
    // its job runs.
    QVERIFY(Drop(large_));
    QTRY_VERIFY(Win()->JobRunning());
    QVERIFY(!Drop(small_));
    QTRY_VERIFY_WITH_TIMEOUT(!Win()->JobRunning(), 60000);
    QVERIFY(Child<skin::RadioBox>(Win(), "brandOppoRadio")->isChecked());
    QStringList log = Log().replaceInStrings(out_->path(), QStringLiteral("<out>"));
    // The refusal joins the log where it came, and takes nothing from it.
    const QString refused = Qs("任务进行中，没有打开拖入的文件：com.tencent.mm.tar");
    QCOMPARE(log.count(refused), 1);
    QVERIFY(log.indexOf(refused) >= 2);
    log.removeOne(refused);
    // The file's line and the brand's, then what the job itself says.
    const QStringList expected = QStringList{cli.first(), Qs("文件内容是OPPO备份，已改选品牌：OPPO")} +
                                 cli.mid(1);
    QCOMPARE(log, expected);
}

void JobWindowTest::stopEndsTheJobCleanly()
{
    Forms forms(true, true);
    Start(large_);
    // The bar shows how far the job is before the stop.
    QTRY_VERIFY_WITH_TIMEOUT(Child<skin::ProgressBar>(Win(), "progressBar")->isVisible(), 20000);
    QVERIFY(Win()->JobRunning());
    // Tab reaches "停止" past the locked inputs.
    CheckTabReaches(Child<skin::Label>(Win(), "helpLink"), Child<skin::ColorButton>(Win(), "stopButton"));
    if (QTest::currentTestFailed())
        return;
    QTest::mouseClick(Child<skin::ColorButton>(Win(), "stopButton"), Qt::LeftButton);
    QVERIFY(!Child<skin::ColorButton>(Win(), "stopButton")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!Win()->JobRunning(), 10000);
    QCOMPARE(Log().last(), QString::fromStdString(Text(Language::Chinese, Msg::Stopped)));
    // The database in the making is gone; nothing half-written stays.
    for (const QString& file : FilesUnder(out_->path()))
        QVERIFY2(!file.endsWith(QStringLiteral("EnMicroMsg.db")), qPrintable(file));
    QVERIFY(Child<skin::ColorButton>(Win(), "openBackupButton")->isEnabled());
}

void JobWindowTest::closingDuringAJobStopsIt()
{
    Forms forms(true, true);
    BoxRecorder boxes(skin::kMessageBoxOk);
    Start(large_);
    QTRY_VERIFY_WITH_TIMEOUT(Child<skin::ProgressBar>(Win(), "progressBar")->isVisible(), 20000);
    QVERIFY(Win()->close());
    QCOMPARE(boxes.calls.size(), std::size_t{1});
    // By the time the window has closed, the job has ended as stopped.
    QVERIFY(!Win()->JobRunning());
    QCOMPARE(Log().last(), QString::fromStdString(Text(Language::Chinese, Msg::Stopped)));
    for (const QString& file : FilesUnder(out_->path()))
        QVERIFY2(!file.endsWith(QStringLiteral("EnMicroMsg.db")), qPrintable(file));
}

void JobWindowTest::encryptedBackupAsksForItsPassword_data()
{
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<bool>("runs");
    QTest::newRow("right at once") << QStringList{Qs("芝麻 open")} << true;
    QTest::newRow("wrong, then right") << QStringList{QStringLiteral("wrong"), Qs("芝麻 open")} << true;
    QTest::newRow("wrong, then cancelled") << QStringList{QStringLiteral("wrong"), QString()} << false;
}

void JobWindowTest::encryptedBackupAsksForItsPassword()
{
    QFETCH(QStringList, answers);
    QFETCH(bool, runs);
    const QString backup = work_.filePath(Qs("微信(com.tencent.mm).bak"));
    if (!QFile::exists(backup))
        QVERIFY(MakeEncryptedXiaomiBackup(backup, Qs("芝麻 open")));
    Forms forms(true, true);
    ChatsOff();
    std::vector<bool> asked;
    Win()->AskPassword = [&](const QString& name, bool again) -> std::optional<QString> {
        asked.push_back(again);
        if (name != Qs("微信(com.tencent.mm).bak") || asked.size() > static_cast<std::size_t>(answers.size()))
            return std::nullopt;
        const QString answer = answers[static_cast<qsizetype>(asked.size() - 1)];
        return answer.isEmpty() ? std::nullopt : std::optional<QString>(answer);
    };
    out_ = std::make_unique<QTemporaryDir>();
    Child<skin::Edit>(Win(), "pathEdit")->setText(out_->path());
    Win()->OpenBackup(backup);
    QTRY_VERIFY_WITH_TIMEOUT(!Win()->JobRunning(), 30000);
    std::vector<bool> expected(static_cast<std::size_t>(answers.size()), true);
    expected[0] = false;
    QCOMPARE(asked, expected);
    if (runs) {
        QCOMPARE(Log().last(), QString::fromStdString(Text(Language::Chinese, Msg::Done)));
    } else {
        // The job asked and was given no password after a wrong one.
        QCOMPARE(Log().last(), QString::fromStdString(Text(Language::Chinese, Msg::StreamWrongPassword,
                                                           {backup.toStdString()})));
        QVERIFY(FilesUnder(out_->path()).isEmpty());
    }
    // The password is never shown.
    QVERIFY(!Log().join(QLatin1Char('\n')).contains(Qs("芝麻")));
}

void JobWindowTest::javaConverterTakesTheJavaRoad()
{
    const QString backup = work_.filePath(Qs("微信(com.tencent.mm).bak"));
    if (!QFile::exists(backup))
        QVERIFY(MakeEncryptedXiaomiBackup(backup, Qs("芝麻 open")));
    Forms forms(true, true);
    ChatsOff();
    bool asked = false;
    Win()->AskPassword = [&](const QString&, bool) -> std::optional<QString> {
        asked = true;
        return Qs("芝麻 open");
    };
    QTest::mouseClick(Child<skin::RadioBox>(Win(), "converterJavaRadio"), Qt::LeftButton);
    out_ = std::make_unique<QTemporaryDir>();
    Child<skin::Edit>(Win(), "pathEdit")->setText(out_->path());
    Win()->OpenBackup(backup);
    QTRY_VERIFY_WITH_TIMEOUT(!Win()->JobRunning(), 60000);
    // The Java road cuts the header first, and its extractor decrypts with
    // the password asked for before the job.
    QVERIFY(asked);
    QVERIFY2(Log().contains(QString::fromStdString(Text(Language::Chinese, Msg::CutStart))),
             qPrintable(Log().join('|')));
    QCOMPARE(Log().last(), QString::fromStdString(Text(Language::Chinese, Msg::Done)));
    QVERIFY(!Log().join(QLatin1Char('\n')).contains(Qs("芝麻")));
}

void JobWindowTest::recoveredChatsOpenFromTheWindow_data()
{
    QTest::addColumn<bool>("recover");
    QTest::addColumn<QString>("earlier"); // an earlier job's export in the output folder
    QTest::addColumn<QString>("opens");   // what 打开聊天记录 opens, below the output folder
    QTest::newRow("recover chats on") << true << QString() << Qs("微信备份/聊天记录/*/index.html");
    QTest::newRow("recover chats off") << false << QString() << QString();
    // Two accounts now: the page that links both.
    QTest::newRow("beside an earlier QQ export")
        << true << Qs("QQ备份/聊天记录/10001/index.html") << Qs("聊天记录/index.html");
}

void JobWindowTest::recoveredChatsOpenFromTheWindow()
{
    QFETCH(bool, recover);
    QFETCH(QString, earlier);
    QFETCH(QString, opens);
    const QString backup = work_.filePath(QStringLiteral("chats/com.tencent.mm.tar"));
    if (!QFile::exists(backup)) {
        QVERIFY(QDir().mkpath(work_.filePath(QStringLiteral("chats"))));
        QVERIFY(MakeBackup(backup, 0, true));
    }
    Forms forms(true, true);
    std::vector<std::string> opened;
    Win()->OpenWithDefault = [&](const std::string& target) {
        opened.push_back(target);
        return true;
    };
    if (!recover)
        QTest::mouseClick(Child<skin::CheckBox>(Win(), "recoverChatsCheck"), Qt::LeftButton);
    // The zone chosen in the window is the one the pages show.
    auto* zones = Child<QComboBox>(Win(), "timeZoneCombo");
    zones->setCurrentIndex(zones->findData(QStringLiteral("UTC+05:45")));
    Start(backup, earlier);
    QTRY_VERIFY_WITH_TIMEOUT(!Win()->JobRunning(), 60000);
    QCOMPARE(Log().last(), QString::fromStdString(Text(Language::Chinese, Msg::Done)));
    QCOMPARE(Child<skin::ColorButton>(Win(), "openChatsButton")->isVisible(), recover);
    if (!recover) {
        QVERIFY(!QDir(out_->filePath(Qs("微信备份/聊天记录"))).exists());
        return;
    }
    QTest::mouseClick(Child<skin::ColorButton>(Win(), "openChatsButton"), Qt::LeftButton);
    QCOMPARE(opened.size(), std::size_t{1});
    const QString page = QString::fromStdString(opened[0]);
    const QRegularExpression expected(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(out_->path() + QLatin1Char('/')) +
        QRegularExpression::escape(opens).replace(QStringLiteral("\\*"), QStringLiteral("[0-9a-f]{32}"))));
    QVERIFY2(expected.match(page).hasMatch(), qPrintable(page));
    // The account's pages say the zone their times are in.
    QDirIterator pages(out_->filePath(Qs("微信备份/聊天记录")), {QStringLiteral("index.html")}, QDir::Files,
                       QDirIterator::Subdirectories);
    QVERIFY(pages.hasNext());
    QFile html(pages.next());
    QVERIFY(html.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(html.readAll()).contains(QStringLiteral("UTC+05:45")));
}

QTEST_MAIN(JobWindowTest)
#include "job_window_test.moc"
