#include "readlimits.h"

#include "connectionstate.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <applicationconstants.h>

#include "programsettings.h"
#include "rawsql.h"
#include "sqlitereadlimits.h"

namespace {

// A positive number of the unit given, or the default.
qint64 setting(const QSettings &settings, const QString &key, double unit, qint64 fallback)
{
    bool ok = false;
    const double value = settings.value(key).toDouble(&ok);
    if (!ok || !(value > 0) || value * unit > 4.0e18)
        return fallback;
    return qMax<qint64>(1, qint64(value * unit));
}

QString number(double value)
{
    QString text = QString::number(value, 'f', 3);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text.replace(QLatin1Char('.'), QLatin1Char(','));
}

// What the server's error says when a read passes its bound on PostgreSQL.
const QString serverBoundMark = QStringLiteral("vn_read_byte_bound");

// Brings in every row of a started query, each weighed, and leaves it before the first.
bool keepRowsWithin(QSqlQuery &query, const ReadLimits::Weigh &weigh)
{
    const int columns = query.record().count();
    QVector<QVariant> row(columns);
    while (query.next()) {
        for (int c = 0; c < columns; ++c)
            row[c] = query.value(c);
        if (!weigh(row))
            return false;
    }
    if (query.lastError().isValid())
        return false;
    query.seek(QSql::BeforeFirstRow);
    return true;
}

} // namespace

ReadLimits ReadLimits::fromSettings()
{
    // Settings made anew for every read would cost it more than a short statement does (their
    // files are looked for and their lock taken each time). The process's own kept ones see at
    // once what any settings object of the process writes, and what another program writes to
    // their files within a second, when they are read from the files again.
    static QMutex lock;
    const QMutexLocker locked(&lock);
    static ProgramSettings *settings = nullptr;
    static QElapsedTimer read;
    if (!settings) {
        settings = new ProgramSettings;
        read.start();
    } else if (read.elapsed() >= 1000) {
        settings->sync();
        read.restart();
    }
    ReadLimits limits;
    const QString group = QStringLiteral("Database/");
    limits.rawTimeMs =
        int(qMin<qint64>(setting(*settings, group + QStringLiteral("RawReadTimeLimit"), 1000, limits.rawTimeMs), INT_MAX));
    limits.queryTimeMs =
        int(qMin<qint64>(setting(*settings, group + QStringLiteral("QueryTimeLimit"), 1000, limits.queryTimeMs), INT_MAX));
    limits.bytes = setting(*settings, group + QStringLiteral("ReadByteLimit"), 1024.0 * 1024.0, limits.bytes);
    return limits;
}

qint64 ReadLimits::sizeOf(const QVariant &value)
{
    switch (value.type()) {
    case QVariant::ByteArray:
        return value.toByteArray().size();
    case QVariant::String:
        return value.toString().size() * qint64(sizeof(QChar));
    default:
        return 8;
    }
}

QString ReadLimits::timeExceeded(int ms)
{
    return QStringLiteral("запрос остановлен: он выполнялся дольше %1 с, предела, заданного в настройках")
        .arg(number(ms / 1000.0));
}

QString ReadLimits::bytesExceeded(qint64 bytes)
{
    // A bound below a megabyte is told in the unit that shows it, not as "0 МБ".
    const QString size = bytes >= 1024 * 1024 ? number(bytes / (1024.0 * 1024.0)) + QStringLiteral(" МБ")
                                              : QString::number(bytes) + QStringLiteral(" байт");
    return QStringLiteral("запрос остановлен: его результат больше %1, предела, заданного в настройках").arg(size);
}

ReadLimits::Ending ReadLimits::runWithin(int timeMs, QSqlQuery &query, const Start &start, const Fetch &fetch) const
{
    Ending ending;
    QElapsedTimer timer;
    timer.start();
    qint64 total = 0;
    bool past = false;
    const Weigh weigh = [&total, &past, this](const QVector<QVariant> &row) {
        for (const QVariant &value : row)
            total += sizeOf(value);
        past = total > bytes;
        return !past;
    };
    // Rows kept for the caller are read again from the first: the query must be able to go back.
    if (!fetch)
        query.setForwardOnly(false);
    QString error;
    ending.ok = start(&error);
    if (ending.ok)
        ending.ok = fetch ? fetch(query, weigh) && !past : keepRowsWithin(query, weigh);
    if (ending.ok)
        return ending;
    if (error.isEmpty()) {
        const QSqlError failure = query.lastError();
        error = failure.databaseText().trimmed().isEmpty() ? failure.text().trimmed() : failure.databaseText().trimmed();
        ending.nativeCode = failure.nativeErrorCode();
    }
    // What stopped the read, whichever check came first: rows past the bound stop it at once,
    // and so do the server's and SQLite's stops at the bound; a statement that ran out of its
    // time ends with an error of its own, after all of the time.
    ending.pastLimit = true;
    if (past || isServerBoundError(error) || SqliteReadLimits::isPastBound(error))
        ending.why = bytesExceeded(bytes);
    else if (timer.elapsed() >= timeMs)
        ending.why = timeExceeded(timeMs);
    else {
        ending.pastLimit = false;
        // The server's refusals in the user's words (rights, our own functions' messages).
        const QString refusal = ConnectionState::serverRefusalText(error, ending.nativeCode);
        ending.why = refusal.isEmpty() ? RawSql::databaseReason(error, ending.nativeCode) : refusal;
    }
    return ending;
}

ReadLimits::Weight ReadLimits::weightOfType(unsigned postgresType)
{
    switch (postgresType) {
    case 16:   // bool
    case 18:   // "char"
    case 19:   // name: 63 bytes at most
    case 20:   // int8
    case 21:   // int2
    case 23:   // int4
    case 26:   // oid
    case 700:  // float4
    case 701:  // float8
    case 790:  // money
    case 1082: // date
    case 1083: // time
    case 1114: // timestamp
    case 1184: // timestamptz
    case 1186: // interval
    case 1266: // timetz
    case 2950: // uuid
        return Weight::Fixed;
    case 25:   // text
    case 1042: // bpchar
    case 1043: // varchar
        return Weight::Length;
    default:
        return Weight::AsText;
    }
}

QString ReadLimits::guardedOnServer(const QString &statement, const QList<Column> &columns, qint64 bytes)
{
    if (columns.isEmpty())
        return statement;
    // The columns are named by number inside (so that two of one name stay apart); a row weighs
    // the length of the text sent for each column of no fixed weight (bytes in the escape form
    // Qt's driver asks for), and 8 bytes for each of a fixed one.
    QStringList inner, lengths;
    int fixed = 0;
    for (int i = 0; i < columns.size(); ++i) {
        inner << QStringLiteral("vn_c%1").arg(i + 1);
        const QString value = QStringLiteral("vn_r.") + inner.last();
        switch (columns.at(i).weight) {
        case Weight::Fixed:
            ++fixed;
            break;
        case Weight::Length:
            lengths << QStringLiteral("COALESCE(pg_catalog.octet_length(%1)::pg_catalog.int8, 0)").arg(value);
            break;
        case Weight::AsText:
            lengths << QStringLiteral("COALESCE(pg_catalog.octet_length(%1::pg_catalog.text)::pg_catalog.int8, 0)").arg(value);
            break;
        }
    }
    // A row of columns of a fixed weight alone is small whatever the bound: the client stops it.
    if (lengths.isEmpty())
        return QStringLiteral("SELECT * FROM (\n%1\n) AS vn_r(%2)").arg(statement, inner.join(QStringLiteral(", ")));
    const QString weight = (lengths << QString::number(8 * fixed) + QStringLiteral("::pg_catalog.int8")).join(QStringLiteral(" + "));
    // OFFSET 0 keeps the statement whole, so that the condition is asked of its own rows alone,
    // never of rows its conditions leave out. The cast of the mark fails only on a row past the
    // bound, as the condition reaches it.
    return QStringLiteral("SELECT * FROM (SELECT * FROM (\n%1\n) AS vn_s OFFSET 0) AS vn_r(%2) WHERE CASE WHEN %3 > %4 "
                          "THEN ('%5 ' || (%3)::pg_catalog.text)::pg_catalog.int4 ELSE 0 END = 0")
        .arg(statement, inner.join(QStringLiteral(", ")), weight, QString::number(bytes), serverBoundMark);
}

bool ReadLimits::isServerBoundError(const QString &error)
{
    return error.contains(serverBoundMark);
}

QString ReadLimits::stoppedAtBound()
{
    return serverBoundMark + QStringLiteral(": the rows read went past the bound");
}
