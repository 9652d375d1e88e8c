#include "connectionstate.h"

#include <QDebug>
#include <QMap>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <libpq-fe.h>
#include <sqlite3.h>

#include "lockholders.h"
#include "preparedstatements.h"
#include "rawsql.h"
#include "systemutils.h"

namespace {

QSqlDatabase processConnection()
{
    return QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
}

bool onPostgres(const QSqlDriver *driver)
{
    return driver && driver->dbmsType() == QSqlDriver::PostgreSQL;
}

bool onSqlite(const QSqlDriver *driver)
{
    return driver && driver->dbmsType() == QSqlDriver::SQLite;
}

// The server's word that it ends the session (an administrator's command, a crash, a restart,
// a shutdown) or that the connection failed comes before the client library sees it closed.
bool sessionEndingCode(const QString &code)
{
    return code.startsWith(QLatin1String("08")) || code == QLatin1String("57P01") || code == QLatin1String("57P02")
        || code == QLatin1String("57P03");
}

// PostgreSQL: a lock not granted within lock_timeout (or at once, NOWAIT).
const QLatin1String lockNotAvailable("55P03");
// PostgreSQL: a deadlock the server broke by failing this transaction, or a serializable one
// that cannot go on beside another's: another session writes the same rows at the same time.
const QLatin1String deadlockDetected("40P01");
const QLatin1String serializationFailure("40001");
// PostgreSQL: a statement in a transaction that failed before.
const QLatin1String transactionAborted("25P02");
// PostgreSQL: the role lacks a right the statement needs (our own guards raise it too).
const QLatin1String insufficientPrivilege("42501");
// PostgreSQL: RAISE EXCEPTION without a code of its own.
const QLatin1String raisedException("P0001");
// PostgreSQL: a value a unique index (or the key) keeps to one row, written for a second row.
const QLatin1String uniqueViolation("23505");

// The server's error as the client library writes it: "SEVERITY:  primary message" on the first
// line (the severity one word, two blanks after its colon), then DETAIL, HINT and CONTEXT lines;
// Qt's driver adds "(SQLSTATE)" and its own words after them. *raised: a CONTEXT line says
// PL/pgSQL's RAISE made it, so its text is one of our own functions'. False for another text.
bool serverMessage(const QString &error, QString *primary, bool *raised)
{
    const QStringList lines = error.split(QLatin1Char('\n'));
    const QString first = lines.value(0).trimmed();
    const int mark = first.indexOf(QLatin1String(":  "));
    if (mark <= 0 || first.left(mark).contains(QLatin1Char(' ')))
        return false;
    *primary = first.mid(mark + 3).trimmed();
    static const QRegularExpression raise(QStringLiteral("PL/pgSQL.*\\bRAISE\\b"));
    *raised = false;
    for (int i = 1; i < lines.size() && !*raised; ++i)
        *raised = raise.match(lines.at(i)).hasMatch();
    return !primary->isEmpty();
}

// What the server names in its refusal for lack of rights, in Russian; the server's own words when
// they are not of a form known here (another language of its messages).
QString refusedObject(const QString &message)
{
    static const QRegularExpression column(
        QStringLiteral("^permission denied for column \"?(.+?)\"? of relation \"?(.+?)\"?$"));
    const QRegularExpressionMatch c = column.match(message);
    if (c.hasMatch())
        return QStringLiteral("столбец «%1» таблицы «%2»").arg(c.captured(1), c.captured(2));
    static const QRegularExpression object(
        QStringLiteral("^permission denied for (table|view|materialized view|foreign table|sequence|schema|function|"
                       "procedure|database) (.+)$"));
    const QRegularExpressionMatch o = object.match(message);
    if (!o.hasMatch())
        return message;
    static const QMap<QString, QString> kinds{
        {QStringLiteral("table"), QStringLiteral("таблица")},
        {QStringLiteral("view"), QStringLiteral("представление")},
        {QStringLiteral("materialized view"), QStringLiteral("представление")},
        {QStringLiteral("foreign table"), QStringLiteral("таблица")},
        {QStringLiteral("sequence"), QStringLiteral("последовательность")},
        {QStringLiteral("schema"), QStringLiteral("схема")},
        {QStringLiteral("function"), QStringLiteral("функция")},
        {QStringLiteral("procedure"), QStringLiteral("процедура")},
        {QStringLiteral("database"), QStringLiteral("база данных")}};
    return QStringLiteral("%1 «%2»").arg(kinds.value(o.captured(1)), o.captured(2));
}

} // namespace

ConnectionState &ConnectionState::instance()
{
    // Never freed: it may be asked while the process ends.
    static ConnectionState *state = new ConnectionState;
    return *state;
}

pg_conn *ConnectionState::postgresConnection(const QSqlDriver *driver)
{
    if (!onPostgres(driver))
        return nullptr;
    const QVariant handle = driver->handle();
    if (!handle.isValid() || !QByteArray(handle.typeName()).endsWith('*'))
        return nullptr;
    return *static_cast<PGconn *const *>(handle.constData());
}

int ConnectionState::postgresSession(const QSqlDriver *driver)
{
    const PGconn *connection = postgresConnection(driver);
    return connection ? PQbackendPID(connection) : 0;
}

bool ConnectionState::postgresTransactionSound(const QSqlDriver *driver)
{
    const PGconn *connection = postgresConnection(driver);
    return connection && PQtransactionStatus(connection) == PQTRANS_INTRANS;
}

QString ConnectionState::lostText(bool restored)
{
    return restored ? QStringLiteral("Соединение с базой данных было потеряно и восстановлено: действие не выполнено, "
                                     "повторите его.")
                    : QStringLiteral("Соединение с базой данных потеряно, восстановить его не удалось: действие не "
                                     "выполнено.");
}

QString ConnectionState::busyText()
{
    return QStringLiteral("Запись занята: её сейчас изменяет другой пользователь. Повторите действие позже.");
}

QString ConnectionState::uniqueText()
{
    return QStringLiteral("Такое значение уже есть у другой записи: у каждой записи оно должно быть своим.");
}

QString ConnectionState::noConnectionText()
{
    return QStringLiteral("Нет соединения с базой данных: действие не выполнено.");
}

void ConnectionState::opened()
{
    ++opening;
    transaction = false;
    transactionSession = 0;
    lostTransaction = false;
}

void ConnectionState::closed()
{
    opened();
}

QString ConnectionState::lostSince(quint64 since)
{
    if (lost == since && !transactionLost())
        return QString();
    const QSqlDatabase db = processConnection();
    return lostText(db.isValid() && db.isOpen());
}

void ConnectionState::noteLost()
{
    ++lost;
    if (transaction)
        lostTransaction = true;
    if (logLevel > 0)
        qDebug() << logLinePrefix(1) << "ConnectionState: the session with the server was lost"
                 << (transaction ? "inside a transaction, which is undone" : "");
}

bool ConnectionState::reopen(QSqlDatabase &db)
{
    // The statements kept belong to the session that is gone.
    PreparedStatements::clear();
    db.close();
    // The connection opens with the options a login gave it (the session's settings among them).
    if (!db.open()) {
        if (logLevel > 0)
            qDebug() << logLinePrefix(1) << "ConnectionState: the connection could not be opened again"
                     << db.lastError().text();
        return false;
    }
    ++reopened;
    ++opening;
    if (lostTransaction) {
        // The program still thinks itself inside its transaction: the new session starts in one
        // that already failed, so the server itself refuses whatever is sent before its end.
        QSqlQuery refuse(db);
        refuse.exec(QStringLiteral("BEGIN"));
        refuse.exec(QStringLiteral("SELECT 'the transaction went with the session before this one'::integer"));
    }
    if (logLevel > 2)
        qDebug() << logLinePrefix(3) << "ConnectionState: the connection was opened again";
    return true;
}

bool ConnectionState::openAgainIfNeeded(QSqlDatabase &db)
{
    if (db.isOpen()) {
        const PGconn *connection = postgresConnection(db.driver());
        if (!connection || PQstatus(connection) != CONNECTION_BAD)
            return true;
        noteLost();
        return reopen(db);
    }
    // Only a PostgreSQL connection is opened again as it was: SQLite's needs its schemas
    // attached, which a login does.
    if (!onPostgres(db.driver()))
        return false;
    // Found closed inside the program's transaction, whoever closed it: the transaction is gone.
    if (transaction && !lostTransaction)
        noteLost();
    return reopen(db);
}

bool ConnectionState::ensureOpen()
{
    QSqlDatabase db = processConnection();
    return db.isValid() && openAgainIfNeeded(db);
}

bool ConnectionState::transactionLost()
{
    if (!transaction || lostTransaction)
        return lostTransaction;
    // Opened again since by a path that did not say so (Qt opens a closed connection itself when
    // asked for it): the transaction stayed with the session before.
    if (transactionSession != 0) {
        const QSqlDatabase db = processConnection();
        if (postgresSession(db.driver()) != transactionSession)
            lostTransaction = true;
    }
    return lostTransaction;
}

bool ConnectionState::beforeStatement(QString *error)
{
    QSqlDatabase db = processConnection();
    if (!db.isValid()) {
        *error = noConnectionText();
        return false;
    }
    const bool open = openAgainIfNeeded(db);
    if (transactionLost()) {
        *error = lostText(open);
        return false;
    }
    if (!open) {
        *error = onPostgres(db.driver()) ? lostText(false) : noConnectionText();
        return false;
    }
    return true;
}

bool ConnectionState::sessionLost(const QString &code) const
{
    const QSqlDatabase db = processConnection();
    if (!onPostgres(db.driver()))
        return false;
    if (sessionEndingCode(code) || !db.isOpen())
        return true;
    const PGconn *connection = postgresConnection(db.driver());
    return !connection || PQstatus(connection) == CONNECTION_BAD;
}

bool ConnectionState::sessionLost(const pg_conn *connection, const QString &code)
{
    return sessionEndingCode(code) || !connection || PQstatus(connection) == CONNECTION_BAD;
}

bool ConnectionState::recover()
{
    QSqlDatabase db = processConnection();
    if (!db.isValid())
        return false;
    noteLost();
    return reopen(db);
}

QString ConnectionState::failureText(const QString &error, const QString &code, const QString &statement)
{
    const QSqlDatabase db = processConnection();
    if (onSqlite(db.driver())) {
        // Another connection (a process of the same file) writes: the busy timeout ran out.
        bool number = false;
        const int result = code.toInt(&number);
        if (number && (result & 0xff) == SQLITE_BUSY)
            return busyText();
        if (number && (result == SQLITE_CONSTRAINT_UNIQUE || result == SQLITE_CONSTRAINT_PRIMARYKEY))
            return uniqueText();
        return error;
    }
    if (!onPostgres(db.driver()))
        return error;
    if (code == lockNotAvailable) {
        if (LockHolders::KeptWait *kept = LockHolders::OneLookUp::current()) {
            kept->kept = true;
            kept->error = error;
            kept->statement = statement;
            return busyText();
        }
        const QString held = LockHolders::waitRefusal(db, error, statement);
        return held.isEmpty() ? busyText() : held;
    }
    if (code == deadlockDetected || code == serializationFailure)
        return busyText();
    if (code == uniqueViolation)
        return uniqueText();
    const QString refusal = serverRefusalText(error, code);
    if (!refusal.isEmpty())
        return refusal;
    if (sessionLost(code)) {
        if (logLevel > 0)
            qDebug() << logLinePrefix(1) << "ConnectionState: failed with the connection lost:" << error;
        return lostText(recover());
    }
    if (code == transactionAborted && lostTransaction)
        return lostText(db.isOpen());
    // Every other refusal of the server in the words a raw read tells it with. The statement is
    // the program's own, not the user's: the place the server points at is not told.
    return RawSql::databaseReason(error, code);
}

QString ConnectionState::serverRefusalText(const QString &error, const QString &code)
{
    if (code != insufficientPrivilege && code != raisedException)
        return QString();
    QString primary;
    bool raised = false;
    if (!serverMessage(error, &primary, &raised))
        return QString();
    if (raised || code == raisedException)
        return primary;
    return QStringLiteral("Нет прав: сервер базы данных не дал выполнить действие (%1)").arg(refusedObject(primary));
}

void ConnectionState::transactionBegun()
{
    transaction = true;
    lostTransaction = false;
    transactionSession = postgresSession(processConnection().driver());
}

void ConnectionState::transactionEnded()
{
    if (lostTransaction) {
        // The failed transaction the session opened again started in ends with it.
        const QSqlDatabase db = processConnection();
        const PGconn *connection = db.isOpen() ? postgresConnection(db.driver()) : nullptr;
        if (connection && PQstatus(connection) == CONNECTION_OK && PQtransactionStatus(connection) != PQTRANS_IDLE) {
            QSqlQuery end(db);
            end.exec(QStringLiteral("ROLLBACK"));
        }
    }
    transaction = false;
    transactionSession = 0;
    lostTransaction = false;
}
