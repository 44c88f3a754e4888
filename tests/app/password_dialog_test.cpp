// The password prompt for an encrypted backup: the password is hidden while
// typed, Enter answers, an empty password is not taken, and a second asking
// says that the first did not fit.

#include "app_fixture.h"

#include "app/password_dialog.h"
#include "skin/controls.h"

#include <QScopeGuard>
#include <QTimer>
#include <QtTest>

using namespace quarnel::app;
using namespace quarnel::app::test;
namespace skin = quarnel::skin;

class PasswordDialogTest : public QObject {
    Q_OBJECT
private slots:
    void typedPasswordIsHiddenAndTaken_data();
    void typedPasswordIsHiddenAndTaken();
    void asksAgainAfterAWrongOne();
};

void PasswordDialogTest::typedPasswordIsHiddenAndTaken_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("answered");
    QTest::newRow("enter") << Qs("密码 pass") << int{Qt::Key_Return} << true;
    QTest::newRow("empty is not taken") << QString() << int{Qt::Key_Return} << false;
    QTest::newRow("escape cancels") << QStringLiteral("secret") << int{Qt::Key_Escape} << false;
}

void PasswordDialogTest::typedPasswordIsHiddenAndTaken()
{
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(bool, answered);
    bool hidden = false;
    bool stillOpen = false;
    QTimer::singleShot(0, this, [&] {
        auto* dialog = qobject_cast<PasswordDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        // Whatever goes wrong here, the dialog closes and the test goes on.
        const auto close = qScopeGuard([&] {
            stillOpen = dialog->isVisible();
            if (stillOpen)
                dialog->reject();
        });
        QCOMPARE(dialog->focusWidget(), static_cast<QWidget*>(Child<skin::Edit>(dialog, "passwordEdit")));
        QVERIFY(Child<skin::Label>(dialog, "problemLabel")->text().isEmpty());
        hidden = Child<skin::Edit>(dialog, "passwordEdit")->echoMode() == QLineEdit::Password;
        Child<skin::Edit>(dialog, "passwordEdit")->insert(typed);
        QTest::keyClick(Child<skin::Edit>(dialog, "passwordEdit"), static_cast<Qt::Key>(key));
    });
    const std::optional<QString> password = AskBackupPassword(nullptr, QStringLiteral("a.bak"), false);
    QVERIFY(hidden);
    QCOMPARE(password.has_value(), answered);
    if (answered)
        QCOMPARE(*password, typed);
    // An empty password leaves the dialog open rather than answering.
    QCOMPARE(stillOpen, typed.isEmpty());
}

void PasswordDialogTest::asksAgainAfterAWrongOne()
{
    PasswordDialog dialog(QStringLiteral("a.bak"), true);
    QCOMPARE(Child<skin::Label>(&dialog, "problemLabel")->text(), Qs("密码不对，请再试一次。"));
    QVERIFY(Child<skin::Label>(&dialog, "promptLabel")->text().contains(QStringLiteral("a.bak")));
}

QTEST_MAIN(PasswordDialogTest)
#include "password_dialog_test.moc"
