#include "app/output_folder_dialog.h"

#include "platform/files.h"
#include "skin/controls.h"
#include "skin/frame.h"
#include "skin/message_box.h"
#include "skin/skin_util.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFileIconProvider>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStandardPaths>

namespace quarnel::app {

using namespace quarnel::skin;

namespace {

constexpr int kPathRole = Qt::UserRole;
constexpr int kFilledRole = Qt::UserRole + 1;
constexpr int kFolderRole = Qt::UserRole + 2;
// Which of the named nodes a node is; its text follows the language.
constexpr int kNamedRole = Qt::UserRole + 3;
enum Named { kNotNamed, kDesktop, kComputer, kDrive, kHome };

QString ChildPath(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// `path` lies in `folder` or is it.
bool Within(const QString& path, const QString& folder)
{
    return path == folder ||
           path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

QStringList SubFolders(const QString& folder)
{
    // Without QDir::Hidden the dot folders stay out, as the shell hides them.
    return QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot,
                                  QDir::Name | QDir::IgnoreCase | QDir::LocaleAware);
}

} // namespace

const QString FolderTree::kComputerPath = QStringLiteral("::{20D04FE0-3AEA-1069-A2D8-08002B30309D}");

QString FolderTree::DesktopFolder()
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!desktop.isEmpty() && QDir(desktop).exists())
        return QDir::cleanPath(desktop);
    return QDir::cleanPath(QDir::homePath());
}

FolderTree::FolderTree(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(false);
    setIndentation(19);
    setFrameShape(QFrame::NoFrame);
    setFont(DefaultFont());
    connect(this, &QTreeWidget::itemExpanded, this, &FolderTree::Fill);

    QFileIconProvider icons;
    auto* desktop = new QTreeWidgetItem(this, {NodeName(kDesktop, {})});
    desktop->setData(0, kNamedRole, kDesktop);
    desktop->setIcon(0, icons.icon(QFileIconProvider::Desktop));
    desktop->setData(0, kPathRole, DesktopFolder());
    desktop->setData(0, kFolderRole, true);
    desktop->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    desktop->setExpanded(true);
    setCurrentItem(desktop);
}

QTreeWidgetItem* FolderTree::AddFolder(QTreeWidgetItem* parent, const QString& text, const QString& path)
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

void FolderTree::Fill(QTreeWidgetItem* node)
{
    if (!node || node->data(0, kFilledRole).toBool())
        return;
    node->setData(0, kFilledRole, true);
    if (node == DesktopNode()) {
        auto* computer = new QTreeWidgetItem(node, {NodeName(kComputer, {})});
        computer->setData(0, kNamedRole, kComputer);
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
        // Every drive (on POSIX the one root), then the home folder.
        for (const QString& drive : Drives())
            AddFolder(node, NodeName(kDrive, drive), drive)->setData(0, kNamedRole, kDrive);
        const QString home = QDir::cleanPath(QDir::homePath());
        AddFolder(node, NodeName(kHome, home), home)->setData(0, kNamedRole, kHome);
    }
    if (node->childCount() == 0)
        node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
}

QStringList FolderTree::Drives()
{
    QStringList drives;
    for (const std::string& root : platform::FileSystemRoots())
        drives << QDir::fromNativeSeparators(QString::fromStdString(root));
    return drives;
}

QString FolderTree::NodeName(int named, const QString& path)
{
    switch (named) {
    case kDesktop:
        return tr("桌面");
    case kComputer:
        return tr("计算机");
    case kHome:
        return tr("主文件夹");
    case kDrive:
        // "C:" for a drive; the POSIX root has no letter to show.
        return path == QLatin1String("/") ? tr("文件系统") : QDir::toNativeSeparators(path).chopped(1);
    default:
        return {};
    }
}

void FolderTree::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        QTreeWidgetItem* desktop = DesktopNode();
        std::vector<QTreeWidgetItem*> named{desktop};
        if (QTreeWidgetItem* computer = ComputerNode()) {
            named.push_back(computer);
            for (int i = 0; i < computer->childCount(); ++i)
                named.push_back(computer->child(i));
        }
        for (QTreeWidgetItem* node : named)
            node->setText(0, NodeName(node->data(0, kNamedRole).toInt(), node->data(0, kPathRole).toString()));
    }
    QTreeWidget::changeEvent(event);
}

QTreeWidgetItem* FolderTree::ComputerNode() const
{
    QTreeWidgetItem* desktop = DesktopNode();
    for (int i = 0; i < desktop->childCount(); ++i)
        if (desktop->child(i)->data(0, kPathRole).toString() == kComputerPath)
            return desktop->child(i);
    return nullptr;
}

QTreeWidgetItem* FolderTree::ChildByPath(QTreeWidgetItem* parent, const QString& path)
{
    Fill(parent);
    for (int i = 0; i < parent->childCount(); ++i)
        if (parent->child(i)->data(0, kPathRole).toString() == path)
            return parent->child(i);
    return nullptr;
}

bool FolderTree::IsFolder(const QTreeWidgetItem* node)
{
    return node && node->data(0, kFolderRole).toBool();
}

void FolderTree::Refill(QTreeWidgetItem* node)
{
    qDeleteAll(node->takeChildren());
    node->setData(0, kFilledRole, false);
    node->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    Fill(node);
}

QTreeWidgetItem* FolderTree::SelectPath(const QString& path)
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
        base = Within(target, home) ? home : QString();
        // Else the drive the path is on, its letter kept.
        for (const QString& drive : Drives())
            if (base.isEmpty() && Within(target, drive))
                base = drive;
        node = base.isEmpty() ? nullptr : ChildByPath(ComputerNode(), base);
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

QString FolderTree::SelectedPath() const
{
    const QList<QTreeWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->data(0, kPathRole).toString();
}

void FolderTree::mousePressEvent(QMouseEvent* event)
{
    // A right click selects the folder under the pointer.
    if (event->button() == Qt::RightButton) {
        if (QTreeWidgetItem* node = itemAt(event->position().toPoint()))
            setCurrentItem(node);
        return;
    }
    QTreeWidget::mousePressEvent(event);
}

OutputFolderDialog::OutputFolderDialog()
{
    setObjectName(QStringLiteral("outputFolderDialog"));
    setModal(true);
    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("clientArea"));
    client_->setFont(DefaultFont());
    frame_ = new Frame(this, client_);
    frame_->SetClientSize(400, 412, true);
    client_->installEventFilter(this);

    titleLabel_ = new TitleLabel(frame_, 5, 5);
    titleLabel_->setObjectName(QStringLiteral("titleLabel"));
    titleButtons_ =
        new TitleButtons(frame_, TitleButtons::Minimize | TitleButtons::Maximize | TitleButtons::Close);
    titleButtons_->setObjectName(QStringLiteral("titleButtons"));

    treePanel_ = new BorderPanel(client_);
    Place(treePanel_, "treePanel", 16, 16, 368, 290);
    treePanel_->SetAlpha(0);
    folderTree_ = new FolderTree(treePanel_);
    Place(folderTree_, "folderTree", 2, 2, 364, 286);
    // A double click chooses the folder, so it no longer opens it.
    folderTree_->setExpandsOnDoubleClick(false);

    pathLabel_ = new Label(client_);
    Place(pathLabel_, "pathLabel", 16, 321, 44, 17);
    pathEdit_ = new Edit(client_);
    Place(pathEdit_, "pathEdit", 62, 316, 322, 26);
    pathEdit_->SetSpacing(4, 6, 4, 6);
    problemLabel_ = new Label(client_);
    Place(problemLabel_, "problemLabel", 62, 344, 322, 17);
    problemLabel_->SetTextColor(QColor(0xFF, 0, 0));

    const auto button = [this](const char* name, int left) {
        auto* b = new ColorButton(client_);
        Place(b, name, left, 366, 105, 30);
        b->SetNormalColor(6854925);
        b->SetHotColor(1344995);
        return b;
    };
    newFolderButton_ = button("newFolderButton", 16);
    okButton_ = button("okButton", 168);
    cancelButton_ = button("cancelButton", 279);
    connect(newFolderButton_, &QAbstractButton::clicked, this, &OutputFolderDialog::OnNewFolder);
    connect(okButton_, &QAbstractButton::clicked, this, &OutputFolderDialog::OnAccept);
    connect(cancelButton_, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(folderTree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* now) {
        pathEdit_->setText(FolderTree::IsFolder(now)
                               ? QDir::toNativeSeparators(now->data(0, kPathRole).toString())
                               : QString());
        problemLabel_->clear();
    });
    connect(folderTree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* node) {
        folderTree_->setCurrentItem(node);
        OnAccept();
    });
    connect(pathEdit_, &QLineEdit::textEdited, problemLabel_, &QLabel::clear);
    pathEdit_->setText(QDir::toNativeSeparators(folderTree_->SelectedPath()));
    setTabOrder(folderTree_, pathEdit_);
    setTabOrder(pathEdit_, newFolderButton_);
    setTabOrder(newFolderButton_, okButton_);
    setTabOrder(okButton_, cancelButton_);

    AskFolderName = [this](const QString& suggested) {
        bool ok = false;
        const QString name = QInputDialog::getText(this, tr("新建文件夹"), tr("新文件夹的名称："),
                                                   QLineEdit::Normal, suggested, &ok);
        return ok ? name : QString();
    };
    Retranslate();
}

void OutputFolderDialog::Retranslate()
{
    setWindowTitle(tr("请选择提取后数据存放"));
    titleLabel_->SetCaption(tr("请选择提取后数据存放路径"));
    pathLabel_->setText(tr("路径："));
    newFolderButton_->setText(tr("新建文件夹"));
    okButton_->setText(tr("确定"));
    cancelButton_->setText(tr("取消"));
}

void OutputFolderDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        Retranslate();
    QDialog::changeEvent(event);
}

void OutputFolderDialog::Arrange()
{
    // The tree takes what the dialog grows by; the rows below follow it.
    const int dx = std::max(0, client_->width() - 400);
    const int dy = std::max(0, client_->height() - 412);
    treePanel_->resize(368 + dx, 290 + dy);
    folderTree_->resize(364 + dx, 286 + dy);
    pathLabel_->move(16, 321 + dy);
    pathEdit_->setGeometry(62, 316 + dy, 322 + dx, 26);
    problemLabel_->setGeometry(62, 344 + dy, 322 + dx, 17);
    newFolderButton_->move(16, 366 + dy);
    okButton_->move(168 + dx, 366 + dy);
    cancelButton_->move(279 + dx, 366 + dy);
}

bool OutputFolderDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == client_ && event->type() == QEvent::Resize)
        Arrange();
    return QDialog::eventFilter(watched, event);
}

void OutputFolderDialog::keyPressEvent(QKeyEvent* event)
{
    // Enter in the tree or the path box accepts; a focused button takes
    // Enter itself before it gets here.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OnAccept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void OutputFolderDialog::OpenAt(const QString& path)
{
    if (!folderTree_->SelectPath(path))
        return;
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(path));
    pathEdit_->setText(QDir::toNativeSeparators(clean));
    problemLabel_->clear();
    // The tree shows where a folder not made yet would go; say so, as
    // "确定" makes it there.
    if (!QDir(clean).exists() && QFileInfo(clean).dir().exists())
        ShowNote(tr("这个文件夹还没有，按“确定”时新建。"));
}

void OutputFolderDialog::ShowProblem(const QString& text)
{
    problemLabel_->SetTextColor(QColor(0xFF, 0, 0));
    problemLabel_->setText(text);
}

void OutputFolderDialog::ShowNote(const QString& text)
{
    problemLabel_->SetTextColor(QColor(0x40, 0x40, 0x40));
    problemLabel_->setText(text);
}

void OutputFolderDialog::OnNewFolder()
{
    QTreeWidgetItem* parent = folderTree_->currentItem();
    if (!FolderTree::IsFolder(parent)) {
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
    folderTree_->Refill(parent);
    parent->setExpanded(true);
    if (QTreeWidgetItem* made = folderTree_->ChildByPath(parent, path))
        folderTree_->setCurrentItem(made);
}

void OutputFolderDialog::OnAccept()
{
    // A typed or pasted path wins over the tree; with nothing typed, the
    // selection counts (the computer node names no folder).
    const QString typed = pathEdit_->text().trimmed();
    const QString chosen = typed.isEmpty()
                               ? folderTree_->SelectedPath()
                               : QDir::toNativeSeparators(QDir::cleanPath(QDir::fromNativeSeparators(typed)));
    const std::string folder = chosen.toStdString();
    // One folder not made yet, in a folder that is, is made now (as
    // "新建文件夹" would); a path further off is taken for a typing slip.
    // (Qt takes a path starting with ':' for one of its resources.)
    const bool makeable = !typed.isEmpty() && !typed.startsWith(QLatin1Char(':')) &&
                          QDir::isAbsolutePath(QDir::fromNativeSeparators(chosen)) &&
                          !platform::DirectoryExists(folder) && !platform::FileExists(folder) &&
                          QFileInfo(QDir::fromNativeSeparators(chosen)).dir().exists();
    if (makeable && !platform::MakeDirectory(folder)) {
        const int code = platform::LastSystemError();
        ShowProblem(tr("无法新建文件夹：%1").arg(QString::fromStdString(platform::SystemErrorText(code))));
        return;
    }
    if (!chosen.isEmpty() && platform::DirectoryExists(folder)) {
        chosen_ = chosen;
        accept();
    } else if (!typed.isEmpty()) {
        ShowProblem(tr("没有这个文件夹：%1").arg(typed));
    }
}

} // namespace quarnel::app
