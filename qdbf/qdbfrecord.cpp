/*
 * Implements the record as a field vector plus index and deletion flag behind a shared pointer.
 * Name lookups go through indexOf. Each index-based accessor checks the position with contains, so
 * a missing name or bad index is ignored by setters and gives a null variant, an empty field, an
 * empty name or true from getters. Non-const access through d detaches from other copies.
 */
#include "qdbfrecord.h"
#include "qdbfrecord_p.h"

#include <QDebug>

namespace QDbf {

QDbfRecord::QDbfRecord()
    : d(new QDbfRecordPrivate)
{
}

QDbfRecord::QDbfRecord(const QDbfRecord &other) = default;
QDbfRecord &QDbfRecord::operator=(const QDbfRecord &other) = default;
QDbfRecord::~QDbfRecord() = default;

bool QDbfRecord::operator==(const QDbfRecord &other) const
{
    // Read through constData so comparing never detaches; fields are compared pairwise in order.
    const QDbfRecordPrivate *a = d.constData();
    const QDbfRecordPrivate *b = other.d.constData();
    return a->index == b->index && a->deleted == b->deleted && a->fields == b->fields;
}

void QDbfRecord::setRecordIndex(int index)
{
    // The table calls this on its field template before each read, so records still sharing the
    // template's data report the cursor's index.
    const_cast<QDbfRecordPrivate *>(d.constData())->index = index;
}

int QDbfRecord::recordIndex() const { return d->index; }

void QDbfRecord::setDeleted(bool deleted) { d->deleted = deleted; }
bool QDbfRecord::isDeleted() const { return d->deleted; }

int QDbfRecord::indexOf(const QString &name) const
{
    const QVector<QDbfField> &fields = d->fields;
    for (int i = 0; i < fields.size(); ++i) {
        // Case-insensitive and first match wins: with fields NAME and name, the second is never
        // found by name.
        if (fields.at(i).name().compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool QDbfRecord::contains(const QString &name) const { return indexOf(name) >= 0; }
int QDbfRecord::count() const { return d->fields.size(); }
bool QDbfRecord::isEmpty() const { return d->fields.isEmpty(); }

void QDbfRecord::clear() { d->fields.clear(); }

void QDbfRecord::clearValues()
{
    for (QDbfField &field : d->fields)
        field.clear();
}

void QDbfRecord::append(const QDbfField &field) { d->fields.append(field); }

void QDbfRecord::insert(int pos, const QDbfField &field)
{
    // pos equal to count appends: with 3 fields, 0..3 are accepted.
    if (pos < 0 || pos > d.constData()->fields.size()) {
        qWarning("QDbfRecord::insert: position %d outside 0..%d", pos, count());
        return;
    }
    d->fields.insert(pos, field);
}

void QDbfRecord::replace(int pos, const QDbfField &field)
{
    // Checked through constData so a call that is ignored does not detach shared data.
    if (!d.constData()->contains(pos))
        return;
    d->fields[pos] = field;
}

void QDbfRecord::remove(int pos)
{
    if (!d.constData()->contains(pos))
        return;
    d->fields.remove(pos);
}

void QDbfRecord::setValue(int index, const QVariant &value)
{
    if (!d.constData()->contains(index))
        return;
    d->fields[index].setValue(value);
}

// An unknown name gives index -1, which the index overload ignores.
void QDbfRecord::setValue(const QString &name, const QVariant &value) { setValue(indexOf(name), value); }

void QDbfRecord::setNull(int index)
{
    if (!d.constData()->contains(index))
        return;
    d->fields[index].clear();
}

void QDbfRecord::setNull(const QString &name) { setNull(indexOf(name)); }

QVariant QDbfRecord::value(int index) const
{
    return d->contains(index) ? d->fields.at(index).value() : QVariant();
}

QVariant QDbfRecord::value(const QString &name) const { return value(indexOf(name)); }

bool QDbfRecord::isNull(int index) const
{
    return d->contains(index) ? d->fields.at(index).isNull() : true;
}

bool QDbfRecord::isNull(const QString &name) const { return isNull(indexOf(name)); }

QDbfField QDbfRecord::field(int index) const
{
    return d->contains(index) ? d->fields.at(index) : QDbfField();
}

QDbfField QDbfRecord::field(const QString &name) const { return field(indexOf(name)); }

QString QDbfRecord::fieldName(int index) const
{
    return d->contains(index) ? d->fields.at(index).name() : QString();
}

void QDbfRecord::detach() { d.detach(); }

QDebug operator<<(QDebug debug, const QDbfRecord &record)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << "QDbfRecord(" << record.count() << ')';
    for (int i = 0; i < record.count(); ++i) {
        // Each line shows the field's index padded to two characters, then the field and its value
        // as text.
        debug << '\n' << qPrintable(QString::fromLatin1("%1:").arg(i, 2)) << record.field(i)
              << ' ' << record.value(i).toString();
    }
    return debug;
}

} // namespace QDbf
