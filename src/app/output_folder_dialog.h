#pragma once
// The output folder dialog: a folder tree rooted at the desktop and one
// "确定" button. The main window keeps one and reuses it for every opening;
// it answers with the folder chosen.

#include <QDialog>
#include <QTreeWidget>

#include <functional>

namespace quarnel::skin {
class BorderPanel;
class ColorButton;
class Edit;
class Frame;
class Label;
class TitleLabel;
class TitleButtons;
} // namespace quarnel::skin

namespace quarnel::app {

// The desktop's folder tree: folders only, no hidden ones, each level listed
// when it is first expanded. One node stands for no folder on disk: the
// computer, which holds the file system's root and the home folder.
class FolderTree : public QTreeWidget {
    Q_OBJECT
public:
    // The name the computer node gives as its path; no folder bears it.
    static const QString kComputerPath;

    explicit FolderTree(QWidget* parent);

    // The selected node's path: a folder's full path (with a trailing
    // separator only for the root), the computer's name, or empty.
    QString SelectedPath() const;

    QTreeWidgetItem* DesktopNode() const { return topLevelItem(0); }
    QTreeWidgetItem* ComputerNode() const;
    // The child of `parent` whose path is `path`, listing `parent` first.
    QTreeWidgetItem* ChildByPath(QTreeWidgetItem* parent, const QString& path);
    // Expands the tree down to the deepest listed folder on the way to
    // `path` and selects it; null when no node leads there.
    QTreeWidgetItem* SelectPath(const QString& path);
    // Lists `node` anew, after a folder was made in it.
    void Refill(QTreeWidgetItem* node);
    // True for a node that stands for a folder on disk.
    static bool IsFolder(const QTreeWidgetItem* node);

    static QString DesktopFolder();
    // The file system's roots with "/" separators: "C:/", "D:/" ..., or "/".
    static QStringList Drives();

protected:
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void Fill(QTreeWidgetItem* node);
    static QString NodeName(int named, const QString& path);
    QTreeWidgetItem* AddFolder(QTreeWidgetItem* parent, const QString& text, const QString& path);
};

// The folder dialog: the tree, a path box that follows the tree and takes
// a typed or pasted path, "新建文件夹", "确定" and "取消". Enter and a double
// click accept.
class OutputFolderDialog : public QDialog {
    Q_OBJECT
public:
    OutputFolderDialog();

    // Asks for the new folder's name, given a suggestion; empty: cancelled.
    // Tests put a stand-in here.
    std::function<QString(const QString& suggested)> AskFolderName;

    // Selects the folder of `path` (or its nearest listed parent) and puts
    // `path` into the path box, before an opening.
    void OpenAt(const QString& path);

    // The folder accepted last, as the path box showed it.
    QString ChosenFolder() const { return chosen_; }

    void OnNewFolder();
    void OnAccept();

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Retranslate();
    void Arrange();
    void ShowProblem(const QString& text);
    void ShowNote(const QString& text);
    QWidget* client_ = nullptr;
    skin::Frame* frame_ = nullptr;
    skin::TitleLabel* titleLabel_ = nullptr;
    skin::TitleButtons* titleButtons_ = nullptr;
    skin::BorderPanel* treePanel_ = nullptr;
    FolderTree* folderTree_ = nullptr;
    skin::Label* pathLabel_ = nullptr;
    skin::Edit* pathEdit_ = nullptr;
    skin::Label* problemLabel_ = nullptr;
    skin::ColorButton* newFolderButton_ = nullptr;
    skin::ColorButton* okButton_ = nullptr;
    skin::ColorButton* cancelButton_ = nullptr;
    QString chosen_;
};

} // namespace quarnel::app
