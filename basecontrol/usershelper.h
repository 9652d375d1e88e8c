// Which logins exist and whether a login and password are valid: read from the users
// dictionary directly (the login server does so) or asked of the login server over the
// network (clients in the application authorisation mode). Also packs the texts of the login
// protocol.
#ifndef USERSHELPER_H
#define USERSHELPER_H

#include "dbutils.h"

#include <QObject>
#include <QString>
#include <QStringList>

class LoginClient;
class TranslatorMetaQuery;

class UsersHelper : public QObject
{
    Q_OBJECT
public:
    explicit UsersHelper(QObject *parent = nullptr);
    ~UsersHelper() override;

    // All logins, sorted by character code. An empty address reads the users dictionary.
    QStringList getUsers(const QString &loginServerAddr);
    // The checked user: id 0 when the check failed. With an empty address the dictionary is
    // read here and, in mode "app", the salted password digest is compared.
    DBUtils::UserInfo checkUser(const DBUtils::UserInfo &info, const QString &modeAuthorization,
                                const QString &loginServerAddr);
    // Ends the use of the login server after a successful login.
    void close(const QString &loginServerAddr);

    // The process-wide meta-query translator (objectTranslatorMetaQuery), made on first use.
    static TranslatorMetaQuery *metaQueryTranslator();

    // The longest text decodeString unpacks, in UTF-8 bytes: an account name or password.
    static const int maxUnpackedSize = 64 * 1024;

    // UTF-8, qCompress, Base64; decodeString gives an empty text for input that does not
    // unpack, declares more than maxUnpackedSize bytes, or unpacks to more than it declares.
    static QString encodeString(const QString &text);
    static QString decodeString(const QString &text);

private:
    LoginClient *getLoginClient(const QString &loginServerAddr);

    LoginClient *loginClient = nullptr;
};

extern UsersHelper *usersHelper;

#endif
