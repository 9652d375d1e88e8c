/*
 * Unit tests for QDbfRecord and its QDbfField members. The tests cover case-insensitive lookup by
 * name, calls at positions outside the record leaving it unchanged, which state counts for
 * equality, and how copies share the record index, deletion flag and field descriptions until one
 * side detaches. Every test starts from threeFields().
 */
#include "qdbfrecord.h"

#include <QTest>

using QDbf::QDbfField;
using QDbf::QDbfRecord;

class TestQDbfRecord : public QObject
{
    Q_OBJECT

private slots:
    void indexOfIgnoresCaseAndFindsFirst();
    void positionsOutsideTheRecordChangeNothing();
    void byNameOperations();
    void equalityNeedsIndexAndDeletionFlag();
    void recordIndexIsSharedUntilDetached();
    void copiedFieldsKeepSharingDescriptions();
    void clearValuesSkipsReadOnlyFields();
};

// Builds three string fields whose second and third names differ only by case. The second
// constructor argument is each field's value, as clearValuesSkipsReadOnlyFields reads "b" back
// from field 1.
static QDbfRecord threeFields()
{
    QDbfRecord record;
    record.append(QDbfField(QStringLiteral("NCA"), QStringLiteral("a"), QVariant::String));
    record.append(QDbfField(QStringLiteral("Name"), QStringLiteral("b"), QVariant::String));
    record.append(QDbfField(QStringLiteral("NAME"), QStringLiteral("c"), QVariant::String));
    return record;
}

void TestQDbfRecord::indexOfIgnoresCaseAndFindsFirst()
{
    const QDbfRecord record = threeFields();
    QCOMPARE(record.indexOf(QStringLiteral("nca")), 0);
    // "name" matches both "Name" and "NAME". The first match, at index 1, wins.
    QCOMPARE(record.indexOf(QStringLiteral("name")), 1);
    QCOMPARE(record.indexOf(QStringLiteral("none")), -1);
    QVERIFY(record.contains(QStringLiteral("Nca")));
    QVERIFY(!record.contains(QStringLiteral("x")));
}

void TestQDbfRecord::positionsOutsideTheRecordChangeNothing()
{
    QDbfRecord record = threeFields();
    const QDbfRecord before = record;
    // Index 5 is past the three fields. Reads return an invalid value, a null flag, an empty name
    // and an untyped field.
    QVERIFY(!record.value(5).isValid());
    QVERIFY(record.isNull(5));
    QVERIFY(record.fieldName(5).isEmpty());
    QVERIFY(record.field(5).name().isEmpty());
    QCOMPARE(record.field(5).type(), QVariant::Invalid);
    // None of these calls may add, remove or change a field, and neither may setNull(-1).
    record.setValue(5, 1);
    record.remove(5);
    record.replace(5, QDbfField(QStringLiteral("X")));
    record.setNull(-1);
    QCOMPARE(record.count(), 3);
    QVERIFY(record == before);

    // Inserting at the count (3) appends. Inserting at 0 shifts the others up, so "LAST" ends up
    // at index 4.
    record.insert(3, QDbfField(QStringLiteral("LAST")));
    record.insert(0, QDbfField(QStringLiteral("FIRST")));
    QCOMPARE(record.fieldName(0), QStringLiteral("FIRST"));
    QCOMPARE(record.fieldName(4), QStringLiteral("LAST"));
    record.remove(0);
    QCOMPARE(record.fieldName(0), QStringLiteral("NCA"));
    record.clear();
    QVERIFY(record.isEmpty());
}

void TestQDbfRecord::byNameOperations()
{
    QDbfRecord record = threeFields();
    // The lower-case name reaches the first match, "Name" at index 1. Reading by "NAME" finds that
    // same field again.
    record.setValue(QStringLiteral("name"), QStringLiteral("z"));
    QCOMPARE(record.value(1).toString(), QStringLiteral("z"));
    QCOMPARE(record.value(QStringLiteral("NAME")).toString(), QStringLiteral("z"));
    record.setNull(QStringLiteral("nca"));
    QVERIFY(record.isNull(QStringLiteral("NCA")));
    // An unknown name reads as null instead of failing.
    QVERIFY(record.isNull(QStringLiteral("unknown")));
    QCOMPARE(record.field(QStringLiteral("name")).name(), QStringLiteral("Name"));
}

void TestQDbfRecord::equalityNeedsIndexAndDeletionFlag()
{
    QDbfRecord a = threeFields();
    QDbfRecord b = threeFields();
    QVERIFY(a == b);
    b.setDeleted(true);
    QVERIFY(a != b);
    b.setDeleted(false);
    // The index is set only after detaching, so the change belongs to b alone. Equality must then
    // fail on the index, with the deletion flag restored to match.
    b.detach();
    b.setRecordIndex(3);
    QVERIFY(a != b);
}

void TestQDbfRecord::recordIndexIsSharedUntilDetached()
{
    QDbfRecord a = threeFields();
    QDbfRecord b;
    // Plain assignment shares the record's index, so setting it through b shows through a.
    b = a;
    b.setRecordIndex(7);
    QCOMPARE(a.recordIndex(), 7);

    QDbfRecord c = threeFields();
    QDbfRecord d = c;
    // Setting the deletion flag on the copy separates it, so the index set next stays with d and c
    // keeps -1 and its flag.
    d.setDeleted(true);
    d.setRecordIndex(7);
    QCOMPARE(c.recordIndex(), -1);
    QCOMPARE(d.recordIndex(), 7);
    QVERIFY(!c.isDeleted());
}

void TestQDbfRecord::copiedFieldsKeepSharingDescriptions()
{
    QDbfRecord record = threeFields();
    QDbfField copy = record.field(0);
    // Setting the same value on two copies of one field makes them equal.
    copy.setValue(QStringLiteral("changed"));
    QDbfField same = record.field(0);
    same.setValue(QStringLiteral("changed"));
    QVERIFY(copy == same);
    // A length change applies to that copy only. It neither reaches the record's own field, which
    // reports -1 when no length was given, nor the other copy.
    copy.setLength(3);
    QVERIFY(copy != same);
    QCOMPARE(record.field(0).length(), -1);
}

void TestQDbfRecord::clearValuesSkipsReadOnlyFields()
{
    QDbfRecord record = threeFields();
    QDbfField locked = record.field(1);
    locked.setReadOnly(true);
    // field() hands out a copy, so the read-only flag takes effect only once the copy is put back
    // with replace().
    record.replace(1, locked);
    record.clearValues();
    QVERIFY(record.isNull(0));
    QCOMPARE(record.value(1).toString(), QStringLiteral("b"));
    QVERIFY(record.isNull(2));
}

QTEST_APPLESS_MAIN(TestQDbfRecord)
#include "tst_qdbfrecord.moc"
