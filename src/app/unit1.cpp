#include "app/unit1.h"

#include "app/backup_sniff.h"
#include "app/busy_image.h"
#include "app/dirsel.h"
#include "app/language.h"
#include "app/password_dialog.h"
#include "app/promo.h"
#include "job/java_converter.h"
#include "report/messages.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "report/settings.h"
#include "skin/mlskin_controls.h"
#include "skin/mlskin_form.h"
#include "skin/mlskin_memo.h"
#include "skin/mlskin_message_box.h"
#include "skin/skin_util.h"
#include "stream/backup_header.h"
#include "stream/crypto.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QMenu>
#include <QMetaObject>
#include <QMimeData>
#include <QPointer>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <exception>
#include <stdexcept>
#include <memory>
#include <mutex>
#include <thread>

namespace quarnel::app {

using namespace quarnel::skin;

TForm1* Form1 = nullptr;

namespace {

const QColor kMaroon(0x80, 0x00, 0x00);
const QString kYaHei = QStringLiteral("微软雅黑");

// Where a Java check's answer goes: the window while it lives. The checking
// thread may outlive the window (a Java that never answers).
struct JavaCheckMailbox {
    std::mutex lock;
    QPointer<TForm1> form;
};

std::shared_ptr<JavaCheckMailbox>& Mailbox()
{
    static auto mailbox = std::make_shared<JavaCheckMailbox>();
    return mailbox;
}

TMlSkinLabel* MakeLabel(QWidget* parent, const char* name, QRect place, const QColor& color, const QFont& font)
{
    auto* label = new TMlSkinLabel(parent);
    Place(label, name, place.x(), place.y(), place.width(), place.height());
    label->SetTextColor(color);
    label->setFont(font);
    return label;
}

TMlSkinColorButton* MakeColorButton(QWidget* parent, const char* name, QRect place)
{
    auto* button = new TMlSkinColorButton(parent);
    Place(button, name, place.x(), place.y(), place.width(), place.height());
    button->SetNormalColor(6854925);
    button->SetHotColor(1344995);
    return button;
}

TMlSkinRadioBox* MakeRadio(QWidget* parent, const char* name, QRect place)
{
    auto* radio = new TMlSkinRadioBox(parent);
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

// A job that was not started for a reason the line says in full.
struct NotStarted : std::runtime_error {
    using std::runtime_error::runtime_error;
};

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
    return TForm1::tr(
               "使用方法：\n"
               "\n"
               "1、小米手机: 设置>>>更多设置>>>备份与重置>>>本地备份>>>新建备份（不要选加密）>>>仅勾选\"软件程序\"中的\"微信\"与\"QQ\"后点\"确定\"。\n"
               "     oppo手机: 打开\"备份与恢复\"程序，按提示步骤备份\"微信\"与\"QQ\"。\n"
               "\n"
               "2、把手机与电脑连接，在手机上选择连接模式为\"传输文件（MTP）\"。\n"
               "\n"
               "3、小米手机备份路径：\"内部存储设备 \\ MIUI \\ backup \\ AllBackup\"，里面的文件夹是以日期做的备份。\n"
               "      oppo手机备份路径：\"内部存储设备 \\ backup \\ App\"，把需要的数据复制到电脑。\n"
               "\n"
               "4、在本软件中点\"打开备份文件\"，便会自动转换为实际的原形数据文件。")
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
class TForm1::JobEvents final : public JobObserver {
public:
    explicit JobEvents(TForm1& form) : form_(form) {}
    void OnLog(const std::string& line) override { form_.ShowLogLine(line); }
    void OnProgress(const JobProgress& p) override { form_.ShowProgress(p.step, p.done, p.total); }
    void OnInputsLocked(bool locked) override { form_.ShowControlsEnabled(!locked); }
    void OnEnded(const JobResult& result) override { form_.ShowJobResult(result); }

private:
    TForm1& form_;
};

TForm1::TForm1()
{
    setObjectName(QStringLiteral("Form1"));
    setAcceptDrops(true);
    setWindowIcon(AppIcon());
    StartWorker = [this](const std::string& fileName) { StartOwnedJob(fileName); };
    StopWorker = [this] {
        if (job_)
            job_->RequestStop();
    };
    RunJavaCheck = [](std::chrono::milliseconds limit) {
        return CheckJavaRuntime(CurrentLanguage() == QLatin1String("en") ? Language::English : Language::Chinese, limit);
    };
    OpenWithDefault = [](const std::string& target) { return platform::OpenWithDefaultHandler(target); };
    AskPassword = [this](const QString& fileName, bool again) { return AskBackupPassword(this, fileName, again); };
    jobEvents_ = std::make_unique<JobEvents>(*this);
    {
        std::lock_guard<std::mutex> hold(Mailbox()->lock);
        Mailbox()->form = this;
    }
    CreateControls();
    FormCreate();
}

TForm1::~TForm1()
{
    // A running job is asked to stop and waited for before the window goes.
    job_.reset();
    {
        std::lock_guard<std::mutex> hold(Mailbox()->lock);
        Mailbox()->form = nullptr;
    }
}

void TForm1::CreateControls()
{
    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("ClientArea"));
    client_->setFont(DefaultFont());
    MlSkinForm1 = new TMlSkinForm(this, client_);
    MlSkinForm1->SetClientSize(kClientWidth, kClientHeight, true);
    client_->installEventFilter(this);

    MlSkinNCLabel1 = new TMlSkinNCLabel(MlSkinForm1, 5, 5);
    MlSkinNCLabel1->setObjectName(QStringLiteral("MlSkinNCLabel1"));
    MlSkinNCLabel1->setFont(SkinFont(QStringLiteral("宋体"), 15));
    QPalette white = MlSkinNCLabel1->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    MlSkinNCLabel1->setPalette(white);
    MlSkinSystemButton1 = new TMlSkinSystemButton(MlSkinForm1, TMlSkinSystemButton::Minimize | TMlSkinSystemButton::Close);
    MlSkinSystemButton1->setObjectName(QStringLiteral("MlSkinSystemButton1"));

    QWidget* const c = client_;
    MlSkinPanel2 = new TMlSkinPanel(c);
    Place(MlSkinPanel2, "MlSkinPanel2", 154, 8, 343, 47);
    MlSkinLabel8 = MakeLabel(MlSkinPanel2, "MlSkinLabel8", {11, 14, 110, 17}, kMaroon, SkinFont(kYaHei, 15));
    MlSkinRadioBox1 = MakeRadio(MlSkinPanel2, "MlSkinRadioBox1", {136, 16, 96, 17});
    MlSkinRadioBox1->setChecked(true);
    MlSkinRadioBox2 = MakeRadio(MlSkinPanel2, "MlSkinRadioBox2", {232, 16, 105, 17});
    // The help link sits in the free corner beside the brand choice, so the
    // progress bar and "停止" fit the open-backup row.
    MlSkinLabel5 = MakeLabel(c, "MlSkinLabel5", {560, 24, 80, 17}, QColor(0, 0, 0xFF), SkinFont(kYaHei, 13, true, true));
    MlSkinLabel5->setCursor(Qt::WhatsThisCursor);
    MlSkinLabel5->SetLink(true);

    MlSkinLabel2 = MakeLabel(c, "MlSkinLabel2", {107, 63, 410, 17}, kMaroon, SkinFont(kYaHei, 15));
    MlSkinLabel1 = MakeLabel(c, "MlSkinLabel1", {17, 87, 83, 17}, Qt::black, DefaultFont());
    MlSkinEdit1 = new TMlSkinEdit(c);
    Place(MlSkinEdit1, "MlSkinEdit1", 102, 82, 415, 26);
    MlSkinEdit1->SetSpacing(4, 6, 4, 6);
    // A file dropped on the window opens it; dropped on the path box too.
    MlSkinEdit1->setAcceptDrops(false);

    MlSkinColorButton1 = MakeColorButton(c, "MlSkinColorButton1", {534, 79, 93, 30});
    MlSkinColorButton2 = MakeColorButton(c, "MlSkinColorButton2", {244, 121, 193, 30});

    MlSkinPanel1 = new TMlSkinPanel(c);
    Place(MlSkinPanel1, "MlSkinPanel1", 460, 121, 41, 33);
    MlSkinPanel1->SetBorderSides(false);
    MlSkinPanel1->SetAlpha(0);
    Image1 = new TBusyImage(MlSkinPanel1);
    Place(Image1, "Image1", 0, 0, 41, 33);
    Image1->hide();
    MlSkinProgressBar1 = new TMlSkinProgressBar(c);
    Place(MlSkinProgressBar1, "MlSkinProgressBar1", 441, 125, 151, 22);
    MlSkinProgressBar1->setFont(SkinFont(kYaHei, 10));
    MlSkinProgressBar1->hide();
    MlSkinColorButton3 = MakeColorButton(c, "MlSkinColorButton3", {597, 121, 48, 30});
    MlSkinColorButton3->setEnabled(false);

    MlSkinButton1 = new TMlSkinButton(c);
    Place(MlSkinButton1, "MlSkinButton1", 46, 137, 88, 27);
    MlSkinButton1->SetHotFont(SkinFont(QStringLiteral("MS Sans Serif"), 12));
    MlSkinColorButton4 = MakeColorButton(c, "MlSkinColorButton4", {140, 137, 96, 27});
    MlSkinColorButton4->hide();

    MlSkinBorderPanel1 = new TMlSkinBorderPanel(c);
    Place(MlSkinBorderPanel1, "MlSkinBorderPanel1", 44, 162, 601, 217);
    MlSkinBorderPanel1->SetAlpha(0);
    MlSkinMemo1 = new TMlSkinMemo(MlSkinBorderPanel1);
    Place(MlSkinMemo1, "MlSkinMemo1", 2, 2, 587, 203);
    MlSkinMemo1->setFont(SkinFont(kYaHei, 13));
    MlSkinScrollBar2 = new TMlSkinScrollBar(MlSkinBorderPanel1, Qt::Vertical);
    Place(MlSkinScrollBar2, "MlSkinScrollBar2", 589, 2, 10, 203);
    MlSkinScrollBar2->LinkTo(MlSkinMemo1->verticalScrollBar());
    MlSkinScrollBar1 = new TMlSkinScrollBar(MlSkinBorderPanel1, Qt::Horizontal);
    Place(MlSkinScrollBar1, "MlSkinScrollBar1", 2, 205, 597, 10);

    MlSkinLabel9 = MakeLabel(c, "MlSkinLabel9", {46, 383, 470, 36}, Qt::black, SkinFont(kYaHei, 12));
    MlSkinLabel9->setWordWrap(true);
    MlSkinColorButton5 = MakeColorButton(c, "MlSkinColorButton5", {525, 384, 120, 26});
    MlSkinColorButton5->hide();

    MlSkinPanel3 = new TMlSkinPanel(c);
    Place(MlSkinPanel3, "MlSkinPanel3", 32, 419, 622, 30);
    MlSkinCheckBox1 = new TMlSkinCheckBox(MlSkinPanel3);
    Place(MlSkinCheckBox1, "MlSkinCheckBox1", 12, 6, 130, 18);
    MlSkinLabel10 = MakeLabel(MlSkinPanel3, "MlSkinLabel10", {150, 7, 62, 17}, Qt::black, DefaultFont());
    MlSkinRadioBox3 = MakeRadio(MlSkinPanel3, "MlSkinRadioBox3", {214, 6, 124, 18});
    MlSkinRadioBox4 = MakeRadio(MlSkinPanel3, "MlSkinRadioBox4", {340, 6, 60, 18});
    MlSkinLabel11 = MakeLabel(MlSkinPanel3, "MlSkinLabel11", {410, 7, 44, 17}, Qt::black, DefaultFont());
    MlSkinRadioBox5 = MakeRadio(MlSkinPanel3, "MlSkinRadioBox5", {456, 6, 60, 18});
    MlSkinRadioBox6 = MakeRadio(MlSkinPanel3, "MlSkinRadioBox6", {520, 6, 80, 18});
    // Two choices in one row: each pair is exclusive on its own.
    converterGroup_ = new QButtonGroup(this);
    converterGroup_->addButton(MlSkinRadioBox3);
    converterGroup_->addButton(MlSkinRadioBox4);
    languageGroup_ = new QButtonGroup(this);
    languageGroup_->addButton(MlSkinRadioBox5);
    languageGroup_->addButton(MlSkinRadioBox6);

    MlSkinBorderPanel2 = new TMlSkinBorderPanel(c);
    Place(MlSkinBorderPanel2, "MlSkinBorderPanel2", 32, 454, 622, 78);
    MlSkinBorderPanel2->SetColor(14538987);
    MlSkinBorderPanel2->SetAlpha(0);
    MlSkinLabel4 = MakeLabel(MlSkinBorderPanel2, "MlSkinLabel4", {12, 6, 598, 36}, QColor(0xFF, 0, 0), SkinFont(kYaHei, 12));
    MlSkinLabel4->setWordWrap(true);
    MlSkinLabel6 = MakeLabel(MlSkinBorderPanel2, "MlSkinLabel6", {11, 48, 80, 20}, Qt::black, SkinFont(kYaHei, 14, true));
    MlSkinLabel7 = MakeLabel(MlSkinBorderPanel2, "MlSkinLabel7", {91, 48, 80, 20}, QColor(0xFF, 0, 0),
                             SkinFont(kYaHei, 14, true));
    MlSkinLabel7->setCursor(Qt::PointingHandCursor);
    MlSkinLabel7->SetLink(true);
    MlSkinLabel12 = MakeLabel(MlSkinBorderPanel2, "MlSkinLabel12", {171, 48, 440, 20}, Qt::black, SkinFont(kYaHei, 14, true));
    MlSkinLabel3 = MakeLabel(MlSkinBorderPanel2, "MlSkinLabel3", {0, 0, 0, 0}, Qt::black, SkinFont(kYaHei, 12));
    MlSkinLabel3->setWordWrap(true);
    MlSkinLabel3->hide();

    connect(MlSkinColorButton1, &QAbstractButton::clicked, this, &TForm1::MlSkinColorButton1Click);
    connect(MlSkinColorButton2, &QAbstractButton::clicked, this, &TForm1::MlSkinColorButton2Click);
    connect(MlSkinButton1, &QAbstractButton::clicked, this, &TForm1::MlSkinButton1Click);
    connect(MlSkinLabel5, &TMlSkinLabel::clicked, this, &TForm1::MlSkinLabel5Click);
    connect(MlSkinLabel7, &TMlSkinLabel::clicked, this, &TForm1::MlSkinLabel7Click);
    connect(MlSkinColorButton3, &QAbstractButton::clicked, this, &TForm1::StopClick);
    connect(MlSkinRadioBox1, &QAbstractButton::clicked, this, &TForm1::MlSkinRadioBox1Click);
    connect(MlSkinRadioBox2, &QAbstractButton::clicked, this, &TForm1::MlSkinRadioBox2Click);
    connect(MlSkinColorButton4, &QAbstractButton::clicked, this, [this] {
        if (hasSummary_ && !summary_.outputFolder.isEmpty())
            OpenWithDefault(summary_.outputFolder.toStdString());
    });
    connect(MlSkinColorButton5, &QAbstractButton::clicked, this, &TForm1::ChatsClick);
    chatsMenu_ = new QMenu(this);
    chatsMenu_->setObjectName(QStringLiteral("ChatsMenu"));
    connect(MlSkinCheckBox1, &QAbstractButton::toggled, this, [this](bool on) {
        choices_.RecoverChats = on;
        Remember();
    });
    connect(MlSkinRadioBox3, &QAbstractButton::toggled, this, [this](bool on) {
        choices_.Converter = on ? QStringLiteral("stream") : QStringLiteral("java");
        Remember();
    });
    connect(MlSkinRadioBox5, &QAbstractButton::clicked, this, [this] {
        choices_.Language = QStringLiteral("zh");
        Remember();
        ApplyLanguage(choices_.Language);
    });
    connect(MlSkinRadioBox6, &QAbstractButton::clicked, this, [this] {
        choices_.Language = QStringLiteral("en");
        Remember();
        ApplyLanguage(choices_.Language);
    });
    SetTabOrder();
}

void TForm1::SetTabOrder()
{
    // Top to bottom, left to right; the title bar's buttons take no focus.
    QWidget* const order[] = {MlSkinRadioBox1,    MlSkinRadioBox2,    MlSkinLabel5,    MlSkinEdit1,
                              MlSkinColorButton1, MlSkinColorButton2, MlSkinColorButton3, MlSkinButton1,
                              MlSkinColorButton4, MlSkinMemo1,        MlSkinColorButton5, MlSkinCheckBox1,
                              MlSkinRadioBox3,    MlSkinRadioBox4,    MlSkinRadioBox5, MlSkinRadioBox6,
                              MlSkinLabel7};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
}

void TForm1::Retranslate()
{
    // The window list shows the program's name; the skinned title bar shows
    // the caption with the version.
    setWindowTitle(QStringLiteral("Quarnel"));
    MlSkinNCLabel1->SetCaption(tr("Quarnel V1.31  (Brovik工作室)"));
    MlSkinLabel8->setText(tr("选择手机品牌："));
    MlSkinRadioBox1->setText(tr("小米"));
    MlSkinRadioBox2->setText(QStringLiteral("OPPO"));
    MlSkinLabel5->setText(tr("使用方法？"));
    MlSkinLabel2->setText(tr("提取出的QQ，微信数据文件存放的指定位置，方便浏览。"));
    MlSkinLabel1->setText(tr("提取存放路径："));
    MlSkinColorButton1->setText(tr("选取保存目录"));
    MlSkinColorButton2->setText(tr("打开备份文件"));
    MlSkinColorButton3->setText(tr("停止"));
    MlSkinButton1->setText(tr("检测JAVA环境"));
    MlSkinColorButton4->setText(tr("打开文件夹"));
    MlSkinColorButton5->setText(tr("打开聊天记录"));
    MlSkinCheckBox1->setText(tr("恢复聊天记录"));
    MlSkinLabel10->setText(tr("转换方式："));
    MlSkinRadioBox3->setText(tr("流式（无需Java）"));
    MlSkinRadioBox4->setText(QStringLiteral("Java"));
    MlSkinLabel11->setText(tr("语言："));
    MlSkinRadioBox5->setText(QStringLiteral("中文"));
    MlSkinRadioBox6->setText(QStringLiteral("English"));
    // The streaming converter needs no Java; only the Java converter does.
    QString note = tr("注意：选用\"Java\"转换方式时需要JAVA运行环境，可百度：\"JAVA jre 下载\"，安装完后重新运行本程序。");
    if (IsLinux())
        note += QLatin1Char('\n') + tr("Linux 上安装 Java：sudo apt install default-jre");
    MlSkinLabel4->setText(note);
    MlSkinLabel6->setText(tr("推荐工具：“"));
    MlSkinLabel7->setText(QString::fromUtf8(kRecommendedTool));
    MlSkinLabel12->setText(tr("”免费开源，能找回误删的照片和文件。联系方式见 README"));
    MlSkinLabel3->setText(UsageText());
    MlSkinLabel9->setText(SummaryText());
    UpdateFilter();

    for (QWidget* label : {static_cast<QWidget*>(MlSkinLabel8), static_cast<QWidget*>(MlSkinLabel1)})
        FitWidth(label, label->width());
    FlowRow(12, {{MlSkinCheckBox1, 0},
                 {MlSkinLabel10, 24},
                 {MlSkinRadioBox3, 2},
                 {MlSkinRadioBox4, 8},
                 {MlSkinLabel11, 24},
                 {MlSkinRadioBox5, 2},
                 {MlSkinRadioBox6, 8}});
    // The recommendation reads as one line: each piece starts where the one
    // before it ends.
    FitWidth(MlSkinLabel6, 0);
    FitWidth(MlSkinLabel7, 0);
    FitWidth(MlSkinLabel12, 0);
    MlSkinLabel7->move(MlSkinLabel6->geometry().right() + 1, MlSkinLabel6->y());
    MlSkinLabel12->move(MlSkinLabel7->geometry().right() + 1, MlSkinLabel6->y());
}

void TForm1::Arrange()
{
    // The log takes what the window grows by; the rows below it follow its
    // bottom edge.
    const int dx = std::max(0, client_->width() - kClientWidth);
    const int dy = std::max(0, client_->height() - kClientHeight);
    MlSkinBorderPanel1->resize(601 + dx, 217 + dy);
    MlSkinMemo1->resize(587 + dx, 203 + dy);
    MlSkinScrollBar2->setGeometry(589 + dx, 2, 10, 203 + dy);
    MlSkinScrollBar1->setGeometry(2, 205 + dy, 597 + dx, 10);
    MlSkinLabel9->move(46, 383 + dy);
    MlSkinColorButton5->move(525 + dx, 384 + dy);
    MlSkinPanel3->setGeometry(32, 419 + dy, 622 + dx, 30);
    MlSkinBorderPanel2->setGeometry(32, 454 + dy, 622 + dx, 78);
    MlSkinLabel4->resize(598 + dx, MlSkinLabel4->height());
    MlSkinLabel9->resize(470 + dx, MlSkinLabel9->height());
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == client_ && event->type() == QEvent::Resize)
        Arrange();
    return QWidget::eventFilter(watched, event);
}

void TForm1::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        Retranslate();
    QWidget::changeEvent(event);
}

void TForm1::FormCreate()
{
    choices_ = TRememberedChoices::Load();
    // The folder of the last run, or on the first start the default; the
    // open-backup check makes the default when it is missing.
    const QString folder = choices_.OutputFolder.isEmpty() ? DefaultOutputFolder() : choices_.OutputFolder;
    MlSkinEdit1->setText(folder);
    SetSavePath(folder.toStdString());
    ChooseBrand(choices_.Brand);
    (choices_.Brand == QLatin1String("oppo") ? MlSkinRadioBox2 : MlSkinRadioBox1)->setChecked(true);
    MlSkinCheckBox1->setChecked(choices_.RecoverChats);
    (choices_.Converter == QLatin1String("java") ? MlSkinRadioBox4 : MlSkinRadioBox3)->setChecked(true);
    const bool english = CurrentLanguage() == QLatin1String("en");
    (english ? MlSkinRadioBox6 : MlSkinRadioBox5)->setChecked(true);
    Retranslate();
}

void TForm1::Remember()
{
    choices_.Save();
}

bool TForm1::CheckOutputFolder()
{
    const QString text = MlSkinEdit1->text();
    // The first start's folder is ours to make; any other must exist.
    if (!text.isEmpty() && text == DefaultOutputFolder() && !platform::DirectoryExists(text.toStdString()))
        platform::ForceDirectories(text.toStdString());
    if (!platform::DirectoryExists(text.toStdString())) {
        MlSkinMessageBox(tr("提示"), tr("提取存放路径不存在！"), miError, 0);
        return false;
    }
    return true;
}

void TForm1::MlSkinColorButton1Click()
{
    if (!FR_seldir)
        return;
    FR_seldir->OpenAt(MlSkinEdit1->text());
    FR_seldir->exec();
}

void TForm1::MlSkinColorButton2Click()
{
    if (jobRunning_ || !CheckOutputFolder())
        return;
    if (OpenDialog1.Directory.isEmpty())
        OpenDialog1.Directory = choices_.BackupFolder;
    if (!OpenDialog1.Execute(this))
        return;
    StartJob(OpenDialog1.FileName);
}

bool TForm1::OpenBackup(const QString& fileName)
{
    if (jobRunning_) {
        Say(Msg::WindowDropRefused, {platform::FileNamePart(fileName.toStdString())});
        return false;
    }
    if (!CheckOutputFolder())
        return false;
    const QString brand = SniffBrand(fileName);
    std::string switchedLine;
    if (!brand.isEmpty() && brand != QString::fromStdString(PhoneBrand())) {
        ChooseBrand(brand);
        (brand == QLatin1String("oppo") ? MlSkinRadioBox2 : MlSkinRadioBox1)->setChecked(true);
        switchedLine =
            Text(Msg::WindowBrandSwitched, {Text(brand == QLatin1String("oppo") ? Msg::BrandOppo : Msg::BrandXiaomi)});
    }
    StartJob(fileName, switchedLine);
    return jobRunning_;
}

void TForm1::StartJob(const QString& fileName, const std::string& note)
{
    const std::string folder = MlSkinEdit1->text().toStdString();
    MlSkinMemo1->clear();
    hasSummary_ = false;
    MlSkinLabel9->clear();
    MlSkinColorButton4->hide();
    MlSkinColorButton5->hide();
    const std::string file = fileName.toStdString();
    Say(Msg::Opening, {platform::FileNamePart(file)});
    // After the file's line, before any of the job's or its failure to start.
    if (!note.empty())
        AddLine(note);
    choices_.BackupFolder = QFileInfo(fileName).absolutePath();
    choices_.OutputFolder = MlSkinEdit1->text();
    OpenDialog1.Directory = choices_.BackupFolder;
    Remember();
    // The job writes where the checked path box says, also after typing or a
    // folder dialog that kept a selection naming no folder.
    SetSavePath(folder);
    jobRunning_ = true;
    progressSeen_ = false;
    try {
        StartWorker(file);
    } catch (const NotStarted& e) {
        jobRunning_ = false;
        AddLine(e.what());
    } catch (const std::exception& e) {
        // No thread could be made: no job runs, and the log says why.
        jobRunning_ = false;
        Say(Msg::WindowJobNotStarted, {e.what()});
    }
    MlSkinColorButton3->setEnabled(jobRunning_);
}

std::optional<std::string> TForm1::PasswordFor(const std::string& fileName)
{
    stream::Problem problem = stream::Problem::None;
    const Result<stream::BackupHeader> header = stream::ReadBackupHeader(fileName, &problem);
    // Anything else wrong with the file is the job's to say.
    if (!header || !header->encrypted)
        return std::nullopt;
    const QString name = QString::fromStdString(platform::FileNamePart(fileName));
    for (bool again = false;; again = true) {
        const std::optional<QString> typed = AskPassword(name, again);
        if (!typed)
            throw NotStarted(Text(Msg::WindowNoPassword));
        std::string password = typed->toStdString();
        // A wrong password is found here in a moment, before any work.
        if (stream::UnlockMasterKey(header->encryption, header->version, password))
            return password;
    }
}

void TForm1::StartOwnedJob(const std::string& fileName)
{
    JobRequest request;
    request.backupPath = fileName;
    request.brand = PhoneBrand() == "oppo" ? Brand::Oppo : Brand::Xiaomi;
    request.outputFolder = SavePath();
    request.converter = choices_.Converter == QLatin1String("java") ? Converter::Java : Converter::Stream;
    request.chats.enabled = choices_.RecoverChats;
    request.chats.language = CurrentLanguage() == QLatin1String("en") ? Language::English : Language::Chinese;
    request.language = request.chats.language;
    if (request.brand == Brand::Xiaomi)
        request.password = PasswordFor(fileName);
    // The last job has ended (one runs at a time): this joins its thread.
    job_.reset();
    job_ = std::make_unique<Job>(std::move(request));
    // Queued on this window, so nothing arrives once it is gone.
    job_->Start(*jobEvents_, [this] {
        QMetaObject::invokeMethod(
            this, [this] {
                if (job_)
                    job_->DeliverEvents();
            },
            Qt::QueuedConnection);
    });
    // Locked from the start: the job runs the road chosen now.
    ShowControlsEnabled(false);
}

void TForm1::MlSkinButton1Click()
{
    // No job runs, so none has lines still on their way to the log.
    if (javaCheckRunning_ || jobRunning_ || !MlSkinButton1->isEnabled())
        return;
    MlSkinMemo1->clear();
    javaCheckRunning_ = true;
    MlSkinButton1->setEnabled(false);
    const unsigned round = ++javaCheckRound_;
    std::shared_ptr<JavaCheckMailbox> mailbox = Mailbox();
    std::function<quarnel::JavaCheck(std::chrono::milliseconds)> check = RunJavaCheck;
    const int limit = JavaCheckLimitMs;
    try {
        std::thread([mailbox, check, round, limit] {
            const std::string line = check(std::chrono::milliseconds(limit)).line;
            std::lock_guard<std::mutex> hold(mailbox->lock);
            if (TForm1* form = mailbox->form.data())
                QMetaObject::invokeMethod(form, [form, round, line] { form->JavaCheckAnswered(round, line); },
                                          Qt::QueuedConnection);
        }).detach();
    } catch (const std::exception& e) {
        javaCheckRunning_ = false;
        MlSkinButton1->setEnabled(true);
        Say(Msg::WindowJavaNotStarted, {e.what()});
        return;
    }
    // The check ends itself at its limit; this is for one that does not.
    QTimer::singleShot(limit + limit / 3, this, [this, round, limit] {
        if (!javaCheckRunning_ || round != javaCheckRound_)
            return;
        javaCheckRunning_ = false;
        MlSkinButton1->setEnabled(!jobRunning_);
        Say(Msg::JavaTimedOut, {std::to_string(limit / 1000)});
    });
}

void TForm1::JavaCheckAnswered(unsigned round, const std::string& line)
{
    // An answer after the time limit, or of an earlier round, is too late.
    if (!javaCheckRunning_ || round != javaCheckRound_)
        return;
    javaCheckRunning_ = false;
    MlSkinButton1->setEnabled(!jobRunning_);
    AddLine(line);
}

void TForm1::MlSkinLabel5Click()
{
    MlSkinMessageBox(tr("使用方法"), MlSkinLabel3->text(), miSuccess, 0);
}

void TForm1::MlSkinLabel7Click()
{
    OpenWithDefault(kRecommendedAddress);
}

void TForm1::UpdateFilter()
{
    const bool oppo = PhoneBrand() == "oppo";
    OpenDialog1.Filter = (oppo ? tr("OPPO备份 (*.tar)") + QStringLiteral("|*.tar")
                               : tr("小米备份 (*.bak)") + QStringLiteral("|*.bak")) +
                         QLatin1Char('|') + tr("所有文件 (*)") + QStringLiteral("|*");
}

void TForm1::ChooseBrand(const QString& brand)
{
    const bool oppo = brand == QLatin1String("oppo");
    SetPhoneBrand(oppo ? "oppo" : "mi");
    UpdateFilter();
    MlSkinButton1->setVisible(!oppo);
    choices_.Brand = oppo ? QStringLiteral("oppo") : QStringLiteral("mi");
    Remember();
}

void TForm1::MlSkinRadioBox1Click()
{
    ChooseBrand(QStringLiteral("mi"));
}

void TForm1::MlSkinRadioBox2Click()
{
    ChooseBrand(QStringLiteral("oppo"));
}

void TForm1::ShowLogLine(const std::string& line)
{
    MlSkinMemo1->AddLine(QString::fromStdString(line));
}

void TForm1::AddLine(const std::string& line)
{
    jobEvents_->OnLog(line);
}

void TForm1::Say(Msg id, std::initializer_list<std::string_view> args)
{
    AddLine(Text(id, args));
}

void TForm1::SetInputsLocked(bool locked)
{
    // A job runs the road chosen when it started: nothing that chooses the
    // road may change until it ends.
    for (QWidget* input : {static_cast<QWidget*>(MlSkinEdit1), static_cast<QWidget*>(MlSkinColorButton1),
                           static_cast<QWidget*>(MlSkinColorButton2), static_cast<QWidget*>(MlSkinRadioBox1),
                           static_cast<QWidget*>(MlSkinRadioBox2), static_cast<QWidget*>(MlSkinCheckBox1),
                           static_cast<QWidget*>(MlSkinRadioBox3), static_cast<QWidget*>(MlSkinRadioBox4)})
        input->setEnabled(!locked);
    MlSkinButton1->setEnabled(!locked && !javaCheckRunning_);
}

void TForm1::ShowControlsEnabled(bool enabled)
{
    SetInputsLocked(!enabled);
    Image1->setVisible(!enabled && !progressSeen_);
    MlSkinProgressBar1->setVisible(!enabled && progressSeen_);
}

void TForm1::ShowProgress(std::string_view step, std::uint64_t done, std::uint64_t total)
{
    if (!jobRunning_)
        return;
    progressSeen_ = true;
    Image1->hide();
    MlSkinProgressBar1->show();
    const QString name = QString::fromUtf8(step.data(), static_cast<qsizetype>(step.size()));
    if (total == 0) {
        // Not 0..0: that range is Qt's busy bar, which shows no text.
        MlSkinProgressBar1->setRange(0, 1);
        MlSkinProgressBar1->setValue(0);
        MlSkinProgressBar1->setFormat(name);
        return;
    }
    // The bar counts in thousandths so that sizes over 2 GiB fit its int range.
    MlSkinProgressBar1->setRange(0, 1000);
    MlSkinProgressBar1->setValue(static_cast<int>(std::min<std::uint64_t>(done, total) * 1000 / total));
    // "1.26/2.00 GB" where both sizes share their unit, to fit the bar.
    QString doneText = FormatSize(done);
    const QString totalText = FormatSize(total);
    const QString unit = totalText.section(QLatin1Char(' '), 1);
    if (doneText.section(QLatin1Char(' '), 1) == unit)
        doneText = doneText.section(QLatin1Char(' '), 0, 0);
    MlSkinProgressBar1->setFormat(QStringLiteral("%1 %2/%3 %4%")
                                      .arg(name, doneText, totalText)
                                      .arg(std::min<std::uint64_t>(done, total) * 100 / total));
}

void TForm1::ShowJobEnded()
{
    jobRunning_ = false;
    // However the job ended, and whether or not it said so itself.
    SetInputsLocked(false);
    MlSkinProgressBar1->hide();
    Image1->hide();
    MlSkinColorButton3->setEnabled(false);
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

QString TForm1::SummaryText() const
{
    if (!hasSummary_)
        return {};
    const TJobSummary& s = summary_;
    QString text = tr("共写入 %n 个文件（%1）", nullptr, static_cast<int>(s.files)).arg(FormatSize(s.bytes));
    if (s.replaced)
        text += tr("，替换旧文件 %n 个", nullptr, static_cast<int>(s.replaced));
    if (s.skipped)
        text += tr("，跳过 %n 项", nullptr, static_cast<int>(s.skipped));
    if (s.accounts)
        text += tr("，微信账号文件夹 %n 个", nullptr, static_cast<int>(s.accounts));
    return text;
}

void TForm1::ShowSummary(const TJobSummary& summary)
{
    summary_ = summary;
    hasSummary_ = true;
    MlSkinLabel9->setText(SummaryText());
    MlSkinColorButton4->setVisible(summary.files > 0 && !summary.outputFolder.isEmpty());
    MlSkinColorButton5->setVisible(!summary.chatsIndex.isEmpty() || !summary.chatsPages.isEmpty());
}

void TForm1::ChatsClick()
{
    if (!hasSummary_)
        return;
    if (!summary_.chatsIndex.isEmpty()) {
        OpenWithDefault(summary_.chatsIndex.toStdString());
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
        connect(open, &QAction::triggered, this, [this, page] { OpenWithDefault(page.toStdString()); });
    }
    chatsMenu_->popup(MlSkinColorButton5->mapToGlobal(QPoint(0, MlSkinColorButton5->height())));
}

void TForm1::StopClick()
{
    if (!jobRunning_)
        return;
    // Once asked, the job ends on its own within a second.
    MlSkinColorButton3->setEnabled(false);
    StopWorker();
}

void TForm1::ShowJobResult(const JobResult& result)
{
    ShowJobEnded();
    // A job that failed or stopped before it wrote anything says why in the
    // log; a summary of nothing would only repeat it.
    const bool ended = result.status == JobResult::Status::Done || result.status == JobResult::Status::DoneWithSkips;
    if (!ended && result.written.empty())
        return;
    TJobSummary summary;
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
    summary.outputFolder = QString::fromStdString(job_ ? job_->Request().outputFolder : SavePath());
    ShowSummary(summary);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (jobRunning_) {
        if (MlSkinMessageBox(tr("提示"), tr("任务进行中，确定退出？"), miQuestion, kOkCancel) != kMessageBoxOk) {
            event->ignore();
            return;
        }
        // Stop it cleanly: its temporary files and half-written output go,
        // older output stays; then the window may close.
        StopWorker();
        if (job_)
            job_->Wait();
    }
    event->accept();
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    // Also while a job runs, so that a drop then is answered in the log.
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() == 1 && urls.first().isLocalFile() && QFileInfo(urls.first().toLocalFile()).isFile())
        TakeAsCopy(event);
}

void TForm1::dropEvent(QDropEvent* event)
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
    const QString file = urls.first().toLocalFile();
    QTimer::singleShot(0, this, [this, file] { OpenBackup(file); });
}

} // namespace quarnel::app
