// What a delete of records looks after so that no stored row points at a deleted one: the rows
// of other records that link to them (the delete is refused while there are any), and the rows
// that belong to them and go with them (their part-table rows and their access rows).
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
    // them. False, with the reason in error, when the links could not be read.
    bool findLinks(const MetaObject &table, const QList<quint64> &ids, QStringList &links, QString &error) const;

    // Deletes what belongs to the records: the rows of the table's part tables, and the access
    // rows of the records and of those part rows. Run inside the delete's transaction, before
    // the records go. The ids of the tables it deleted rows from are added to touched.
    bool deleteBelongings(const MetaObject &table, const QList<quint64> &ids, QSet<quint64> &touched,
                          QString &error) const;

    // The refusal's texts: the message and its further text.
    static QString refusalMessage(int recordCount);
    static QString refusalDetails(const QStringList &links);

private:
    // A field of another table whose rows go with the record they link to (the access rows
    // of a contract).
    bool goesWithRecord(const MetaObject &owner, const MetaField &field) const;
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
