// The login dialog of GUI programs: a login typed in (database mode) or chosen from the
// users the login server offers (application mode), and a password.
#ifndef LOGINDIALOG_H
#define LOGINDIALOG_H

#include <QDialog>
#include <QStringList>

#include "dbutils.h"

class QComboBox;
class QLabel;
class QLineEdit;

class LoginDialog : public QDialog
{
    Q_OBJECT
public:
    // With logins the login is chosen from them; without, it is typed in.
    explicit LoginDialog(const QStringList &logins, QWidget *parent = nullptr);

    void setLogin(const QString &login);
    void setPassword(const QString &password);
    // What went wrong with the last attempt ("Неверное имя пользователя или пароль."), shown
    // above the buttons; the password field takes the focus. Empty hides it.
    void setMessage(const QString &message);
    QString message() const;
    // The record the user filled in; an empty userName when the dialog was not accepted.
    DBUtils::UserInfo userInfo() const;

private:
    QComboBox *loginBox = nullptr;
    QLineEdit *loginEdit = nullptr;
    QLineEdit *passwordEdit = nullptr;
    QLabel *messageLabel = nullptr;
};

#endif
