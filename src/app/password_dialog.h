#pragma once
// Asks for the password of an encrypted backup. The password is never shown
// or logged; it goes into the job's request and nowhere else.

#include <QDialog>
#include <QString>

#include <optional>

namespace quarnel::skin {
class ColorButton;
class Edit;
class Frame;
class Label;
class TitleLabel;
} // namespace quarnel::skin

namespace quarnel::app {

class PasswordDialog : public QDialog {
    Q_OBJECT
public:
    // `fileName` is the backup's name; `again` says that the last password
    // did not open it.
    PasswordDialog(const QString& fileName, bool again, QWidget* owner = nullptr);

    QString Password() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    skin::Frame* frame_ = nullptr;
    skin::TitleLabel* titleLabel_ = nullptr;
    skin::Label* promptLabel_ = nullptr;
    skin::Edit* passwordEdit_ = nullptr;
    skin::Label* problemLabel_ = nullptr;
    skin::ColorButton* okButton_ = nullptr;
    skin::ColorButton* cancelButton_ = nullptr;
};

// Shows the dialog modally; the password, or nothing when cancelled.
std::optional<QString> AskBackupPassword(QWidget* owner, const QString& fileName, bool again);

} // namespace quarnel::app
