// The output folder dialog: its tree, its OK button on a folder, on the
// file system's root and on the computer node; opening at the path box's
// folder; a typed path; Enter and double click; cancelling three ways; a new
// folder.

#include "app_fixture.h"

#include "skin/controls.h"
#include "skin/frame.h"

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
    void cancelChangesNothing_data();
    void cancelChangesNothing();
    void opensAtThePathBoxFolder_data();
    void opensAtThePathBoxFolder();
    void typedPathIsTaken_data();
    void typedPathIsTaken();
    void enterAndDoubleClickAccept_data();
    void enterAndDoubleClickAccept();
    void newFolder_data();
    void newFolder();
    void folderButtonOpensTheDialogModally();
    void treeNamesFollowTheLanguage();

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
    FolderTree* tree = Child<FolderTree>(Dialog(), "folderTree");
    QTreeWidgetItem* node = tree->DesktopNode();
    for (const QString& path : chain) {
        node = tree->ChildByPath(node, path);
        QVERIFY2(node, qPrintable(path));
    }
    tree->setCurrentItem(node);
}

void FolderDialogTest::treeListsVisibleFoldersOnly()
{
    FolderTree* tree = Child<FolderTree>(Dialog(), "folderTree");
    QCOMPARE(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* desktop = tree->DesktopNode();
    QVERIFY(desktop->isExpanded());
    QCOMPARE(tree->SelectedPath(), desktop_);
    QStringList children;
    for (int i = 0; i < desktop->childCount(); ++i)
        children << desktop->child(i)->data(0, Qt::UserRole).toString();
    QCOMPARE(children, (QStringList{FolderTree::kComputerPath, desktop_ + "/alpha", desktop_ + "/beta"}));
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
    const QString computer = FolderTree::kComputerPath;
    const QString desktop = QDir::cleanPath(home_.filePath(QStringLiteral("Desktop")));
    QTest::newRow("desktop at first") << QStringList{} << desktop << true;
    QTest::newRow("a desktop folder") << QStringList{desktop + "/alpha"} << desktop + "/alpha" << true;
    QTest::newRow("two levels down") << QStringList{desktop + "/alpha", desktop + "/alpha/inner"}
                                     << desktop + "/alpha/inner" << true;
    QTest::newRow("root keeps its separator") << QStringList{computer, "/"} << "/" << true;
    QTest::newRow("home") << QStringList{computer, QDir::cleanPath(home_.path())}
                          << QDir::cleanPath(home_.path()) << true;
    QTest::newRow("computer stays open") << QStringList{computer} << computer << false;
}

void FolderDialogTest::okOnSelection()
{
    QFETCH(QStringList, chain);
    QFETCH(QString, path);
    QFETCH(bool, closes);
    const QString before = Child<skin::Edit>(Win(), "pathEdit")->text();
    Dialog()->show();
    Select(chain);
    QTest::mouseClick(Child<skin::ColorButton>(Dialog(), "okButton"), Qt::LeftButton);
    QCOMPARE(Dialog()->isVisible(), !closes);
    QCOMPARE(Dialog()->ChosenFolder(), closes ? path : QString());
    // The dialog answers; only the window's own button takes the answer.
    QCOMPARE(Child<skin::Edit>(Win(), "pathEdit")->text(), before);
}

void FolderDialogTest::cancelChangesNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("title bar") << "CloseButton";
    QTest::newRow("cancel button") << "cancelButton";
    QTest::newRow("escape") << "Escape";
}

void FolderDialogTest::cancelChangesNothing()
{
    QFETCH(QString, how);
    const QString chosen = Dialog()->ChosenFolder();
    const QString pathBox = Child<skin::Edit>(Win(), "pathEdit")->text();
    Dialog()->show();
    Select({desktop_ + "/beta"});
    if (how == QLatin1String("Escape"))
        QTest::keyClick(Child<FolderTree>(Dialog(), "folderTree"), Qt::Key_Escape);
    else
        QTest::mouseClick(Dialog()->findChild<QAbstractButton*>(how), Qt::LeftButton);
    QVERIFY(!Dialog()->isVisible());
    QCOMPARE(Dialog()->result(), int{QDialog::Rejected});
    QCOMPARE(Dialog()->ChosenFolder(), chosen);
    QCOMPARE(Child<skin::Edit>(Win(), "pathEdit")->text(), pathBox);
}

void FolderDialogTest::opensAtThePathBoxFolder_data()
{
    QTest::addColumn<QString>("pathBox");
    QTest::addColumn<QString>("selected");
    // The note that "确定" makes the folder: only where it would.
    QTest::addColumn<bool>("note");
    const QString home = QDir::cleanPath(home_.path());
    QTest::newRow("under the desktop") << desktop_ + "/alpha/inner" << desktop_ + "/alpha/inner" << false;
    QTest::newRow("under home") << home + "/Documents" << home + "/Documents" << false;
    QTest::newRow("elsewhere") << QStringLiteral("/usr/share") << QStringLiteral("/usr/share") << false;
    QTest::newRow("not made yet") << desktop_ + "/beta/later" << desktop_ + "/beta" << true;
    QTest::newRow("two levels not made yet") << desktop_ + "/beta/later/too" << desktop_ + "/beta" << false;
    QTest::newRow("through a hidden folder") << desktop_ + "/.hidden" << desktop_ << false;
}

void FolderDialogTest::opensAtThePathBoxFolder()
{
    QFETCH(QString, pathBox);
    QFETCH(QString, selected);
    QFETCH(bool, note);
    QDir().mkpath(home_.filePath(QStringLiteral("Documents")));
    Child<skin::Edit>(Win(), "pathEdit")->setText(pathBox);
    QString seen;
    QString typed;
    QString said;
    QTimer::singleShot(0, this, [&] {
        seen = Child<FolderTree>(Dialog(), "folderTree")->SelectedPath();
        typed = Child<skin::Edit>(Dialog(), "pathEdit")->text();
        said = Child<skin::Label>(Dialog(), "problemLabel")->text();
        Dialog()->reject();
    });
    QTest::mouseClick(Child<skin::ColorButton>(Win(), "chooseFolderButton"), Qt::LeftButton);
    QCOMPARE(seen, selected);
    QCOMPARE(typed, pathBox);
    QCOMPARE(!said.isEmpty(), note);
}

void FolderDialogTest::typedPathIsTaken_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("taken");
    QTest::newRow("a folder") << QStringLiteral("/usr/share") << QStringLiteral("/usr/share");
    QTest::newRow("trailing separator and dots")
        << QStringLiteral("/usr/share/../lib/") << QStringLiteral("/usr/lib");
    QTest::newRow("pasted with blanks") << QStringLiteral("  /usr/share  ") << QStringLiteral("/usr/share");
    QTest::newRow("missing") << QStringLiteral("/no/such/folder") << QString();
    // One level short of a folder that is: made, as "新建文件夹" would.
    QTest::newRow("one new level") << desktop_ + "/beta/made on ok" << desktop_ + "/beta/made on ok";
    QTest::newRow("two new levels") << desktop_ + "/beta/no/such" << QString();
}

void FolderDialogTest::typedPathIsTaken()
{
    QFETCH(QString, typed);
    QFETCH(QString, taken);
    const QString before = Child<skin::Edit>(Win(), "pathEdit")->text();
    Dialog()->show();
    QTest::mouseClick(Child<skin::Edit>(Dialog(), "pathEdit"), Qt::LeftButton);
    Child<skin::Edit>(Dialog(), "pathEdit")->selectAll();
    QTest::keyClicks(Child<skin::Edit>(Dialog(), "pathEdit"), typed);
    QTest::keyClick(Child<skin::Edit>(Dialog(), "pathEdit"), Qt::Key_Return);
    QCOMPARE(Dialog()->isVisible(), taken.isEmpty());
    QCOMPARE(Dialog()->ChosenFolder(), taken);
    QCOMPARE(Child<skin::Edit>(Win(), "pathEdit")->text(), before);
    // A path that names no folder says so in the dialog.
    QCOMPARE(Child<skin::Label>(Dialog(), "problemLabel")->text().isEmpty(), !taken.isEmpty());
    QCOMPARE(QDir(typed.trimmed()).exists(), !taken.isEmpty());
    Dialog()->hide();
}

void FolderDialogTest::enterAndDoubleClickAccept_data()
{
    QTest::addColumn<bool>("doubleClick");
    QTest::newRow("enter in the tree") << false;
    QTest::newRow("double click") << true;
}

void FolderDialogTest::enterAndDoubleClickAccept()
{
    QFETCH(bool, doubleClick);
    Dialog()->show();
    FolderTree* tree = Child<FolderTree>(Dialog(), "folderTree");
    QTreeWidgetItem* beta = tree->ChildByPath(tree->DesktopNode(), desktop_ + "/beta");
    QVERIFY(beta);
    if (doubleClick) {
        QVERIFY(QTest::qWaitForWindowExposed(Dialog()));
        tree->scrollToItem(beta);
        const QPoint at = tree->visualItemRect(beta).center();
        QVERIFY(tree->itemAt(at) == beta);
        // As a real double click comes: a click, then the second press.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
    } else {
        tree->setCurrentItem(beta);
        tree->setFocus();
        QTest::keyClick(tree, Qt::Key_Return);
    }
    QVERIFY(!Dialog()->isVisible());
    QCOMPARE(Dialog()->result(), int{QDialog::Accepted});
    QCOMPARE(Dialog()->ChosenFolder(), desktop_ + "/beta");
}

void FolderDialogTest::newFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("made");
    QTest::newRow("plain") << Qs("新的文件夹") << true;
    QTest::newRow("cancelled") << QString() << false;
    QTest::newRow("a separator") << QStringLiteral("a/b") << false;
    QTest::newRow("dot dot") << QStringLiteral("..") << false;
    QTest::newRow("exists already") << QStringLiteral("inner") << false;
}

void FolderDialogTest::newFolder()
{
    QFETCH(QString, name);
    QFETCH(bool, made);
    const QString parent = desktop_ + "/alpha";
    const QStringList before = QDir(parent).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    Dialog()->show();
    Select({parent});
    QString suggested;
    Dialog()->AskFolderName = [&](const QString& s) {
        suggested = s;
        return name;
    };
    QTest::mouseClick(Child<skin::ColorButton>(Dialog(), "newFolderButton"), Qt::LeftButton);
    QCOMPARE(suggested, Qs("新建文件夹"));
    const QString path = parent + QLatin1Char('/') + name;
    if (made) {
        QVERIFY(QDir(path).exists());
        // The new folder is selected and taken by "确定".
        QCOMPARE(Child<FolderTree>(Dialog(), "folderTree")->SelectedPath(), path);
        QCOMPARE(Child<skin::Edit>(Dialog(), "pathEdit")->text(), path);
        QTest::mouseClick(Child<skin::ColorButton>(Dialog(), "okButton"), Qt::LeftButton);
        QCOMPARE(Dialog()->ChosenFolder(), path);
        QVERIFY(QDir(path).rmdir(path));
    } else {
        QCOMPARE(QDir(parent).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        QCOMPARE(Child<FolderTree>(Dialog(), "folderTree")->SelectedPath(), parent);
        QCOMPARE(Child<skin::Label>(Dialog(), "problemLabel")->text().isEmpty(), name.isEmpty());
    }
    Dialog()->hide();
}

void FolderDialogTest::folderButtonOpensTheDialogModally()
{
    bool wasModal = false;
    QTimer::singleShot(0, this, [&] {
        wasModal = Dialog()->isVisible() && QApplication::activeModalWidget() == Dialog();
        Select({desktop_ + "/beta"});
        QTest::mouseClick(Child<skin::ColorButton>(Dialog(), "okButton"), Qt::LeftButton);
    });
    QTest::mouseClick(Child<skin::ColorButton>(Win(), "chooseFolderButton"), Qt::LeftButton);
    QVERIFY(wasModal);
    QCOMPARE(Child<skin::Edit>(Win(), "pathEdit")->text(), desktop_ + "/beta");
}

void FolderDialogTest::treeNamesFollowTheLanguage()
{
    FolderTree* tree = Child<FolderTree>(Dialog(), "folderTree");
    QTreeWidgetItem* computer = tree->ComputerNode();
    computer->setExpanded(true);
    const auto names = [&] {
        QStringList seen{tree->DesktopNode()->text(0), computer->text(0)};
        for (int i = 0; i < computer->childCount(); ++i)
            seen << computer->child(i)->text(0);
        return seen;
    };
    QCOMPARE(names(), (QStringList{Qs("桌面"), Qs("计算机"), Qs("文件系统"), Qs("主文件夹")}));
    QTest::mouseClick(Child<skin::RadioBox>(Win(), "languageEnglishRadio"), Qt::LeftButton);
    QTRY_COMPARE(names(), (QStringList{"Desktop", "Computer", "File system", "Home"}));
    QTest::mouseClick(Child<skin::RadioBox>(Win(), "languageChineseRadio"), Qt::LeftButton);
    QTRY_COMPARE(names(), (QStringList{Qs("桌面"), Qs("计算机"), Qs("文件系统"), Qs("主文件夹")}));
}

QTEST_MAIN(FolderDialogTest)
#include "folder_dialog_test.moc"
