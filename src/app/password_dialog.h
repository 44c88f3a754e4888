#pragma once
// Asks for the password of an encrypted backup. The password is never shown
// or logged; it goes into the job's request and nowhere else.

#include <QDialog>
#include <QString>

#include <optional>

namespace quarnel::skin {
class TMlSkinColorButton;
class TMlSkinEdit;
class TMlSkinForm;
class TMlSkinLabel;
class TMlSkinNCLabel;
} // namespace quarnel::skin

namespace quarnel::app {

class TPasswordDialog : public QDialog {
    Q_OBJECT
public:
    // `fileName` is the backup's name; `again` says that the last password
    // did not open it.
    TPasswordDialog(const QString& fileName, bool again, QWidget* owner = nullptr);

    skin::TMlSkinForm* MlSkinForm1;
    skin::TMlSkinNCLabel* MlSkinNCLabel1;
    skin::TMlSkinLabel* MlSkinLabel1;
    skin::TMlSkinEdit* MlSkinEdit1;
    skin::TMlSkinLabel* MlSkinLabel2;
    skin::TMlSkinColorButton* MlSkinColorButton1;
    skin::TMlSkinColorButton* MlSkinColorButton2;

    QString Password() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// Shows the dialog modally; the password, or nothing when cancelled.
std::optional<QString> AskBackupPassword(QWidget* owner, const QString& fileName, bool again);

} // namespace quarnel::app
