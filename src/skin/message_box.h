#pragma once
// The skinned message box: caption, text, an icon left of the text and the
// single button "确定", which answers both Enter and Esc.

#include <QDialog>
#include <QPixmap>
#include <QPointer>
#include <QString>

#include <functional>

class QAbstractButton;

namespace quarnel::skin {

class MessageBox;

enum class BoxIcon { None, Information, Error, Success, Question };

struct MessageBoxCall {
    QString caption;
    QString text;
    BoxIcon icon = BoxIcon::None;
    int buttons = 0;
};

// The answers of the "确定" and "取消" buttons.
constexpr int kMessageBoxOk = 1;
constexpr int kMessageBoxCancel = 2;

// Button sets: empty gives "确定" alone (Enter and Esc both answer it);
// kOkCancel gives "确定" and "取消" (Esc answers "取消", Enter the focused
// button, which is "取消" at first so a stray Enter changes nothing).
constexpr int kOkCancel = 1;

// The 40 x 40 picture of an icon kind; a null picture for BoxIcon::None.
QPixmap MessageIcon(BoxIcon kind);

class MessageBox : public QDialog {
    Q_OBJECT
public:
    explicit MessageBox(const MessageBoxCall& call, QWidget* owner = nullptr);
    QString Text() const { return text_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QAbstractButton* cancel_ = nullptr;
    QString text_;
};

// Shows the box modally, centred on the screen, and returns when it is
// closed, with the answer of the button used. A question that may stop
// standing while it is shown gives `open`: it points at the box while the
// box is up, so its owner can close it (done(kMessageBoxCancel)).
int ShowMessageBox(const QString& caption, const QString& text, BoxIcon icon, int buttons = 0,
                   QPointer<MessageBox>* open = nullptr);

// Tests put a function here that takes the box's call in place of a user;
// its result is the answer. Returns the previous one. Empty: the real box.
using MessageBoxSeam = std::function<int(const MessageBoxCall&)>;
MessageBoxSeam SetMessageBoxSeam(MessageBoxSeam seam);

} // namespace quarnel::skin
