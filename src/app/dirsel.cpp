#include "app/dirsel.h"

#include "app/unit1.h"
#include "platform/files.h"
#include "report/settings.h"
#include "skin/mlskin_controls.h"
#include "skin/mlskin_form.h"
#include "skin/mlskin_message_box.h"
#include "skin/skin_util.h"

#include <QDir>
#include <QEvent>
#include <QFileIconProvider>
#include <QInputDialog>
#include <QKeyEvent>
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

// `path` lies in `folder` or is it.
bool Within(const QString& path, const QString& folder)
{
    return path == folder || path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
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

bool TShellTreeView::IsFolder(const QTreeWidgetItem* node)
{
    return node && node->data(0, kFolderRole).toBool();
}

void TShellTreeView::Refill(QTreeWidgetItem* node)
{
    qDeleteAll(node->takeChildren());
    node->setData(0, kFilledRole, false);
    node->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    Fill(node);
}

QTreeWidgetItem* TShellTreeView::SelectPath(const QString& path)
{
    QString target = QDir::cleanPath(QDir::fromNativeSeparators(path));
    if (target.isEmpty() || !QDir::isAbsolutePath(target))
        return nullptr;
    // A folder not made yet opens the tree at its nearest parent.
    while (!QDir(target).exists() && QDir(target).cdUp())
        target = QDir::cleanPath(target + QStringLiteral("/.."));
    const QString desktop = DesktopFolder();
    const QString home = QDir::cleanPath(QDir::homePath());
    QTreeWidgetItem* node = DesktopNode();
    QString base = desktop;
    if (!Within(target, desktop)) {
        Fill(node);
        base = Within(target, home) ? home : QDir::rootPath();
        node = ChildByPath(ComputerNode(), base);
        if (!node)
            return nullptr;
    }
    // Down one listed folder at a time; a hidden one ends the walk.
    const QStringList parts = target.mid(base.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString at = base;
    for (const QString& part : parts) {
        at = ChildPath(at, part);
        QTreeWidgetItem* child = ChildByPath(node, at);
        if (!child)
            break;
        node = child;
    }
    for (QTreeWidgetItem* up = node->parent(); up; up = up->parent())
        up->setExpanded(true);
    setCurrentItem(node);
    scrollToItem(node);
    return node;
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
    setModal(true);
    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("ClientArea"));
    client_->setFont(DefaultFont());
    MlSkinForm1 = new TMlSkinForm(this, client_);
    MlSkinForm1->SetClientSize(400, 412, true);
    client_->installEventFilter(this);

    MlSkinNCLabel1 = new TMlSkinNCLabel(MlSkinForm1, 5, 5);
    MlSkinNCLabel1->setObjectName(QStringLiteral("MlSkinNCLabel1"));
    MlSkinSystemButton1 = new TMlSkinSystemButton(
        MlSkinForm1, TMlSkinSystemButton::Minimize | TMlSkinSystemButton::Maximize | TMlSkinSystemButton::Close);
    MlSkinSystemButton1->setObjectName(QStringLiteral("MlSkinSystemButton1"));

    MlSkinBorderPanel1 = new TMlSkinBorderPanel(client_);
    Place(MlSkinBorderPanel1, "MlSkinBorderPanel1", 16, 16, 368, 290);
    MlSkinBorderPanel1->SetAlpha(0);
    ShellTreeView1 = new TShellTreeView(MlSkinBorderPanel1);
    Place(ShellTreeView1, "ShellTreeView1", 2, 2, 364, 286);
    // A double click chooses the folder, so it no longer opens it.
    ShellTreeView1->setExpandsOnDoubleClick(false);

    MlSkinLabel1 = new TMlSkinLabel(client_);
    Place(MlSkinLabel1, "MlSkinLabel1", 16, 321, 44, 17);
    MlSkinEdit1 = new TMlSkinEdit(client_);
    Place(MlSkinEdit1, "MlSkinEdit1", 62, 316, 322, 26);
    MlSkinEdit1->SetSpacing(4, 6, 4, 6);
    MlSkinLabel2 = new TMlSkinLabel(client_);
    Place(MlSkinLabel2, "MlSkinLabel2", 62, 344, 322, 17);
    MlSkinLabel2->SetTextColor(QColor(0xFF, 0, 0));

    const auto button = [this](const char* name, int left) {
        auto* b = new TMlSkinColorButton(client_);
        Place(b, name, left, 366, 105, 30);
        b->SetNormalColor(6854925);
        b->SetHotColor(1344995);
        return b;
    };
    MlSkinColorButton1 = button("MlSkinColorButton1", 16);
    MlSkinColorButton2 = button("MlSkinColorButton2", 168);
    MlSkinColorButton3 = button("MlSkinColorButton3", 279);
    connect(MlSkinColorButton1, &QAbstractButton::clicked, this, &TFR_seldir::MlSkinColorButton1Click);
    connect(MlSkinColorButton2, &QAbstractButton::clicked, this, &TFR_seldir::MlSkinColorButton2Click);
    connect(MlSkinColorButton3, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(ShellTreeView1, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* now) {
        MlSkinEdit1->setText(TShellTreeView::IsFolder(now)
                                 ? QDir::toNativeSeparators(now->data(0, kPathRole).toString())
                                 : QString());
        MlSkinLabel2->clear();
    });
    connect(ShellTreeView1, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* node) {
        ShellTreeView1->setCurrentItem(node);
        MlSkinColorButton2Click();
    });
    connect(MlSkinEdit1, &QLineEdit::textEdited, MlSkinLabel2, &QLabel::clear);
    MlSkinEdit1->setText(QDir::toNativeSeparators(ShellTreeView1->SelectedPath()));
    setTabOrder(ShellTreeView1, MlSkinEdit1);
    setTabOrder(MlSkinEdit1, MlSkinColorButton1);
    setTabOrder(MlSkinColorButton1, MlSkinColorButton2);
    setTabOrder(MlSkinColorButton2, MlSkinColorButton3);

    AskFolderName = [this](const QString& suggested) {
        bool ok = false;
        const QString name = QInputDialog::getText(this, tr("新建文件夹"), tr("新文件夹的名称："), QLineEdit::Normal,
                                                   suggested, &ok);
        return ok ? name : QString();
    };
    Retranslate();
}

void TFR_seldir::Retranslate()
{
    setWindowTitle(tr("请选择提取后数据存放"));
    MlSkinNCLabel1->SetCaption(tr("请选择提取后数据存放路径"));
    MlSkinLabel1->setText(tr("路径："));
    MlSkinColorButton1->setText(tr("新建文件夹"));
    MlSkinColorButton2->setText(tr("确定"));
    MlSkinColorButton3->setText(tr("取消"));
}

void TFR_seldir::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        Retranslate();
    QDialog::changeEvent(event);
}

void TFR_seldir::Arrange()
{
    // The tree takes what the dialog grows by; the rows below follow it.
    const int dx = std::max(0, client_->width() - 400);
    const int dy = std::max(0, client_->height() - 412);
    MlSkinBorderPanel1->resize(368 + dx, 290 + dy);
    ShellTreeView1->resize(364 + dx, 286 + dy);
    MlSkinLabel1->move(16, 321 + dy);
    MlSkinEdit1->setGeometry(62, 316 + dy, 322 + dx, 26);
    MlSkinLabel2->setGeometry(62, 344 + dy, 322 + dx, 17);
    MlSkinColorButton1->move(16, 366 + dy);
    MlSkinColorButton2->move(168 + dx, 366 + dy);
    MlSkinColorButton3->move(279 + dx, 366 + dy);
}

bool TFR_seldir::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == client_ && event->type() == QEvent::Resize)
        Arrange();
    return QDialog::eventFilter(watched, event);
}

void TFR_seldir::keyPressEvent(QKeyEvent* event)
{
    // Enter in the tree or the path box accepts; a focused button takes
    // Enter itself before it gets here.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        MlSkinColorButton2Click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFR_seldir::OpenAt(const QString& path)
{
    if (!ShellTreeView1->SelectPath(path))
        return;
    MlSkinEdit1->setText(QDir::toNativeSeparators(QDir::cleanPath(QDir::fromNativeSeparators(path))));
    MlSkinLabel2->clear();
}

void TFR_seldir::ShowProblem(const QString& text)
{
    MlSkinLabel2->setText(text);
}

void TFR_seldir::MlSkinColorButton1Click()
{
    QTreeWidgetItem* parent = ShellTreeView1->currentItem();
    if (!TShellTreeView::IsFolder(parent)) {
        ShowProblem(tr("请先选择一个文件夹"));
        return;
    }
    const QString name = AskFolderName(tr("新建文件夹")).trimmed();
    if (name.isEmpty())
        return;
    if (name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/')) ||
        name.contains(QLatin1Char('\\'))) {
        ShowProblem(tr("文件夹名称不能含有 / 或 \\"));
        return;
    }
    const QString folder = parent->data(0, kPathRole).toString();
    const QString path = ChildPath(folder, name);
    if (platform::DirectoryExists(path.toStdString()) || platform::FileExists(path.toStdString())) {
        ShowProblem(tr("已有同名的文件或文件夹：%1").arg(name));
        return;
    }
    if (!platform::MakeDirectory(path.toStdString())) {
        const int code = platform::LastSystemError();
        ShowProblem(tr("无法新建文件夹：%1").arg(QString::fromStdString(platform::SystemErrorText(code))));
        return;
    }
    ShellTreeView1->Refill(parent);
    parent->setExpanded(true);
    if (QTreeWidgetItem* made = ShellTreeView1->ChildByPath(parent, path))
        ShellTreeView1->setCurrentItem(made);
}

void TFR_seldir::MlSkinColorButton2Click()
{
    // A typed or pasted path wins over the tree; with nothing typed, the
    // selection counts (the computer node names no folder).
    const QString typed = MlSkinEdit1->text().trimmed();
    const QString chosen = typed.isEmpty()
                               ? ShellTreeView1->SelectedPath()
                               : QDir::toNativeSeparators(QDir::cleanPath(QDir::fromNativeSeparators(typed)));
    SetSavePath(chosen.toStdString());
    if (platform::DirectoryExists(SavePath())) {
        accept();
        if (Form1)
            Form1->MlSkinEdit1->setText(QString::fromStdString(SavePath()));
    } else if (!typed.isEmpty()) {
        ShowProblem(tr("没有这个文件夹：%1").arg(typed));
    }
}

} // namespace quarnel::app
