// The skin layer: stored colours, stand-in fonts, hot and pressed states,
// the skinned form's title bar, the memo's scroll bar and the message box.

#include "skin/controls.h"
#include "skin/frame.h"
#include "skin/log_view.h"
#include "skin/message_box.h"
#include "skin/skin_util.h"

#include <QApplication>
#include <QFontDatabase>
#include <QRawFont>
#include <QTextBlock>
#include <QtTest>

using namespace quarnel::skin;

namespace {

QColor PixelAt(QWidget* w, QPoint p)
{
    return w->grab().toImage().pixelColor(p);
}

void Hover(QWidget* w, bool in)
{
    if (in) {
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(w, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(w, &leave);
    }
}

} // namespace

class SkinTest : public QObject {
    Q_OBJECT
private slots:
    void storedColours_data();
    void storedColours();
    void chineseRendersInEveryFamily_data();
    void chineseRendersInEveryFamily();
    void colourButtonTurnsHotUnderThePointer();
    void colourButtonEnabledAgainUnderThePointer_data();
    void colourButtonEnabledAgainUnderThePointer();
    void pictureButtonStates();
    void formHasOurTitleBarAndFrame();
    void titleBarDragMovesTheWindow();
    void borderResizesASizeableWindow_data();
    void borderResizesASizeableWindow();
    void titleBarButtons_data();
    void titleBarButtons();
    void memoScrollBarFollowsTheLines();
    void memoKeepsEveryLine_data();
    void memoKeepsEveryLine();
    void markedLineKeepsItsColourToItself_data();
    void markedLineKeepsItsColourToItself();
    void messageBoxKeys_data();
    void messageBoxKeys();
    void messageBoxIcons_data();
    void messageBoxIcons();
};

void SkinTest::storedColours_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("rgb");
    QTest::newRow("normal") << 6854925 << "#0d9968";
    QTest::newRow("hot") << 1344995 << "#e38514";
    QTest::newRow("title") << 16621099 << "#2b9efd";
    QTest::newRow("body") << 16702680 << "#d8dcfe";
    QTest::newRow("panel") << 14538987 << "#ebd8dd";
}

void SkinTest::storedColours()
{
    QFETCH(int, stored);
    QFETCH(QString, rgb);
    QCOMPARE(BgrColor(stored).name(), rgb);
}

void SkinTest::chineseRendersInEveryFamily_data()
{
    QTest::addColumn<QString>("family");
    for (const char* family : {"微软雅黑", "宋体", "MS Sans Serif"})
        QTest::newRow(family) << QString::fromUtf8(family);
}

void SkinTest::chineseRendersInEveryFamily()
{
    QFETCH(QString, family);
    const QFont font = SkinFont(family, 15, true);
    QCOMPARE(font.pixelSize(), 15);
    // Some family of the font's list must hold the glyphs.
    bool found = false;
    for (const QString& f : font.families()) {
        QFont single(f);
        single.setPixelSize(15);
        if (QFontInfo(single).family() == f || QFontDatabase::hasFamily(f))
            found = found ||
                    QRawFont::fromFont(single, QFontDatabase::SimplifiedChinese).supportsCharacter(U'提');
    }
    QVERIFY(found);
}

void SkinTest::colourButtonTurnsHotUnderThePointer()
{
    ColorButton button(nullptr);
    button.resize(93, 30);
    button.SetNormalColor(6854925);
    button.SetHotColor(1344995);
    QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);
    const QPoint corner(4, 4);
    QCOMPARE(PixelAt(&button, corner), BgrColor(6854925));
    Hover(&button, true);
    QVERIFY(button.Hot());
    QCOMPARE(PixelAt(&button, corner), BgrColor(1344995));
    // Disabled while hot, it must not come back hot once the pointer left.
    button.setEnabled(false);
    Hover(&button, false);
    button.setEnabled(true);
    QCOMPARE(PixelAt(&button, corner), BgrColor(6854925));
}

void SkinTest::colourButtonEnabledAgainUnderThePointer_data()
{
    QTest::addColumn<bool>("overWhenDisabled");
    QTest::addColumn<bool>("overWhenEnabled");
    QTest::addColumn<bool>("hot");
    QTest::newRow("pointer stays on it") << true << true << true;
    QTest::newRow("pointer leaves meanwhile") << true << false << false;
    QTest::newRow("pointer comes meanwhile") << false << true << true;
    QTest::newRow("pointer stays away") << false << false << false;
}

void SkinTest::colourButtonEnabledAgainUnderThePointer()
{
    QFETCH(bool, overWhenDisabled);
    QFETCH(bool, overWhenEnabled);
    QFETCH(bool, hot);
    // As when a job locks the open button under a resting pointer and ends.
    QWidget window;
    window.resize(200, 100);
    auto* button = new ColorButton(&window);
    button->setGeometry(10, 10, 93, 30);
    // Away from where an earlier window left the pointer.
    static int shown = 0;
    window.move(20 + 240 * (shown++ % 4), 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QPoint on(50, 25);
    const QPoint off(150, 80);
    QTest::mouseMove(&window, off);
    QVERIFY(!button->underMouse());
    QTest::mouseMove(&window, overWhenDisabled ? on : off);
    button->setEnabled(false);
    QTest::mouseMove(&window, overWhenEnabled ? on : off);
    button->setEnabled(true);
    QCOMPARE(button->Hot(), hot);
    QCOMPARE(PixelAt(button, {4, 4}), BgrColor(hot ? button->HotColor() : button->NormalColor()));
}

void SkinTest::pictureButtonStates()
{
    PictureButton button(nullptr);
    button.resize(88, 27);
    QCOMPARE(button.CurrentPicture(), PictureButton::Normal);
    Hover(&button, true);
    QCOMPARE(button.CurrentPicture(), PictureButton::Hot);
    button.setDown(true);
    QCOMPARE(button.CurrentPicture(), PictureButton::Pressed);
    button.setDown(false);
    button.setEnabled(false);
    QCOMPARE(button.CurrentPicture(), PictureButton::Disabled);
    // Each state is drawn differently.
    QSet<QRgb> looks;
    button.setEnabled(true);
    for (bool down : {false, true}) {
        button.setDown(down);
        looks.insert(PixelAt(&button, {40, 13}).rgb());
    }
    button.setEnabled(false);
    looks.insert(PixelAt(&button, {40, 13}).rgb());
    QCOMPARE(looks.size(), 3);
}

void SkinTest::formHasOurTitleBarAndFrame()
{
    QWidget window;
    auto* client = new QWidget;
    Frame form(&window, client);
    form.SetClientSize(200, 100, false);
    QVERIFY(window.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(form.Bar()->geometry(), QRect(0, 0, 204, 27));
    QCOMPARE(client->geometry(), QRect(2, 27, 200, 100));
    QCOMPARE(window.size(), QSize(204, 129));
    // A fixed window has no border to resize it by.
    QVERIFY(window.findChildren<SizeGrip*>().isEmpty());
    QCOMPARE(PixelAt(&window, {100, 120}), BgrColor(15920353));
    Look look;
    look.color = 16702680;
    form.SetLook(look);
    QCOMPARE(PixelAt(&window, {100, 120}), BgrColor(16702680));
}

void SkinTest::titleBarDragMovesTheWindow()
{
    QWidget window;
    Frame form(&window, new QWidget);
    form.SetClientSize(200, 100, false);
    window.move(100, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QPoint start = window.pos();
    QWidget* bar = form.Bar();
    QTest::mousePress(bar, Qt::LeftButton, {}, {50, 10});
    QTest::mouseMove(bar, {90, 40});
    QTest::mouseRelease(bar, Qt::LeftButton, {}, {90, 40});
    QTRY_COMPARE(window.pos(), start + QPoint(40, 30));
}

void SkinTest::borderResizesASizeableWindow_data()
{
    // The pointer goes from the middle of the edge's strip by `moved`.
    QTest::addColumn<int>("edges");
    QTest::addColumn<QPoint>("moved");
    QTest::addColumn<QRect>("geometry");
    const QRect start(100, 100, 304, 129);
    QTest::newRow("right") << int{Qt::RightEdge} << QPoint(30, 9) << start.adjusted(0, 0, 30, 0);
    QTest::newRow("bottom") << int{Qt::BottomEdge} << QPoint(9, 20) << start.adjusted(0, 0, 0, 20);
    QTest::newRow("left") << int{Qt::LeftEdge} << QPoint(-30, 9) << start.adjusted(-30, 0, 0, 0);
    QTest::newRow("top") << int{Qt::TopEdge} << QPoint(9, -20) << start.adjusted(0, -20, 0, 0);
    QTest::newRow("bottom right") << int{Qt::BottomEdge | Qt::RightEdge} << QPoint(30, 20)
                                  << start.adjusted(0, 0, 30, 20);
    QTest::newRow("top left") << int{Qt::TopEdge | Qt::LeftEdge} << QPoint(-30, -20)
                              << start.adjusted(-30, -20, 0, 0);
    QTest::newRow("not below the first size") << int{Qt::LeftEdge} << QPoint(50, 0) << start;
}

void SkinTest::borderResizesASizeableWindow()
{
    QFETCH(int, edges);
    QFETCH(QPoint, moved);
    QFETCH(QRect, geometry);
    QWidget window;
    auto* client = new QWidget;
    Frame form(&window, client);
    form.SetClientSize(300, 100, true);
    window.move(100, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    SizeGrip* grip = nullptr;
    for (auto* g : window.findChildren<SizeGrip*>())
        if (g->Edges() == Qt::Edges(edges))
            grip = g;
    QVERIFY(grip);
    // The strip lies on the window's edge, above the controls.
    QVERIFY(window.childAt(grip->geometry().center()) == grip);
    const QPoint at = grip->rect().center();
    QTest::mousePress(grip, Qt::LeftButton, {}, at);
    QTest::mouseMove(grip, at + moved);
    QTest::mouseRelease(grip, Qt::LeftButton, {}, at + moved);
    QTRY_COMPARE(window.geometry(), geometry);
    QCOMPARE(client->geometry(), QRect(2, 27, geometry.width() - 4, geometry.height() - 29));
}

void SkinTest::titleBarButtons_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("fixed window") << int{TitleButtons::Minimize | TitleButtons::Close}
                                  << QStringList{"MinimizeButton", "CloseButton"};
    QTest::newRow("sizeable window") << int{TitleButtons::Minimize | TitleButtons::Maximize |
                                            TitleButtons::Close}
                                     << QStringList{"MinimizeButton", "MaximizeButton", "CloseButton"};
}

void SkinTest::titleBarButtons()
{
    QFETCH(int, buttons);
    QFETCH(QStringList, names);
    QWidget window;
    Frame form(&window, new QWidget);
    form.SetClientSize(300, 100, true);
    auto* row = new TitleButtons(&form, buttons);
    window.show();
    QStringList found;
    for (auto* b : row->findChildren<QAbstractButton*>())
        found << b->objectName();
    QCOMPARE(found, names);
    // The row sits at the right end of the title bar.
    QCOMPARE(row->geometry().right(), form.Bar()->width() - 5);
    QTest::mouseClick(row->findChild<QAbstractButton*>(QStringLiteral("CloseButton")), Qt::LeftButton);
    QVERIFY(!window.isVisible());
}

void SkinTest::memoScrollBarFollowsTheLines()
{
    QWidget panel;
    panel.resize(300, 120);
    auto* memo = new LogView(&panel);
    memo->setGeometry(0, 0, 290, 110);
    auto* bar = new ScrollBar(&panel, Qt::Vertical);
    bar->setGeometry(290, 0, 10, 110);
    bar->LinkTo(memo->verticalScrollBar());
    panel.show();
    QVERIFY(!bar->isEnabled());
    for (int i = 0; i < 60; ++i)
        memo->AddLine(QStringLiteral("line %1").arg(i));
    QCOMPARE(memo->Lines().size(), 60);
    QTRY_VERIFY(bar->isEnabled());
    // The newest line is in view.
    QCOMPARE(bar->Value(), bar->Maximum());
    memo->clear();
    QTRY_VERIFY(!bar->isEnabled());
}

void SkinTest::memoKeepsEveryLine_data()
{
    // "|" empties the memo between lines.
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("empty first line") << QStringList{"", "x"} << QStringList{"", "x"};
    QTest::newRow("only an empty line") << QStringList{""} << QStringList{""};
    QTest::newRow("two empty lines") << QStringList{"", ""} << QStringList{"", ""};
    QTest::newRow("empty line inside") << QStringList{"a", "", "b"} << QStringList{"a", "", "b"};
    QTest::newRow("blank spacer") << QStringList{" ", "x"} << QStringList{" ", "x"};
    QTest::newRow("cleared after an empty line") << QStringList{"", "|", "x"} << QStringList{"x"};
    QTest::newRow("cleared") << QStringList{"a", "", "|"} << QStringList{};
}

void SkinTest::memoKeepsEveryLine()
{
    QFETCH(QStringList, calls);
    QFETCH(QStringList, lines);
    LogView memo(nullptr);
    for (const QString& call : calls)
        call == QStringLiteral("|") ? memo.clear() : memo.AddLine(call);
    QCOMPARE(memo.Lines(), lines);
    QCOMPARE(memo.document()->blockCount(), std::max<int>(1, static_cast<int>(lines.size())));
}

void SkinTest::markedLineKeepsItsColourToItself_data()
{
    // "!" marks the last line red, "|" empties the memo.
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("red");
    QTest::newRow("the next line") << QStringList{"a", "!", "b"} << QStringList{"a"};
    QTest::newRow("after clearing") << QStringList{"a", "!", "|", "b", "c"} << QStringList{};
    QTest::newRow("an empty first line") << QStringList{"", "!", "|", "", "x"} << QStringList{};
}

void SkinTest::markedLineKeepsItsColourToItself()
{
    QFETCH(QStringList, calls);
    QFETCH(QStringList, red);
    LogView memo(nullptr);
    for (const QString& call : calls) {
        if (call == QStringLiteral("!"))
            memo.MarkLastLine(Qt::red);
        else
            call == QStringLiteral("|") ? memo.clear() : memo.AddLine(call);
    }
    QStringList seen;
    for (QTextBlock b = memo.document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().foreground().color() == QColor(Qt::red) && !seen.contains(b.text()))
                seen << b.text();
    QCOMPARE(seen, red);
}

void SkinTest::messageBoxKeys_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("answer");
    QTest::newRow("Enter") << 0 << QString() << int{Qt::Key_Return} << kMessageBoxOk;
    QTest::newRow("keypad Enter") << 0 << QString() << int{Qt::Key_Enter} << kMessageBoxOk;
    QTest::newRow("Esc") << 0 << QString() << int{Qt::Key_Escape} << kMessageBoxOk;
    // With "取消" the first focus is on it: a stray Enter changes nothing.
    QTest::newRow("ok-cancel Enter") << kOkCancel << QString() << int{Qt::Key_Return} << kMessageBoxCancel;
    QTest::newRow("ok-cancel Esc") << kOkCancel << QString() << int{Qt::Key_Escape} << kMessageBoxCancel;
    QTest::newRow("ok-cancel Space on OK") << kOkCancel << "okButton" << int{Qt::Key_Space} << kMessageBoxOk;
    QTest::newRow("ok-cancel Enter on OK") << kOkCancel << "okButton" << int{Qt::Key_Return} << kMessageBoxOk;
}

void SkinTest::messageBoxKeys()
{
    QFETCH(int, buttons);
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, answer);
    MessageBox box({QStringLiteral("提示"), QStringLiteral("提取存放路径不存在！"), BoxIcon::Error, buttons});
    box.show();
    QWidget* target = &box;
    if (!focus.isEmpty()) {
        target = box.findChild<QWidget*>(focus);
        target->setFocus();
    } else if (box.focusWidget()) {
        target = box.focusWidget();
    }
    QTest::keyClick(target, static_cast<Qt::Key>(key));
    QTRY_VERIFY(!box.isVisible());
    QCOMPARE(box.result(), answer);
}

void SkinTest::messageBoxIcons_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("hasIcon");
    QTest::newRow("none") << 0 << false;
    for (int kind = 1; kind <= 4; ++kind)
        QTest::newRow(qPrintable(QString::number(kind))) << kind << true;
}

void SkinTest::messageBoxIcons()
{
    QFETCH(int, kind);
    QFETCH(bool, hasIcon);
    MessageBox box({QStringLiteral("使用方法"), QStringLiteral("一\r\n\r\n     二"),
                    static_cast<BoxIcon>(kind), 0});
    auto* icon = box.findChild<QLabel*>(QStringLiteral("icon"));
    QCOMPARE(icon != nullptr, hasIcon);
    if (icon)
        QCOMPARE(icon->pixmap().size(), QSize(40, 40));
    const auto buttons = box.findChildren<QAbstractButton*>();
    QStringList texts;
    for (auto* b : buttons)
        if (!b->text().isEmpty())
            texts << b->text();
    QCOMPARE(texts, QStringList{QStringLiteral("确定")});
    QCOMPARE(box.findChild<QLabel*>(QStringLiteral("caption"))->text(), QStringLiteral("使用方法"));
    // The text's lines stand below each other, not on one line.
    QWidget* text = box.findChild<QWidget*>(QStringLiteral("messageText"));
    QVERIFY(text->height() > 2 * QFontMetrics(text->font()).height());
}

QTEST_MAIN(SkinTest)
#include "skin_test.moc"
