#include "queryexecutor.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QHash>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlError>

#include "connectionstate.h"
#include "fetchedrows.h"
#include "metabaseconstants.h"
#include "metaobject.h"
#include "nativequerytext.h"
#include "objectdatahelper.h"
#include "objecthelper.h"
#include "preparedstatements.h"
#include "queryparser.h"
#include "querysyntax.h"
#include "rawread.h"
#include "rawsql.h"
#include "readlimits.h"
#include "recordaccesspolicy.h"
#include "sqlitefetchedrows.h"
#include "sqlitereadlimits.h"
#include "storednames.h"

namespace {
const QString requestsTable = QStringLiteral("Запросы");
const QString requestTextField = QStringLiteral("ТекстЗапроса");
const QString requestFormField = QStringLiteral("Ссылка");
const QString formsTable = QStringLiteral("РедакторОтчетов");
const QString formObjectField = QStringLiteral("Псевдоним");
// The mark a report's runner replaces by the id of the record printed.
const QString recordMark = QStringLiteral("#Объект.Код");
// The system's own tables as the metadata names them, with their columns: the only ones a raw
// read may name.
RawSql::Tables systemTables(const ObjectHelper *helper)
{
    RawSql::Tables tables;
    if (helper)
        for (const MetaObject *object : helper->metaObjects())
            if (object->isTable())
                tables.add(object->schema, object->storedName, object->storedColumns());
    return tables;
}

// PostgreSQL: the translated reads kept prepared on the server, so that a read asked again (a
// list refreshed, a report run once more) binds and runs a plan the server keeps instead of
// parsing and planning its text anew. One is kept per text, user and byte bound (the guard the
// bound writes into the statement), on the session it was prepared on: a session opened anew,
// or another login's, holds none of them. Its user is a part of what it is kept by, so that one
// user's statement never serves another's read, whatever their texts. A few are kept, the one
// used least recently let go when more are asked.
//
// The server plans a kept statement for the values bound at first, then, where its estimates say
// that serves as well, once for any values. Those estimates guess what a bound value selects (a
// third of a range, say), and for a read that brings many rows a guess can cost more than a
// plan made for the values at hand would; a read that took long (longRunMs) is so planned for
// its values again at each run, planning being then a small part of its time.
struct KeptRead {
    QByteArray name;
    FetchedRows::Description description;
    quint64 used = 0;
    qint64 lastRunMs = 0;
};

const qint64 longRunMs = 50;

struct KeptReads {
    const void *connection = nullptr;
    int session = 0;
    quint64 reopenings = 0;
    QHash<QString, KeptRead> reads;
    qint64 characters = 0;
    quint64 clock = 0;
    // Names no longer kept, let go once the session is outside a transaction.
    QList<QByteArray> toLetGo;
};

const int keptReadsAtMost = 32;
const qint64 keptCharactersAtMost = 1024 * 1024;

KeptReads &keptReadsOf(const QSqlDatabase &db)
{
    static KeptReads kept;
    const void *connection = FetchedRows::connectionOf(db);
    const int session = ConnectionState::postgresSession(db.driver());
    const quint64 reopenings = ConnectionState::instance().reopenings();
    if (connection != kept.connection || session != kept.session || reopenings != kept.reopenings) {
        // Another session: the names went with the old one.
        kept.reads.clear();
        kept.characters = 0;
        kept.toLetGo.clear();
        kept.connection = connection;
        kept.session = session;
        kept.reopenings = reopenings;
    }
    return kept;
}

void forget(KeptReads &kept, const QString &key, bool letGo)
{
    const auto found = kept.reads.find(key);
    if (found == kept.reads.end())
        return;
    if (letGo)
        kept.toLetGo << found->name;
    kept.characters -= key.size();
    kept.reads.erase(found);
}

void keep(KeptReads &kept, const QString &key, const QByteArray &name, const FetchedRows::Description &description,
          qint64 runMs)
{
    while (!kept.reads.isEmpty()
           && (kept.reads.size() >= keptReadsAtMost || kept.characters + key.size() > keptCharactersAtMost)) {
        auto oldest = kept.reads.begin();
        for (auto it = kept.reads.begin(); it != kept.reads.end(); ++it)
            if (it->used < oldest->used)
                oldest = it;
        forget(kept, oldest.key(), true);
    }
    kept.reads.insert(key, KeptRead{name, description, ++kept.clock, runMs});
    kept.characters += key.size();
}

// PostgreSQL's code of a kept statement that the session no longer knows (let go past this
// process's knowledge): there is nothing to let go.
const QString unknownStatement = QStringLiteral("26000");

bool run(QSqlQuery &query, const QString &statement)
{
    if (query.exec(statement))
        return true;
    qWarning().noquote() << "QueryExecutor:" << statement << "failed:" << query.lastError().text();
    return false;
}

}

QueryExecutor::QueryExecutor(QObject *parent) : QObject(parent) {}

QueryExecutor::Result QueryExecutor::execQuery(const QString &statement, bool forwardOnly, bool plainSql,
                                               const QList<DBUtils::QueryBindValue> &binds)
{
    Result result;
    if (!dbUtils || !dbUtils->isOpen()) {
        result.error = QStringLiteral("Нет соединения с базой данных");
        qWarning() << "QueryExecutor: no open database";
        return result;
    }
    // The kind is decided on the text as given, as the print decides it.
    const bool native = !plainSql && isNativeText(statement);
    QString text = statement.trimmed();
    if (native) {
        const bool administrator = m_policy && m_policy->isAdministrator();
        // Her roles unread for a session lost are told so, not taken for a user's.
        if (!administrator && m_policy && !m_policy->administratorReadLost().isEmpty()) {
            result.error = m_policy->administratorReadLost();
            return result;
        }
        if (!administrator && !mayRunAsStoredRequest(text, &result.error)) {
            qWarning().noquote() << "QueryExecutor: native SQL refused:" << result.error;
            return result;
        }
        return execReadOnly(statement.mid(NativeQueryText::prefix.size()).trimmed(), binds, !administrator, false);
    }
    if (plainSql) {
        result.query = QSqlQuery(dbUtils->getDb());
        result.query.setForwardOnly(forwardOnly);
        result.success = dbUtils->execQuery(text, binds, result.query);
        // The reason as the connection's state told it (in Russian, a lost session noted once).
        if (!result.success)
            result.error = dbUtils->lastError().isEmpty() ? result.query.lastError().text() : dbUtils->lastError();
        return result;
    }
    if (!m_parser) {
        result.error = QStringLiteral("Транслятор метазапросов не подключен");
        qWarning() << "QueryExecutor: no meta-query translator";
        return result;
    }
    const ReadOpening opening;
    const QueryParser::Translation t = m_parser->translate(text, binds);
    if (!t.ok) {
        result.error = t.error;
        qWarning() << "QueryExecutor: meta-query refused:" << result.error;
        return result;
    }
    QueryParser::prepareConnection(dbUtils->getDb());
    result.columnNames = t.columnNames;
    result.columnFields = t.columnFields;
    result.columnTitles = t.columnTitles;
    bool untranslated = false;
    result.success = runTranslated(t.sql, t.binds, &result.query, &result.error,
                                   [&](QString *sql, QList<QVariant> *values, QString *why) {
                                       const QueryParser::Translation anew = m_parser->translate(text, binds);
                                       untranslated = !anew.ok;
                                       *why = anew.error;
                                       *sql = anew.sql;
                                       *values = anew.binds;
                                       return anew.ok;
                                   });
    if (!result.success && !untranslated)
        result.error = placedInText(result.error, result.query.lastError(), text, t.columnFields);
    return result;
}

namespace {
// The opening of the next translated read's transaction (QueryExecutor::ReadOpening).
struct PendingOpening {
    int scopes = 0;
    bool handedOut = true;
    bool opened = false;
    bool keyed = false;
    int timeMs = 0;
};

PendingOpening &pendingOpening()
{
    static PendingOpening pending;
    return pending;
}

QString openingText(int timeMs)
{
    return QStringLiteral("BEGIN; SET LOCAL statement_timeout = %1; ").arg(timeMs);
}
} // namespace

QueryExecutor::ReadOpening::ReadOpening()
{
    PendingOpening &pending = pendingOpening();
    // Only the outermost read: one translated within another's translation begins nothing ahead.
    if (pending.scopes++ > 0)
        return;
    pending.handedOut = true;
    pending.opened = false;
    pending.keyed = false;
    if (!dbUtils || dbUtils->isSqlite() || !dbUtils->isOpen() || dbUtils->haveTransaction()
        || ConnectionState::instance().inTransaction() || !FetchedRows::idle(dbUtils->getDb()))
        return;
    pending.handedOut = false;
    pending.timeMs = ReadLimits::fromSettings().queryTimeMs;
}

QueryExecutor::ReadOpening::~ReadOpening()
{
    PendingOpening &pending = pendingOpening();
    if (--pending.scopes > 0)
        return;
    pending.handedOut = true;
    // Begun and not read in (the translation failed after its question): undone quietly.
    if (pending.opened && dbUtils && dbUtils->isOpen())
        QSqlQuery(dbUtils->getDb()).exec(QStringLiteral("ROLLBACK"));
    pending.opened = false;
    pending.keyed = false;
}

bool QueryExecutor::takeReadOpening(QString *text, int *statements)
{
    PendingOpening &pending = pendingOpening();
    if (pending.scopes == 0 || pending.handedOut)
        return false;
    pending.handedOut = true;
    *text = openingText(pending.timeMs);
    *statements = 2;
    return true;
}

void QueryExecutor::readOpened()
{
    PendingOpening &pending = pendingOpening();
    if (pending.scopes > 0)
        pending.opened = true;
}

QString QueryExecutor::readStateMovedMark()
{
    return QStringLiteral("vn_read_state_moved");
}

void QueryExecutor::readKeyed()
{
    PendingOpening &pending = pendingOpening();
    if (pending.scopes > 0 && pending.opened)
        pending.keyed = true;
}

bool QueryExecutor::runTranslated(const QString &sql, const QList<QVariant> &binds, QSqlQuery *query, QString *error)
{
    // A caller that cannot translate again reads at the snapshot the translation named, or is
    // told to read again where it meets a row her readers do not give her (the condition
    // keyedCondition() makes).
    return runTranslated(sql, binds, query, error, TranslateAgain());
}

bool QueryExecutor::runTranslated(const QString &sql, const QList<QVariant> &binds, QSqlQuery *query, QString *error,
                                  const TranslateAgain &translateAgain)
{
    PendingOpening &pending = pendingOpening();
    const bool keyed = pending.keyed && translateAgain;
    pending.keyed = false;
    bool again = false;
    // A read outside the caller's transaction refused from its start by a session found lost (ended by the server
    // or an administrator, the server restarted) runs once more on the session opened anew, as a
    // record set's does: the first read after the loss reads, as it would have on a new login.
    // So does one whose kept statement no longer served (such a statement runs outside any caller's transaction).
    ConnectionState &state = ConnectionState::instance();
    const bool outside = !dbUtils->haveTransaction() && !state.inTransaction() && !dbUtils->isSqlite();
    const quint64 reopenings = state.reopenings();
    bool started = false, stale = false;
    if (runTranslatedOnce(sql, binds, query, error, &started, &stale, keyed, &again))
        return true;
    // Translated for the transaction begun ahead: read again, it is translated anew.
    const auto translatedAnew = [&] {
        QString anewSql;
        QList<QVariant> anewBinds;
        return translateAgain(&anewSql, &anewBinds, error) && runTranslated(anewSql, anewBinds, query, error);
    };
    if (again)
        return translatedAnew();
    if (stale)
        return keyed ? translatedAnew() : runTranslatedOnce(sql, binds, query, error, &started, &stale, false, &again);
    // Only a read the lost session refused from its start: one cut short in its middle fails.
    if (!outside || started || state.reopenings() == reopenings || !dbUtils->isOpen())
        return false;
    qWarning().noquote() << "QueryExecutor: the session with the database was lost; the query is read again on the "
                            "session opened anew";
    if (keyed)
        return translatedAnew();
    return runTranslatedOnce(sql, binds, query, error, &started, &stale, false, &again);
}

bool QueryExecutor::runTranslatedOnce(const QString &sql, const QList<QVariant> &binds, QSqlQuery *query, QString *error,
                                      bool *started, bool *stale, bool keyed, bool *again)
{
    *again = false;
    QSqlDatabase db = dbUtils->getDb();
    const bool sqlite = dbUtils->isSqlite();
    const ReadLimits limits = ReadLimits::fromSettings();
    // PostgreSQL: the time limit holds for this statement only, set in a transaction of its own,
    // or in the caller's with its value there set back after it. The rows all come before the
    // transaction ends, as the server sends them, into rows this process holds, and are weighed
    // against the byte bound; the statement, prepared within the bound (described first, within
    // the time limit as well), is kept for the next read of its text (keptReadsOf) once it has
    // read, or else let go after the transaction (under a name of its own: one that a failed
    // statement of the caller's transaction keeps is never met again).
    QSqlQuery control(db);
    FetchedRows *fetched = sqlite ? nullptr : new FetchedRows(db);
    // Its transaction may have begun already, with its time limit, in the round trip of the
    // translation's question (ReadOpening); one that a statement since failed is begun anew.
    // A session the server ended since the question is left to the beginning of the read's own
    // transaction, which finds it lost, as it would without the question: the read is then read
    // again on the session opened anew.
    PendingOpening &pending = pendingOpening();
    bool openedAhead = false;
    if (pending.opened && fetched) {
        pending.opened = false;
        openedAhead = pending.timeMs == limits.queryTimeMs && !dbUtils->haveTransaction()
            && FetchedRows::inSoundTransaction(db);
        if (!openedAhead && FetchedRows::inTransaction(db))
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
    }
    if (keyed && !openedAhead) {
        delete fetched;
        *started = false;
        *stale = false;
        *again = true;
        return false;
    }
    // Only a read in a transaction of its own: one whose kept statement no longer serves fails
    // that transaction alone, and is read again; a caller's transaction is never failed by it.
    KeptReads *kept = fetched && !dbUtils->haveTransaction() && (openedAhead || FetchedRows::idle(db))
        ? &keptReadsOf(db)
        : nullptr;
    if (kept)
        FetchedRows::letGo(db, &kept->toLetGo);
    const QString key = kept ? QStringLiteral("%1\n%2\n").arg(dbUtils->currentUser().id).arg(limits.bytes) + sql : QString();
    const auto found = kept ? kept->reads.find(key) : QHash<QString, KeptRead>::iterator();
    const bool reused = kept && found != kept->reads.end();
    static int reads = 0;
    const QByteArray name = reused ? found->name : QByteArrayLiteral("vn_translated_read_") + QByteArray::number(++reads);
    if (reused) {
        found->used = ++kept->clock;
        fetched->useKept(found->description);
    }
    bool keptNow = false;
    const auto deallocate = qScopeGuard([&] {
        // Quietly: a session lost meanwhile took the statement with it.
        if (fetched && fetched->prepared() && !keptNow)
            QSqlQuery(db).exec(QStringLiteral("DEALLOCATE ") + QString::fromLatin1(name));
    });
    const bool own = !sqlite && !dbUtils->haveTransaction() && (openedAhead || db.transaction());
    *started = own;
    *stale = false;
    QString previous;
    if (!sqlite && !own && control.exec(QStringLiteral("SHOW statement_timeout")) && control.next())
        previous = control.value(0).toString();
    // With the time limit, in the same round trip.
    const bool planForValues = reused && own && found->lastRunMs >= longRunMs && FetchedRows::choosesPlans(db);
    if (!sqlite && !openedAhead)
        run(control, QStringLiteral("SET LOCAL statement_timeout = %1").arg(limits.queryTimeMs)
                         + (planForValues ? QStringLiteral("; SET LOCAL plan_cache_mode = force_custom_plan") : QString()));
    else if (planForValues)
        run(control, QStringLiteral("SET LOCAL plan_cache_mode = force_custom_plan"));
    const auto restore = qScopeGuard([&] {
        if (own)
            db.commit();
        else if (!sqlite && !previous.isEmpty())
            run(control, QStringLiteral("SET LOCAL statement_timeout = '%1'").arg(QString(previous).remove(QLatin1Char('\''))));
    });
    SqliteReadLimits within(db, limits.queryTimeMs);
    // SQLite: the statement compiled for the text is kept among the connection's prepared ones
    // (PreparedStatements), so that a read asked again binds and steps it instead of compiling a
    // long text anew; SQLite compiles it again by itself when the schema changed since, and the
    // connection's closing finalizes it. What it reads is decided by the text and the values
    // bound alone, whoever reads: the user and the byte bound stay out of what it is kept by.
    // It is compiled with no authorizer on the connection, as every translated read runs (a raw
    // read's authorizer holds only within that read, over a statement of its own). Its rows are
    // all read into rows of their own, weighed against the byte bound, and it is reset before
    // the read returns: the caller's query never shares a statement that another read runs.
    SqliteFetchedRows *sqliteRows = sqlite ? new SqliteFetchedRows(db) : nullptr;
    QSqlQuery compiled;
    bool taken = false;
    const auto giveBack = qScopeGuard([&] {
        if (taken)
            PreparedStatements::giveBack(sql, compiled);
    });
    *query = fetched ? QSqlQuery(fetched) : QSqlQuery(sqliteRows);
    QElapsedTimer timer;
    timer.start();
    const ReadLimits::Ending ending = limits.runWithin(
        limits.queryTimeMs, *query,
        [&](QString *) {
            if (fetched)
                return (reused
                        || fetched->prepareWithin(name, PreparedStatements::numberedParameters(sql), binds.size(),
                                                  limits.bytes))
                    && fetched->send(name, binds.toVector());
            taken = PreparedStatements::take(sql, compiled);
            if (!taken) {
                sqliteRows->failWith(compiled.lastError());
                return false;
            }
            within.boundLengths(limits.bytes);
            return true;
        },
        [&](QSqlQuery &, const ReadLimits::Weigh &) {
            return fetched ? fetched->readWithin(limits.bytes)
                           : sqliteRows->readKept(SqliteFetchedRows::statementOf(compiled), binds, limits.bytes);
        });
    // Its snapshot not the one its translation was made at: translated anew. The statement still
    // serves, for the next read at a state that stays.
    if (!ending.ok && !ending.pastLimit && query->lastError().databaseText().contains(readStateMovedMark())) {
        if (keyed) {
            *again = true;
            return false;
        }
        *error = QStringLiteral("Данные изменились во время чтения: повторите запрос");
        qWarning() << "QueryExecutor: query failed:" << *error;
        return false;
    }
    // A text too long to keep among the others is let go as before.
    if (ending.ok && kept && !reused && fetched->prepared() && key.size() <= keptCharactersAtMost / 4) {
        keep(*kept, key, name, fetched->description(), timer.elapsed());
        keptNow = true;
    } else if (ending.ok && reused) {
        found->lastRunMs = timer.elapsed();
    }
    if (!ending.ok && reused) {
        // A statement stopped at a limit still serves; one the session no longer knows, or that
        // the schema changed under, is prepared anew and its read run once more; any other
        // failure lets it go, so that the next read is prepared and told as a first.
        if (PreparedStatements::keptStale(ending.nativeCode)) {
            forget(*kept, key, ending.nativeCode != unknownStatement);
            *stale = true;
        } else if (!ending.pastLimit) {
            forget(*kept, key, true);
        }
    }
    if (!ending.ok) {
        *error = ending.pastLimit ? ending.why : PreparedStatements::failureText(ending.why, ending.nativeCode);
        qWarning() << "QueryExecutor: query failed:" << *error;
    }
    return ending.ok;
}

QString QueryExecutor::placedInText(const QString &reason, const QSqlError &failure, const QString &text,
                                    const QList<const MetaField *> &fields)
{
    const QString column = RawSql::undefinedColumn(failure.databaseText(), failure.nativeErrorCode());
    if (column.isEmpty() || reason != RawSql::databaseReason(failure.databaseText(), failure.nativeErrorCode()))
        return reason;
    const QString stored = column.section(QLatin1Char('.'), -1);
    // The table's alias the server names the column after: another table of the read may have a
    // column of the same name.
    const QString owner = column.section(QLatin1Char('.'), 0, -2);
    QStringList names{stored};
    for (const MetaField *field : fields)
        if (field && field->storedName == stored && !names.contains(field->alias))
            names.prepend(field->alias);
    // The values her text gives ('…', a quote in one doubled) name no column: [start, end) each;
    // nor does a place within a quoted name (after its opening quote).
    QList<QPair<int, int>> values;
    for (int i = 0, from = -1; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('"') && from < 0) {
            const int close = text.indexOf(QLatin1Char('"'), i + 1);
            values.append({i + 1, close < 0 ? text.size() : close});
            i = close < 0 ? text.size() : close;
        } else if (text.at(i) == QLatin1Char('\'')) {
            if (from < 0)
                from = i;
            else if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\''))
                ++i;
            else {
                values.append({from, i + 1});
                from = -1;
            }
        }
        if (from >= 0 && i + 1 >= text.size())
            values.append({from, text.size()});
    }
    const auto inValue = [&values](int at) {
        for (const auto &v : values)
            if (at >= v.first && at < v.second)
                return true;
        return false;
    };
    // A name she gives (a column's title, a table's alias) is no column either: it follows AS,
    // or, AS left out, the name or quoted name it is given to; a keyword or a sign stands before
    // a column.
    const auto given = [&text](int at) {
        int end = at;
        while (end > 0 && text.at(end - 1).isSpace())
            --end;
        if (end > 0 && text.at(end - 1) == QLatin1Char('"'))
            return true;
        int start = end;
        while (start > 0 && (text.at(start - 1).isLetterOrNumber() || text.at(start - 1) == QLatin1Char('_')))
            --start;
        if (start == end)
            return false;
        const QString word = text.mid(start, end - start);
        return word.compare(QLatin1String("AS"), Qt::CaseInsensitive) == 0 || !QuerySyntax::isKeywordWord(word);
    };
    // The place of the whole name as written, its table's alias (or a link's path) included, as
    // the server points at a column named so; a name may be quoted. A parameter (":name") of
    // the same name is a value, not the column.
    const QString part = QStringLiteral("(?:\\w+|\"[^\"]+\")\\.");
    QStringList paths;
    if (!owner.isEmpty())
        paths << QStringLiteral("\"?%1\"?\\.").arg(QRegularExpression::escape(owner));
    paths << QStringLiteral("(?:%1)*").arg(part);
    for (const QString &path : qAsConst(paths)) {
        for (const QString &name : qAsConst(names)) {
            const QRegularExpression named(
                QStringLiteral("(?<![\\w.\":])%1\"?%2\"?(?![\\w\"])").arg(path, QRegularExpression::escape(name)),
                QRegularExpression::UseUnicodePropertiesOption | QRegularExpression::CaseInsensitiveOption);
            for (auto it = named.globalMatch(text); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                if (!inValue(m.capturedStart()) && !given(m.capturedStart()))
                    return RawSql::databaseReason(failure.databaseText(), failure.nativeErrorCode(), m.capturedStart() + 1);
            }
        }
    }
    return reason;
}

bool QueryExecutor::isNativeText(const QString &text)
{
    return NativeQueryText::isNative(text);
}

QString QueryExecutor::decodeStoredRequest(const QVariant &stored)
{
    QByteArray bytes = QByteArray::fromBase64(stored.toByteArray());
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return QString::fromUtf8(bytes);
}

bool QueryExecutor::mayRunAsStoredRequest(const QString &text, QString *refusal) const
{
    *refusal = QStringLiteral("Запрос на языке базы данных (NATIVE) может выполнять только администратор");
    const MetaObject *requests = m_helper ? m_helper->metaObjectByAlias(requestsTable) : nullptr;
    const MetaField *textField = requests ? requests->field(requestTextField) : nullptr;
    const MetaField *formField = requests ? requests->field(requestFormField) : nullptr;
    const MetaObject *forms = m_helper ? m_helper->metaObjectByAlias(formsTable) : nullptr;
    const MetaField *objectField = forms ? forms->field(formObjectField) : nullptr;
    const MetaField *formKey = forms ? forms->field(forms->keyField()) : nullptr;
    if (!textField || !formField || !objectField || !formKey)
        return false;
    QSqlQuery query(dbUtils->getDb());
    const quint64 losses = ConnectionState::instance().losses();
    if (!query.exec(QStringLiteral("SELECT r.%1, f.%2 FROM %3 r LEFT JOIN %4 f ON f.%5 = r.%6")
                        .arg(StoredNames::quoted(textField->storedName), StoredNames::quoted(objectField->storedName),
                             StoredNames::qualified(requests->schema, requests->storedName),
                             StoredNames::qualified(forms->schema, forms->storedName),
                             StoredNames::quoted(formKey->storedName), StoredNames::quoted(formField->storedName)))) {
        qWarning().noquote() << "QueryExecutor: the stored report requests cannot be read:" << query.lastError().text();
        // Requests unread because the session was lost say so, not that the text is not hers to run.
        PreparedStatements::failureText(query.lastError().text(), query.lastError().nativeErrorCode());
        const QString lost = ConnectionState::instance().lostSince(losses);
        if (!lost.isEmpty())
            *refusal = lost;
        return false;
    }
    // The marks a request's runner replaces by record ids ("#Объект.Код", "#Вариант.Код").
    static const QRegularExpression mark(QStringLiteral("#\\w+\\.\\w+"), QRegularExpression::UseUnicodePropertiesOption);
    const QString given = text.trimmed();
    while (query.next()) {
        const QString decoded = decodeStoredRequest(query.value(0));
        if (!isNativeText(decoded))
            continue;
        const QString stored = decoded.trimmed();
        if (stored == given)
            return true;
        if (!stored.contains(mark))
            continue;
        QString pattern;
        QStringList marks;
        int from = 0;
        QRegularExpressionMatchIterator it = mark.globalMatch(stored);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            pattern += QRegularExpression::escape(stored.mid(from, m.capturedStart() - from)) + QStringLiteral("([0-9]+)");
            marks << m.captured();
            from = m.capturedEnd();
        }
        pattern += QRegularExpression::escape(stored.mid(from));
        const QRegularExpression same(QStringLiteral("\\A(?:%1)\\z").arg(pattern),
                                      QRegularExpression::UseUnicodePropertiesOption);
        const QRegularExpressionMatch filled = same.match(given);
        if (!filled.hasMatch())
            continue;
        // The record a request prints is one of its print form's object; only one the user may
        // see is printed for her, as only its card opens.
        QString object = query.value(1).toString();
        object = object.mid(object.indexOf(QLatin1Char('.')) + 1);
        const MetaObject *table = object.isEmpty() ? nullptr : m_helper->metaObjectByAlias(object);
        bool allowed = table != nullptr;
        for (int i = 0; allowed && i < marks.size(); ++i) {
            allowed = marks.at(i) == recordMark;
            if (allowed && !isRecordVisible(*table, filled.captured(i + 1).toULongLong())) {
                const QString lost = rightsReadLost();
                *refusal = !lost.isEmpty() ? lost : QStringLiteral("Запись недоступна. У вас нет прав на просмотр этой записи.");
                allowed = false;
            }
        }
        if (allowed)
            return true;
    }
    return false;
}

QString QueryExecutor::rightsReadLost() const
{
    ObjectDataHelper *records = qobject_cast<ObjectDataHelper *>(parent());
    if (!records)
        records = objectDataHelper;
    return records ? records->rightsReadLost() : QString();
}

bool QueryExecutor::isRecordVisible(const MetaObject &table, quint64 id) const
{
    ObjectDataHelper *records = qobject_cast<ObjectDataHelper *>(parent());
    if (!records)
        records = objectDataHelper;
    if (!records)
        return false;
    return !records->isRecordHidden(ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, id),
                                    ObjectHelper::ObjectInfo(table.type, table.id));
}

QueryExecutor::Result QueryExecutor::execReadOnly(const QString &sql, const QList<DBUtils::QueryBindValue> &binds,
                                                  bool hideSecrets, bool planOnly)
{
    Result result;
    QSqlDatabase db = dbUtils->getDb();
    // SQLite's connection computes as the translator's reads do (and fails past the byte bound
    // in its printf as well).
    QueryParser::prepareConnection(db);
    RawRead::Request request;
    request.sql = sql;
    request.binds = binds;
    request.tables = readTables(hideSecrets);
    request.planOnly = planOnly;
    const ReadLimits limits = ReadLimits::fromSettings();
    // Every row is brought in before the read ends, within its limits.
    result.query = QSqlQuery(db);
    const RawRead::Outcome outcome = RawRead::run(db, request, limits, result.query);
    result.success = outcome.ok;
    if (!outcome.ok) {
        if (outcome.refused)
            result.error = QStringLiteral("Запрос на языке базы данных (NATIVE) не выполнен: ") + outcome.why;
        else
            result.error = outcome.pastLimit ? outcome.why : PreparedStatements::failureText(outcome.why, outcome.nativeCode);
        qWarning().noquote() << "QueryExecutor: native SQL failed:" << result.error;
        result.query = QSqlQuery(db);
    }
    return result;
}

const RawSql::Tables &QueryExecutor::readTables(bool hideSecrets)
{
    if (m_tablesOf != m_helper || m_secretsOf != m_policy) {
        m_tables[0] = rawReadTables(m_helper, false);
        m_tables[1] = m_policy ? rawReadTables(m_helper, true) : m_tables[0];
        m_tablesOf = m_helper;
        m_secretsOf = m_policy;
    }
    return m_tables[hideSecrets ? 1 : 0];
}

RawSql::Tables QueryExecutor::rawReadTables(const ObjectHelper *metadata, bool hideSecrets)
{
    RawSql::Tables tables = systemTables(metadata);
    // For a user who is no administrator, with the secret columns she may not read.
    if (metadata && hideSecrets)
        for (const auto &secret : RecordAccessPolicy::secretFieldsOf(*metadata))
            tables.addSecret(secret.first->schema, secret.first->storedName, secret.second->storedName);
    return tables;
}

QString QueryExecutor::checkHandedOffRead(const QString &sql)
{
    if (!dbUtils || !dbUtils->isOpen())
        return QStringLiteral("Нет соединения с базой данных");
    if (m_policy && m_policy->isAdministrator())
        return QString();
    const Result checked = execReadOnly(sql, {}, true, true);
    return checked.success ? QString() : checked.error;
}

#include "moc_queryexecutor.cpp"
