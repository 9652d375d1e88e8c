/*
 * Unit tests for QDbfField, run without an application object. They check a new field's starting
 * description and that read-only blocks both setValue and clear. They check that a copy differs
 * from its original only in value until a description setter changes it, and then only the copy
 * changes. The last tests check equality over description and value, and the exact QDebug text.
 */
#include "qdbffield.h"

#include <QTest>

using QDbf::QDbfField;

class TestQDbfField : public QObject
{
    Q_OBJECT

private slots:
    void newFieldHasInitialDescription();
    void readOnlyFieldKeepsItsValue();
    void valueChangeKeepsSharingDescriptionChangeDetaches_data();
    void valueChangeKeepsSharingDescriptionChangeDetaches();
    void equalityComparesDescriptionAndValue();
    void debugOutput();
};

void TestQDbfField::newFieldHasInitialDescription()
{
    // Built from only a name and a type: no dbf kind, length and precision -1, offset 0, and an
    // invalid, null value.
    const QDbfField field(QStringLiteral("NCA"), QVariant::String);
    QCOMPARE(field.name(), QStringLiteral("NCA"));
    QCOMPARE(field.type(), QVariant::String);
    QCOMPARE(field.dbfType(), QDbfField::UndefinedType);
    QCOMPARE(field.length(), -1);
    QCOMPARE(field.precision(), -1);
    QCOMPARE(field.offset(), 0);
    QVERIFY(!field.isReadOnly());
    QVERIFY(field.isNull());
    QVERIFY(!field.value().isValid());

    const QDbfField withValue(QStringLiteral("N"), 5, QVariant::Int);
    QCOMPARE(withValue.value(), QVariant(5));
}

void TestQDbfField::readOnlyFieldKeepsItsValue()
{
    // The value "x" from the constructor must survive both setValue and clear while the field is
    // read-only.
    QDbfField field(QStringLiteral("A"), QStringLiteral("x"), QVariant::String);
    field.setReadOnly(true);
    field.setValue(QStringLiteral("y"));
    QCOMPARE(field.value().toString(), QStringLiteral("x"));
    field.clear();
    QCOMPARE(field.value().toString(), QStringLiteral("x"));

    // Once writable, clear empties the value but keeps its String type.
    field.setReadOnly(false);
    field.clear();
    QVERIFY(field.isNull());
    QCOMPARE(field.value().type(), QVariant::String);
}

void TestQDbfField::valueChangeKeepsSharingDescriptionChangeDetaches_data()
{
    // Each row's number picks one description setter in the switch below, from 0 for the name to 7
    // for read-only.
    QTest::addColumn<int>("change");
    QTest::newRow("name") << 0;
    QTest::newRow("type") << 1;
    QTest::newRow("kind") << 2;
    QTest::newRow("length") << 3;
    QTest::newRow("precision") << 4;
    QTest::newRow("offset") << 5;
    QTest::newRow("default value") << 6;
    QTest::newRow("read-only") << 7;
}

void TestQDbfField::valueChangeKeepsSharingDescriptionChangeDetaches()
{
    QFETCH(int, change);
    QDbfField original(QStringLiteral("NAME"), QVariant::String);
    original.setLength(10);
    QDbfField copy = original;
    copy.setValue(QStringLiteral("other"));
    // Only the value differs: the description is still the same.
    QVERIFY(!(copy == original));
    // Restoring the value makes them equal again, so the value was the only difference.
    copy.setValue(original.value());
    QVERIFY(copy == original);

    switch (change) {
    case 0: copy.setName(QStringLiteral("X")); break;
    case 1: copy.setType(QVariant::Int); break;
    case 2: copy.setQDbfType(QDbfField::Memo); break;
    case 3: copy.setLength(11); break;
    case 4: copy.setPrecision(2); break;
    case 5: copy.setOffset(3); break;
    case 6: copy.setDefaultValue(1); break;
    case 7: copy.setReadOnly(true); break;
    }
    // Each of the eight setters must make the copy unequal. The checks after it confirm the
    // original kept its name, length, type and writability.
    QVERIFY(!(copy == original));
    // The original is untouched.
    QCOMPARE(original.name(), QStringLiteral("NAME"));
    QCOMPARE(original.length(), 10);
    QCOMPARE(original.type(), QVariant::String);
    QVERIFY(!original.isReadOnly());
}

void TestQDbfField::equalityComparesDescriptionAndValue()
{
    // Two separately made fields with equal descriptions and values are equal.
    QDbfField a(QStringLiteral("A"), 1, QVariant::Int);
    QDbfField b(QStringLiteral("A"), 1, QVariant::Int);
    QVERIFY(a == b);
    b.setValue(2);
    QVERIFY(a != b);
}

void TestQDbfField::debugOutput()
{
    QDbfField field(QStringLiteral("SUM"), QVariant::Double);
    field.setLength(8);
    field.setPrecision(2);
    field.setDefaultValue(0);
    QString text;
    QDebug(&text) << field;
    // The text must match exactly. The default value appears as the auto-value, and the trailing
    // space is the one QDebug adds after a streamed item.
    QCOMPARE(text, QStringLiteral("QDbfField(\"SUM\", double, length: 8, precision: 2, auto-value: \"QVariant(int, 0)\") "));
}

// No application object is created; these tests need no event loop.
QTEST_APPLESS_MAIN(TestQDbfField)
#include "tst_qdbffield.moc"
