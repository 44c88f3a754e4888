#include "app/unit1.h"

#include "app/busy_image.h"
#include "app/dirsel.h"
#include "app/promo.h"
#include "job/command_runner.h"
#include "job/run_pro.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "report/settings.h"
#include "skin/mlskin_controls.h"
#include "skin/mlskin_form.h"
#include "skin/mlskin_memo.h"
#include "skin/mlskin_message_box.h"
#include "skin/skin_util.h"

#include <QApplication>
#include <QMetaObject>

#include <exception>

namespace quarnel::app {

using namespace quarnel::skin;

TForm1* Form1 = nullptr;

namespace {

const QColor kMaroon(0x80, 0x00, 0x00);
const QString kYaHei = QStringLiteral("微软雅黑");

QString Qs(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

TMlSkinLabel* MakeLabel(QWidget* parent, const char* name, QRect place, const char* text, const QColor& color,
                        const QFont& font)
{
    auto* label = new TMlSkinLabel(parent);
    Place(label, name, place.x(), place.y(), place.width(), place.height());
    label->setText(Qs(text));
    label->SetTextColor(color);
    label->setFont(font);
    return label;
}

TMlSkinColorButton* MakeColorButton(QWidget* parent, const char* name, QRect place, const char* text)
{
    auto* button = new TMlSkinColorButton(parent);
    Place(button, name, place.x(), place.y(), place.width(), place.height());
    button->setText(Qs(text));
    button->SetNormalColor(6854925);
    button->SetHotColor(1344995);
    return button;
}

} // namespace

QString UsageText()
{
    const char* const lines[] = {
        "使用方法：",
        "",
        "1、小米手机: 设置>>>更多设置>>>备份与重置>>>本地备份>>>新建备份（不要选加密）>>>仅勾选\"软件程序\"中的\"微信\"与\"QQ\"后点\"确定\"。",
        "     oppo手机: 打开\"备份与恢复\"程序，按提示步骤备份\"微信\"与\"QQ\"。",
        "",
        "2、把手机与电脑连接，在手机上选择连接模式为\"传输文件（MTP）\"。",
        "",
        "3、小米手机备份路径：\"内部存储设备 \\ MIUI \\ backup \\ AllBackup\"，里面的文件夹是以日期做的备份。",
        "      oppo手机备份路径：\"内部存储设备 \\ backup \\ App\"，把需要的数据复制到电脑。",
        "",
        "4、在本软件中点\"打开备份文件\"，便会自动转换为实际的原形数据文件。",
    };
    QStringList text;
    for (const char* line : lines)
        text << Qs(line);
    return text.join(QStringLiteral("\r\n"));
}

TForm1::TForm1()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Form1"));
    StartWorker = [](const std::string& fileName) { new TRunProThread(fileName); };
    CreateControls();
    FormCreate();
    // Workers hand their reports over; the event loop carries them out.
    AttachReportSink(this, [] {
        QMetaObject::invokeMethod(qApp, [] { DrainReports(); }, Qt::QueuedConnection);
    });
}

TForm1::~TForm1()
{
    DetachReportSink();
}

void TForm1::CreateControls()
{
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    client->setFont(DefaultFont());
    MlSkinForm1 = new TMlSkinForm(this, client);
    MlSkinForm1->SetClientSize(664, 478, false);

    MlSkinNCLabel1 = new TMlSkinNCLabel(MlSkinForm1, 5, 5);
    MlSkinNCLabel1->setObjectName(QStringLiteral("MlSkinNCLabel1"));
    MlSkinNCLabel1->setFont(SkinFont(QStringLiteral("宋体"), 15));
    QPalette white = MlSkinNCLabel1->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    MlSkinNCLabel1->setPalette(white);
    MlSkinSystemButton1 = new TMlSkinSystemButton(MlSkinForm1, TMlSkinSystemButton::Minimize | TMlSkinSystemButton::Close);
    MlSkinSystemButton1->setObjectName(QStringLiteral("MlSkinSystemButton1"));

    MlSkinPanel2 = new TMlSkinPanel(client);
    Place(MlSkinPanel2, "MlSkinPanel2", 154, 8, 343, 47);
    MlSkinLabel8 = MakeLabel(MlSkinPanel2, "MlSkinLabel8", {11, 14, 110, 17}, "选择手机品牌：", kMaroon, SkinFont(kYaHei, 15));
    MlSkinRadioBox1 = new TMlSkinRadioBox(MlSkinPanel2);
    Place(MlSkinRadioBox1, "MlSkinRadioBox1", 136, 16, 113, 17);
    MlSkinRadioBox1->setText(QStringLiteral("小米"));
    MlSkinRadioBox1->setChecked(true);
    MlSkinRadioBox2 = new TMlSkinRadioBox(MlSkinPanel2);
    Place(MlSkinRadioBox2, "MlSkinRadioBox2", 232, 16, 113, 17);
    MlSkinRadioBox2->setText(QStringLiteral("OPPO"));

    MlSkinLabel2 = MakeLabel(client, "MlSkinLabel2", {107, 63, 410, 17}, "提取出的QQ，微信数据文件存放的指定位置，方便浏览。",
                             kMaroon, SkinFont(kYaHei, 15));
    MlSkinLabel1 = MakeLabel(client, "MlSkinLabel1", {17, 87, 83, 17}, "提取存放路径：", Qt::black, DefaultFont());
    MlSkinEdit1 = new TMlSkinEdit(client);
    Place(MlSkinEdit1, "MlSkinEdit1", 102, 82, 415, 26);
    MlSkinEdit1->SetSpacing(4, 6, 4, 6);

    MlSkinColorButton1 = MakeColorButton(client, "MlSkinColorButton1", {534, 79, 93, 30}, "选取保存目录");
    MlSkinColorButton2 = MakeColorButton(client, "MlSkinColorButton2", {244, 121, 193, 30}, "打开备份文件");

    MlSkinPanel1 = new TMlSkinPanel(client);
    Place(MlSkinPanel1, "MlSkinPanel1", 460, 121, 41, 33);
    MlSkinPanel1->SetBorderSides(false);
    MlSkinPanel1->SetAlpha(0);
    Image1 = new TBusyImage(MlSkinPanel1);
    Place(Image1, "Image1", 0, 0, 41, 33);
    Image1->hide();

    MlSkinButton1 = new TMlSkinButton(client);
    Place(MlSkinButton1, "MlSkinButton1", 46, 137, 88, 27);
    MlSkinButton1->setText(QStringLiteral("检测JAVA环境"));
    MlSkinButton1->SetHotFont(SkinFont(QStringLiteral("MS Sans Serif"), 12));

    MlSkinLabel5 = MakeLabel(client, "MlSkinLabel5", {566, 137, 74, 17}, "使用方法？", QColor(0, 0, 0xFF),
                             SkinFont(kYaHei, 13, true, true));
    MlSkinLabel5->setCursor(Qt::WhatsThisCursor);

    MlSkinBorderPanel1 = new TMlSkinBorderPanel(client);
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

    MlSkinBorderPanel2 = new TMlSkinBorderPanel(client);
    Place(MlSkinBorderPanel2, "MlSkinBorderPanel2", 32, 388, 622, 78);
    MlSkinBorderPanel2->SetColor(14538987);
    MlSkinBorderPanel2->SetAlpha(0);
    MlSkinLabel4 = MakeLabel(MlSkinBorderPanel2, "MlSkinLabel4", {12, 13, 589, 20},
                             "注意：提取小米备份电脑上需要有JAVA运行环境，可百度：\"JAVA jre 下载\"，安装完后，重新运行本程序。",
                             QColor(0xFF, 0, 0), SkinFont(kYaHei, 12));
    MlSkinLabel4->setWordWrap(true);
    MlSkinLabel6 = MakeLabel(MlSkinBorderPanel2, "MlSkinLabel6", {11, 41, 603, 20}, "", Qt::black, SkinFont(kYaHei, 14, true));
    MlSkinLabel6->setWordWrap(true);
    MlSkinLabel7 = MakeLabel(MlSkinLabel6, "MlSkinLabel7", {81, 0, 182, 20}, kRecommendedTool, QColor(0xFF, 0, 0),
                             SkinFont(kYaHei, 14, true));
    MlSkinLabel7->setWordWrap(true);
    MlSkinLabel7->setCursor(Qt::PointingHandCursor);
    MlSkinLabel3 = MakeLabel(MlSkinBorderPanel2, "MlSkinLabel3", {0, 0, 0, 0}, "", Qt::black, SkinFont(kYaHei, 12));
    MlSkinLabel3->setText(UsageText());
    MlSkinLabel3->setWordWrap(true);
    MlSkinLabel3->hide();

    connect(MlSkinColorButton1, &QAbstractButton::clicked, this, &TForm1::MlSkinColorButton1Click);
    connect(MlSkinColorButton2, &QAbstractButton::clicked, this, &TForm1::MlSkinColorButton2Click);
    connect(MlSkinButton1, &QAbstractButton::clicked, this, &TForm1::MlSkinButton1Click);
    connect(MlSkinLabel5, &TMlSkinLabel::clicked, this, &TForm1::MlSkinLabel5Click);
    connect(MlSkinLabel7, &TMlSkinLabel::clicked, this, &TForm1::MlSkinLabel7Click);
    connect(MlSkinRadioBox1, &QAbstractButton::clicked, this, &TForm1::MlSkinRadioBox1Click);
    connect(MlSkinRadioBox2, &QAbstractButton::clicked, this, &TForm1::MlSkinRadioBox2Click);
}

void TForm1::FormCreate()
{
    const QString folder = QString::fromStdString(platform::ProgramFolder());
    MlSkinEdit1->setText(folder);
    SetSavePath(folder.toStdString());
    MlSkinNCLabel1->SetCaption(QStringLiteral("Quarnel V1.31  (Brovik工作室)"));
    MlSkinLabel6->setText(Qs(kRecommendationLine));
    SetPhoneBrand("mi");
    MlSkinButton1->setVisible(true);
    OpenDialog1.Filter = Qs(kXiaomiFilter);
}

void TForm1::MlSkinColorButton1Click()
{
    if (FR_seldir)
        FR_seldir->exec();
}

void TForm1::MlSkinColorButton2Click()
{
    if (jobRunning_)
        return;
    const std::string folder = MlSkinEdit1->text().toStdString();
    if (!platform::DirectoryExists(folder)) {
        MlSkinMessageBox(QStringLiteral("提示"), QStringLiteral("提取存放路径不存在！"), miError, 0);
        return;
    }
    if (!OpenDialog1.Execute(this))
        return;
    MlSkinMemo1->clear();
    const std::string fileName = OpenDialog1.FileName.toStdString();
    AddLog("正在打开文件：" + platform::FileNamePart(fileName));
    // The job writes where the checked path box says, also after typing or a
    // folder dialog that kept a selection naming no folder.
    SetSavePath(folder);
    jobRunning_ = true;
    try {
        StartWorker(fileName);
    } catch (const std::exception& e) {
        // No thread could be made: no job runs, and the log says why.
        jobRunning_ = false;
        AddLog(e.what());
    }
}

void TForm1::MlSkinButton1Click()
{
    // Lines a job made before the click but not yet shown belong to what
    // the check clears.
    DrainReports();
    MlSkinMemo1->clear();
    AddLog(CheckJava() ? kJavaPresentLine : kJavaMissingLine);
}

void TForm1::MlSkinLabel5Click()
{
    MlSkinMessageBox(QStringLiteral("使用方法"), MlSkinLabel3->text(), miSuccess, 0);
}

void TForm1::MlSkinLabel7Click()
{
    platform::OpenWithDefaultHandler(kRecommendedAddress);
}

void TForm1::ChooseBrand(const char* brand, const char* filter, bool javaButton)
{
    SetPhoneBrand(brand);
    OpenDialog1.Filter = Qs(filter);
    MlSkinButton1->setVisible(javaButton);
}

void TForm1::MlSkinRadioBox1Click()
{
    ChooseBrand("mi", kXiaomiFilter, true);
}

void TForm1::MlSkinRadioBox2Click()
{
    ChooseBrand("oppo", kOppoFilter, false);
}

void TForm1::ShowLogLine(const std::string& line)
{
    MlSkinMemo1->AddLine(QString::fromStdString(line));
}

void TForm1::ShowControlsEnabled(bool enabled)
{
    MlSkinEdit1->setEnabled(enabled);
    MlSkinColorButton1->setEnabled(enabled);
    MlSkinColorButton2->setEnabled(enabled);
    Image1->setVisible(!enabled);
}

void TForm1::ShowJobEnded()
{
    jobRunning_ = false;
}

} // namespace quarnel::app
