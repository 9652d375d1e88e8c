#include "readlimits.h"

#include "connectionstate.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>

#include <libpq-fe.h>

#include <applicationconstants.h>

#include "programsettings.h"
#include "rawsql.h"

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

QString quotedName(const QString &name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// SQLite's refusal of a text or blob past the length its limits allow (SQLITE_TOOBIG), as SQLite
// words it through any driver.
bool sqliteTooBig(const QString &error)
{
    return error.contains(QLatin1String("string or blob too big"));
}

// Brings in every row of a started query and leaves it before the first; *past when they went
// over the bound. PostgreSQL's rows are all in its result already: their lengths are summed
// there, as the server sent them.
bool keepRowsWithin(QSqlQuery &query, const ReadLimits::Weigh &weigh, qint64 bound, bool *past)
{
    const QVariant handle = query.result() ? query.result()->handle() : QVariant();
    if (handle.isValid() && qstrcmp(handle.typeName(), "PGresult*") == 0) {
        const PGresult *rows = *static_cast<PGresult *const *>(handle.data());
        qint64 total = 0;
        const int columns = rows ? PQnfields(rows) : 0;
        for (int r = 0, count = rows ? PQntuples(rows) : 0; r < count && total <= bound; ++r)
            for (int c = 0; c < columns; ++c)
                total += PQgetlength(rows, r, c);
        *past = total > bound;
        return !*past;
    }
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
    ReadLimits limits;
    ProgramSettings settings;
    settings.beginGroup(QStringLiteral("Database"));
    limits.rawTimeMs = int(qMin<qint64>(setting(settings, QStringLiteral("RawReadTimeLimit"), 1000, limits.rawTimeMs), INT_MAX));
    limits.queryTimeMs = int(qMin<qint64>(setting(settings, QStringLiteral("QueryTimeLimit"), 1000, limits.queryTimeMs), INT_MAX));
    limits.bytes = setting(settings, QStringLiteral("ReadByteLimit"), 1024.0 * 1024.0, limits.bytes);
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
        ending.ok = fetch ? fetch(query, weigh) && !past : keepRowsWithin(query, weigh, bytes, &past);
    if (ending.ok)
        return ending;
    const QSqlError failure = query.lastError();
    if (error.isEmpty())
        error = failure.databaseText().trimmed().isEmpty() ? failure.text().trimmed() : failure.databaseText().trimmed();
    ending.nativeCode = failure.nativeErrorCode();
    // What stopped the read, whichever check came first: rows past the bound stop it at once,
    // and so do the server's and SQLite's stops at the bound; a statement that ran out of its
    // time ends with an error of its own, after all of the time.
    ending.pastLimit = true;
    if (past || isServerBoundError(error) || sqliteTooBig(error))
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
    case 17:   // bytea
        return Weight::Binary;
    default:
        return Weight::AsText;
    }
}

QList<ReadLimits::Column> ReadLimits::columnsOf(const QSqlRecord &record, bool postgresDriver)
{
    QList<Column> columns;
    for (int i = 0; i < record.count(); ++i) {
        const QSqlField field = record.field(i);
        Column column;
        column.name = field.name();
        if (postgresDriver) {
            column.weight = weightOfType(unsigned(field.typeID()));
        } else {
            switch (field.type()) {
            case QVariant::Bool:
            case QVariant::Int:
            case QVariant::UInt:
            case QVariant::LongLong:
            case QVariant::ULongLong:
            case QVariant::Double:
            case QVariant::Date:
            case QVariant::Time:
            case QVariant::DateTime:
                column.weight = Weight::Fixed;
                break;
            default:
                column.weight = Weight::AsText;
            }
        }
        columns << column;
    }
    return columns;
}

QString ReadLimits::boundOnServer(const QString &statement, const QList<Column> &columns, qint64 bytes)
{
    if (columns.isEmpty())
        return statement;
    QStringList shown, inner, weights;
    int fixed = 0;
    for (int i = 0; i < columns.size(); ++i) {
        const QString column = QStringLiteral("vn_c%1").arg(i + 1);
        const QString value = QStringLiteral("vn_r.") + column;
        inner << column;
        shown << QStringLiteral("vn_w.%1 AS %2").arg(column, quotedName(columns.at(i).name));
        switch (columns.at(i).weight) {
        case Weight::Fixed:
            ++fixed;
            break;
        case Weight::Length:
            weights << QStringLiteral("COALESCE(pg_catalog.octet_length(%1)::pg_catalog.int8, 0)").arg(value);
            break;
        case Weight::Binary:
            // Sent as hexadecimal digits after "\\x".
            weights << QStringLiteral("COALESCE(2 * pg_catalog.octet_length(%1)::pg_catalog.int8 + 2, 0)").arg(value);
            break;
        case Weight::AsText:
            weights << QStringLiteral("COALESCE(pg_catalog.octet_length(%1::pg_catalog.text)::pg_catalog.int8, 0)").arg(value);
            break;
        }
    }
    weights << QString::number(8 * fixed) + QStringLiteral("::pg_catalog.int8");
    // The sum runs over the rows in the order they come, each row's with those before it; the
    // cast of the mark fails only on a row past the bound, as the condition reaches it.
    return QStringLiteral("SELECT %1 FROM (SELECT vn_r.*, pg_catalog.sum(%2) OVER (ROWS BETWEEN UNBOUNDED PRECEDING AND "
                          "CURRENT ROW) AS vn_total FROM (\n%3\n) AS vn_r(%4)) AS vn_w WHERE CASE WHEN vn_w.vn_total > %5 "
                          "THEN ('%6 ' || vn_w.vn_total::pg_catalog.text)::pg_catalog.int4 ELSE 0 END = 0")
        .arg(shown.join(QStringLiteral(", ")), weights.join(QStringLiteral(" + ")), statement,
             inner.join(QStringLiteral(", ")), QString::number(bytes), serverBoundMark);
}

QString ReadLimits::describing(const QString &statement)
{
    return QStringLiteral("SELECT * FROM (\n%1\n) AS vn_r LIMIT 0").arg(statement);
}

bool ReadLimits::boundOnServer(QSqlDatabase db, QString *statement, const QList<QVariant> &binds, qint64 bytes,
                               QString *error)
{
    QSqlQuery described(db);
    described.setForwardOnly(true);
    bool ok = described.prepare(describing(*statement));
    for (const QVariant &value : binds)
        described.addBindValue(value);
    ok = ok && described.exec();
    if (!ok) {
        const QSqlError failure = described.lastError();
        *error = failure.databaseText().isEmpty() ? failure.text() : failure.databaseText();
        return false;
    }
    *statement = boundOnServer(*statement, columnsOf(described.record(), db.driverName() == QLatin1String("QPSQL")), bytes);
    return true;
}

bool ReadLimits::isServerBoundError(const QString &error)
{
    return error.contains(serverBoundMark);
}
