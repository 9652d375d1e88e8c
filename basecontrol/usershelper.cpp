#include "usershelper.h"

#include "loginclient.h"
#include "systemutils.h"
#include "translatormetaquery.h"

#include <QDebug>
#include <QMap>

UsersHelper *usersHelper = nullptr;

namespace {

const QString fieldLogin = QStringLiteral("Логин");
const QString fieldId = QStringLiteral("Код");
const QString fieldSalt = QStringLiteral("Соль");
const QString fieldPassword = QStringLiteral("Пароль");

const QString usersQuery =
    QStringLiteral("SELECT Пользователи.Логин FROM Справочники.Пользователи AS Пользователи");
const QString userQuery = QStringLiteral(
    "SELECT Пользователи.Код, Пользователи.Соль, Пользователи.Пароль FROM Справочники.Пользователи "
    "AS Пользователи WHERE Пользователи.Логин=:userName");

TranslatorMetaQuery *translator()
{
    if (!objectTranslatorMetaQuery)
        objectTranslatorMetaQuery = new TranslatorMetaQuery(false, nullptr);
    return objectTranslatorMetaQuery;
}

QVariant columnValue(const QSqlQuery &query, const QMap<QString, QString> &fieldMap,
                     const QString &field)
{
    const QString column = fieldMap.value(field);
    return column.isEmpty() ? QVariant() : query.value(column);
}

void showError(const QString &message, const QString &hint, const QString &detail)
{
    if (systemUtils)
        systemUtils->showErrorMessage(message, hint, detail, QString(), true);
    else
        qWarning().noquote() << "UsersHelper:" << message << hint << detail;
}

void showInfo(const QString &message)
{
    if (systemUtils)
        systemUtils->showInfoMessage(message, QString(), QString(), QString());
    else
        qWarning().noquote() << "UsersHelper:" << message;
}

} // namespace

UsersHelper::UsersHelper(QObject *parent) : QObject(parent) {}

UsersHelper::~UsersHelper()
{
    if (usersHelper == this)
        usersHelper = nullptr;
}

LoginClient *UsersHelper::getLoginClient(const QString &loginServerAddr)
{
    if (!loginClient) {
        loginClient = new LoginClient();
        loginClient->init(loginServerAddr);
    }
    return loginClient;
}

QStringList UsersHelper::getUsers(const QString &loginServerAddr)
{
    if (logLevel > 2)
        qDebug() << logLinePrefix(3) << "UsersHelper::Get users, loginServerAddr" << loginServerAddr;

    QStringList logins;
    if (!loginServerAddr.isEmpty()) {
        LoginClient *client = getLoginClient(loginServerAddr);
        if (client->waitConnection())
            logins = client->getUsers();
    } else {
        QMap<QString, QString> fieldMap;
        TranslatorMetaQuery::Result result =
            translator()->execQuery(usersQuery, fieldMap, QList<DBUtils::QueryBindValue>(), true);
        if (!result.success) {
            showError(QStringLiteral("Не найден справочник пользователей"), QString(),
                      QStringLiteral("Текст запроса:\n%1").arg(usersQuery));
            return QStringList();
        }
        while (result.query.next())
            logins.append(columnValue(result.query, fieldMap, fieldLogin).toString());
    }
    // QStringList::sort is case-sensitive by default: by character code.
    logins.sort(Qt::CaseSensitive);
    return logins;
}

DBUtils::UserInfo UsersHelper::checkUser(const DBUtils::UserInfo &info,
                                         const QString &modeAuthorization,
                                         const QString &loginServerAddr)
{
    if (logLevel > 2)
        qDebug() << logLinePrefix(3) << "UsersHelper::Check user" << info.userName
                 << "modeAuthorization" << modeAuthorization << "loginServerAddr" << loginServerAddr;

    DBUtils::UserInfo result = info;
    if (!loginServerAddr.isEmpty()) {
        LoginClient *client = getLoginClient(loginServerAddr);
        if (client->waitConnection())
            result = client->checkUser(result, modeAuthorization);
        return result;
    }

    // Nothing of the query or of its values may reach the log while the password is near.
    const int savedLogLevel = logLevel;
    setLogLevel(0);
    QMap<QString, QString> fieldMap;
    const QList<DBUtils::QueryBindValue> binds{
        DBUtils::QueryBindValue(QStringLiteral("userName"), info.userName)};
    TranslatorMetaQuery::Result query = translator()->execQuery(userQuery, fieldMap, binds, true);
    bool found = false;
    QString storedDigest;
    QString salt;
    if (query.success && query.query.next()) {
        found = true;
        result.id = columnValue(query.query, fieldMap, fieldId).toULongLong();
        storedDigest = columnValue(query.query, fieldMap, fieldPassword).toString();
        salt = columnValue(query.query, fieldMap, fieldSalt).toString();
    }
    // Back before any message: a process without a desktop logs its messages, and at level 0
    // they would be lost.
    setLogLevel(savedLogLevel);

    if (!query.success) {
        if (logLevel > 0)
            qDebug() << logLinePrefix(1) << "UsersHelper::Can't read the users dictionary for"
                     << info.userName;
        return result;
    }
    if (!found) {
        showInfo(QStringLiteral("Не найден пользователь с именем: %1").arg(info.userName));
        return result;
    }
    if (modeAuthorization == QLatin1String("app")
        && !DBUtils::checkPassword(salt, info.password, storedDigest)) {
        result = DBUtils::UserInfo();
        showError(QStringLiteral("Ошибка соединения с базой данных"),
                  QStringLiteral("Проверьте имя и пароль подключения"),
                  QStringLiteral("Ошибка проверки пароля пользователя"));
    }
    return result;
}

void UsersHelper::close(const QString &loginServerAddr)
{
    if (logLevel > 2)
        qDebug() << logLinePrefix(3) << "UsersHelper::Close, loginServerAddr" << loginServerAddr;
    if (!loginServerAddr.isEmpty() && loginClient)
        loginClient->destroy();
}

QString UsersHelper::encodeString(const QString &text)
{
    return QString::fromLatin1(qCompress(text.toUtf8()).toBase64());
}

QString UsersHelper::decodeString(const QString &text)
{
    const QByteArray packed = QByteArray::fromBase64(text.toUtf8());
    // The length prefix alone is four bytes; anything shorter is no packed text.
    if (packed.size() < 4)
        return QString();
    QByteArray bytes = qUncompress(packed);
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return QString::fromUtf8(bytes);
}
