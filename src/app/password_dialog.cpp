#include "app/password_dialog.h"

#include "skin/mlskin_controls.h"
#include "skin/mlskin_form.h"
#include "skin/skin_util.h"

#include <QKeyEvent>

namespace quarnel::app {

using namespace quarnel::skin;

TPasswordDialog::TPasswordDialog(const QString& fileName, bool again, QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("PasswordDialog"));
    setWindowTitle(tr("输入备份密码"));
    setModal(true);
    auto* client = new QWidget(this);
    client->setFont(DefaultFont());
    MlSkinForm1 = new TMlSkinForm(this, client);
    MlSkinForm1->SetClientSize(380, 150, false);
    MlSkinNCLabel1 = new TMlSkinNCLabel(MlSkinForm1, 5, 5);
    MlSkinNCLabel1->SetCaption(tr("输入备份密码"));
    new TMlSkinSystemButton(MlSkinForm1, TMlSkinSystemButton::Close);

    MlSkinLabel1 = new TMlSkinLabel(client);
    Place(MlSkinLabel1, "MlSkinLabel1", 16, 12, 348, 34);
    MlSkinLabel1->setWordWrap(true);
    MlSkinLabel1->setText(tr("备份“%1”已加密。请输入在手机上备份时设置的密码：").arg(fileName));
    MlSkinEdit1 = new TMlSkinEdit(client);
    Place(MlSkinEdit1, "MlSkinEdit1", 16, 50, 348, 26);
    MlSkinEdit1->setEchoMode(QLineEdit::Password);
    MlSkinEdit1->SetSpacing(4, 6, 4, 6);
    MlSkinLabel2 = new TMlSkinLabel(client);
    Place(MlSkinLabel2, "MlSkinLabel2", 16, 80, 348, 17);
    MlSkinLabel2->SetTextColor(QColor(0xFF, 0, 0));
    if (again)
        MlSkinLabel2->setText(tr("密码不对，请再试一次。"));

    const auto button = [client](const char* name, int left, const QString& text) {
        auto* b = new TMlSkinColorButton(client);
        Place(b, name, left, 106, 100, 30);
        b->setText(text);
        b->SetNormalColor(6854925);
        b->SetHotColor(1344995);
        return b;
    };
    MlSkinColorButton1 = button("MlSkinColorButton1", 154, tr("确定"));
    MlSkinColorButton2 = button("MlSkinColorButton2", 264, tr("取消"));
    connect(MlSkinColorButton1, &QAbstractButton::clicked, this, [this] {
        if (!MlSkinEdit1->text().isEmpty())
            accept();
    });
    connect(MlSkinColorButton2, &QAbstractButton::clicked, this, &QDialog::reject);
    MlSkinEdit1->setFocus();
}

QString TPasswordDialog::Password() const
{
    return MlSkinEdit1->text();
}

void TPasswordDialog::keyPressEvent(QKeyEvent* event)
{
    // Enter in the password box answers "确定"; a focused button takes Enter itself.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        MlSkinColorButton1->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

std::optional<QString> AskBackupPassword(QWidget* owner, const QString& fileName, bool again)
{
    TPasswordDialog dialog(fileName, again, owner);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.Password();
}

} // namespace quarnel::app
