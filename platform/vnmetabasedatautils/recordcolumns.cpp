/*
 * Stores the rows of a query result column by column, reading each row from a
 * PreparedStatements::Row and handing back QVariant values per cell. Each Column keeps one
 * presence bit per row plus up to three parallel stores, chosen by what it receives: 64-bit words
 * for links, integers, booleans, reals and dates; UTF-8 bytes with cumulative end offsets for
 * texts and timestamps; and QVariants for anything else. A store is created on its first non-NULL
 * value and padded up to that row. From then on every row appends to it, so its index stays the
 * row number. LinkText columns keep no rows of their own; they show a text looked up through
 * another column's word, and overrides from setValue are consulted before any store.
 */
#include "recordcolumns.h"

#include <cstring>

#include <QDate>
#include <QDateTime>

#include "fieldconstants.h"

namespace {

// QByteArray holds somewhat less than 2 GiB.
const qint64 columnBytesAtMost = qint64(0x7fffffff) - 4096;

// Copies the bit pattern of a double into a word so a Real can share the integer store; bitsDouble
// reverses it bit for bit.
qint64 doubleBits(double value)
{
    qint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

double bitsDouble(qint64 bits)
{
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

// Maps a field type name to a storage kind: both link names give Link, the float and rub names
// give Real, and any unmatched name falls back to Text.
int RecordColumns::kindOf(const QString &type)
{
    if (type == FieldConstants::fieldTypeLink || type == FieldConstants::fieldTypeLinkcombo)
        return Link;
    if (type == FieldConstants::fieldTypeDate)
        return Date;
    if (type == FieldConstants::fieldTypeTimestamp)
        return Timestamp;
    if (type == FieldConstants::fieldTypeBool)
        return Bool;
    if (type == FieldConstants::fieldTypeInteger)
        return Integer;
    if (type == FieldConstants::fieldTypeFloat || type == FieldConstants::fieldTypeRub)
        return Real;
    return Text;
}

// Converts a raw value to the QVariant type its kind reads back as; a null raw stays an invalid
// QVariant whatever the kind.
QVariant RecordColumns::typed(const QVariant &raw, int kind)
{
    if (raw.isNull())
        return QVariant();
    switch (kind) {
    case Link:
        return QVariant(qulonglong(raw.toULongLong()));
    case Date:
        if (raw.type() == QVariant::Date)
            return raw;
        if (raw.type() == QVariant::DateTime)
            return raw.toDateTime().date();
        // Only the first ten characters are parsed, so "2021-03-04T10:00" gives 2021-03-04; text
        // that is not an ISO date yields an invalid QDate.
        return QDate::fromString(raw.toString().left(10), Qt::ISODate);
    case Timestamp:
        if (raw.type() == QVariant::DateTime)
            return raw;
        return QDateTime::fromString(raw.toString(), Qt::ISODate);
    case Bool:
        return raw.toBool();
    case Integer:
        return raw.toLongLong();
    case Real:
        return raw.toDouble();
    case Text:
        return raw.type() == QVariant::String ? raw : QVariant(raw.toString());
    }
    return raw;
}

// Replaces all columns with empty ones built from the plans, so every store, cached link text and
// setValue override is dropped along with the rows.
void RecordColumns::reset(const QVector<Plan> &plans)
{
    m_columns.clear();
    m_columns.resize(plans.size());
    for (int i = 0; i < plans.size(); ++i)
        m_columns[i].plan = plans.at(i);
    m_rows = 0;
    m_error.clear();
}

// Drops all rows but keeps each column's plan by rebuilding through reset, which also clears the
// last error.
void RecordColumns::clearRows()
{
    QVector<Plan> plans;
    plans.reserve(m_columns.size());
    for (const Column &c : qAsConst(m_columns))
        plans << c.plan;
    reset(plans);
}

// Records NULL by leaving the presence bit clear; only stores already started get a placeholder,
// so each stays at one entry per row.
void RecordColumns::putNull(Column &c, int row)
{
    Q_UNUSED(row)
    // A kind of value a column holds at all is kept for every row from its first one on.
    if (!c.words.isEmpty())
        c.words.append(0);
    if (!c.ends.isEmpty())
        c.ends.append(c.ends.constLast());
    if (!c.values.isEmpty())
        c.values.append(QVariant());
}

void RecordColumns::putWord(Column &c, int row, qint64 word)
{
    // The first word in a column pads earlier rows with zeros so words.at(row) addresses this row:
    // a first value at row 5 leaves indices 0 to 4 at zero and puts the value at 5.
    if (c.words.size() < row)
        c.words.resize(row);
    c.words.append(word);
    // Presence bits are packed 64 per word, so row 70 sets bit 6 of present[1]; append must
    // already have added that word.
    c.present[row >> 6] |= quint64(1) << (row & 63);
    if (!c.ends.isEmpty())
        c.ends.append(c.ends.constLast());
    if (!c.values.isEmpty())
        c.values.append(QVariant());
}

// Fails with m_error set, before changing anything, when the column's bytes would pass the size
// limit.
bool RecordColumns::putBytes(Column &c, int row, const char *data, int size)
{
    if (c.bytes.size() + qint64(size) > columnBytesAtMost) {
        m_error = QStringLiteral("the texts of a column outgrow what a record set holds (2 GiB)");
        return false;
    }
    const quint32 start = c.ends.isEmpty() ? 0 : c.ends.constLast();
    // Zero ends for earlier rows agree with start being zero when ends is empty, so those rows
    // read as empty slices.
    if (c.ends.size() < row)
        c.ends.resize(row);   // the rows before were NULL: nothing of theirs is kept
    c.bytes.append(data, size);
    // Ends are cumulative: texts "ab" then "cde" give ends 2 and 5, and bytesText takes row 1 from
    // offset 2 to 5.
    c.ends.append(start + quint32(size));
    c.present[row >> 6] |= quint64(1) << (row & 63);
    if (!c.words.isEmpty())
        c.words.append(0);
    if (!c.values.isEmpty())
        c.values.append(QVariant());
    return true;
}

void RecordColumns::putVariant(Column &c, int row, const QVariant &value)
{
    if (c.values.size() < row)
        c.values.resize(row);
    c.values.append(value);
    c.present[row >> 6] |= quint64(1) << (row & 63);
    if (!c.words.isEmpty())
        c.words.append(0);
    if (!c.ends.isEmpty())
        c.ends.append(c.ends.constLast());
}

// Stores an already converted QVariant by the column's kind; an invalid value is NULL, and
// Timestamp and any kind without a case go to the QVariant store.
void RecordColumns::putTyped(Column &c, int row, const QVariant &value)
{
    if (!value.isValid()) {
        putNull(c, row);
        return;
    }
    switch (c.plan.kind) {
    case Link:
        putWord(c, row, qint64(value.toULongLong()));
        return;
    case Integer:
        putWord(c, row, value.toLongLong());
        return;
    case Bool:
        putWord(c, row, value.toBool() ? 1 : 0);
        return;
    case Real:
        putWord(c, row, doubleBits(value.toDouble()));
        return;
    case Date:
        // A date is kept as its Julian day, e.g. 2000-01-01 as 2451545, and read back with
        // QDate::fromJulianDay.
        putWord(c, row, value.toDate().toJulianDay());
        return;
    case Text: {
        const QByteArray bytes = value.toString().toUtf8();
        putBytes(c, row, bytes.constData(), bytes.size());
        return;
    }
    default:
        putVariant(c, row, value);
        return;
    }
}

// Takes a fast path when the source kind already suits the column and otherwise converts through
// typed; returns false only when a text would pass the size limit.
bool RecordColumns::put(Column &c, int row, const PreparedStatements::Row &source)
{
    using Row = PreparedStatements::Row;
    const int from = c.plan.source;
    const Row::Kind kind = source.kind(from);
    if (kind == Row::Null) {
        putNull(c, row);
        return true;
    }
    switch (c.plan.kind) {
    case Text:
        if (kind == Row::Text) {
            int size = 0;
            const char *text = source.text(from, &size);
            return putBytes(c, row, text, size);
        }
        if (kind == Row::Integer) {
            // An integer in a text column is stored as its decimal digits, e.g. 42 as "42".
            const QByteArray digits = QByteArray::number(source.integer(from));
            return putBytes(c, row, digits.constData(), digits.size());
        }
        break;
    case Link:
    case Integer:
        if (kind == Row::Integer) {
            putWord(c, row, source.integer(from));
            return true;
        }
        break;
    case Bool:
        if (kind == Row::Integer) {
            putWord(c, row, source.integer(from) != 0 ? 1 : 0);
            return true;
        }
        break;
    case Real:
        if (kind == Row::Real || kind == Row::Integer) {
            putWord(c, row, doubleBits(kind == Row::Real ? source.real(from) : double(source.integer(from))));
            return true;
        }
        break;
    case Date:
        if (kind == Row::Text) {
            int size = 0;
            const char *text = source.text(from, &size);
            putWord(c, row, PreparedStatements::isoDate(text, size).toJulianDay());
            return true;
        }
        break;
    case Timestamp:
        // Read as a time only when asked for: making a QDateTime of every row's text would cost
        // more than the rest of the row.
        if (kind == Row::Text || kind == Row::Time) {
            // This is set on every non-NULL row, so the latest row's source kind decides, for the
            // whole column, whether an unparsable time reads as NULL.
            c.invalidTimeIsNull = kind == Row::Time;
            int size = 0;
            const char *text = source.text(from, &size);
            return putBytes(c, row, text, size);
        }
        break;
    default:
        break;
    }
    // Source kinds with no fast path, such as a real in an Integer column, are converted here;
    // Text goes straight to putBytes so a size overflow is still reported.
    const QVariant value = typed(source.value(from), c.plan.kind);
    if (c.plan.kind == Text) {
        const QByteArray bytes = value.toString().toUtf8();
        return putBytes(c, row, bytes.constData(), bytes.size());
    }
    putTyped(c, row, value);
    return true;
}

// Advances the row count only when every column took the row; a false return comes with m_error
// set by putBytes.
bool RecordColumns::append(const PreparedStatements::Row &source)
{
    const int row = m_rows;
    // Rows 0, 64, 128 and so on start a new presence word in every stored column before its value
    // is put.
    const bool newWord = (row & 63) == 0;
    for (Column &c : m_columns) {
        if (c.plan.storage == LinkText) {
            const Column &link = m_columns.at(c.plan.link);
            const int linkFrom = link.plan.source;
            const PreparedStatements::Row::Kind linkKind = source.kind(linkFrom);
            if (linkKind == PreparedStatements::Row::Null)
                continue;   // no linked record: no text
            // Without its own source, the column's texts come from setLinkText; only rows whose
            // link is not an integer get an explicit NULL here.
            if (c.plan.source < 0) {
                // A link stored as anything but a whole number names no record.
                if (linkKind != PreparedStatements::Row::Integer)
                    c.byRow.insert(row, QVariant());
                continue;
            }
            auto shown = [&]() {
                if (source.kind(c.plan.source) == PreparedStatements::Row::Text && c.plan.kind == Text) {
                    int size = 0;
                    const char *text = source.text(c.plan.source, &size);
                    return QVariant(QString::fromUtf8(text, size));
                }
                return typed(source.value(c.plan.source), c.plan.kind);
            };
            // Rows that link the same record by its number show the same text; a link stored
            // otherwise (a text in SQLite) keeps the text of its own row.
            if (linkKind == PreparedStatements::Row::Integer) {
                const quint64 id = quint64(source.integer(linkFrom));
                // The first row seen for a linked id decides its text; later rows with the same id
                // keep it.
                if (!c.byLink.contains(id))
                    c.byLink.insert(id, shown());
            } else {
                c.byRow.insert(row, shown());
            }
            continue;
        }
        if (newWord)
            c.present.append(0);
        // A row that does not fit leaves the columns unusable: the reader drops them.
        if (!put(c, row, source))
            return false;
    }
    ++m_rows;
    return true;
}

// LinkText columns read NULL for the new row because the link column's presence bit stays clear.
int RecordColumns::appendEmpty()
{
    const int row = m_rows;
    for (Column &c : m_columns) {
        if (c.plan.storage == LinkText)
            continue;
        if ((row & 63) == 0)
            c.present.append(0);
        putNull(c, row);
    }
    return m_rows++;
}

// A value put with setValue for this cell wins over what was read from the source.
QVariant RecordColumns::value(int row, int column) const
{
    const Column &c = m_columns.at(column);
    if (!c.set.isEmpty()) {
        const auto set = c.set.constFind(row);
        if (set != c.set.constEnd())
            return set.value();
    }
    return read(c, row);
}

// A LinkText column checks its per-row texts first, then looks up the link column's word in
// byLink. Other columns return a valid stored QVariant, else decode the word or bytes by kind.
QVariant RecordColumns::read(const Column &c, int row) const
{
    if (c.plan.storage == LinkText) {
        if (!c.byRow.isEmpty()) {
            const auto own = c.byRow.constFind(row);
            if (own != c.byRow.constEnd())
                return own.value();
        }
        // A NULL link shows no text, even if byLink holds an entry for id 0.
        if (!bit(m_columns.at(c.plan.link).present, row))
            return QVariant();
        return c.byLink.value(word(row, c.plan.link));
    }
    if (!bit(c.present, row))
        return QVariant();
    // Rows put through putVariant are returned as stored; every other row has an invalid
    // placeholder here and falls through to the kind.
    if (!c.values.isEmpty() && c.values.at(row).isValid())
        return c.values.at(row);
    switch (c.plan.kind) {
    case Link:
        return QVariant(qulonglong(c.words.at(row)));
    case Integer:
        return QVariant(qlonglong(c.words.at(row)));
    case Bool:
        return QVariant(c.words.at(row) != 0);
    case Real:
        return QVariant(bitsDouble(c.words.at(row)));
    case Date:
        return QVariant(QDate::fromJulianDay(c.words.at(row)));
    // Timestamps stay as text until read and are parsed again on each read.
    case Timestamp: {
        const QVariant time = typed(QVariant(bytesText(c, row)), Timestamp);
        return c.invalidTimeIsNull && !time.toDateTime().isValid() ? QVariant() : time;
    }
    default:
        return QVariant(bytesText(c, row));
    }
}

// Decodes the row's UTF-8 slice between the previous end offset and its own; a row past the end of
// ends, as in a column that never got a text, gives a null QString.
QString RecordColumns::bytesText(const Column &c, int row)
{
    if (row >= c.ends.size())
        return QString();
    const quint32 start = row == 0 ? 0 : c.ends.at(row - 1);
    return QString::fromUtf8(c.bytes.constData() + start, int(c.ends.at(row) - start));
}

// Returns 0 for a column index past the end, a NULL cell, or a row the word store does not reach.
quint64 RecordColumns::word(int row, int column) const
{
    if (column >= m_columns.size())
        return 0;
    const Column &c = m_columns.at(column);
    if (!bit(c.present, row) || row >= c.words.size())
        return 0;
    return quint64(c.words.at(row));
}

QString RecordColumns::text(int row, int column) const
{
    if (column >= m_columns.size())
        return QString();
    const Column &c = m_columns.at(column);
    return bit(c.present, row) ? bytesText(c, row) : QString();
}

// Overrides last until reset drops the columns, and value reads them back before the stores.
void RecordColumns::setValue(int row, int column, const QVariant &value)
{
    m_columns[column].set.insert(row, value);
}

// Replaces the text for a linked id, unlike append, which keeps the first; it shows for every row
// linking that id except rows with their own byRow entry.
void RecordColumns::setLinkText(int column, quint64 linkedId, const QVariant &shown)
{
    m_columns[column].byLink.insert(linkedId, shown);
}
