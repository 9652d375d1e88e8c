// What a delete of records looks after so that no stored row points at a deleted one: the rows
// that belong to them and go with them (their part-table rows and their access rows), and the
// words of a refusal: the rows of other records that link to them, for which the database
// refuses the delete (LinkRules).
#ifndef RECORDDELETION_H
#define RECORDDELETION_H

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class ObjectHelper;
struct MetaField;
struct MetaObject;

class RecordDeletion
{
public:
    explicit RecordDeletion(ObjectHelper *helper);

    // The rows of other records that link to the records of table by their id or their UUID,
    // one line per table and field ("«Этапы», поле «Номер контракта»: 2"); empty when none
    // does. The records' own part-table rows and access rows are not counted: they go with
    // them. Only the links SQLite's file cannot keep itself (to a table of another file), when
    // asked: the delete asks after those before it deletes. False, with the reason in error, when
    // the links could not be read.
    bool findLinks(const MetaObject &table, const QList<quint64> &ids, QStringList &links, QString &error,
                   bool onlyThoseSqliteCannotKeep = false) const;

    // Deletes what belongs to the records: the rows of the table's part tables, and the access
    // rows of the records and of those part rows. Run inside the delete's transaction, before
    // the records go. The ids of the tables it deleted rows from are added to touched.
    bool deleteBelongings(const MetaObject &table, const QList<quint64> &ids, QSet<quint64> &touched,
                          QString &error) const;

    // The refusal's texts: the message and its further text.
    static QString refusalMessage(int recordCount);
    static QString refusalDetails(const QStringList &links);
    // One line of the refusal's further text: the table and field of the rows, and their number
    // when known.
    static QString linkLine(const MetaObject &table, const MetaField &field, qlonglong rows = -1);

private:
    // The UUIDs of the rows of table whose column column holds one of ids.
    bool uuidsOf(const MetaObject &table, const MetaField &column, const QList<quint64> &ids, QStringList &uuids,
                 QString &error) const;
    bool deleteAccessRows(const MetaObject &table, const QStringList &uuids, QSet<quint64> &touched,
                          QString &error) const;
    // The record-access register's object name of a table ("Справочники.Форма1").
    QString objectName(const MetaObject &table) const;

    ObjectHelper *m_helper;
};

#endif
