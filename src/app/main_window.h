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
#include "skin/look.h"

#include <QColor>
#include <QPointer>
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
#include <vector>

class QButtonGroup;
class QComboBox;
class QIcon;
class QMenu;

namespace quarnel::skin {
class BorderPanel;
class PictureButton;
class CheckBox;
class ColorButton;
class Edit;
class Frame;
class Label;
class LogView;
class MessageBox;
class TitleLabel;
class Panel;
class ProgressBar;
class RadioBox;
class ScrollBar;
class TitleButtons;
} // namespace quarnel::skin

namespace quarnel::app {

class BusyImage;
class OutputFolderDialog;

// What the last job wrote and how it ended, for the line below the log.
struct JobSummary {
    // A full success, one with something missing, a failure, a stop.
    enum class Outcome { Done, Partial, Failed, Stopped };
    Outcome outcome = Outcome::Done;
    // For Failed: what went wrong and what to do, in one line.
    QString problem;
    // For Partial: chat recovery was asked for and gave no pages.
    bool chatsMissing = false;
    std::size_t files = 0;
    std::uint64_t bytes = 0;
    std::size_t replaced = 0; // files that replaced older ones of the same name
    std::size_t skipped = 0;  // items that could not be written
    std::size_t accounts = 0; // WeChat account folders among the files
    QString outputFolder;     // where "打开文件夹" goes
    // What "打开聊天记录" opens: the page that lists every account's chats,
    // or the only account's index.html; empty when there is no such page.
    QString chatsIndex;
    // Several accounts' index pages and no page that lists them all: the
    // button offers each in a menu.
    QStringList chatsPages;
};

// The number of distinct WeChat account folders (32 hex digits) in `paths`.
std::size_t CountAccountFolders(const QStringList& paths);

// The client area's size at the start, and the least it shrinks to to fit
// a small screen (the log keeps a few lines).
inline constexpr int kClientWidth = 664;
inline constexpr int kClientHeight = 570;
inline constexpr int kLeastClientWidth = 620;
inline constexpr int kLeastClientHeight = 407;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    // Builds the controls and takes the remembered choices.
    MainWindow();
    ~MainWindow() override;

    // Starts one job as asked. Tests put a stand-in here.
    std::function<void(const JobRequest& request)> StartWorker;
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
    const RememberedChoices& Choices() const { return choices_; }
    // The file dialog of "打开备份文件" and the output-folder dialog, kept
    // between openings so each opens where it was left.
    OpenDialog& FileDialog() { return openDialog_; }
    OutputFolderDialog& FolderDialog() { return *folderDialog_; }

    void OnChooseFolder();
    void OnOpenBackup();
    void OnJavaCheck();
    void OnHelp();
    void OnRecommendLink();
    void OnBrandXiaomi();
    void OnBrandOppo();

    // The same checks and start as the open-backup button, for a file given
    // without the file dialog (a drop). False when no job started.
    bool OpenBackup(const QString& fileName);
    // As a drop of that file: opened once the event loop runs, so that any
    // message box opens over a window that stands.
    void OpenGivenFile(const QString& fileName);

    // What the job's events show, on the window's thread.
    void ShowLogLine(const std::string& line);
    void ShowControlsEnabled(bool enabled);
    void ShowJobEnded();
    // How far the running job is; total 0 when unknown.
    void ShowProgress(std::string_view step, std::uint64_t done, std::uint64_t total);
    // The line that sums up a finished job, and the buttons to its results.
    void ShowSummary(const JobSummary& summary);
    // A job's end: what the window shows of its result.
    void ShowJobResult(const JobResult& result);
    QString SummaryText() const;
    // The summary's colour: it tells a failure and a partial success apart
    // from a full one at a glance.
    static QColor OutcomeColor(JobSummary::Outcome outcome);
    // What a failed job's summary says: what went wrong, what to do.
    static QString ProblemLine(const JobResult& result);

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    skin::Frame* frame_ = nullptr;
    skin::TitleLabel* titleLabel_ = nullptr;
    skin::TitleButtons* titleButtons_ = nullptr;
    skin::Panel* brandPanel_ = nullptr;
    skin::Label* brandLabel_ = nullptr;
    skin::RadioBox* brandXiaomiRadio_ = nullptr;
    skin::RadioBox* brandOppoRadio_ = nullptr;
    skin::Label* outputHintLabel_ = nullptr;
    skin::Label* pathLabel_ = nullptr;
    skin::Edit* pathEdit_ = nullptr;
    skin::ColorButton* chooseFolderButton_ = nullptr;
    skin::ColorButton* openBackupButton_ = nullptr;
    skin::Panel* busyPanel_ = nullptr;
    BusyImage* busyImage_ = nullptr;
    // The job's progress and "停止", in the busy picture's row.
    skin::ProgressBar* progressBar_ = nullptr;
    skin::ColorButton* stopButton_ = nullptr;
    skin::PictureButton* javaCheckButton_ = nullptr;
    // "打开文件夹", beside the Java check once a job has written.
    skin::ColorButton* openFolderButton_ = nullptr;
    skin::Label* helpLink_ = nullptr;
    skin::BorderPanel* logPanel_ = nullptr;
    skin::LogView* logView_ = nullptr;
    skin::ScrollBar* logVerticalBar_ = nullptr;
    skin::ScrollBar* logHorizontalBar_ = nullptr;
    // Below the log: the last job's summary and "打开聊天记录".
    skin::Label* summaryLabel_ = nullptr;
    skin::ColorButton* openChatsButton_ = nullptr;
    // The settings row: chat recovery, converter, language.
    skin::Panel* settingsPanel_ = nullptr;
    skin::CheckBox* recoverChatsCheck_ = nullptr;
    skin::Label* converterLabel_ = nullptr;
    skin::RadioBox* converterStreamRadio_ = nullptr;
    skin::RadioBox* converterJavaRadio_ = nullptr;
    skin::Label* languageLabel_ = nullptr;
    skin::RadioBox* languageChineseRadio_ = nullptr;
    skin::RadioBox* languageEnglishRadio_ = nullptr;
    // The zone the recovered chats show their times in.
    skin::Label* timeZoneLabel_ = nullptr;
    QComboBox* timeZoneCombo_ = nullptr;
    skin::BorderPanel* notePanel_ = nullptr;
    skin::Label* javaNoteLabel_ = nullptr;
    // The recommendation line: the text before the tool's name, the name
    // (the link) and the text after it, each as wide as its text.
    skin::Label* recommendLeadLabel_ = nullptr;
    skin::Label* recommendLink_ = nullptr;
    skin::Label* recommendTailLabel_ = nullptr;
    OpenDialog openDialog_;
    std::unique_ptr<OutputFolderDialog> folderDialog_;
    void CreateControls();
    void LoadChoices();
    void PlaceOnScreen();
    void FitProgressText();
    void SetTabOrder();
    void Retranslate();
    void Arrange();
    void ChooseBrand(const QString& brand);
    void UpdateFilter();
    bool CheckOutputFolder();
    // `note`, when given, follows the line that names the file.
    void StartJob(const QString& fileName, const std::string& note = {});
    void JavaCheckAnswered(unsigned round, const std::string& line);
    void OnStop();
    void SetInputsLocked(bool locked);
    void Remember();
    void OnOpenChats();
    // Opens a folder, page or address with the desktop's handler.
    void Open(const QString& target);
    // The window's own lines join the log the way the job's lines do.
    void AddLine(const std::string& line);
    void Say(Msg id, std::initializer_list<std::string_view> args = {});

    QWidget* client_ = nullptr;
    QButtonGroup* converterGroup_ = nullptr;
    QButtonGroup* languageGroup_ = nullptr;
    RememberedChoices choices_;
    bool jobRunning_ = false;
    bool javaCheckRunning_ = false;
    unsigned javaCheckRound_ = 0;
    bool progressSeen_ = false;
    // The running step's name and figures, kept to fit them again when the
    // bar's width changes.
    QString progressStep_;
    QString progressCount_;
    JobSummary summary_;
    bool hasSummary_ = false;
    // The job the window owns (the last one, until the next starts).
    void StartOwnedJob(JobRequest request);
    // The job's question, answered from the password dialog.
    void AskJobPassword(const PasswordQuestion& question);
    class JobEvents;
    std::unique_ptr<JobEvents> jobEvents_;
    QMenu* chatsMenu_ = nullptr;
    // The quit prompt while it is shown.
    QPointer<skin::MessageBox> quitPrompt_;
    std::unique_ptr<Job> job_;
};

// The main window's frame: its colours differ from the other windows'.
skin::Look MainWindowLook();

// Where the file dialog opens the first time: the documents folder, or
// the home folder when there is none.
QString FirstBackupFolder();

// Which brand's road a file takes by its content: "mi" (a Xiaomi backup or
// a plain Android backup), "oppo" (a tar), or empty when it tells neither.
QString BrandOfBackup(const QString& path);

// The program's icon, for the window list and the task bar.
QIcon AppIcon();

// The usage text shown by the help link, lines joined by CR LF.
QString UsageText();

// "UTC+08:00" for an offset of that many seconds east of UTC.
QString OffsetName(int seconds);

// The offsets the time zone choice offers beside the machine's own, in
// seconds east of UTC: every one in use somewhere.
std::vector<int> ZoneOffsets();

// A byte count as the window shows it: "512 B", "1.5 KB", "12.3 MB", "2.00 GB".
QString FormatSize(std::uint64_t bytes);

} // namespace quarnel::app
