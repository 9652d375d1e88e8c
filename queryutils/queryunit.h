// One saved user query in memory: its id, name, meta-query text and the captions its result
// fields are shown under. Loads itself from the saved-query store, stores itself back, and hands
// its text to the query parser to become an executable data unit.
#ifndef QUERYUNIT_H
#define QUERYUNIT_H

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

#include "queryutilsglobal.h"

class FieldInfo;
struct MetaObject;

class VNQUERYUTILS_EXPORT QueryUnit : public QObject
{
    Q_OBJECT
public:
    explicit QueryUnit(QObject *parent = nullptr);
    ~QueryUnit() override;

    // Ids pass as int: stored ids stay within 1..2147483647.
    int getQueryId();
    // Takes the id and loads that saved query; when it cannot be loaded, name, text and aliases
    // keep their values.
    void setQueryId(int id);

    QString getQueryName();
    void setQueryName(const QString &name);
    QString getQueryStr();
    void setQueryStr(const QString &str);
    QMap<QString, QString> getQueryShowAliases();
    void setQueryShowAliases(const QMap<QString, QString> &aliases);

    // The key of the data unit the query parser made of the query (empty when it made none).
    QString prepareQuery();
    // Inserts the query (the unit then holds the new id) or updates the stored one. False, with
    // a message to the user, when the name or the text is missing or the store refused the write.
    // An update writes what the unit changed since it read the query (the text with its alias
    // names), over what others stored meanwhile in the rest; a part someone else changed too
    // since then is not written, and the user chooses to keep hers (the next save stores it over
    // theirs) or to read the query again (rereadOnLastSave(), the unit then holds what is stored).
    bool saveQuery();
    // Whether the last saveQuery read the stored query again in place of the unit's own.
    bool rereadOnLastSave() const { return reread; }

    // The alias document of a map, and the map of an alias document (empty when it does not parse).
    static QString encodeQueryShowAliases(QMap<QString, QString> aliases);
    static QMap<QString, QString> decodeQueryShowAliases(const QString &text);

private:
    bool updateQuery(const QString &failText, const MetaObject *table, const QList<FieldInfo> &fields);

    quint64 queryId;
    QString queryName;
    QString queryStr;
    QMap<QString, QString> queryShowAliases;
    // The stored values the unit last read or stored, by field, and of which record (0: none).
    quint64 readId = 0;
    QMap<QString, QVariant> readValues;
    bool reread = false;
};

#endif
