// The meta-query language: parses meta-queries and record-set conditions, resolves every name
// against the metadata and translates them to SQL for SQLite or PostgreSQL; also the parsed form
// the query tools edit and write back.
#ifndef QUERYPARSER_H
#define QUERYPARSER_H

#include <QList>
#include <QMap>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

#include "dbutils.h"
#include "fieldinfo.h"
#include "objecthelper.h"
#include "queryaccesspolicy.h"

struct MetaField;
struct MetaObject;

class QueryParser : public QObject
{
    Q_OBJECT
public:
    enum OutputForm { BoundValues, SelfContained };

    struct Translation
    {
        bool ok = false;
        QString error;
        QString sql;
        QList<QVariant> binds;            // positional '?'
        QMap<QString, QString> fieldMap;  // field name or alias -> result column
        QStringList columns;              // result columns in order
        QStringList columnNames;          // per column: the name the text asks for (its alias or field)
        QList<const MetaField *> columnFields;  // per column: the field it reads
        QStringList columnTitles;         // per column: the text's own name of it (ownColumnTitle), or empty
    };

    struct RecordFilter
    {
        bool ok = false;
        QString error;
        QString joins;
        QString where;
        QString orderBy;
        QList<QVariant> binds;
        // SQLite: the rows its sub-queries read their tables as (under the rules where any
        // apply, privileged too), each named as a query of its own ("vn_rows1 AS (…), …"), for
        // the WITH clause the caller's statement begins with, and their values, which come
        // before every other value of the statement. Empty where there are none.
        QString with;
        QList<QVariant> withBinds;
    };

    // The parsed form of a meta-query that the query tools edit.
    struct QueryParsed
    {
        struct Field
        {
            QString expression;           // "Alias.Field"
            QString objectAlias;
            QString fieldAlias;           // the name the query returns it under
            QString fieldName;            // the field's own alias in its object
            QString fieldTypeAlias;       // its field type ("string", "link" …)
            QString title;                // the text's own name of the column (ownColumnTitle), or empty
            quint64 fieldId = 0;
            QString objectTypeAlias;
            quint64 objectId = 0;
        };
        // A join whose condition compares a field of the joined object with one of an object
        // before it has that comparison in its parts, the joined object's field first (a text
        // that names them the other way round has its comparison turned: "П.А > О.Б" is
        // "О.Б < П.А"); any other condition is kept as written in `condition`.
        struct Join
        {
            QString joinType;             // "LEFT JOIN" …
            QString parentAlias;
            QString parentField;
            QString parentTypeAlias;
            quint64 parentId = 0;
            QString compare;
            QString childAlias;
            QString childFullName;
            QString childField;
            QString childTypeAlias;
            quint64 childId = 0;
            QString condition;            // the ON condition as written, when it is no such comparison
        };
        struct Condition
        {
            QString objectAlias;
            QString fieldAlias;
            QString compare;              // "=", "LIKE", "IN", "IS NULL" …
            QString value;                // value text in query form
            FieldInfo fieldInfo;
            bool use = true;
            QString written;              // the condition as the text writes it
            QString writtenValue;         // its value as read: a value left so keeps the written text
        };
        struct Object
        {
            QString fullName;
            QString alias;
        };

        bool success = false;
        QString error;
        QString text;                     // the text read
        bool distinct = false;
        int whereStart = -1;              // where the text's WHERE … stands: [whereStart, whereEnd)
        int whereEnd = -1;
        QString mainFullName;
        QString mainAlias;
        QList<Object> objects;            // the main object and every joined one, in order
        QList<Field> fields;
        QList<Join> joins;
        QList<Condition> conditions;
        QStringList orderTerms;
        QMap<QString, QString> showAliases;
        // The self-contained SQL of the text (access rules applied), for hand-off and display;
        // empty with sqlError set when it does not translate (a bind without a value …).
        QString sql;
        QString sqlError;
    };

    using DataUnitGenerator = std::function<QString(const ObjectHelper::ObjectInfo &, const QString &name,
                                                    const QString &text,
                                                    const QMap<QString, QString> &aliases)>;

    explicit QueryParser(ObjectHelper *helper, QObject *parent = nullptr);
    ~QueryParser() override;

    // "QSQLITE" or "QPSQL"; empty = the driver of dbUtils at the time of each call.
    void setDriver(const QString &driverName);
    QString driver() const;
    // Null = no access rules (then the process-wide default policy, if any, applies).
    void setAccessPolicy(const QueryAccessPolicy *policy);
    // The policy parsers without one of their own use; the records layer registers it.
    static void setDefaultAccessPolicy(const QueryAccessPolicy *policy);

    Translation translate(const QString &metaQuery, const QList<DBUtils::QueryBindValue> &binds,
                          OutputForm form = BoundValues, bool privileged = false) const;

    // Conditions (ANDed) and order terms of a record set over one table whose alias is tableAlias
    // (the qualifier the conditions use), referenced in the caller's SQL as sqlTableRef. Link paths
    // (A.Link.Field) add LEFT JOINs in `joins`, each over the linked records the user may see
    // unless privileged; `where` and `orderBy` come without their keywords; `binds` holds the
    // values of the joins, then of the conditions; `with` the named rows of its sub-queries, with
    // their values in `withBinds`. The table's own rule is the caller's to add.
    RecordFilter translateRecordFilter(const QString &tableAlias, const QString &sqlTableRef,
                                       const QStringList &conditions, const QStringList &orderTerms,
                                       bool privileged = false) const;
    // A table as a FROM or JOIN item under sqlAlias: the table itself, or, when an access
    // condition limits it, a derived table of the rows that meet it, so that whatever the join
    // kind no other row of it reaches the result. The hidden fields of the table (its secrets,
    // for a user who is no administrator) are no columns the derived table reads: they come as
    // NULL, so a server that lets her role read only the other columns runs it.
    static QString tableSource(const QString &tableSql, const QString &sqlAlias, const QString &accessCondition,
                               const MetaObject *table = nullptr, const QList<const MetaField *> &hiddenFields = {});

    // The query tools' services.
    QueryParsed parseQuery(const QString &queryStr, const QMap<QString, QString> &showAliases) const;
    QString makeQueryStr(const QueryParsed &parsed) const;
    // The text parsed was read from, its selection written anew from the parsed conditions and
    // nothing else changed: a condition switched off is left out, one whose value was changed
    // is written "Alias.Field compare value", any other stays as the text writes it. So the
    // fields, joins, DISTINCT, order and every condition the user did not touch keep their
    // meaning and their text.
    QString withConditions(const QueryParsed &parsed) const;
    // The name a text gives a column of its own ("З.Наименование AS Заказчик": "Заказчик"), which
    // heads the column where the user gave it no shown alias; empty for no AS, for the field's
    // own alias, and for the names the query tools make up (an alias of the object, in the text
    // or in the metadata, followed by the field's: "ЗНаименование", "ОрганизацииНаименование"),
    // under which the field's caption heads it.
    static QString ownColumnTitle(const QString &asName, const QString &fieldAlias, const QStringList &objectAliases);
    static QStringList joinTypes();
    static QStringList whereDelimeters();
    // Whether a field of that type holds texts: a literal compared with it stays a text, and ''
    // is the empty text.
    static bool holdsText(const QString &fieldType);
    static bool isMultiLineWhere(const QString &compare);

    void setDataUnitGenerator(DataUnitGenerator generator);
    QString generateDataUnit(const ObjectHelper::ObjectInfo &info, const QString &name,
                             const QString &text, const QMap<QString, QString> &aliases);

    // The SQL a literal takes in self-contained SQL for the driver ("QSQLITE" or "QPSQL").
    static QString sqlLiteral(const QVariant &value, const QString &driverName);
    // Makes an SQLite connection able to run the case-insensitive comparisons the translator
    // writes (a Unicode-aware lower-case function), with printf() and format() that fail as too
    // big past the connection's length of texts (SqliteBoundedFormat) as every other function
    // does, and the functions whose one call computes at length stopped past a read's time
    // (SqliteLongFunctions); does nothing on other drivers.
    static bool prepareConnection(const QSqlDatabase &db);
    // The name of that function in translated SQL for SQLite.
    static const char *lowerFunctionName();
    // The start of the names the translator and the records layer give their own tables in SQL
    // ("vn_a0", "vn_t" …); a meta-query may not name a table so.
    static QString reservedAliasPrefix();

private:
    ObjectHelper *helper() const;

    ObjectHelper *m_helper;
    QString m_driver;
    const QueryAccessPolicy *m_policy = nullptr;
    DataUnitGenerator m_generator;
};

#endif
