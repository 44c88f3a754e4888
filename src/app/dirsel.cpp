#include "app/dirsel.h"

#include "app/unit1.h"
#include "platform/files.h"
#include "report/settings.h"
#include "skin/mlskin_controls.h"
#include "skin/mlskin_form.h"
#include "skin/skin_util.h"

#include <QDir>
#include <QFileIconProvider>
#include <QMouseEvent>
#include <QStandardPaths>

namespace quarnel::app {

using namespace quarnel::skin;

TFR_seldir* FR_seldir = nullptr;

namespace {

constexpr int kPathRole = Qt::UserRole;
constexpr int kFilledRole = Qt::UserRole + 1;
constexpr int kFolderRole = Qt::UserRole + 2;

QString ChildPath(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QStringList SubFolders(const QString& folder)
{
    // Without QDir::Hidden the dot folders stay out, as the shell hides them.
    return QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot,
                                  QDir::Name | QDir::IgnoreCase | QDir::LocaleAware);
}

} // namespace

const QString TShellTreeView::kComputerPath = QStringLiteral("::{20D04FE0-3AEA-1069-A2D8-08002B30309D}");

QString TShellTreeView::DesktopFolder()
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!desktop.isEmpty() && QDir(desktop).exists())
        return QDir::cleanPath(desktop);
    return QDir::cleanPath(QDir::homePath());
}

TShellTreeView::TShellTreeView(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(false);
    setIndentation(19);
    setFrameShape(QFrame::NoFrame);
    setFont(DefaultFont());
    connect(this, &QTreeWidget::itemExpanded, this, &TShellTreeView::Fill);

    QFileIconProvider icons;
    auto* desktop = new QTreeWidgetItem(this, {QStringLiteral("桌面")});
    desktop->setIcon(0, icons.icon(QFileIconProvider::Desktop));
    desktop->setData(0, kPathRole, DesktopFolder());
    desktop->setData(0, kFolderRole, true);
    desktop->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    desktop->setExpanded(true);
    setCurrentItem(desktop);
}

QTreeWidgetItem* TShellTreeView::AddFolder(QTreeWidgetItem* parent, const QString& text, const QString& path)
{
    static const QFileIconProvider icons;
    auto* node = new QTreeWidgetItem(parent, {text});
    node->setIcon(0, icons.icon(QFileIconProvider::Folder));
    node->setData(0, kPathRole, path);
    node->setData(0, kFolderRole, true);
    node->setChildIndicatorPolicy(SubFolders(path).isEmpty() ? QTreeWidgetItem::DontShowIndicator
                                                             : QTreeWidgetItem::ShowIndicator);
    return node;
}

void TShellTreeView::Fill(QTreeWidgetItem* node)
{
    if (!node || node->data(0, kFilledRole).toBool())
        return;
    node->setData(0, kFilledRole, true);
    if (node == DesktopNode()) {
        auto* computer = new QTreeWidgetItem(node, {QStringLiteral("计算机")});
        computer->setIcon(0, QFileIconProvider().icon(QFileIconProvider::Computer));
        computer->setData(0, kPathRole, kComputerPath);
        computer->setData(0, kFolderRole, false);
        computer->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    }
    if (node->data(0, kFolderRole).toBool()) {
        const QString folder = node->data(0, kPathRole).toString();
        for (const QString& name : SubFolders(folder))
            AddFolder(node, name, ChildPath(folder, name));
    } else {
        AddFolder(node, QStringLiteral("文件系统"), QStringLiteral("/"));
        AddFolder(node, QStringLiteral("主文件夹"), QDir::cleanPath(QDir::homePath()));
    }
    if (node->childCount() == 0)
        node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
}

QTreeWidgetItem* TShellTreeView::ComputerNode() const
{
    QTreeWidgetItem* desktop = DesktopNode();
    for (int i = 0; i < desktop->childCount(); ++i)
        if (desktop->child(i)->data(0, kPathRole).toString() == kComputerPath)
            return desktop->child(i);
    return nullptr;
}

QTreeWidgetItem* TShellTreeView::ChildByPath(QTreeWidgetItem* parent, const QString& path)
{
    Fill(parent);
    for (int i = 0; i < parent->childCount(); ++i)
        if (parent->child(i)->data(0, kPathRole).toString() == path)
            return parent->child(i);
    return nullptr;
}

QString TShellTreeView::SelectedPath() const
{
    const QList<QTreeWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->data(0, kPathRole).toString();
}

void TShellTreeView::mousePressEvent(QMouseEvent* event)
{
    // A right click selects the folder under the pointer.
    if (event->button() == Qt::RightButton) {
        if (QTreeWidgetItem* node = itemAt(event->position().toPoint()))
            setCurrentItem(node);
        return;
    }
    QTreeWidget::mousePressEvent(event);
}

TFR_seldir::TFR_seldir()
{
    setObjectName(QStringLiteral("FR_seldir"));
    setWindowTitle(QStringLiteral("请选择提取后数据存放"));
    setModal(true);
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    client->setFont(DefaultFont());
    MlSkinForm1 = new TMlSkinForm(this, client);
    // Outer size 366 x 403: the frame and our title bar take the rest.
    const int frame = MlSkinForm1->Look().FramWidth;
    MlSkinForm1->SetClientSize(366 - 2 * frame, 403 - TMlSkinForm::kTitleBarHeight - frame, true);

    MlSkinNCLabel1 = new TMlSkinNCLabel(MlSkinForm1, 5, 5);
    MlSkinNCLabel1->setObjectName(QStringLiteral("MlSkinNCLabel1"));
    MlSkinNCLabel1->SetCaption(QStringLiteral("请选择提取后数据存放路径"));
    MlSkinSystemButton1 = new TMlSkinSystemButton(
        MlSkinForm1, TMlSkinSystemButton::Minimize | TMlSkinSystemButton::Maximize | TMlSkinSystemButton::Close);
    MlSkinSystemButton1->setObjectName(QStringLiteral("MlSkinSystemButton1"));

    MlSkinBorderPanel1 = new TMlSkinBorderPanel(client);
    Place(MlSkinBorderPanel1, "MlSkinBorderPanel1", 16, 16, 321, 273);
    MlSkinBorderPanel1->SetAlpha(0);
    ShellTreeView1 = new TShellTreeView(MlSkinBorderPanel1);
    Place(ShellTreeView1, "ShellTreeView1", 2, 2, 317, 269);

    MlSkinColorButton2 = new TMlSkinColorButton(client);
    Place(MlSkinColorButton2, "MlSkinColorButton2", 125, 309, 105, 30);
    MlSkinColorButton2->setText(QStringLiteral("确定"));
    MlSkinColorButton2->SetNormalColor(6854925);
    MlSkinColorButton2->SetHotColor(1344995);
    connect(MlSkinColorButton2, &QAbstractButton::clicked, this, &TFR_seldir::MlSkinColorButton2Click);
}

void TFR_seldir::MlSkinColorButton2Click()
{
    SetSavePath(ShellTreeView1->SelectedPath().toStdString());
    if (platform::DirectoryExists(SavePath())) {
        accept();
        if (Form1)
            Form1->MlSkinEdit1->setText(QString::fromStdString(SavePath()));
    }
}

} // namespace quarnel::app
