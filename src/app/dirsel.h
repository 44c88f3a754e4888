#pragma once
// The output folder dialog: a folder tree rooted at the desktop and one
// "确定" button. Created hidden at start-up and reused for every opening.

#include <QDialog>
#include <QTreeWidget>

namespace quarnel::skin {
class TMlSkinBorderPanel;
class TMlSkinColorButton;
class TMlSkinForm;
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

    static QString DesktopFolder();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void Fill(QTreeWidgetItem* node);
    QTreeWidgetItem* AddFolder(QTreeWidgetItem* parent, const QString& text, const QString& path);
};

class TFR_seldir : public QDialog {
    Q_OBJECT
public:
    TFR_seldir();

    skin::TMlSkinForm* MlSkinForm1;
    skin::TMlSkinNCLabel* MlSkinNCLabel1;
    skin::TMlSkinSystemButton* MlSkinSystemButton1;
    skin::TMlSkinBorderPanel* MlSkinBorderPanel1;
    TShellTreeView* ShellTreeView1;
    skin::TMlSkinColorButton* MlSkinColorButton2;

    void MlSkinColorButton2Click();
};

extern TFR_seldir* FR_seldir;

} // namespace quarnel::app
