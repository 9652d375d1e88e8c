#ifndef QDBFRECORD_H
#define QDBFRECORD_H

#include "qdbffield.h"

#include <QSharedDataPointer>
#include <QString>
#include <QVariant>

namespace QDbf {

class QDbfRecordPrivate;

// An ordered list of fields with the record's number in its table and its deletion flag;
// copies share their data until one of them changes it.
class QDBF_EXPORT QDbfRecord
{
public:
    QDbfRecord();
    QDbfRecord(const QDbfRecord &other);
    QDbfRecord &operator=(const QDbfRecord &other);
    ~QDbfRecord();

    bool operator==(const QDbfRecord &other) const;
    bool operator!=(const QDbfRecord &other) const { return !operator==(other); }

    // Changes the shared data without detaching: every copy still sharing it sees the index.
    void setRecordIndex(int index);
    int recordIndex() const;

    void setDeleted(bool deleted);
    bool isDeleted() const;

    int indexOf(const QString &name) const;
    bool contains(const QString &name) const;
    int count() const;
    bool isEmpty() const;

    void clear();
    void clearValues();

    void append(const QDbfField &field);
    void insert(int pos, const QDbfField &field);
    void replace(int pos, const QDbfField &field);
    void remove(int pos);

    void setValue(int index, const QVariant &value);
    void setValue(const QString &name, const QVariant &value);
    void setNull(int index);
    void setNull(const QString &name);
    QVariant value(int index) const;
    QVariant value(const QString &name) const;
    bool isNull(int index) const;
    bool isNull(const QString &name) const;
    QDbfField field(int index) const;
    QDbfField field(const QString &name) const;
    QString fieldName(int index) const;

    void detach();

private:
    friend class QDbfTablePrivate;
    QSharedDataPointer<QDbfRecordPrivate> d;
};

QDBF_EXPORT QDebug operator<<(QDebug debug, const QDbfRecord &record);

} // namespace QDbf

Q_DECLARE_TYPEINFO(QDbf::QDbfRecord, Q_MOVABLE_TYPE);

#endif
