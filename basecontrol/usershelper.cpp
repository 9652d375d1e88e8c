/*
 * UsersHelper lists logins and checks a login and password in one of two ways. With a login-server
 * address it asks one LoginClient. With an empty address it reads the users dictionary through the
 * shared TranslatorMetaQuery. getLoginClient makes that client on first use, and close tears it
 * down. The local check turns logging off while rows are read and a row is chosen, then turns it
 * back on before any message. encodeString and decodeString pack text as UTF-8, qCompress and
 * Base64; decodeString unpacks it with zlib under a size limit.
 */
#include "usershelper.h"

#include "loginclient.h"
#include "systemutils.h"
#include "translatormetaquery.h"

#include <algorithm>

#include <QDebug>
#include <QMap>
#include <QtEndian>

#include <zlib.h>

// The destructor resets this pointer only when it still points at the object being destroyed.
UsersHelper *usersHelper = nullptr;

namespace {

// These are the logical field names given to columnValue. execQuery fills fieldMap with the result
// column that each one maps to.
const QString fieldLogin = QStringLiteral("Логин");
const QString fieldId = QStringLiteral("Код");
const QString fieldSalt = QStringLiteral("Соль");
const QString fieldPassword = QStringLiteral("Пароль");

const QString usersQuery =
    QStringLiteral("SELECT Пользователи.Логин FROM Справочники.Пользователи AS Пользователи");
const QString userQuery = QStringLiteral(
    "SELECT Пользователи.Код, Пользователи.Соль, Пользователи.Пароль FROM Справочники.Пользователи "
    "AS Пользователи WHERE Пользователи.Логин=:userName");

QVariant columnValue(const QSqlQuery &query, const QMap<QString, QString> &fieldMap,
                     const QString &field)
{
    const QString column = fieldMap.value(field);
    // A field with no mapped column gives a null QVariant, which converts to 0 or to an empty
    // string.
    return column.isEmpty() ? QVariant() : query.value(column);
}

void showError(const QString &message, const QString &hint, const QString &detail)
{
    // When systemUtils is null, the message goes to the warning log instead of a dialog.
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

TranslatorMetaQuery *UsersHelper::metaQueryTranslator()
{
    // The translator is made on the first call and reused by every later call; nothing here
    // deletes it.
    if (!objectTranslatorMetaQuery)
        objectTranslatorMetaQuery = new TranslatorMetaQuery(false, nullptr);
    return objectTranslatorMetaQuery;
}

UsersHelper::~UsersHelper()
{
    if (usersHelper == this)
        usersHelper = nullptr;
}

LoginClient *UsersHelper::getLoginClient(const QString &loginServerAddr)
{
    // The address counts only on the first call. A later call with a different address gets the
    // client initialised with the first one.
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
        // If the connection fails, the result is an empty list and no message is shown.
        if (client->waitConnection())
            logins = client->getUsers();
    } else {
        QMap<QString, QString> fieldMap;
        TranslatorMetaQuery::Result result =
            metaQueryTranslator()->execQuery(usersQuery, fieldMap, QList<DBUtils::QueryBindValue>(), true);
        if (!result.success) {
            showError(QStringLiteral("Не найден справочник пользователей"), QString(),
                      QStringLiteral("Текст запроса:\n%1").arg(usersQuery));
            return QStringList();
        }
        // A login column missing from fieldMap gives an empty string for each row.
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
        // If the connection fails, the caller gets its own info back unchanged.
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
    // No return lies between here and the restore of the log level, so the saved level comes back
    // on every outcome.
    TranslatorMetaQuery::Result query = metaQueryTranslator()->execQuery(userQuery, fieldMap, binds, true);
    bool found = false;
    QString storedDigest;
    QString salt;
    // A database of an earlier release may let users share a login: the password tells which of
    // them logs in; the first by key stands for them where none matches or none is checked.
    struct Row {
        quint64 id;
        QString salt;
        QString digest;
    };
    QList<Row> rows;
    // A failed query skips this loop and leaves rows empty.
    while (query.success && query.query.next())
        rows.append({columnValue(query.query, fieldMap, fieldId).toULongLong(),
                     columnValue(query.query, fieldMap, fieldSalt).toString(),
                     columnValue(query.query, fieldMap, fieldPassword).toString()});
    // Rows are sorted by ascending id. For example, ids 7 and 3 put 3 first, so 3 is the fallback.
    std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.id < b.id; });
    const bool checked = modeAuthorization == QLatin1String("app");
    // Outside mode "app", no row matches, and the row with the lowest id is taken without a
    // password check.
    const auto matching = std::find_if(rows.cbegin(), rows.cend(), [&](const Row &row) {
        return checked && DBUtils::checkPassword(row.salt, info.password, row.digest);
    });
    if (!rows.isEmpty()) {
        // The first row whose digest matches the password is used. If none matches, the first row
        // is used, and its digest fails the check again below.
        const Row &row = matching != rows.cend() ? *matching : rows.first();
        found = true;
        result.id = row.id;
        storedDigest = row.digest;
        salt = row.salt;
    }
    // Back before any message: a process without a desktop logs its messages, and at level 0
    // they would be lost.
    setLogLevel(savedLogLevel);

    if (!query.success) {
        if (logLevel > 0)
            qDebug() << logLinePrefix(1) << "UsersHelper::Can't read the users dictionary for"
                     << info.userName;
        // The input comes back unchanged, with no message beyond the debug line.
        return result;
    }
    if (!found) {
        showInfo(QStringLiteral("Не найден пользователь с именем: %1").arg(info.userName));
        return result;
    }
    // This repeats the comparison on the chosen row. It fails only when no row matched, and then
    // the whole result is reset to a default UserInfo.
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
    // qCompress puts a four-byte big-endian length of the unpacked data before the zlib stream.
    // decodeString reads that length back.
    return QString::fromLatin1(qCompress(text.toUtf8()).toBase64());
}

QString UsersHelper::decodeString(const QString &text)
{
    const QByteArray packed = QByteArray::fromBase64(text.toUtf8());
    // The length prefix alone is four bytes; anything shorter is no packed text.
    if (packed.size() < 4)
        return QString();
    // The prefix is the peer's word for the size: it is checked against the limit before any
    // memory is taken for it, and the stream may not unpack to more than it says.
    const quint32 declared = qFromBigEndian<quint32>(packed.constData());
    // For example, a declared size of 65537 is refused before any buffer is allocated.
    if (declared > quint32(maxUnpackedSize)) {
        if (logLevel > 0)
            qDebug() << logLinePrefix(1) << "UsersHelper::Packed text refused: it declares"
                     << QString::number(declared) << "bytes";
        return QString();
    }
    // The buffer is exactly the declared size, so inflate can never write past it.
    QByteArray bytes(int(declared), Qt::Uninitialized);
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return QString();
    // inflate only reads through next_in; the const_cast exists only to match zlib's pointer type.
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.constData() + 4));
    stream.avail_in = uInt(packed.size() - 4);
    stream.next_out = reinterpret_cast<Bytef *>(bytes.data());
    stream.avail_out = uInt(bytes.size());
    // With Z_FINISH in a single call, Z_STREAM_END means the whole stream fit into the buffer.
    int result = inflate(&stream, Z_FINISH);
    // A full buffer without Z_STREAM_END means either the stream ends exactly here or it holds
    // more than it declared.
    if (result == Z_BUF_ERROR && stream.avail_out == 0) {
        // Full: only the end of the stream may follow, not one byte more.
        char probe;
        stream.next_out = reinterpret_cast<Bytef *>(&probe);
        stream.avail_out = 1;
        result = inflate(&stream, Z_FINISH);
        // If the probe byte was filled, the stream unpacked to more than the declared size.
        if (result != Z_STREAM_END || stream.avail_out == 0)
            result = Z_DATA_ERROR;
    }
    const qint64 produced = qint64(stream.total_out);
    inflateEnd(&stream);
    // Corrupt data, a truncated stream that stopped with room left, and oversized output all end
    // here with an empty text.
    if (result != Z_STREAM_END)
        return QString();
    // Output shorter than declared keeps only what was produced. For example, 10 declared and 6
    // produced leaves 6 bytes.
    bytes.truncate(int(qMin<qint64>(produced, bytes.size())));
    // The text ends at the first NUL byte, if there is one.
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return QString::fromUtf8(bytes);
}

#include "moc_usershelper.cpp"
