#include "app/password_dialog.h"

#include "skin/controls.h"
#include "skin/frame.h"
#include "skin/skin_util.h"

#include <QKeyEvent>

namespace quarnel::app {

using namespace quarnel::skin;

PasswordDialog::PasswordDialog(const QString& fileName, bool again, QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("passwordDialog"));
    setWindowTitle(tr("输入备份密码"));
    setModal(true);
    auto* client = new QWidget(this);
    client->setFont(DefaultFont());
    frame_ = new Frame(this, client);
    frame_->SetClientSize(380, 150, false);
    titleLabel_ = new TitleLabel(frame_, 5, 5);
    titleLabel_->SetCaption(tr("输入备份密码"));
    new TitleButtons(frame_, TitleButtons::Close);

    promptLabel_ = new Label(client);
    Place(promptLabel_, "promptLabel", 16, 12, 348, 34);
    promptLabel_->setWordWrap(true);
    promptLabel_->setText(tr("备份“%1”已加密。请输入在手机上备份时设置的密码：").arg(fileName));
    passwordEdit_ = new Edit(client);
    Place(passwordEdit_, "passwordEdit", 16, 50, 348, 26);
    passwordEdit_->setEchoMode(QLineEdit::Password);
    passwordEdit_->SetSpacing(4, 6, 4, 6);
    problemLabel_ = new Label(client);
    Place(problemLabel_, "problemLabel", 16, 80, 348, 17);
    problemLabel_->SetTextColor(QColor(0xFF, 0, 0));
    if (again)
        problemLabel_->setText(tr("密码不对，请再试一次。"));

    const auto button = [client](const char* name, int left, const QString& text) {
        auto* b = new ColorButton(client);
        Place(b, name, left, 106, 100, 30);
        b->setText(text);
        b->SetNormalColor(6854925);
        b->SetHotColor(1344995);
        return b;
    };
    okButton_ = button("okButton", 154, tr("确定"));
    cancelButton_ = button("cancelButton", 264, tr("取消"));
    connect(okButton_, &QAbstractButton::clicked, this, [this] {
        if (!passwordEdit_->text().isEmpty())
            accept();
    });
    connect(cancelButton_, &QAbstractButton::clicked, this, &QDialog::reject);
    passwordEdit_->setFocus();
}

QString PasswordDialog::Password() const
{
    return passwordEdit_->text();
}

void PasswordDialog::keyPressEvent(QKeyEvent* event)
{
    // Enter in the password box answers "确定"; a focused button takes Enter itself.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        okButton_->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

std::optional<QString> AskBackupPassword(QWidget* owner, const QString& fileName, bool again)
{
    PasswordDialog dialog(fileName, again, owner);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.Password();
}

} // namespace quarnel::app
