#pragma once
// The output folder dialog: a folder tree rooted at the desktop and one
// "确定" button. Created hidden at start-up and reused for every opening.

#include <QDialog>
#include <QTreeWidget>

#include <functional>

namespace quarnel::skin {
class TMlSkinBorderPanel;
class TMlSkinColorButton;
class TMlSkinEdit;
class TMlSkinForm;
class TMlSkinLabel;
class TMlSkinNCLabel;
class TMlSkinSystemButton;
} // namespace quarnel::skin

namespace quarnel::app {

// The desktop's folder tree: folders only, no hidden ones, each level listed
// when it is first expanded. One node stands for no folder on disk: the
// computer, which holds the file system's root and the home folder.
class TShellTreeView : public QTreeWidget {
    Q_OBJECT
public:
    // The name the computer node gives as its path; no folder bears it.
    static const QString kComputerPath;

    explicit TShellTreeView(QWidget* parent);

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

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void Fill(QTreeWidgetItem* node);
    QTreeWidgetItem* AddFolder(QTreeWidgetItem* parent, const QString& text, const QString& path);
};

// The folder dialog: the tree, a path box that follows the tree and takes
// a typed or pasted path, "新建文件夹", "确定" and "取消". Enter and a double
// click accept.
class TFR_seldir : public QDialog {
    Q_OBJECT
public:
    TFR_seldir();

    skin::TMlSkinForm* MlSkinForm1;
    skin::TMlSkinNCLabel* MlSkinNCLabel1;
    skin::TMlSkinSystemButton* MlSkinSystemButton1;
    skin::TMlSkinBorderPanel* MlSkinBorderPanel1;
    TShellTreeView* ShellTreeView1;
    skin::TMlSkinLabel* MlSkinLabel1;
    skin::TMlSkinEdit* MlSkinEdit1;
    skin::TMlSkinLabel* MlSkinLabel2;
    skin::TMlSkinColorButton* MlSkinColorButton1;
    skin::TMlSkinColorButton* MlSkinColorButton2;
    skin::TMlSkinColorButton* MlSkinColorButton3;

    // Asks for the new folder's name, given a suggestion; empty: cancelled.
    // Tests put a stand-in here.
    std::function<QString(const QString& suggested)> AskFolderName;

    // Selects the folder of `path` (or its nearest listed parent) and puts
    // `path` into the path box, before an opening.
    void OpenAt(const QString& path);

    void MlSkinColorButton1Click();
    void MlSkinColorButton2Click();

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Retranslate();
    void Arrange();
    void ShowProblem(const QString& text);
    QWidget* client_ = nullptr;
};

extern TFR_seldir* FR_seldir;

} // namespace quarnel::app
