// The loaded rows of a record set, kept column by column in compact form: a bit per cell for
// NULL, numbers, links and dates as 64-bit words, texts as their UTF-8 bytes in one buffer per
// column, a link's shown text once per linked record. A cell becomes a QVariant only when it is
// read, typed as the record set types it, so a million rows take a few hundred bytes each.
#ifndef RECORDCOLUMNS_H
#define RECORDCOLUMNS_H

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>
#include <QVector>

#include "preparedstatements.h"

class RecordColumns
{
public:
    // How a field type's values are typed.
    enum Kind { Text, Link, Date, Timestamp, Bool, Integer, Real };
    static int kindOf(const QString &fieldType);
    // A stored value typed: a link's record id (qulonglong), a date's QDate, a timestamp's
    // QDateTime, a flag's bool, integers as qlonglong, numbers as double, texts as QString;
    // NULL as an invalid QVariant.
    static QVariant typed(const QVariant &raw, int kind);

    // What a column keeps.
    enum Storage {
        Typed,     // the values of one kind, typed
        LinkText   // the shown text of a link column, typed with its kind: one per linked record
    };
    struct Plan {
        Storage storage = Typed;
        int kind = Text;
        // The column of the row it is read from; -1 for a link text filled by setLinkText.
        int source = -1;
        // LinkText: the column of the link.
        int link = -1;
    };

    void reset(const QVector<Plan> &plans);
    // Drops the rows; the columns stay.
    void clearRows();
    int rowCount() const { return m_rows; }
    int columnCount() const { return m_columns.size(); }

    // Appends a row read from the database. False, with the reason in error(), when the rows
    // outgrow what a column can hold: the columns are then of no use until reset.
    bool append(const PreparedStatements::Row &row);
    // Appends a row of NULLs; its index.
    int appendEmpty();
    QString error() const { return m_error; }

    // The cell typed, or a value set with setValue. A link text follows the link as it was read.
    QVariant value(int row, int column) const;
    // A Typed cell as the 64-bit word it holds (a key, a link's id); 0 for NULL or a column
    // that is not there. Set values do not count.
    quint64 word(int row, int column) const;
    // A Typed text cell as read; a null QString for NULL or a column that is not there. Set
    // values do not count.
    QString text(int row, int column) const;
    // Replaces a cell's value with this one, as given, until the rows are read again.
    void setValue(int row, int column, const QVariant &value);
    // The shown text of a linked record for a LinkText column without a source: the rows that
    // link that record by its number show it.
    void setLinkText(int column, quint64 linkedId, const QVariant &shown);

private:
    struct Column {
        Plan plan;
        QVector<quint64> present;   // a bit per row: not NULL
        // Each of these is empty until a row needs it, and from then on holds every row.
        QVector<qint64> words;      // Typed numbers, links, dates
        QByteArray bytes;           // Typed texts and timestamps: the UTF-8 bytes, row after row
        QVector<quint32> ends;      // where each row's bytes end
        QVector<QVariant> values;   // typed timestamps that were no text
        // Timestamps whose text names no valid time read as NULL (the server's texts), not as
        // an invalid time (texts stored as such).
        bool invalidTimeIsNull = false;
        QHash<quint64, QVariant> byLink;   // LinkText: the shown text of each linked record
        QHash<int, QVariant> byRow;        // LinkText of a link read as no whole number
        QHash<int, QVariant> set;          // values set after reading
    };

    bool put(Column &c, int row, const PreparedStatements::Row &source);
    void putTyped(Column &c, int row, const QVariant &typedValue);
    void putNull(Column &c, int row);
    void putWord(Column &c, int row, qint64 word);
    bool putBytes(Column &c, int row, const char *data, int size);
    void putVariant(Column &c, int row, const QVariant &value);
    QVariant read(const Column &c, int row) const;
    static QString bytesText(const Column &c, int row);
    static bool bit(const QVector<quint64> &bits, int row) { return bits.at(row >> 6) & (quint64(1) << (row & 63)); }

    QVector<Column> m_columns;
    int m_rows = 0;
    QString m_error;
};

#endif
