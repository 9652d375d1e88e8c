#include "lockholders.h"

#include "connectionstate.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <functional>

namespace {

// Reads on a connection made like db's (its server, database, account and session options),
// closed again afterwards; false when it could not be opened.
bool onConnectionLike(const QSqlDatabase &db, const std::function<void(QSqlDatabase &)> &work)
{
    static QAtomicInteger<quint64> made;
    const QString name = QStringLiteral("vn-lock-holders-%1").arg(made.fetchAndAddRelaxed(1));
    bool opened = false;
    {
        QSqlDatabase look = QSqlDatabase::cloneDatabase(db, name);
        opened = look.open();
        if (opened)
            work(look);
        look.close();
    }
    QSqlDatabase::removeDatabase(name);
    return opened;
}


// "её держит <one>" or "её держат <several>".
QString heldBy(const QStringList &sessions)
{
    return sessions.size() == 1 ? QStringLiteral("её держит ") + sessions.first()
                                : QStringLiteral("её держат ") + sessions.join(QStringLiteral(", "));
}

QString secondsText(double seconds)
{
    return QLocale(QLocale::Russian).toString(seconds, 'g', 6);
}

// Whether the statement names the table (its name as a word, quoted or not).
bool names(const QString &statement, const QString &table)
{
    return QRegularExpression(QStringLiteral("(^|[^\\w])%1([^\\w]|$)").arg(QRegularExpression::escape(table)),
                              QRegularExpression::UseUnicodePropertiesOption)
        .match(statement)
        .hasMatch();
}

} // namespace

QString LockHolders::Session::text() const
{
    return QStringLiteral("сеанс пользователя «%1» (программа «%2», процесс сервера %3)")
        .arg(user.isEmpty() ? QStringLiteral("?") : user, program.isEmpty() ? QStringLiteral("не названа") : program)
        .arg(pid);
}

QString LockHolders::programName()
{
    QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    program.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")));
    return program;
}

bool LockHolders::isLockNotAvailable(const QString &code)
{
    return code == QLatin1String("55P03");
}

bool LockHolders::isRowWait(const QString &error)
{
    // The server says which row it waited for ("while updating tuple (0,1) in relation …"), or
    // that a row was taken (NOWAIT); a wait for a table names none.
    return error.contains(QLatin1String(" tuple (")) || error.contains(QLatin1String("lock on row"));
}

QString LockHolders::waitRefusal(const QSqlDatabase &db, const QString &error, const QString &statement)
{
    if (isRowWait(error) || !db.isValid())
        return QString();
    struct Held {
        QString table;
        QString mode;
        Session session;
    };
    QList<Held> held;
    // Sessions queued for a whole table, each with the sessions it waits behind: a statement
    // behind such a queue waited for that table though nobody holds it more than for a read.
    QList<Held> queued;
    double waited = 0;
    const int waiter = ConnectionState::postgresSession(db.driver());
    onConnectionLike(db, [&](QSqlDatabase &look) {
        QSqlQuery q(look);
        if (q.exec(QStringLiteral("SELECT EXTRACT(EPOCH FROM pg_catalog.current_setting('lock_timeout')::interval)")) && q.next())
            waited = q.value(0).toDouble();
        // The strongest locks first: a table held for its every use before one held for writes.
        if (!q.prepare(QStringLiteral(
                "SELECT c.relname, l.mode, a.usename, a.application_name, l.pid FROM pg_catalog.pg_locks l "
                "JOIN pg_catalog.pg_class c ON c.oid = l.relation "
                "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                "LEFT JOIN pg_catalog.pg_stat_activity a ON a.pid = l.pid "
                "WHERE l.locktype = 'relation' AND l.granted AND l.pid <> pg_catalog.pg_backend_pid() AND l.pid <> ? "
                "AND l.database = (SELECT d.oid FROM pg_catalog.pg_database d WHERE d.datname = pg_catalog.current_database()) "
                "AND n.nspname <> 'pg_catalog' AND n.nspname <> 'information_schema' AND n.nspname NOT LIKE 'pg\\_toast%' "
                "ORDER BY array_position(ARRAY['AccessExclusiveLock', 'ExclusiveLock', 'ShareRowExclusiveLock', 'ShareLock', "
                "'ShareUpdateExclusiveLock', 'RowExclusiveLock', 'RowShareLock', 'AccessShareLock'], l.mode::text), "
                "c.relname, l.pid")))
            return;
        q.addBindValue(waiter);
        if (!q.exec())
            return;
        while (q.next())
            held.append(Held{q.value(0).toString(), q.value(1).toString(),
                             Session{q.value(2).toString(), q.value(3).toString(), q.value(4).toInt()}});
        if (!q.prepare(QStringLiteral(
                "SELECT c.relname, l.pid, s.usename, s.application_name, s.pid FROM pg_catalog.pg_locks l "
                "JOIN pg_catalog.pg_class c ON c.oid = l.relation "
                "CROSS JOIN LATERAL (SELECT l.pid AS pid, 1 AS k UNION ALL "
                " SELECT b.pid, 0 FROM pg_catalog.unnest(pg_catalog.pg_blocking_pids(l.pid)) b(pid)) w "
                "LEFT JOIN pg_catalog.pg_stat_activity s ON s.pid = w.pid "
                "WHERE l.locktype = 'relation' AND NOT l.granted AND l.pid <> pg_catalog.pg_backend_pid() AND l.pid <> ? "
                "AND w.pid <> pg_catalog.pg_backend_pid() AND w.pid <> ? "
                "AND l.database = (SELECT d.oid FROM pg_catalog.pg_database d WHERE d.datname = pg_catalog.current_database()) "
                "ORDER BY c.relname, l.pid, w.k, w.pid")))
            return;
        q.addBindValue(waiter);
        q.addBindValue(waiter);
        if (!q.exec())
            return;
        while (q.next())
            queued.append(Held{q.value(0).toString(), QString(),
                               Session{q.value(2).toString(), q.value(3).toString(), q.value(4).toInt()}});
    });
    // A read or a write of rows waits for a table only behind a lock that keeps writers out (SHARE
    // and stronger); one behind a weaker lock, a writer's, waited for a row. Another statement (a
    // change of the tables themselves) waits behind any.
    static const QRegularExpression rowsStatement(QStringLiteral("^\\s*(SELECT|WITH|INSERT|UPDATE|DELETE|VALUES|TABLE)\\b"),
                                                  QRegularExpression::CaseInsensitiveOption);
    if (statement.isEmpty() || rowsStatement.match(statement).hasMatch()) {
        static const QStringList keepWritersOut{QStringLiteral("ShareLock"), QStringLiteral("ShareRowExclusiveLock"),
                                                QStringLiteral("ExclusiveLock"), QStringLiteral("AccessExclusiveLock")};
        held.erase(std::remove_if(held.begin(), held.end(), [](const Held &h) { return !keepWritersOut.contains(h.mode); }),
                   held.end());
    }
    // The table the statement waited for is one it names that another session holds, else one
    // it names that others are queued for, else one its triggers or views reach. A table the
    // statement names is never passed over for one it does not: that one is some other work's.
    const auto namedIn = [&statement](const QList<Held> &list) {
        for (const Held &h : list)
            if (!statement.isEmpty() && names(statement, h.table))
                return h.table;
        return QString();
    };
    QString table = namedIn(held);
    const QList<Held> *in = &held;
    if (table.isEmpty()) {
        table = namedIn(queued);
        if (!table.isEmpty())
            in = &queued;
        else if (!held.isEmpty())
            table = held.first().table;
    }
    if (table.isEmpty())
        return QString();
    QStringList sessions;
    for (const Held &h : qAsConst(*in)) {
        const QString session = h.session.text();
        if (h.table == table && !sessions.contains(session))
            sessions << session;
    }
    const QString wait = waited > 0 ? QStringLiteral(", и действие не дождалось её за %1 с").arg(secondsText(waited))
                                    : QString();
    return QStringLiteral("Таблица «%1» занята: %2%3. Повторите действие позже; если таблицу не отпускают, "
                          "администратор базы данных может завершить тот сеанс.")
        .arg(table, heldBy(sessions), wait);
}

namespace {
thread_local LockHolders::KeptWait *currentKept = nullptr;
}

LockHolders::OneLookUp::OneLookUp(KeptWait &into)
    : outer(currentKept)
{
    currentKept = &into;
}

LockHolders::OneLookUp::~OneLookUp()
{
    currentKept = outer;
}

LockHolders::KeptWait *LockHolders::OneLookUp::current()
{
    return currentKept;
}

QString LockHolders::KeptWait::refusal() const
{
    if (!kept)
        return QString();
    return waitRefusal(QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false), error, statement);
}

QList<LockHolders::Session> LockHolders::advisoryHolders(const QSqlDatabase &db, qint64 key)
{
    QList<Session> sessions;
    const int own = ConnectionState::postgresSession(db.driver());
    onConnectionLike(db, [&](QSqlDatabase &look) {
        // A key of 64 bits is kept as its high and low halves, and 1 in objsubid.
        QSqlQuery q(look);
        if (!q.prepare(QStringLiteral(
                "SELECT a.usename, a.application_name, l.pid FROM pg_catalog.pg_locks l "
                "LEFT JOIN pg_catalog.pg_stat_activity a ON a.pid = l.pid "
                "WHERE l.locktype = 'advisory' AND l.granted AND l.objsubid = 1 AND l.pid <> ? "
                "AND l.database = (SELECT d.oid FROM pg_catalog.pg_database d WHERE d.datname = pg_catalog.current_database()) "
                "AND (l.classid::bigint << 32) + l.objid::bigint = ? ORDER BY l.pid")))
            return;
        q.addBindValue(own);
        q.addBindValue(key);
        if (!q.exec())
            return;
        while (q.next())
            sessions << Session{q.value(0).toString(), q.value(1).toString(), q.value(2).toInt()};
    });
    return sessions;
}
