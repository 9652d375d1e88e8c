#include "fetchedrows.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>

#include <libpq-fe.h>
#include <poll.h>

#include <cstring>

#include "connectionstate.h"
#include "preparedstatements.h"

namespace {

// The server's type numbers whose field length and precision Qt's driver reads otherwise.
const Oid numericType = 1700;
const Oid timestampType = 1114;
const Oid timestampZoneType = 1184;
const Oid bitType = 1560;
const Oid varyingBitType = 1562;
// The header of a value of variable length, which a type modifier counts.
const int varlenaHeader = 4;

// Asks the server to cancel the statement the connection runs: its answer then ends, with the
// server's error, after the rows already on their way.
void cancel(PGconn *connection)
{
    PGcancel *request = PQgetCancel(connection);
    if (!request)
        return;
    char why[256];
    PQcancel(request, why, int(sizeof why));
    PQfreeCancel(request);
}

} // namespace

PGconn *FetchedRows::connectionOf(const QSqlDatabase &db)
{
    return ConnectionState::postgresConnection(db.driver());
}

FetchedRows::FetchedRows(const QSqlDatabase &db) : KeptRows(db.driver()), m_connection(connectionOf(db))
{
    KeptMemory<Values>::take(m_values);
}

FetchedRows::~FetchedRows()
{
    clear();
    // A read too big to keep whole keeps its first blocks.
    m_values.trim(KeptMemory<Values>::bytesAtMost);
    KeptMemory<Values>::giveBack(m_values);
}

const char *FetchedRows::Values::add(const char *text, int length)
{
    // Blocks of 64 KB at first, as big as all before them as the read grows, up to 4 MB; a
    // value longer than that has a block of its own.
    const size_t need = size_t(length) + 1;
    while (current < blocks.size() && blocks[current].size - used < need) {
        ++current;
        used = 0;
    }
    if (current == blocks.size()) {
        size_t held = 0;
        for (const Block &b : blocks)
            held += b.size;
        const size_t size = qMax(need, qBound(size_t(64 * 1024), held, size_t(4 * 1024 * 1024)));
        blocks.push_back({std::unique_ptr<char[]>(new char[size]), size});
        used = 0;
    }
    char *at = blocks[current].bytes.get() + used;
    std::memcpy(at, text, need);
    used += need;
    return at;
}

void FetchedRows::Values::clear()
{
    current = 0;
    used = 0;
    starts.clear();
    lengths.clear();
}

size_t FetchedRows::Values::capacity() const
{
    size_t held = starts.capacity() * sizeof(const char *) + lengths.capacity() * sizeof(int);
    for (const Block &b : blocks)
        held += b.size;
    return held;
}

void FetchedRows::Values::trim(size_t bytes)
{
    while (!blocks.empty() && capacity() > bytes)
        blocks.pop_back();
    if (capacity() > bytes) {
        starts = {};
        lengths = {};
    }
    current = qMin(current, blocks.size());
}

bool FetchedRows::prepareWithin(const QByteArray &name, const QString &text, int values, qint64 bound)
{
    const auto prepare = [&](const QString &statement) {
        PGresult *parsed = PQprepare(m_connection, name.constData(), statement.toUtf8().constData(), values, nullptr);
        m_prepared = PQresultStatus(parsed) == PGRES_COMMAND_OK;
        if (!m_prepared)
            fail(parsed);
        PQclear(parsed);
        return m_prepared;
    };
    m_weights.clear();
    m_parameterTypes.clear();
    if (!prepare(text) || bound < 0)
        return m_prepared;
    PGresult *described = PQdescribePrepared(m_connection, name.constData());
    const bool describedOk = PQresultStatus(described) == PGRES_COMMAND_OK;
    for (int c = 0, count = describedOk ? PQnfields(described) : 0; c < count; ++c)
        m_weights << ReadLimits::Column{QString::fromUtf8(PQfname(described, c)), ReadLimits::weightOfType(PQftype(described, c))};
    for (int p = 0, count = describedOk ? PQnparams(described) : 0; p < count; ++p)
        m_parameterTypes << PQparamtype(described, p);
    if (!describedOk)
        fail(described);
    PQclear(described);
    if (!describedOk)
        return false;
    PQclear(PQexec(m_connection, (QByteArrayLiteral("DEALLOCATE ") + name).constData()));
    return prepare(ReadLimits::guardedOnServer(text, m_weights, bound));
}

void FetchedRows::useKept(const Description &kept)
{
    m_weights = kept.columns;
    m_parameterTypes = kept.parameterTypes;
    m_prepared = false;
}

bool FetchedRows::idle(const QSqlDatabase &db)
{
    PGconn *connection = connectionOf(db);
    return connection && PQtransactionStatus(connection) == PQTRANS_IDLE;
}

bool FetchedRows::inSoundTransaction(const QSqlDatabase &db)
{
    PGconn *connection = connectionOf(db);
    if (!connection)
        return false;
    // What the server sent since its last answer is taken in first: a session it ended meanwhile
    // is then known lost here, not at the next statement. Nothing sent, nothing is waited for;
    // a message sent unasked is the farewell of a session ending, whose connection's end follows
    // it at once, and is waited for a moment.
    pollfd ready{PQsocket(connection), POLLIN, 0};
    for (int reads = 0; reads < 8 && PQstatus(connection) == CONNECTION_OK && ready.fd >= 0
                        && ::poll(&ready, 1, reads == 0 ? 0 : 100) > 0 && PQconsumeInput(connection);
         ++reads) {
    }
    return PQtransactionStatus(connection) == PQTRANS_INTRANS;
}

bool FetchedRows::inTransaction(const QSqlDatabase &db)
{
    PGconn *connection = connectionOf(db);
    const PGTransactionStatusType status = connection ? PQtransactionStatus(connection) : PQTRANS_UNKNOWN;
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
}

bool FetchedRows::choosesPlans(const QSqlDatabase &db)
{
    PGconn *connection = connectionOf(db);
    return connection && PQserverVersion(connection) >= 120000;
}

bool FetchedRows::tellsSnapshots(const QSqlDatabase &db)
{
    PGconn *connection = connectionOf(db);
    return connection && PQserverVersion(connection) >= 130000;
}

bool FetchedRows::letGo(const QSqlDatabase &db, QList<QByteArray> *names)
{
    if (names->isEmpty() || !connectionOf(db))
        return true;
    if (!idle(db))
        return false;
    PGconn *connection = connectionOf(db);
    QByteArray text;
    for (const QByteArray &name : qAsConst(*names))
        text += QByteArrayLiteral("DEALLOCATE ") + name + QByteArrayLiteral("; ");
    // Quietly: a session lost meanwhile took them with it.
    PQclear(PQexec(connection, text.constData()));
    names->clear();
    return true;
}

bool FetchedRows::send(const QByteArray &name, const QVector<QVariant> &values)
{
    clear();
    // An EXECUTE sent as a text is a command of its own, whose rows the server makes all before
    // it sends the first (into a file past its working memory); the statement run with its
    // parameters sends each row as it is made.
    QVector<QByteArray> texts;
    bool sent = false;
    if (PreparedStatements::parameterTexts(driver(), values, m_parameterTypes, &texts)) {
        std::vector<const char *> parameters;
        for (const QByteArray &text : qAsConst(texts))
            parameters.push_back(text.isNull() ? nullptr : text.constData());
        sent = PQsendQueryPrepared(m_connection, name.constData(), int(parameters.size()), parameters.data(), nullptr,
                                   nullptr, 0);
    } else {
        sent = PQsendQuery(m_connection,
                           PreparedStatements::executeText(driver(), QString::fromLatin1(name), values).toUtf8().constData());
    }
    if (!sent) {
        fail(nullptr);
        return false;
    }
    // Set at once after the statement is sent, it cannot fail.
    PQsetSingleRowMode(m_connection);
    return true;
}

bool FetchedRows::readWithin(qint64 bound)
{
    // A row weighs 8 bytes for each column of a fixed weight, whatever its value, and the length
    // of the text the server sent for each other one (none for NULL).
    qint64 fixed = 0;
    std::vector<bool> byLength;
    for (const ReadLimits::Column &column : qAsConst(m_weights)) {
        byLength.push_back(column.weight != ReadLimits::Weight::Fixed);
        fixed += byLength.back() ? 0 : 8;
    }
    qint64 total = 0;
    bool described = false, ended = false, past = false;
    QString error, code;
    while (PGresult *answer = PQgetResult(m_connection)) {
        switch (PQresultStatus(answer)) {
        case PGRES_SINGLE_TUPLE: {
            if (!described) {
                describe(answer);
                described = true;
            }
            if (past || !error.isEmpty())
                break;
            const int count = PQnfields(answer);
            qint64 weight = fixed;
            for (int c = 0; c < count; ++c) {
                // The client library gives a NULL the length 0: only an empty value is asked
                // whether it is one.
                const int length = PQgetlength(answer, 0, c);
                if (length == 0 && PQgetisnull(answer, 0, c)) {
                    m_values.starts.push_back(nullptr);
                    m_values.lengths.push_back(-1);
                    continue;
                }
                // With the zero byte the client library ends it with.
                m_values.starts.push_back(m_values.add(PQgetvalue(answer, 0, c), length));
                m_values.lengths.push_back(length);
                if (size_t(c) >= byLength.size() || byLength[size_t(c)])
                    weight += length;
            }
            ++m_rows;
            total += weight;
            if (total > bound) {
                past = true;
                cancel(m_connection);
            }
            break;
        }
        case PGRES_TUPLES_OK:
            // The end of the rows; the only answer of a read that gives none.
            if (!described) {
                describe(answer);
                described = true;
            }
            ended = true;
            break;
        case PGRES_FATAL_ERROR:
            if (error.isEmpty()) {
                error = QString::fromUtf8(PQresultErrorMessage(answer)).trimmed();
                code = QString::fromLatin1(PQresultErrorField(answer, PG_DIAG_SQLSTATE));
            }
            break;
        default:
            ended = true;
            break;
        }
        PQclear(answer);
    }
    if (past || !error.isEmpty() || !ended) {
        clear();
        if (past)
            fail(ReadLimits::stoppedAtBound(), QString());
        else if (error.isEmpty())
            fail(nullptr);
        else
            fail(error, code);
        return false;
    }
    setActive(true);
    setSelect(true);
    setAt(QSql::BeforeFirstRow);
    return true;
}

QVariant FetchedRows::data(int column)
{
    if (at() < 0 || column < 0 || size_t(column) >= m_types.size())
        return QVariant();
    const size_t cell = size_t(at()) * m_types.size() + size_t(column);
    const int length = m_values.lengths[cell];
    return PreparedStatements::postgresValue(m_types[size_t(column)],
                                             length < 0 ? nullptr : m_values.starts[cell], length);
}

bool FetchedRows::isNull(int column)
{
    if (at() < 0 || column < 0 || size_t(column) >= m_types.size())
        return true;
    return m_values.lengths[size_t(at()) * m_types.size() + size_t(column)] < 0;
}

void FetchedRows::describe(const PGresult *answer)
{
    m_record.clear();
    m_types.clear();
    // The columns by the names of the statement's own description, where the read renamed them.
    const int count = PQnfields(answer);
    const bool described = m_weights.size() == count;
    for (int c = 0; c < count; ++c) {
        const Oid type = PQftype(answer, c);
        QSqlField field(described ? m_weights.at(c).name : QString::fromUtf8(PQfname(answer, c)),
                        PreparedStatements::postgresVariantType(type));
        int length = PQfsize(answer, c);
        int precision = PQfmod(answer, c);
        switch (type) {
        case timestampType:
        case timestampZoneType:
            precision = 3;
            break;
        case numericType:
            if (precision != -1) {
                length = precision >> 16;
                precision = (precision - varlenaHeader) & 0xffff;
            }
            break;
        case bitType:
        case varyingBitType:
            length = precision;
            precision = -1;
            break;
        default:
            if (length == -1 && precision >= varlenaHeader) {
                length = precision - varlenaHeader;
                precision = -1;
            }
        }
        field.setLength(length);
        field.setPrecision(precision);
        field.setSqlType(int(type));
        m_record.append(field);
        m_types.push_back(type);
    }
}

void FetchedRows::fail(const PGresult *refusal)
{
    const QString message = QString::fromUtf8(refusal ? PQresultErrorMessage(refusal) : PQerrorMessage(m_connection)).trimmed();
    fail(message.isEmpty() ? QString::fromUtf8(PQerrorMessage(m_connection)).trimmed() : message,
         QString::fromLatin1(refusal ? PQresultErrorField(refusal, PG_DIAG_SQLSTATE) : nullptr));
    m_errorPosition = refusal ? QByteArray(PQresultErrorField(refusal, PG_DIAG_STATEMENT_POSITION)).toInt() : 0;
}

void FetchedRows::fail(const QString &error, const QString &code)
{
    setLastError(QSqlError(QStringLiteral("The rows could not be read"), error, QSqlError::StatementError, code));
    m_errorPosition = 0;
}

void FetchedRows::clear()
{
    m_values.clear();
    m_rows = 0;
    setActive(false);
    setAt(QSql::BeforeFirstRow);
}
