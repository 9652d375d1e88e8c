// Runs a statement on the process's connection: plain SQL, or a meta-query that is translated
// first (a text starting with "NATIVE" is plain SQL after the prefix).
#ifndef QUERYEXECUTOR_H
#define QUERYEXECUTOR_H

#include <functional>

#include <QList>
#include <QObject>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include "dbutils.h"
#include "rawsql.h"

class ObjectHelper;
struct MetaField;
class QSqlError;
struct MetaObject;
class QueryParser;
class RecordAccessPolicy;

class QueryExecutor : public QObject
{
    Q_OBJECT
public:
    struct Result {
        bool success = false;
        QSqlQuery query;
        QString error;
        // Of a translated meta-query, per result column: the name the text asks for and the
        // field it reads; empty for plain and native SQL.
        QStringList columnNames;
        QList<const MetaField *> columnFields;
        // Per result column: the text's own name of it (QueryParser::ownColumnTitle), or empty.
        QStringList columnTitles;
    };
    explicit QueryExecutor(QObject *parent = nullptr);

    // The parser that translates meta-queries (with the access rules it carries); not owned.
    void setParser(const QueryParser *parser) { m_parser = parser; }
    // The rules that decide who may run a "NATIVE" text, and the metadata that names the stored
    // report requests; not owned.
    void setAccessPolicy(const RecordAccessPolicy *policy, ObjectHelper *helper)
    {
        m_policy = policy;
        m_helper = helper;
    }

    // plainSql true: the program's own statement, run as given with the named binds. False: a
    // text of a user or of a stored request. A meta-query is translated with the access rules.
    // A "NATIVE" text bypasses the rules, so it runs only for an administrator or when it is a
    // stored report request (its "#Объект.Код" mark replaced by the id of a record of the
    // request's print form that the user may see), and it runs as RawRead runs a raw read: it
    // only reads the system's own tables (those the metadata names) and computes, whatever it
    // says, as the database's own parse decides, in a read-only state it cannot end. For a user
    // who is no administrator a read of a secret column is refused (RawSql: the columns it names,
    // the rows it takes whole and the columns its joins compare). Every read, native or
    // translated, runs under the time limit and byte bound of the settings
    // (ReadLimits::runWithin) and all its rows are fetched before it returns, whatever
    // forwardOnly says; past a limit it fails and says why.
    Result execQuery(const QString &statement, bool forwardOnly, bool plainSql,
                     const QList<DBUtils::QueryBindValue> &binds);

    // Whether a raw SQL text that a report's runner is to read for the current user passes the
    // checks a native read of hers does, secret columns included (the runner's own connection
    // reads every column as stored): empty when it does, else why not, in Russian. The text is
    // checked and prepared, not run.
    QString checkHandedOffRead(const QString &sql);

    // Runs a translated meta-query on the process's connection under the time limit and byte
    // bound of the settings (ReadLimits), all its rows fetched before it returns; past a limit,
    // or when the rows stop early, false with why in *error, in Russian.
    // PostgreSQL: a read outside the caller's transaction that the session, found lost, refused
    // from its start runs once more on the session opened again. Such a read runs the statement
    // the session keeps prepared for its text, user and byte bound, prepared and kept at the first
    // read of them, so that a read asked again is not parsed and planned anew. SQLite: the
    // statement compiled for the text is kept among the connection's prepared statements and
    // bound and stepped again at the next read of it, its rows read whole all the same.
    static bool runTranslated(const QString &sql, const QList<QVariant> &binds, QSqlQuery *query, QString *error);
    // The text translated anew (its statement and values), or false with *error saying why.
    using TranslateAgain = std::function<bool(QString *sql, QList<QVariant> *binds, QString *error)>;
    // As above; a read translated for its transaction begun ahead alone (readKeyed()), which it
    // could not read in, is translated anew by translateAgain and run once more.
    static bool runTranslated(const QString &sql, const QList<QVariant> &binds, QSqlQuery *query, QString *error,
                              const TranslateAgain &translateAgain);
    // The reason a translated read of the user's text failed, told as it was, or, for a column the
    // server no longer knows (another program dropped or renamed it since the text was
    // translated), told at the place her text names it where that can be found: the field of the
    // result (fields) stored in that column, or the column's own name, after a table's alias or
    // alone. The place the server points at is in the translated statement, not in her text.
    // failure: the error of the read's query.
    static QString placedInText(const QString &reason, const QSqlError &failure, const QString &text,
                                const QList<const MetaField *> &fields);

    // PostgreSQL, a read outside the caller's transaction: while one lives, the transaction the
    // next runTranslated reads in may begin, with its time limit, in the round trip of a question
    // the translation asks the server first (takeReadOpening), one trip fewer for the read. One so
    // begun that no read took is rolled back at its end.
    class ReadOpening
    {
    public:
        ReadOpening();
        ~ReadOpening();
        ReadOpening(const ReadOpening &) = delete;
        ReadOpening &operator=(const ReadOpening &) = delete;
    };
    // The statements that begin the read's transaction (*statements of them, each ended by "; "),
    // to be sent ahead of a question: false when no read waits for them, or they were handed
    // out already. readOpened() tells that they ran and the transaction is open.
    static bool takeReadOpening(QString *text, int *statements);
    static void readOpened();
    // The translation holds for the snapshot its questions read at alone: the read is translated
    // anew where it reads at another (readStateMovedMark()) or cannot run in the transaction
    // begun ahead.
    static void readKeyed();
    // What a read translated so says in its error when its snapshot is not the one its
    // translation holds for: it is then translated anew.
    static QString readStateMovedMark();

    // The tables a raw read may read, as the metadata names them, with their columns; with the
    // secret columns a user who is no administrator may not read when hideSecrets. The one
    // description of what a raw read may read, for the client's reads and the report runner's.
    static RawSql::Tables rawReadTables(const ObjectHelper *metadata, bool hideSecrets);

    // Whether a user's text is raw SQL: its first six characters are "NATIVE", in capitals
    // (NativeQueryText, the rule the print follows too).
    static bool isNativeText(const QString &text);
    // The text of a stored report request ("ТекстЗапроса": base64 of UTF-8).
    static QString decodeStoredRequest(const QVariant &stored);

private:
    // One run of runTranslated's read; *started: its own transaction began (PostgreSQL); *stale:
    // the statement kept for its text no longer served, and is prepared anew at the next run.
    static bool runTranslatedOnce(const QString &sql, const QList<QVariant> &binds, QSqlQuery *query, QString *error,
                                  bool *started, bool *stale, bool keyed, bool *again);
    // Whether a user who is no administrator may run the text as a stored native report
    // request; otherwise *refusal says why.
    bool mayRunAsStoredRequest(const QString &text, QString *refusal) const;
    bool isRecordVisible(const MetaObject &table, quint64 id) const;
    // The lost connection's text when isRecordVisible() read nothing because the session was lost.
    QString rightsReadLost() const;
    // hideSecrets: the user is no administrator, and a read of a secret column is refused.
    // planOnly: the text is checked and prepared, not run.
    Result execReadOnly(const QString &sql, const QList<DBUtils::QueryBindValue> &binds, bool hideSecrets, bool planOnly);

    // The tables a raw read may read, made once of the metadata (RawSql::Tables): [0] for an
    // administrator, [1] with the secret columns for anyone else.
    const RawSql::Tables &readTables(bool hideSecrets);

    const QueryParser *m_parser = nullptr;
    const RecordAccessPolicy *m_policy = nullptr;
    ObjectHelper *m_helper = nullptr;
    RawSql::Tables m_tables[2];
    const ObjectHelper *m_tablesOf = nullptr;
    const RecordAccessPolicy *m_secretsOf = nullptr;
};

#endif
