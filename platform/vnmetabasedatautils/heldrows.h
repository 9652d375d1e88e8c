// Stored rows that a unit of writes (WriteUnit) changes, held from their reading to the unit's
// end: whoever else writes them waits until then, and this waits for a write under way. Every
// write of a save goes through it, the record's own fields, its part-table rows and the records
// its logics change: a row is read as stored once it is held, and a writer stores only the fields
// it sets, over values it saw. On PostgreSQL the rows are locked one by one in the order of their
// keys, and a unit takes its tables in the same order each time (the record, its part tables,
// then what its logics change), so two saves of the same rows never wait for each other; while
// another session holds a row the unit waits as WriteUnit::waitForLock does, up to the lock limit.
// On SQLite the outermost unit's transaction holds the file's write lock from its start.
//
// Whatever writes a stored record it read earlier (a card's save, a saved query's, the other
// windows that change a record) tells what others stored meanwhile in what it changed too in the
// words and with the two answers below, one text for every such write.
#ifndef HELDROWS_H
#define HELDROWS_H

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "fieldinfo.h"
#include "objectdataunit.h"
#include "objectoperationresult.h"

struct MetaObject;

class HeldRows
{
public:
    // Holds the stored rows of the table with these keys (inside an open unit) and reads every
    // field of them as stored now, typed as record sets type them, under the current user's
    // access rules: a key with no stored row, or with one she may not see, is left out. False,
    // with the reason in error(), when a row cannot be held (another session held it past the
    // lock limit) or read: nothing may be written then.
    bool hold(const MetaObject *table, QList<quint64> ids);
    QString error() const { return m_error; }
    const MetaObject *table() const { return m_table; }

    // Whether a row of that key is stored (and held) and the user may see it.
    bool has(quint64 id) const { return m_rows.contains(id); }
    // The row as stored now; the empty item when none is.
    ObjectDataUnit::DataItem row(quint64 id) const { return m_rows.value(id); }
    QVariant value(quint64 id, const QString &field) const;

    // The fields among those a writer sets (their new values) whose stored value is neither the
    // one it read (by alias) nor the one it sets: someone else wrote them since it read them. A
    // row that is not stored has none.
    QStringList changedSince(quint64 id, const QList<FieldInfo> &fields, const QMap<QString, QVariant> &read) const;
    // Why a write of those fields over what the writer read (read: the row as it read it, with
    // who stored it last) is refused: the fields it changed that hold another value now
    // (changedSentence, by their captions), and who stored the record last (lastWriterSentence).
    // Empty when nobody else changed them. whileOpen names what the writer had open ("карточка").
    QString staleReason(quint64 id, const QList<FieldInfo> &fields, const ObjectDataUnit::DataItem &read,
                        const QString &whileOpen) const;
    // "Пока карточка была открыта, другое значение теперь у поля "…", которое изменили и вы."
    // (the plural for several): changed holds the fields, each as its quoted caption and, of a
    // part-table row, the row; whileOpen gives "карточка была открыта".
    static QString changedSentence(const QString &whileOpen, const QStringList &changed);
    // Who stored the record last and when ("Последним запись сохранил пользователь "…" ‹дата› в
    // ‹время›."), told as the record keeps it and only when it moved since the writer read it
    // (read); empty otherwise, also for a table that keeps no such stamps.
    QString lastWriterSentence(quint64 id, const ObjectDataUnit::DataItem &read) const;
    // The fields a record keeps who stored it last, and when, in.
    static QStringList stampFields();
    // The quoted caption of a field of the table ("\"Наименование\""), its alias without one.
    QString quotedCaption(const QString &field) const;
    // Asks the writer what to do about a refused write: keep what she typed, which her next write
    // stores over what the others stored (true; also Esc and closing the box), or read what is
    // stored now, her changes dropped (false). title names the record not stored, reason is
    // staleReason's; keptIn says where her changes stay ("в карточке").
    static bool keepMineAfterRefusal(const QString &title, const QString &reason, const QString &keptIn);

    // Writes those of the fields that store another value than the row holds now, and only those,
    // through the record services and their rules; a row that holds every value already is not
    // written. The stored row then holds them.
    ObjectOperationResult write(quint64 id, const QList<FieldInfo> &fields);
    // The same with the values given by field alias.
    ObjectOperationResult write(quint64 id, const QList<QPair<QString, QVariant>> &values);

    // Sets those fields of one stored record as write does, the record held from its reading to
    // the write, inside the open unit of writes (a unit of its own when none is open). A failure,
    // with nothing of it stored, when the record is not stored, cannot be held or is not written:
    // the units open around it fail with it (WriteUnit::noteFailure).
    static ObjectOperationResult setFields(const MetaObject *table, quint64 id,
                                           const QList<QPair<QString, QVariant>> &values);

private:
    const MetaObject *m_table = nullptr;
    QHash<quint64, ObjectDataUnit::DataItem> m_rows;
    QString m_error;
};

#endif
