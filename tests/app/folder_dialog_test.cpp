// The output folder dialog: its tree, its OK button on a folder, on the
// file system's root and on the computer node, closing by the title bar,
// and its state kept between openings.

#include "app_fixture.h"

#include "report/settings.h"
#include "skin/mlskin_controls.h"
#include "skin/mlskin_form.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace quarnel;
using namespace quarnel::app;
using namespace quarnel::app::test;

class FolderDialogTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void treeListsVisibleFoldersOnly();
    void okOnSelection_data();
    void okOnSelection();
    void titleBarCloseChangesNothing();
    void reopeningKeepsExpansionAndSelection();
    void folderButtonOpensTheDialogModally();

private:
    void Select(const QStringList& chain);
    QString desktop_;
    QTemporaryDir home_;
    Forms* forms_ = nullptr;
};

void FolderDialogTest::initTestCase()
{
    // A home of our own whose desktop holds two folders, a hidden one and a file.
    QVERIFY(home_.isValid());
    qputenv("HOME", home_.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home_.filePath(QStringLiteral(".config")).toLocal8Bit());
    desktop_ = home_.filePath(QStringLiteral("Desktop"));
    for (const char* folder : {"Desktop/beta", "Desktop/alpha/inner", "Desktop/.hidden"})
        QVERIFY(QDir(home_.path()).mkpath(QString::fromLatin1(folder)));
    QFile file(desktop_ + QStringLiteral("/note.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
}

void FolderDialogTest::init()
{
    forms_ = new Forms;
}

void FolderDialogTest::cleanup()
{
    delete forms_;
    forms_ = nullptr;
}

void FolderDialogTest::Select(const QStringList& chain)
{
    TShellTreeView* tree = FR_seldir->ShellTreeView1;
    QTreeWidgetItem* node = tree->DesktopNode();
    for (const QString& path : chain) {
        node = tree->ChildByPath(node, path);
        QVERIFY2(node, qPrintable(path));
    }
    tree->setCurrentItem(node);
}

void FolderDialogTest::treeListsVisibleFoldersOnly()
{
    TShellTreeView* tree = FR_seldir->ShellTreeView1;
    QCOMPARE(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* desktop = tree->DesktopNode();
    QVERIFY(desktop->isExpanded());
    QCOMPARE(tree->SelectedPath(), desktop_);
    QStringList children;
    for (int i = 0; i < desktop->childCount(); ++i)
        children << desktop->child(i)->data(0, Qt::UserRole).toString();
    QCOMPARE(children, (QStringList{TShellTreeView::kComputerPath, desktop_ + "/alpha", desktop_ + "/beta"}));
    // Deeper levels are listed when first opened.
    QTreeWidgetItem* alpha = desktop->child(1);
    QCOMPARE(alpha->childCount(), 0);
    alpha->setExpanded(true);
    QCOMPARE(alpha->childCount(), 1);
}

void FolderDialogTest::okOnSelection_data()
{
    QTest::addColumn<QStringList>("chain");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("closes");
    const QString computer = TShellTreeView::kComputerPath;
    const QString desktop = QDir::cleanPath(home_.filePath(QStringLiteral("Desktop")));
    QTest::newRow("desktop at first") << QStringList{} << desktop << true;
    QTest::newRow("a desktop folder") << QStringList{desktop + "/alpha"} << desktop + "/alpha" << true;
    QTest::newRow("two levels down") << QStringList{desktop + "/alpha", desktop + "/alpha/inner"}
                                     << desktop + "/alpha/inner" << true;
    QTest::newRow("root keeps its separator") << QStringList{computer, "/"} << "/" << true;
    QTest::newRow("home") << QStringList{computer, QDir::cleanPath(home_.path())} << QDir::cleanPath(home_.path())
                          << true;
    QTest::newRow("computer stays open") << QStringList{computer} << computer << false;
}

void FolderDialogTest::okOnSelection()
{
    QFETCH(QStringList, chain);
    QFETCH(QString, path);
    QFETCH(bool, closes);
    const QString before = Form1->MlSkinEdit1->text();
    FR_seldir->show();
    Select(chain);
    QTest::mouseClick(FR_seldir->MlSkinColorButton2, Qt::LeftButton);
    QCOMPARE(QString::fromStdString(SavePath()), path);
    QCOMPARE(FR_seldir->isVisible(), !closes);
    QCOMPARE(Form1->MlSkinEdit1->text(), closes ? path : before);
}

void FolderDialogTest::titleBarCloseChangesNothing()
{
    const std::string savePath = SavePath();
    const QString pathBox = Form1->MlSkinEdit1->text();
    FR_seldir->show();
    Select({desktop_ + "/beta"});
    auto* close = FR_seldir->MlSkinSystemButton1->findChild<QAbstractButton*>(QStringLiteral("CloseButton"));
    QVERIFY(close);
    QTest::mouseClick(close, Qt::LeftButton);
    QVERIFY(!FR_seldir->isVisible());
    QCOMPARE(FR_seldir->result(), int{QDialog::Rejected});
    QCOMPARE(SavePath(), savePath);
    QCOMPARE(Form1->MlSkinEdit1->text(), pathBox);
}

void FolderDialogTest::reopeningKeepsExpansionAndSelection()
{
    FR_seldir->show();
    Select({TShellTreeView::kComputerPath, "/"});
    FR_seldir->ShellTreeView1->ComputerNode()->setExpanded(true);
    QTest::mouseClick(FR_seldir->MlSkinColorButton2, Qt::LeftButton);
    QVERIFY(!FR_seldir->isVisible());
    FR_seldir->show();
    QCOMPARE(FR_seldir->ShellTreeView1->SelectedPath(), QStringLiteral("/"));
    QVERIFY(FR_seldir->ShellTreeView1->ComputerNode()->isExpanded());
}

void FolderDialogTest::folderButtonOpensTheDialogModally()
{
    bool wasModal = false;
    QTimer::singleShot(0, this, [&] {
        wasModal = FR_seldir->isVisible() && QApplication::activeModalWidget() == FR_seldir;
        Select({desktop_ + "/beta"});
        QTest::mouseClick(FR_seldir->MlSkinColorButton2, Qt::LeftButton);
    });
    QTest::mouseClick(Form1->MlSkinColorButton1, Qt::LeftButton);
    QVERIFY(wasModal);
    QCOMPARE(Form1->MlSkinEdit1->text(), desktop_ + "/beta");
}

QTEST_MAIN(FolderDialogTest)
#include "folder_dialog_test.moc"
