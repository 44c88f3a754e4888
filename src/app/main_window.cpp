#include "app/main_window.h"

#include "app/busy_image.h"
#include "app/language.h"
#include "app/output_folder_dialog.h"
#include "app/password_dialog.h"
#include "app/promo.h"
#include "base/version.h"
#include "chats/time_zone.h"
#include "job/java_converter.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "report/messages.h"
#include "skin/controls.h"
#include "skin/frame.h"
#include "skin/log_view.h"
#include "skin/message_box.h"
#include "skin/skin_util.h"
#include "stream/sniff.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QMetaObject>
#include <QMimeData>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace quarnel::app {

using namespace quarnel::skin;

namespace {

// The window's language as the core names it: its lines and its jobs'.
Language CoreLanguage()
{
    return CurrentLanguage() == QLatin1String("en") ? Language::English : Language::Chinese;
}

const QColor kMaroon(0x80, 0x00, 0x00);
const QString kYaHei = QStringLiteral("微软雅黑");

// Where a Java check's answer goes: the window while it lives. The checking
// thread may outlive the window (a Java that never answers).
struct JavaCheckMailbox {
    std::mutex lock;
    QPointer<MainWindow> form;
};

std::shared_ptr<JavaCheckMailbox>& Mailbox()
{
    static auto mailbox = std::make_shared<JavaCheckMailbox>();
    return mailbox;
}

Label* MakeLabel(QWidget* parent, const char* name, QRect place, const QColor& color, const QFont& font)
{
    auto* label = new Label(parent);
    Place(label, name, place.x(), place.y(), place.width(), place.height());
    label->SetTextColor(color);
    label->setFont(font);
    return label;
}

ColorButton* MakeColorButton(QWidget* parent, const char* name, QRect place)
{
    auto* button = new ColorButton(parent);
    Place(button, name, place.x(), place.y(), place.width(), place.height());
    button->SetNormalColor(6854925);
    button->SetHotColor(1344995);
    return button;
}

RadioBox* MakeRadio(QWidget* parent, const char* name, QRect place)
{
    auto* radio = new RadioBox(parent);
    Place(radio, name, place.x(), place.y(), place.width(), place.height());
    return radio;
}

// A one-line label grows to its text where a translation is longer than
// the place the window gives it.
void FitWidth(QWidget* control, int least)
{
    const QString text = control->property("text").toString();
    const int needed = QFontMetrics(control->font()).horizontalAdvance(text) + 4;
    control->resize(std::max(least, needed), control->height());
}

// Places `controls` left to right from `left`, each as wide as its text (a
// mark of 13 pixels and a gap for radio and check boxes); a control whose
// gap is given starts that far after the one before.
void FlowRow(int left, std::initializer_list<std::pair<QWidget*, int>> controls)
{
    int x = left;
    for (const auto& [control, gap] : controls) {
        const bool marked = qobject_cast<QAbstractButton*>(control) != nullptr;
        const QString text = control->property("text").toString();
        const int width = QFontMetrics(control->font()).horizontalAdvance(text) + (marked ? 13 + 5 + 6 : 4);
        x += gap;
        control->setGeometry(x, control->y(), width, control->height());
        x += width;
    }
}

bool IsLinux()
{
    return QSysInfo::kernelType() == QLatin1String("linux");
}

const QString kChatsFolder = QStringLiteral("聊天记录");

// A dropped file is taken as a copy (or a link), never as a move: a file
// manager told that its file was moved may delete the user's backup.
bool TakeAsCopy(QDropEvent* event)
{
    const Qt::DropActions offered = event->possibleActions();
    if (!(offered & (Qt::CopyAction | Qt::LinkAction)))
        return false;
    event->setDropAction(offered & Qt::CopyAction ? Qt::CopyAction : Qt::LinkAction);
    event->accept();
    return true;
}

// The folders of `path` from the top, whatever its separators.
QStringList PathParts(const QString& path)
{
    return QDir::fromNativeSeparators(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

} // namespace

skin::Look MainWindowLook()
{
    // A deeper title bar colour and a body that fades from it.
    skin::Look look;
    look.titleColor = 16621099;
    look.color = 16702680;
    look.gradientHeight = 168;
    return look;
}

QIcon AppIcon()
{
    // The installed theme's icon where there is one; ours otherwise.
    InitAppResources();
    QIcon own;
    own.addFile(QStringLiteral(":/icons/icons/quarnel-32.png"));
    own.addFile(QStringLiteral(":/icons/icons/quarnel-256.png"));
    return QIcon::fromTheme(QStringLiteral("quarnel"), own);
}

QString UsageText()
{
    // One text, so a translation keeps its lines together.
    return MainWindow::
        tr("使用方法：\n"
           "\n"
           "1、小米手机: 设置>>>更多设置>>>备份与重置>>>本地备份>>>新建备份>>>仅勾选\"软件程序\"中的\"微信\"与\"QQ\"后点\"确定\"。加了密码的备份也能打开，打开时输入同一密码。\n"
           "     oppo手机: 打开\"备份与恢复\"程序，按提示步骤备份\"微信\"与\"QQ\"。\n"
           "\n"
           "2、把手机与电脑连接，在手机上选择连接模式为\"传输文件（MTP）\"。\n"
           "\n"
           "3、小米手机备份路径：\"内部存储设备 \\ MIUI \\ backup \\ AllBackup\"，里面的文件夹是以日期做的备份。\n"
           "      oppo手机备份路径：\"内部存储设备 \\ backup \\ App\"，把需要的数据复制到电脑。\n"
           "\n"
           "4、在本软件中点\"打开备份文件\"，或把备份文件拖到本窗口上，便会提取出微信与QQ的数据文件；勾选\"恢复聊天记录\"时，聊天记录还会整理成能浏览的网页（\"打开聊天记录\"）。")
            .split(QLatin1Char('\n'))
            .join(QStringLiteral("\r\n"));
}

QString FormatSize(std::uint64_t bytes)
{
    const char* const units[] = {"KB", "MB", "GB", "TB"};
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    double value = static_cast<double>(bytes);
    int unit = -1;
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    const int decimals = value < 10 ? 2 : value < 100 ? 1 : 0;
    return QStringLiteral("%1 %2").arg(value, 0, 'f', decimals).arg(QLatin1String(units[unit]));
}

// Hands a job's events to the window's own reporting calls.
class MainWindow::JobEvents final : public JobObserver {
public:
    explicit JobEvents(MainWindow& window) : window_(window) {}
    void OnLog(const std::string& line) override { window_.ShowLogLine(line); }
    void OnProgress(const JobProgress& p) override { window_.ShowProgress(p.step, p.done, p.total); }
    bool OnPasswordNeeded(const PasswordQuestion& question) override
    {
        window_.AskJobPassword(question);
        return true;
    }
    void OnInputsLocked(bool locked) override { window_.ShowControlsEnabled(!locked); }
    void OnEnded(const JobResult& result) override { window_.ShowJobResult(result); }

private:
    MainWindow& window_;
};

MainWindow::MainWindow()
{
    setObjectName(QStringLiteral("mainWindow"));
    setAcceptDrops(true);
    setWindowIcon(AppIcon());
    StartWorker = [this](const JobRequest& request) { StartOwnedJob(request); };
    StopWorker = [this] {
        if (job_)
            job_->RequestStop();
    };
    RunJavaCheck = [](std::chrono::milliseconds limit) { return CheckJavaRuntime(CoreLanguage(), limit); };
    OpenWithDefault = [](const std::string& target) { return platform::OpenWithDefaultHandler(target); };
    AskPassword = [this](const QString& fileName, bool again) {
        return AskBackupPassword(this, fileName, again);
    };
    jobEvents_ = std::make_unique<JobEvents>(*this);
    {
        std::lock_guard<std::mutex> hold(Mailbox()->lock);
        Mailbox()->form = this;
    }
    CreateControls();
    LoadChoices();
    PlaceOnScreen();
    folderDialog_ = std::make_unique<OutputFolderDialog>();
}

MainWindow::~MainWindow()
{
    // A running job is asked to stop and waited for before the window goes.
    job_.reset();
    {
        std::lock_guard<std::mutex> hold(Mailbox()->lock);
        Mailbox()->form = nullptr;
    }
}

void MainWindow::CreateControls()
{
    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("clientArea"));
    client_->setFont(DefaultFont());
    frame_ = new Frame(this, client_);
    frame_->SetLook(MainWindowLook());
    frame_->SetClientSize(kClientWidth, kClientHeight, true);
    frame_->SetMinimumClientSize(kLeastClientWidth, kLeastClientHeight);
    client_->installEventFilter(this);

    titleLabel_ = new TitleLabel(frame_, 5, 5);
    titleLabel_->setObjectName(QStringLiteral("titleLabel"));
    // The face of the rest of the window, not a serif one.
    titleLabel_->setFont(SkinFont(kYaHei, 15));
    QPalette white = titleLabel_->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    titleLabel_->setPalette(white);
    titleButtons_ =
        new TitleButtons(frame_, TitleButtons::Minimize | TitleButtons::Maximize | TitleButtons::Close);
    titleButtons_->setObjectName(QStringLiteral("titleButtons"));

    QWidget* const c = client_;
    brandPanel_ = new Panel(c);
    Place(brandPanel_, "brandPanel", 154, 8, 343, 47);
    brandLabel_ = MakeLabel(brandPanel_, "brandLabel", {11, 14, 110, 17}, kMaroon, SkinFont(kYaHei, 15));
    brandXiaomiRadio_ = MakeRadio(brandPanel_, "brandXiaomiRadio", {136, 16, 96, 17});
    brandXiaomiRadio_->setChecked(true);
    brandOppoRadio_ = MakeRadio(brandPanel_, "brandOppoRadio", {232, 16, 105, 17});
    // The help link sits in the free corner beside the brand choice, so the
    // progress bar and "停止" fit the open-backup row.
    helpLink_ =
        MakeLabel(c, "helpLink", {560, 24, 80, 17}, QColor(0, 0, 0xFF), SkinFont(kYaHei, 13, true, true));
    helpLink_->setCursor(Qt::WhatsThisCursor);
    helpLink_->SetLink(true);

    outputHintLabel_ = MakeLabel(c, "outputHintLabel", {107, 63, 410, 17}, kMaroon, SkinFont(kYaHei, 15));
    pathLabel_ = MakeLabel(c, "pathLabel", {17, 87, 83, 17}, Qt::black, DefaultFont());
    pathEdit_ = new Edit(c);
    Place(pathEdit_, "pathEdit", 102, 82, 415, 26);
    pathEdit_->SetSpacing(4, 6, 4, 6);
    // A file dropped on the window opens it; dropped on the path box too.
    pathEdit_->setAcceptDrops(false);

    chooseFolderButton_ = MakeColorButton(c, "chooseFolderButton", {534, 79, 93, 30});
    openBackupButton_ = MakeColorButton(c, "openBackupButton", {244, 121, 193, 30});

    busyPanel_ = new Panel(c);
    Place(busyPanel_, "busyPanel", 460, 121, 41, 33);
    busyPanel_->SetBorderSides(false);
    busyPanel_->SetAlpha(0);
    busyImage_ = new BusyImage(busyPanel_);
    Place(busyImage_, "busyImage", 0, 0, 41, 33);
    busyImage_->hide();
    progressBar_ = new ProgressBar(c);
    Place(progressBar_, "progressBar", 441, 125, 151, 22);
    progressBar_->setFont(SkinFont(kYaHei, 10));
    progressBar_->hide();
    stopButton_ = MakeColorButton(c, "stopButton", {597, 121, 48, 30});
    stopButton_->setEnabled(false);

    javaCheckButton_ = new PictureButton(c);
    Place(javaCheckButton_, "javaCheckButton", 46, 137, 88, 27);
    javaCheckButton_->SetHotFont(SkinFont(QStringLiteral("MS Sans Serif"), 12));
    openFolderButton_ = MakeColorButton(c, "openFolderButton", {140, 137, 96, 27});
    openFolderButton_->hide();

    logPanel_ = new BorderPanel(c);
    Place(logPanel_, "logPanel", 44, 162, 601, 217);
    logPanel_->SetAlpha(0);
    logView_ = new LogView(logPanel_);
    Place(logView_, "logView", 2, 2, 587, 203);
    logView_->setFont(SkinFont(kYaHei, 13));
    logVerticalBar_ = new ScrollBar(logPanel_, Qt::Vertical);
    Place(logVerticalBar_, "logVerticalBar", 589, 2, 10, 203);
    logVerticalBar_->LinkTo(logView_->verticalScrollBar());
    logHorizontalBar_ = new ScrollBar(logPanel_, Qt::Horizontal);
    Place(logHorizontalBar_, "logHorizontalBar", 2, 205, 597, 10);

    summaryLabel_ = MakeLabel(c, "summaryLabel", {46, 383, 470, 36}, Qt::black, SkinFont(kYaHei, 12));
    summaryLabel_->setWordWrap(true);
    openChatsButton_ = MakeColorButton(c, "openChatsButton", {525, 384, 120, 26});
    openChatsButton_->hide();

    settingsPanel_ = new Panel(c);
    Place(settingsPanel_, "settingsPanel", 32, 419, 622, 56);
    recoverChatsCheck_ = new CheckBox(settingsPanel_);
    Place(recoverChatsCheck_, "recoverChatsCheck", 12, 6, 130, 18);
    converterLabel_ = MakeLabel(settingsPanel_, "converterLabel", {150, 7, 62, 17}, Qt::black, DefaultFont());
    converterStreamRadio_ = MakeRadio(settingsPanel_, "converterStreamRadio", {214, 6, 124, 18});
    converterJavaRadio_ = MakeRadio(settingsPanel_, "converterJavaRadio", {340, 6, 60, 18});
    languageLabel_ = MakeLabel(settingsPanel_, "languageLabel", {410, 7, 44, 17}, Qt::black, DefaultFont());
    languageChineseRadio_ = MakeRadio(settingsPanel_, "languageChineseRadio", {456, 6, 60, 18});
    languageEnglishRadio_ = MakeRadio(settingsPanel_, "languageEnglishRadio", {520, 6, 80, 18});
    timeZoneLabel_ = MakeLabel(settingsPanel_, "timeZoneLabel", {12, 33, 120, 17}, Qt::black, DefaultFont());
    timeZoneCombo_ = new QComboBox(settingsPanel_);
    Place(timeZoneCombo_, "timeZoneCombo", 136, 30, 220, 22);
    timeZoneCombo_->setFont(DefaultFont());
    // The machine's own first (its text follows the language), then every
    // offset in use; the page says which one its times are in.
    timeZoneCombo_->addItem(QString(), QString());
    for (const int offset : ZoneOffsets())
        timeZoneCombo_->addItem(OffsetName(offset), OffsetName(offset));
    // Two choices in one row: each pair is exclusive on its own.
    converterGroup_ = new QButtonGroup(this);
    converterGroup_->addButton(converterStreamRadio_);
    converterGroup_->addButton(converterJavaRadio_);
    languageGroup_ = new QButtonGroup(this);
    languageGroup_->addButton(languageChineseRadio_);
    languageGroup_->addButton(languageEnglishRadio_);

    notePanel_ = new BorderPanel(c);
    Place(notePanel_, "notePanel", 32, 480, 622, 78);
    notePanel_->SetColor(14538987);
    notePanel_->SetAlpha(0);
    javaNoteLabel_ =
        MakeLabel(notePanel_, "javaNoteLabel", {12, 6, 598, 36}, QColor(0xFF, 0, 0), SkinFont(kYaHei, 12));
    javaNoteLabel_->setWordWrap(true);
    recommendLeadLabel_ =
        MakeLabel(notePanel_, "recommendLeadLabel", {11, 48, 80, 20}, Qt::black, SkinFont(kYaHei, 14, true));
    recommendLink_ = MakeLabel(notePanel_, "recommendLink", {91, 48, 80, 20}, QColor(0xFF, 0, 0),
                               SkinFont(kYaHei, 14, true));
    recommendLink_->setCursor(Qt::PointingHandCursor);
    recommendLink_->SetLink(true);
    recommendTailLabel_ = MakeLabel(notePanel_, "recommendTailLabel", {171, 48, 440, 20}, Qt::black,
                                    SkinFont(kYaHei, 14, true));

    connect(chooseFolderButton_, &QAbstractButton::clicked, this, &MainWindow::OnChooseFolder);
    connect(openBackupButton_, &QAbstractButton::clicked, this, &MainWindow::OnOpenBackup);
    connect(javaCheckButton_, &QAbstractButton::clicked, this, &MainWindow::OnJavaCheck);
    connect(helpLink_, &Label::clicked, this, &MainWindow::OnHelp);
    connect(recommendLink_, &Label::clicked, this, &MainWindow::OnRecommendLink);
    connect(stopButton_, &QAbstractButton::clicked, this, &MainWindow::OnStop);
    connect(brandXiaomiRadio_, &QAbstractButton::clicked, this, &MainWindow::OnBrandXiaomi);
    connect(brandOppoRadio_, &QAbstractButton::clicked, this, &MainWindow::OnBrandOppo);
    connect(openFolderButton_, &QAbstractButton::clicked, this, [this] {
        if (hasSummary_ && !summary_.outputFolder.isEmpty())
            Open(summary_.outputFolder);
    });
    connect(openChatsButton_, &QAbstractButton::clicked, this, &MainWindow::OnOpenChats);
    chatsMenu_ = new QMenu(this);
    chatsMenu_->setObjectName(QStringLiteral("chatsMenu"));
    connect(recoverChatsCheck_, &QAbstractButton::toggled, this, [this](bool on) {
        choices_.RecoverChats = on;
        Remember();
    });
    connect(converterStreamRadio_, &QAbstractButton::toggled, this, [this](bool on) {
        choices_.Converter = on ? QStringLiteral("stream") : QStringLiteral("java");
        Remember();
    });
    connect(timeZoneCombo_, &QComboBox::currentIndexChanged, this, [this](int index) {
        choices_.TimeZone = timeZoneCombo_->itemData(index).toString();
        Remember();
    });
    connect(languageChineseRadio_, &QAbstractButton::clicked, this, [this] {
        choices_.Language = QStringLiteral("zh");
        Remember();
        ApplyLanguage(choices_.Language);
    });
    connect(languageEnglishRadio_, &QAbstractButton::clicked, this, [this] {
        choices_.Language = QStringLiteral("en");
        Remember();
        ApplyLanguage(choices_.Language);
    });
    SetTabOrder();
}

void MainWindow::SetTabOrder()
{
    // Top to bottom, left to right; the title bar's buttons take no focus.
    QWidget* const order[] = {brandXiaomiRadio_,
                              brandOppoRadio_,
                              helpLink_,
                              pathEdit_,
                              chooseFolderButton_,
                              openBackupButton_,
                              stopButton_,
                              javaCheckButton_,
                              openFolderButton_,
                              logView_,
                              openChatsButton_,
                              recoverChatsCheck_,
                              converterStreamRadio_,
                              converterJavaRadio_,
                              languageChineseRadio_,
                              languageEnglishRadio_,
                              timeZoneCombo_,
                              recommendLink_};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
}

void MainWindow::Retranslate()
{
    // The window list shows the program's name; the skinned title bar shows
    // the caption with the version.
    setWindowTitle(QStringLiteral("Quarnel"));
    titleLabel_->SetCaption(tr("Quarnel V%1  (Brovik工作室)").arg(QString::fromUtf8(kVersion)));
    brandLabel_->setText(tr("选择手机品牌："));
    brandXiaomiRadio_->setText(tr("小米"));
    brandOppoRadio_->setText(QStringLiteral("OPPO"));
    helpLink_->setText(tr("使用方法？"));
    outputHintLabel_->setText(tr("提取出的QQ，微信数据文件存放的指定位置，方便浏览。"));
    pathLabel_->setText(tr("提取存放路径："));
    chooseFolderButton_->setText(tr("选取保存目录"));
    openBackupButton_->setText(tr("打开备份文件"));
    stopButton_->setText(tr("停止"));
    javaCheckButton_->setText(tr("检测JAVA环境"));
    openFolderButton_->setText(tr("打开文件夹"));
    openChatsButton_->setText(tr("打开聊天记录"));
    recoverChatsCheck_->setText(tr("恢复聊天记录"));
    converterLabel_->setText(tr("转换方式："));
    converterStreamRadio_->setText(tr("流式（无需Java）"));
    converterJavaRadio_->setText(QStringLiteral("Java"));
    languageLabel_->setText(tr("语言："));
    timeZoneLabel_->setText(tr("聊天记录的时区："));
    timeZoneCombo_->setItemText(
        0, tr("本机时区（%1）").arg(OffsetName(QDateTime::currentDateTime().offsetFromUtc())));
    languageChineseRadio_->setText(QStringLiteral("中文"));
    languageEnglishRadio_->setText(QStringLiteral("English"));
    // The streaming converter needs no Java; only the Java converter does.
    QString note = tr(
        "注意：选用\"Java\"转换方式时需要JAVA运行环境，可百度：\"JAVA jre 下载\"，安装完后重新运行本程序。");
    if (IsLinux())
        note += QLatin1Char('\n') + tr("Linux 上安装 Java：sudo apt install default-jre");
    javaNoteLabel_->setText(note);
    recommendLeadLabel_->setText(tr("推荐工具：“"));
    recommendLink_->setText(QString::fromUtf8(kRecommendedTool));
    recommendTailLabel_->setText(tr("”免费开源，能找回误删的照片和文件。联系方式见 README"));
    summaryLabel_->setText(SummaryText());
    UpdateFilter();

    for (QWidget* label : {static_cast<QWidget*>(brandLabel_), static_cast<QWidget*>(pathLabel_)})
        FitWidth(label, label->width());
    FitWidth(timeZoneLabel_, 0);
    timeZoneCombo_->move(timeZoneLabel_->geometry().right() + 5, timeZoneCombo_->y());
    FlowRow(12, {{recoverChatsCheck_, 0},
                 {converterLabel_, 24},
                 {converterStreamRadio_, 2},
                 {converterJavaRadio_, 8},
                 {languageLabel_, 24},
                 {languageChineseRadio_, 2},
                 {languageEnglishRadio_, 8}});
    // The recommendation reads as one line: each piece starts where the one
    // before it ends.
    FitWidth(recommendLeadLabel_, 0);
    FitWidth(recommendLink_, 0);
    FitWidth(recommendTailLabel_, 0);
    recommendLink_->move(recommendLeadLabel_->geometry().right() + 1, recommendLeadLabel_->y());
    recommendTailLabel_->move(recommendLink_->geometry().right() + 1, recommendLeadLabel_->y());
    Arrange();
}

void MainWindow::Arrange()
{
    // The log takes what the window grows or shrinks by; the rows below it
    // follow its bottom edge.
    const int dx = client_->width() - kClientWidth;
    const int dy = client_->height() - kClientHeight;
    // Buttons keep to their edge, the brand choice and the open button to
    // the middle; the path box and the progress bar take the width between.
    // Narrower than at the start, the hint moves left rather than wrap, and
    // the open button stays clear of the buttons left of it.
    const int mid = std::max(0, dx) / 2;
    brandPanel_->move(154 + dx / 2, 8);
    helpLink_->move(560 + dx, 24);
    outputHintLabel_->setGeometry(std::max(17, 107 + 2 * std::min(0, dx)), 63, 410 + std::max(0, dx),
                                  outputHintLabel_->height());
    pathEdit_->resize(415 + dx, pathEdit_->height());
    chooseFolderButton_->move(534 + dx, 79);
    openBackupButton_->move(244 + mid, 121);
    busyPanel_->move(460 + mid, 121);
    stopButton_->move(597 + dx, 121);
    const int barLeft = openBackupButton_->geometry().right() + 5;
    progressBar_->setGeometry(barLeft, 125, stopButton_->x() - 5 - barLeft, 22);
    FitProgressText();
    // A narrow window wraps the Java note onto more lines; the log gives
    // up the height they take.
    const int noteHeight = std::max(36, javaNoteLabel_->heightForWidth(598 + dx));
    const int taller = noteHeight - 36;
    const int logHeight = 217 + dy - taller;
    logPanel_->resize(601 + dx, logHeight);
    logView_->resize(587 + dx, logHeight - 14);
    logVerticalBar_->setGeometry(589 + dx, 2, 10, logHeight - 14);
    logHorizontalBar_->setGeometry(2, logHeight - 12, 597 + dx, 10);
    const int below = logPanel_->geometry().bottom() + 1 - 379;
    summaryLabel_->setGeometry(46, 383 + below, 470 + dx, summaryLabel_->height());
    openChatsButton_->move(525 + dx, 384 + below);
    settingsPanel_->setGeometry(32, 419 + below, 622 + dx, 56);
    notePanel_->setGeometry(32, 480 + below, 622 + dx, 78 + taller);
    javaNoteLabel_->resize(598 + dx, noteHeight);
    for (QWidget* piece : {recommendLeadLabel_, recommendLink_, recommendTailLabel_})
        piece->move(piece->x(), 48 + taller);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == client_ && event->type() == QEvent::Resize)
        Arrange();
    return QWidget::eventFilter(watched, event);
}

void MainWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        Retranslate();
    QWidget::changeEvent(event);
}

void MainWindow::LoadChoices()
{
    choices_ = RememberedChoices::Load();
    // The folder of the last run, or on the first start the default; the
    // open-backup check makes the default when it is missing.
    const QString folder = choices_.OutputFolder.isEmpty() ? DefaultOutputFolder() : choices_.OutputFolder;
    pathEdit_->setText(folder);
    ChooseBrand(choices_.Brand);
    (choices_.Brand == QLatin1String("oppo") ? brandOppoRadio_ : brandXiaomiRadio_)->setChecked(true);
    recoverChatsCheck_->setChecked(choices_.RecoverChats);
    (choices_.Converter == QLatin1String("java") ? converterJavaRadio_ : converterStreamRadio_)
        ->setChecked(true);
    const bool english = CurrentLanguage() == QLatin1String("en");
    (english ? languageEnglishRadio_ : languageChineseRadio_)->setChecked(true);
    // A zone named by hand in the settings file is kept as it is, if the
    // system knows it: else every chats job would fail on it. The log says
    // so, or the chats' times would shift without a word.
    if (!choices_.TimeZone.isEmpty() && !chats::TimeZone::Named(choices_.TimeZone.toStdString())) {
        Say(Msg::WindowUnknownSavedZone,
            {choices_.TimeZone.toStdString(), chats::TimeZone::Machine().Label()});
        choices_.TimeZone.clear();
    }
    int zone = timeZoneCombo_->findData(choices_.TimeZone);
    if (zone < 0) {
        timeZoneCombo_->addItem(choices_.TimeZone, choices_.TimeZone);
        zone = timeZoneCombo_->count() - 1;
    }
    {
        const QSignalBlocker quiet(timeZoneCombo_);
        timeZoneCombo_->setCurrentIndex(zone);
    }
    Retranslate();
}

void MainWindow::Remember()
{
    choices_.Save();
}

bool MainWindow::CheckOutputFolder()
{
    const QString text = pathEdit_->text();
    // The first start's folder is ours to make; any other must exist.
    if (!text.isEmpty() && text == DefaultOutputFolder() && !platform::DirectoryExists(text.toStdString()))
        platform::ForceDirectories(text.toStdString());
    if (!platform::DirectoryExists(text.toStdString())) {
        ShowMessageBox(tr("提示"), tr("提取存放路径不存在！"), BoxIcon::Error, 0);
        return false;
    }
    return true;
}

void MainWindow::OnChooseFolder()
{
    folderDialog_->OpenAt(pathEdit_->text());
    if (folderDialog_->exec() == QDialog::Accepted)
        pathEdit_->setText(folderDialog_->ChosenFolder());
}

void MainWindow::OnOpenBackup()
{
    if (jobRunning_ || !CheckOutputFolder())
        return;
    if (openDialog_.Directory.isEmpty())
        openDialog_.Directory = choices_.BackupFolder;
    // The first time: where people keep their files, not the program's
    // working folder.
    if (openDialog_.Directory.isEmpty())
        openDialog_.Directory = FirstBackupFolder();
    if (!openDialog_.Execute(this))
        return;
    StartJob(openDialog_.FileName);
}

bool MainWindow::OpenBackup(const QString& fileName)
{
    if (jobRunning_) {
        Say(Msg::WindowDropRefused, {platform::FileNamePart(fileName.toStdString())});
        return false;
    }
    if (!CheckOutputFolder())
        return false;
    const QString brand = BrandOfBackup(fileName);
    std::string switchedLine;
    if (!brand.isEmpty() && brand != choices_.Brand) {
        ChooseBrand(brand);
        (brand == QLatin1String("oppo") ? brandOppoRadio_ : brandXiaomiRadio_)->setChecked(true);
        switchedLine =
            Text(CoreLanguage(), Msg::WindowBrandSwitched,
                 {Text(CoreLanguage(), brand == QLatin1String("oppo") ? Msg::BrandOppo : Msg::BrandXiaomi)});
    }
    StartJob(fileName, switchedLine);
    return jobRunning_;
}

void MainWindow::StartJob(const QString& fileName, const std::string& note)
{
    logView_->clear();
    hasSummary_ = false;
    summaryLabel_->clear();
    openFolderButton_->hide();
    openChatsButton_->hide();
    const std::string file = fileName.toStdString();
    Say(Msg::Opening, {platform::FileNamePart(file)});
    // After the file's line, before any of the job's or its failure to start.
    if (!note.empty())
        AddLine(note);
    choices_.BackupFolder = QFileInfo(fileName).absolutePath();
    choices_.OutputFolder = pathEdit_->text();
    openDialog_.Directory = choices_.BackupFolder;
    Remember();
    // The job runs on what is chosen now; the request is its own copy.
    JobRequest request;
    request.backupPath = file;
    request.brand = choices_.Brand == QLatin1String("oppo") ? Brand::Oppo : Brand::Xiaomi;
    // The checked path box, also after typing or a folder dialog that kept
    // a selection naming no folder.
    request.outputFolder = pathEdit_->text().toStdString();
    request.converter = choices_.Converter == QLatin1String("java") ? Converter::Java : Converter::Stream;
    request.chats.enabled = choices_.RecoverChats;
    request.chats.timeZone = choices_.TimeZone.toStdString();
    request.chats.language = CoreLanguage();
    request.language = request.chats.language;
    jobRunning_ = true;
    progressSeen_ = false;
    try {
        StartWorker(request);
    } catch (const std::exception& e) {
        // No thread could be made: no job runs, and the log says why.
        jobRunning_ = false;
        Say(Msg::WindowJobNotStarted, {e.what()});
    }
    stopButton_->setEnabled(jobRunning_);
}

void MainWindow::AskJobPassword(const PasswordQuestion& question)
{
    // Asked after the event that brought the question has been handed
    // over: the dialog's own loop must not deliver the job's next events
    // from inside this one.
    QTimer::singleShot(0, this, [this, question] {
        if (!job_ || job_->Ended())
            return;
        const std::optional<QString> typed =
            AskPassword(QString::fromStdString(question.backupName), question.previousWrong);
        if (job_)
            job_->AnswerPassword(typed ? std::optional<std::string>(typed->toStdString()) : std::nullopt);
    });
}

void MainWindow::StartOwnedJob(JobRequest request)
{
    // The last job has ended (one runs at a time): this joins its thread.
    job_.reset();
    job_ = std::make_unique<Job>(std::move(request));
    // Queued on this window, so nothing arrives once it is gone.
    job_->Start(*jobEvents_, [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (job_)
                    job_->DeliverEvents();
            },
            Qt::QueuedConnection);
    });
    // Locked from the start: the job runs the road chosen now.
    ShowControlsEnabled(false);
}

void MainWindow::OnJavaCheck()
{
    // No job runs, so none has lines still on their way to the log.
    if (javaCheckRunning_ || jobRunning_ || !javaCheckButton_->isEnabled())
        return;
    logView_->clear();
    javaCheckRunning_ = true;
    javaCheckButton_->setEnabled(false);
    const unsigned round = ++javaCheckRound_;
    std::shared_ptr<JavaCheckMailbox> mailbox = Mailbox();
    std::function<quarnel::JavaCheck(std::chrono::milliseconds)> check = RunJavaCheck;
    const int limit = JavaCheckLimitMs;
    try {
        std::thread([mailbox, check, round, limit] {
            const std::string line = check(std::chrono::milliseconds(limit)).line;
            std::lock_guard<std::mutex> hold(mailbox->lock);
            if (MainWindow* form = mailbox->form.data())
                QMetaObject::invokeMethod(
                    form, [form, round, line] { form->JavaCheckAnswered(round, line); }, Qt::QueuedConnection);
        }).detach();
    } catch (const std::exception& e) {
        javaCheckRunning_ = false;
        javaCheckButton_->setEnabled(true);
        Say(Msg::WindowJavaNotStarted, {e.what()});
        return;
    }
    // The check ends itself at its limit; this is for one that does not.
    QTimer::singleShot(limit + limit / 3, this, [this, round, limit] {
        if (!javaCheckRunning_ || round != javaCheckRound_)
            return;
        javaCheckRunning_ = false;
        javaCheckButton_->setEnabled(!jobRunning_);
        Say(Msg::JavaTimedOut, {std::to_string(limit / 1000)});
    });
}

void MainWindow::JavaCheckAnswered(unsigned round, const std::string& line)
{
    // An answer after the time limit, or of an earlier round, is too late.
    if (!javaCheckRunning_ || round != javaCheckRound_)
        return;
    javaCheckRunning_ = false;
    javaCheckButton_->setEnabled(!jobRunning_);
    AddLine(line);
}

void MainWindow::OnHelp()
{
    ShowMessageBox(tr("使用方法"), UsageText(), BoxIcon::Information, 0);
}

void MainWindow::OnRecommendLink()
{
    Open(QString::fromUtf8(kRecommendedAddress));
}

void MainWindow::UpdateFilter()
{
    const bool oppo = choices_.Brand == QLatin1String("oppo");
    // A Xiaomi backup may also be a plain Android backup.
    openDialog_.Filter = (oppo ? tr("OPPO备份 (*.tar)") + QStringLiteral("|*.tar")
                               : tr("小米备份 (*.bak *.ab)") + QStringLiteral("|*.bak *.ab")) +
                         QLatin1Char('|') + tr("所有文件 (*)") + QStringLiteral("|*");
}

void MainWindow::ChooseBrand(const QString& brand)
{
    const bool oppo = brand == QLatin1String("oppo");
    choices_.Brand = oppo ? QStringLiteral("oppo") : QStringLiteral("mi");
    UpdateFilter();
    javaCheckButton_->setVisible(!oppo);
    Remember();
}

void MainWindow::OnBrandXiaomi()
{
    ChooseBrand(QStringLiteral("mi"));
}

void MainWindow::OnBrandOppo()
{
    ChooseBrand(QStringLiteral("oppo"));
}

void MainWindow::ShowLogLine(const std::string& line)
{
    logView_->AddLine(QString::fromStdString(line));
}

void MainWindow::AddLine(const std::string& line)
{
    jobEvents_->OnLog(line);
}

void MainWindow::Say(Msg id, std::initializer_list<std::string_view> args)
{
    AddLine(Text(CoreLanguage(), id, args));
}

void MainWindow::SetInputsLocked(bool locked)
{
    // A job runs the road and speaks the language chosen when it started:
    // nothing that chooses them may change until it ends.
    QWidget* const inputs[] = {pathEdit_,
                               chooseFolderButton_,
                               openBackupButton_,
                               brandXiaomiRadio_,
                               brandOppoRadio_,
                               recoverChatsCheck_,
                               converterStreamRadio_,
                               converterJavaRadio_,
                               languageChineseRadio_,
                               languageEnglishRadio_,
                               timeZoneCombo_};
    for (QWidget* input : inputs)
        input->setEnabled(!locked);
    javaCheckButton_->setEnabled(!locked && !javaCheckRunning_);
}

void MainWindow::ShowControlsEnabled(bool enabled)
{
    SetInputsLocked(!enabled);
    busyImage_->setVisible(!enabled && !progressSeen_);
    progressBar_->setVisible(!enabled && progressSeen_);
}

void MainWindow::ShowProgress(std::string_view step, std::uint64_t done, std::uint64_t total)
{
    if (!jobRunning_)
        return;
    progressSeen_ = true;
    busyImage_->hide();
    progressBar_->show();
    progressStep_ = QString::fromUtf8(step.data(), static_cast<qsizetype>(step.size()));
    if (total == 0) {
        // Not 0..0: that range is Qt's busy bar, which shows no text.
        progressBar_->setRange(0, 1);
        progressBar_->setValue(0);
        progressCount_.clear();
    } else {
        // The bar counts in thousandths so that sizes over 2 GiB fit its int range.
        progressBar_->setRange(0, 1000);
        progressBar_->setValue(static_cast<int>(std::min<std::uint64_t>(done, total) * 1000 / total));
        // "1.26/2.00 GB" where both sizes share their unit, to fit the bar.
        QString doneText = FormatSize(done);
        const QString totalText = FormatSize(total);
        const QString unit = totalText.section(QLatin1Char(' '), 1);
        if (doneText.section(QLatin1Char(' '), 1) == unit)
            doneText = doneText.section(QLatin1Char(' '), 0, 0);
        progressCount_ = QStringLiteral("%1/%2 %3%")
                             .arg(doneText, totalText)
                             .arg(std::min<std::uint64_t>(done, total) * 100 / total);
    }
    FitProgressText();
}

void MainWindow::FitProgressText()
{
    // The figures always show whole; the step's name gives way to them,
    // shortened at its end, where the bar is too narrow for both.
    const QFontMetrics metrics(progressBar_->font());
    const int room = progressBar_->width() - 6;
    const QString gap = progressCount_.isEmpty() ? QString() : QStringLiteral(" ");
    QString name = progressStep_;
    if (metrics.horizontalAdvance(name + gap + progressCount_) > room)
        name =
            metrics.elidedText(name, Qt::ElideRight, room - metrics.horizontalAdvance(gap + progressCount_));
    progressBar_->setFormat(name.isEmpty() ? progressCount_ : name + gap + progressCount_);
}

void MainWindow::ShowJobEnded()
{
    jobRunning_ = false;
    if (quitPrompt_)
        quitPrompt_->done(kMessageBoxCancel);
    // However the job ended, and whether or not it said so itself.
    SetInputsLocked(false);
    progressBar_->hide();
    busyImage_->hide();
    stopButton_->setEnabled(false);
}

QString OffsetName(int seconds)
{
    const int minutes = std::abs(seconds) / 60;
    return QStringLiteral("UTC%1%2:%3")
        .arg(seconds < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

std::vector<int> ZoneOffsets()
{
    // In minutes: the whole hours from -12 to +14 and the zones off the hour.
    std::vector<int> offsets;
    for (int hour = -12; hour <= 14; ++hour)
        offsets.push_back(hour * 3600);
    for (const int minutes : {-570, -210, 210, 270, 330, 345, 390, 525, 570, 630, 765})
        offsets.push_back(minutes * 60);
    std::sort(offsets.begin(), offsets.end());
    return offsets;
}

QString FirstBackupFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QDir(documents).exists() ? documents : QDir::homePath();
}

QString BrandOfBackup(const QString& path)
{
    const Result<stream::Sniffed> sniffed = stream::SniffBackup(path.toStdString());
    if (!sniffed)
        return {};
    switch (sniffed->form) {
    case stream::BackupForm::Xiaomi:
    case stream::BackupForm::AndroidBackup:
        return QStringLiteral("mi");
    case stream::BackupForm::Tar:
        return QStringLiteral("oppo");
    case stream::BackupForm::Unknown:
        break;
    }
    return {};
}

QString MainWindow::ProblemLine(const JobResult& result)
{
    switch (result.failureKind) {
    case Failure::Kind::Unreadable:
        return tr("未完成：备份文件不存在或读不出，请检查文件是否完整、能否打开，再试一次。");
    case Failure::Kind::Unsupported:
        return tr("未完成：这不是本程序能读的备份，请确认所选的手机品牌和文件。");
    default:
        break;
    }
    // The job's own last line says what went wrong and what to do.
    const QString reason = QString::fromStdString(result.reason).simplified();
    return reason.isEmpty() ? tr("未完成：提取中出错，原因见上方记录。") : tr("未完成：%1").arg(reason);
}

std::size_t CountAccountFolders(const QStringList& paths)
{
    static const QRegularExpression account(QStringLiteral("(?:^|[/\\\\])([0-9a-f]{32})(?:[/\\\\])"));
    QStringList found;
    for (const QString& path : paths) {
        const QRegularExpressionMatch m = account.match(path);
        if (m.hasMatch() && !found.contains(m.captured(1)))
            found << m.captured(1);
    }
    return static_cast<std::size_t>(found.size());
}

QString MainWindow::SummaryText() const
{
    if (!hasSummary_)
        return {};
    const JobSummary& s = summary_;
    using Outcome = JobSummary::Outcome;
    if (s.outcome == Outcome::Failed || (s.outcome == Outcome::Stopped && s.files == 0))
        return s.outcome == Outcome::Failed ? s.problem : tr("已停止");
    QString text = tr("共写入 %n 个文件（%1）", nullptr, static_cast<int>(s.files)).arg(FormatSize(s.bytes));
    if (s.replaced)
        text += tr("，替换旧文件 %n 个", nullptr, static_cast<int>(s.replaced));
    if (s.skipped)
        text += tr("，跳过 %n 项", nullptr, static_cast<int>(s.skipped));
    if (s.accounts)
        text += tr("，微信账号文件夹 %n 个", nullptr, static_cast<int>(s.accounts));
    if (s.outcome == Outcome::Stopped)
        text = tr("已停止：") + text;
    else if (s.outcome == Outcome::Partial)
        text += s.chatsMissing ? tr("；聊天记录未能恢复，原因见上方记录")
                               : tr("；有项目未能写入，详见上方记录");
    return text;
}

QColor MainWindow::OutcomeColor(JobSummary::Outcome outcome)
{
    switch (outcome) {
    case JobSummary::Outcome::Failed:
        return QColor(0xC0, 0x00, 0x00);
    case JobSummary::Outcome::Partial:
        return QColor(0xB0, 0x5A, 0x00);
    case JobSummary::Outcome::Stopped:
        return QColor(0x60, 0x60, 0x60);
    case JobSummary::Outcome::Done:
        break;
    }
    return QColor(0x00, 0x70, 0x20);
}

void MainWindow::ShowSummary(const JobSummary& summary)
{
    summary_ = summary;
    hasSummary_ = true;
    summaryLabel_->setText(SummaryText());
    summaryLabel_->SetTextColor(OutcomeColor(summary.outcome));
    openFolderButton_->setVisible(summary.files > 0 && !summary.outputFolder.isEmpty());
    openChatsButton_->setVisible(!summary.chatsIndex.isEmpty() || !summary.chatsPages.isEmpty());
}

void MainWindow::OnOpenChats()
{
    if (!hasSummary_)
        return;
    if (!summary_.chatsIndex.isEmpty()) {
        Open(summary_.chatsIndex);
        return;
    }
    if (summary_.chatsPages.isEmpty())
        return;
    // One entry per account, named by its folder (the WeChat folder's hex
    // name or the QQ number), in the order the job wrote them.
    chatsMenu_->clear();
    for (const QString& page : summary_.chatsPages) {
        const QStringList parts = PathParts(page);
        const QString account = parts.size() >= 2 ? parts[parts.size() - 2] : page;
        QAction* open = chatsMenu_->addAction(account);
        connect(open, &QAction::triggered, this, [this, page] { Open(page); });
    }
    chatsMenu_->popup(openChatsButton_->mapToGlobal(QPoint(0, openChatsButton_->height())));
}

void MainWindow::Open(const QString& target)
{
    // Silence would leave the user clicking again; say what could not open.
    if (!OpenWithDefault(target.toStdString()))
        ShowMessageBox(
            tr("提示"),
            tr("没有程序能打开：\n%1\n请自行用文件管理器或浏览器打开。").arg(QDir::toNativeSeparators(target)),
            BoxIcon::Error, 0);
}

void MainWindow::OnStop()
{
    if (!jobRunning_)
        return;
    // Once asked, the job ends on its own within a second.
    stopButton_->setEnabled(false);
    StopWorker();
}

void MainWindow::ShowJobResult(const JobResult& result)
{
    ShowJobEnded();
    JobSummary summary;
    using Status = JobResult::Status;
    using Outcome = JobSummary::Outcome;
    switch (result.status) {
    case Status::Done:
        summary.outcome = Outcome::Done;
        break;
    case Status::DoneWithSkips:
    case Status::ChatsNotRecovered:
        summary.outcome = Outcome::Partial;
        break;
    case Status::Stopped:
        summary.outcome = Outcome::Stopped;
        break;
    case Status::Failed:
        summary.outcome = Outcome::Failed;
        summary.problem = ProblemLine(result);
        // The line that says why stands out in the log too.
        logView_->MarkLastLine(OutcomeColor(Outcome::Failed));
        break;
    }
    QStringList paths;
    QString allChats;
    QStringList accountPages;
    for (const WrittenFile& file : result.written) {
        // The chats' index pages are listed with what was written: each
        // account's in …/聊天记录/<account>/, and the output folder's
        // 聊天记录/index.html when it links more than one account.
        const QString path = QString::fromStdString(file.path);
        const QStringList parts = PathParts(path);
        if (parts.size() >= 2 && parts.last() == QLatin1String("index.html")) {
            if (parts[parts.size() - 2] == kChatsFolder) {
                allChats = path;
                continue;
            }
            if (parts.size() >= 3 && parts[parts.size() - 3] == kChatsFolder) {
                accountPages << path;
                continue;
            }
        }
        ++summary.files;
        summary.bytes += file.size;
        summary.replaced += file.replacedOlder ? 1 : 0;
        paths << path;
    }
    if (!allChats.isEmpty() || accountPages.size() == 1)
        summary.chatsIndex = allChats.isEmpty() ? accountPages.first() : allChats;
    else
        summary.chatsPages = accountPages;
    summary.skipped = result.skipped;
    summary.accounts = CountAccountFolders(paths);
    // The job's own fact: some account's chats were not recovered, though
    // others may have been. A backup that holds no chat database is a plain
    // success.
    summary.chatsMissing = result.chatsNotRecovered || result.status == Status::ChatsNotRecovered;
    if (summary.outcome == Outcome::Done && summary.chatsMissing)
        summary.outcome = Outcome::Partial;
    summary.outputFolder =
        QString::fromStdString(job_ ? job_->Request().outputFolder : pathEdit_->text().toStdString());
    ShowSummary(summary);
}

void MainWindow::PlaceOnScreen()
{
    // Where it stood last, on the screen that holds its middle; else the
    // start size in the middle of the main screen. Never larger than the
    // screen (the log gives up its height first), and wholly on it.
    const QRect wanted = choices_.WindowGeometry;
    QScreen* screen = wanted.isValid() ? QGuiApplication::screenAt(wanted.center()) : nullptr;
    const bool remembered = screen != nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    const QSize size =
        (remembered ? wanted.size() : this->size()).boundedTo(room.size()).expandedTo(minimumSize());
    QPoint at = remembered ? wanted.topLeft() : room.center() - QPoint(size.width() / 2, size.height() / 2);
    at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() + 1 - size.width())));
    at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() + 1 - size.height())));
    setGeometry(QRect(at, size));
    if (choices_.WindowMaximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (jobRunning_) {
        // The box closes itself should the job end meanwhile (ShowJobEnded):
        // its question no longer stands, and the window stays to show how
        // the job ended.
        if (ShowMessageBox(tr("提示"), tr("任务进行中，确定退出？"), BoxIcon::Question, kOkCancel,
                           &quitPrompt_) != kMessageBoxOk) {
            event->ignore();
            return;
        }
        // Stop it cleanly: its temporary files and half-written output go,
        // older output stays; then the window may close.
        if (jobRunning_)
            StopWorker();
        if (job_)
            job_->Wait();
    }
    choices_.WindowGeometry = normalGeometry();
    choices_.WindowMaximized = isMaximized();
    Remember();
    event->accept();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Also while a job runs, so that a drop then is answered in the log.
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() == 1 && urls.first().isLocalFile() && QFileInfo(urls.first().toLocalFile()).isFile())
        TakeAsCopy(event);
}

void MainWindow::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return;
    if (jobRunning_) {
        // Not taken: the file manager keeps the file where it was.
        OpenBackup(urls.first().toLocalFile());
        event->ignore();
        return;
    }
    if (!TakeAsCopy(event))
        return;
    // The drop's own event must end before a message box may open.
    OpenGivenFile(urls.first().toLocalFile());
}

void MainWindow::OpenGivenFile(const QString& fileName)
{
    QTimer::singleShot(0, this, [this, fileName] { OpenBackup(fileName); });
}

} // namespace quarnel::app
