#pragma once
// The skinned message box: caption, text, an icon left of the text and the
// single button "确定", which answers both Enter and Esc.

#include <QDialog>
#include <QPixmap>
#include <QString>

#include <functional>

namespace quarnel::skin {

enum TMlSkinMsgIcon { miNone = 0, miInformation = 1, miError = 2, miSuccess = 3, miQuestion = 4 };

struct MessageBoxCall {
    QString caption;
    QString text;
    int icon = miNone;
    int buttons = 0;
};

// The answer of the "确定" button.
constexpr int kMessageBoxOk = 1;

// The 40 x 40 picture of an icon kind; a null picture for miNone.
QPixmap MessageIcon(int kind);

class TMlSkinMessageBox : public QDialog {
    Q_OBJECT
public:
    explicit TMlSkinMessageBox(const MessageBoxCall& call, QWidget* owner = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// Shows the box modally, centred on the screen, and returns when it is
// closed. An empty button set (the only one used) gives the one "确定" button.
int MlSkinMessageBox(const QString& caption, const QString& text, int icon, int buttons = 0);

// Tests put a function here that takes the box's call in place of a user;
// its result is the answer. Returns the previous one. Empty: the real box.
using MessageBoxSeam = std::function<int(const MessageBoxCall&)>;
MessageBoxSeam SetMessageBoxSeam(MessageBoxSeam seam);

} // namespace quarnel::skin
