/*
 * Builds the login form in its constructor: either a typed login or a list of logins, a masked
 * password and a hidden message label. The caller fills it with setLogin, setPassword and
 * setMessage, runs it, then reads userInfo, which returns a filled record only when the dialog was
 * accepted.
 */
#include "logindialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

LoginDialog::LoginDialog(const QStringList &logins, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("loginDialog"));
    setWindowTitle(QStringLiteral("Вход в систему"));
    setMinimumWidth(380);
    auto *layout = new QFormLayout(this);
    // Exactly one of loginEdit and loginBox is made, which setLogin and userInfo rely on.
    if (logins.isEmpty()) {
        loginEdit = new QLineEdit(this);
        loginEdit->setObjectName(QStringLiteral("loginEdit"));
        layout->addRow(QStringLiteral("Пользователь:"), loginEdit);
    } else {
        loginBox = new QComboBox(this);
        loginBox->setObjectName(QStringLiteral("loginBox"));
        loginBox->addItems(logins);
        layout->addRow(QStringLiteral("Пользователь:"), loginBox);
    }
    passwordEdit = new QLineEdit(this);
    passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
    passwordEdit->setEchoMode(QLineEdit::Password);
    layout->addRow(QStringLiteral("Пароль:"), passwordEdit);
    messageLabel = new QLabel(this);
    messageLabel->setObjectName(QStringLiteral("messageLabel"));
    messageLabel->setWordWrap(true);
    messageLabel->setStyleSheet(QStringLiteral("QLabel { color: #b00020; }"));
    messageLabel->hide();
    layout->addRow(messageLabel);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Войти"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    // Ok sets the result to Accepted, the only result for which userInfo fills the record.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addRow(buttons);
}

void LoginDialog::setLogin(const QString &login)
{
    // On the non-editable list, setCurrentText only selects a matching item; a login not in the
    // list leaves the current one.
    if (loginEdit)
        loginEdit->setText(login);
    else if (loginBox)
        loginBox->setCurrentText(login);
}

void LoginDialog::setPassword(const QString &password) { passwordEdit->setText(password); }

void LoginDialog::setMessage(const QString &message)
{
    messageLabel->setText(message);
    // An empty message hides the label and leaves the focus where it was.
    messageLabel->setVisible(!message.isEmpty());
    if (!message.isEmpty())
        passwordEdit->setFocus();
}

QString LoginDialog::message() const { return messageLabel->text(); }

DBUtils::UserInfo LoginDialog::userInfo() const
{
    DBUtils::UserInfo info;
    if (result() != QDialog::Accepted)
        return info;
    // A login picked from the list is the dictionary's own, letter for letter: two users whose
    // logins differ only by a blank each log in as themselves. What was typed loses stray blanks.
    const QString login = loginEdit ? loginEdit->text().trimmed() : loginBox->currentText();
    // userName and login get the same text; the password is taken as typed, blanks kept.
    info.userName = login;
    info.login = login;
    info.password = passwordEdit->text();
    return info;
}

#include "moc_logindialog.cpp"
