#pragma once
// The main window: brand choice, output folder, opening a backup (by the
// button or by dropping it on the window), which starts one job; the job's
// progress, stop and summary; the Java check, the usage help, the settings
// row, the promotional link and the log.

#include "app/app_settings.h"
#include "app/open_dialog.h"
#include "job/java_converter.h"
#include "job/job.h"
#include "report/messages.h"

#include <QStringList>
#include <QWidget>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QButtonGroup;
class QIcon;
class QMenu;

namespace quarnel::skin {
class TMlSkinBorderPanel;
class TMlSkinButton;
class TMlSkinCheckBox;
class TMlSkinColorButton;
class TMlSkinEdit;
class TMlSkinForm;
class TMlSkinLabel;
class TMlSkinMemo;
class TMlSkinNCLabel;
class TMlSkinPanel;
class TMlSkinProgressBar;
class TMlSkinRadioBox;
class TMlSkinScrollBar;
class TMlSkinSystemButton;
} // namespace quarnel::skin

namespace quarnel::app {

class TBusyImage;

// What the last job wrote, for the line below the log.
struct TJobSummary {
    std::size_t files = 0;
    std::uint64_t bytes = 0;
    std::size_t replaced = 0;     // files that replaced older ones of the same name
    std::size_t skipped = 0;      // items that could not be written
    std::size_t accounts = 0;     // WeChat account folders among the files
    QString outputFolder;         // where "打开文件夹" goes
    // What "打开聊天记录" opens: the page that lists every account's chats,
    // or the only account's index.html; empty when there is no such page.
    QString chatsIndex;
    // Several accounts' index pages and no page that lists them all: the
    // button offers each in a menu.
    QStringList chatsPages;
};

// The number of distinct WeChat account folders (32 hex digits) in `paths`.
std::size_t CountAccountFolders(const QStringList& paths);

// The client area's size at the start and its least size.
inline constexpr int kClientWidth = 664;
inline constexpr int kClientHeight = 544;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // Builds the controls and runs FormCreate.
    TForm1();
    ~TForm1() override;

    skin::TMlSkinForm* MlSkinForm1;
    skin::TMlSkinNCLabel* MlSkinNCLabel1;
    skin::TMlSkinSystemButton* MlSkinSystemButton1;
    skin::TMlSkinPanel* MlSkinPanel2;
    skin::TMlSkinLabel* MlSkinLabel8;
    skin::TMlSkinRadioBox* MlSkinRadioBox1;
    skin::TMlSkinRadioBox* MlSkinRadioBox2;
    skin::TMlSkinLabel* MlSkinLabel2;
    skin::TMlSkinLabel* MlSkinLabel1;
    skin::TMlSkinEdit* MlSkinEdit1;
    skin::TMlSkinColorButton* MlSkinColorButton1;
    skin::TMlSkinColorButton* MlSkinColorButton2;
    skin::TMlSkinPanel* MlSkinPanel1;
    TBusyImage* Image1;
    // The job's progress and "停止", in the busy picture's row.
    skin::TMlSkinProgressBar* MlSkinProgressBar1;
    skin::TMlSkinColorButton* MlSkinColorButton3;
    skin::TMlSkinButton* MlSkinButton1;
    // "打开文件夹", beside the Java check once a job has written.
    skin::TMlSkinColorButton* MlSkinColorButton4;
    skin::TMlSkinLabel* MlSkinLabel5;
    skin::TMlSkinBorderPanel* MlSkinBorderPanel1;
    skin::TMlSkinMemo* MlSkinMemo1;
    skin::TMlSkinScrollBar* MlSkinScrollBar2;
    skin::TMlSkinScrollBar* MlSkinScrollBar1;
    // Below the log: the last job's summary and "打开聊天记录".
    skin::TMlSkinLabel* MlSkinLabel9;
    skin::TMlSkinColorButton* MlSkinColorButton5;
    // The settings row: chat recovery, converter, language.
    skin::TMlSkinPanel* MlSkinPanel3;
    skin::TMlSkinCheckBox* MlSkinCheckBox1;
    skin::TMlSkinLabel* MlSkinLabel10;
    skin::TMlSkinRadioBox* MlSkinRadioBox3;
    skin::TMlSkinRadioBox* MlSkinRadioBox4;
    skin::TMlSkinLabel* MlSkinLabel11;
    skin::TMlSkinRadioBox* MlSkinRadioBox5;
    skin::TMlSkinRadioBox* MlSkinRadioBox6;
    skin::TMlSkinBorderPanel* MlSkinBorderPanel2;
    skin::TMlSkinLabel* MlSkinLabel4;
    // The recommendation line: the text before the tool's name, the name
    // (the link) and the text after it, each as wide as its text.
    skin::TMlSkinLabel* MlSkinLabel6;
    skin::TMlSkinLabel* MlSkinLabel7;
    skin::TMlSkinLabel* MlSkinLabel12;
    skin::TMlSkinLabel* MlSkinLabel3;
    TOpenDialog OpenDialog1;

    // Starts one job for a backup file. Tests put a stand-in here.
    std::function<void(const std::string& fileName)> StartWorker;
    // Asks the running job to stop. Tests put a stand-in here.
    std::function<void()> StopWorker;
    // The Java check, run off the window's thread; tests put a stand-in here.
    std::function<quarnel::JavaCheck(std::chrono::milliseconds limit)> RunJavaCheck;
    // How long the Java check may take; the window gives up a little later
    // should the check itself not end.
    int JavaCheckLimitMs = 15000;
    // Asks for an encrypted backup's password; `again` after a wrong one.
    // Nothing: the user gave none. Tests put a stand-in here.
    std::function<std::optional<QString>(const QString& fileName, bool again)> AskPassword;
    // Opens a folder or a file with the desktop's default handler.
    std::function<bool(const std::string&)> OpenWithDefault;

    // From starting a worker until its end is reported.
    bool JobRunning() const { return jobRunning_; }
    bool JavaCheckRunning() const { return javaCheckRunning_; }
    const TRememberedChoices& Choices() const { return choices_; }

    void FormCreate();
    void MlSkinColorButton1Click();
    void MlSkinColorButton2Click();
    void MlSkinButton1Click();
    void MlSkinLabel5Click();
    void MlSkinLabel7Click();
    void MlSkinRadioBox1Click();
    void MlSkinRadioBox2Click();

    // The same checks and start as the open-backup button, for a file given
    // without the file dialog (a drop). False when no job started.
    bool OpenBackup(const QString& fileName);

    // What the job's events show, on the window's thread.
    void ShowLogLine(const std::string& line);
    void ShowControlsEnabled(bool enabled);
    void ShowJobEnded();
    // How far the running job is; total 0 when unknown.
    void ShowProgress(std::string_view step, std::uint64_t done, std::uint64_t total);
    // The line that sums up a finished job, and the buttons to its results.
    void ShowSummary(const TJobSummary& summary);
    // A job's end: what the window shows of its result.
    void ShowJobResult(const JobResult& result);
    QString SummaryText() const;

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void SetTabOrder();
    void Retranslate();
    void Arrange();
    void ChooseBrand(const QString& brand);
    void UpdateFilter();
    bool CheckOutputFolder();
    // `note`, when given, follows the line that names the file.
    void StartJob(const QString& fileName, const std::string& note = {});
    void JavaCheckAnswered(unsigned round, const std::string& line);
    void StopClick();
    void SetInputsLocked(bool locked);
    void Remember();
    void ChatsClick();
    // The window's own lines join the log the way the job's lines do.
    void AddLine(const std::string& line);
    void Say(Msg id, std::initializer_list<std::string_view> args = {});

    QWidget* client_ = nullptr;
    QButtonGroup* converterGroup_ = nullptr;
    QButtonGroup* languageGroup_ = nullptr;
    TRememberedChoices choices_;
    bool jobRunning_ = false;
    bool javaCheckRunning_ = false;
    unsigned javaCheckRound_ = 0;
    bool progressSeen_ = false;
    TJobSummary summary_;
    bool hasSummary_ = false;
    // The job the window owns (the last one, until the next starts).
    void StartOwnedJob(const std::string& fileName);
    std::optional<std::string> PasswordFor(const std::string& fileName);
    class JobEvents;
    std::unique_ptr<JobEvents> jobEvents_;
    QMenu* chatsMenu_ = nullptr;
    std::unique_ptr<Job> job_;
};

extern TForm1* Form1;

// The program's icon, for the window list and the task bar.
QIcon AppIcon();

// The usage text shown by the help link, lines joined by CR LF.
QString UsageText();

// A byte count as the window shows it: "512 B", "1.5 KB", "12.3 MB", "2.00 GB".
QString FormatSize(std::uint64_t bytes);

} // namespace quarnel::app
