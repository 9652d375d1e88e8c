// Fills a new database with the demo data of metabase/demo/: organisations, users, contracts,
// results and the rest, so that every window shows something real.
#ifndef DEMODATALOADER_H
#define DEMODATALOADER_H

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

class ObjectHelper;
struct MetaField;

class DemoDataLoader
{
public:
    DemoDataLoader(const ObjectHelper &helper, const QSqlDatabase &db);

    // "<metabase dir>/demo/demo_data.json".
    static QString defaultFile();

    // Loads the file into a database whose tables the schema builder made. Refuses a database
    // that already holds rows in any table of the file, so a real database is never mixed
    // with demo rows. All or nothing on PostgreSQL; on SQLite each schema is one transaction.
    bool load(const QString &filePath = defaultFile());
    QString errorString() const { return m_error; }
    int rowsLoaded() const { return m_rows; }

    // A JSON value converted to what the field's column takes.
    static QVariant toColumnValue(const MetaField &field, const QVariant &json, bool postgres);

private:
    bool fail(const QString &message);

    const ObjectHelper &m_helper;
    QSqlDatabase m_db;
    QString m_error;
    int m_rows = 0;
};

#endif
