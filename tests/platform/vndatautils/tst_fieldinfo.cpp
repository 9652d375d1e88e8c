// Field types and field descriptions: the forms callers build them in and the display value
// of a value written in meta-query form.
#include <fieldinfo.h>

#include <fieldconstants.h>

#include <QDate>
#include <QDateTime>
#include <QTest>

// Tests for FieldType and FieldInfo, each run as a Qt Test slot; every *_data slot feeds the rows
// of the slot with the same name without the suffix.
class TestFieldInfo : public QObject
{
    Q_OBJECT
private slots:
    // A type can be given by its name, by its code as a decimal number, or as one character whose
    // code point is the code; all three must give the same type.
    void fieldTypeForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("code");
        // The code is the name's position in typeNames() plus one, so codes start at 1; a name
        // missing from the list would give indexOf -1 and so code 0, the invalid code.
        const int link = FieldType::typeNames().indexOf("link") + 1;
        QTest::newRow("name") << "link" << "link" << link;
        QTest::newRow("number") << QString::number(link) << "link" << link;
        QTest::newRow("one character code") << QString(QChar(link)) << "link" << link;
        QTest::newRow("first type") << "1" << "string" << 1;
        // An unknown name is kept as the type's name, but its code stays 0, so the type is
        // invalid.
        QTest::newRow("unknown name") << "galaxy" << "galaxy" << 0;
        // A number with no type behind it gives neither a name nor a code.
        QTest::newRow("number out of range") << "999" << "" << 0;
        QTest::newRow("empty") << "" << "" << 0;
    }

    void fieldTypeForms()
    {
        QFETCH(QString, text);
        QFETCH(QString, name);
        QFETCH(int, code);
        const FieldType type(text);
        QCOMPARE(type.getName(), name);
        QCOMPARE(type.getCode(), code);
        // Validity follows the code alone: any code above 0 is a valid type.
        QCOMPARE(type.isValid(), code > 0);
        // The round trip through the code text and the one-character form is checked only for
        // valid types, since code 0 has no type to come back to.
        if (code > 0) {
            // The type-naming text a field carries gives the same type back.
            QCOMPARE(FieldType(type.getCodeText()), type);
            QCOMPARE(FieldType(QString(QChar(type.getCode()))), type);
        }
    }

    void fieldTypeComparesWithItsName()
    {
        const FieldType link(QStringLiteral("link"));
        QVERIFY(link == "link");
        QVERIFY("link" == link);
        QVERIFY(link != "date");
        QVERIFY(link.isLink());
        // isLink() is true for "linkcombo" as well as for "link".
        QVERIFY(FieldType(QStringLiteral("linkcombo")).isLink());
        QVERIFY(!FieldType(QStringLiteral("string")).isLink());
        QVERIFY(FieldType(QStringLiteral("rub")).isNumber());
        // Every type name of the shared constants is known.
        for (const QString &name : FieldType::typeNames())
            QVERIFY2(FieldType(name).isValid(), qPrintable(name));
        QVERIFY(FieldType::typeNames().contains(FieldConstants::fieldTypeMultyline));
    }

    // The four-argument form gives a name-and-value pair: the alias is taken from the name and the
    // second value is left invalid.
    void shortConstructorMakesAFieldAndValueEntry()
    {
        const FieldInfo entry(FieldConstants::customFilterFieldName, QStringLiteral("(@filterfield@ = 5)"), "", "");
        QCOMPARE(entry.name, FieldConstants::customFilterFieldName);
        QCOMPARE(entry.alias, FieldConstants::customFilterFieldName);
        QCOMPARE(entry.value.toString(), QStringLiteral("(@filterfield@ = 5)"));
        QVERIFY(!entry.secondValue.isValid());
        // An empty name with a null value makes an empty entry.
        QVERIFY(FieldInfo("", QVariant(), "", "").isEmpty());
    }

    // The options dialog builds its descriptors with every member given in order.
    void fullConstructorKeepsEveryMemberInOrder()
    {
        const FieldType type(QStringLiteral("list"));
        const QVariant value(QStringLiteral("Месяц"));
        // The arguments are positional, so their order must match the constructor's;
        // value.toString() takes the second value's place, which the checks below rely on.
        const FieldInfo f("ПериодОтчета", "ПериодОтчета", "", "", "", "", "Период отчёта", "Период для отчётов",
                          type, FieldQuery("", "", "", QStringList()), QList<FieldInfo>(),
                          QStringList{"День", "Месяц"}, QStringList(), true, true, value, value.toString(),
                          "letters_and_digits", false, false, "", "", "", quint64(0), false, false, false, 0,
                          "", "", "", false, "", false, false, false, false, 0);
        QCOMPARE(f.name, QStringLiteral("ПериодОтчета"));
        QCOMPARE(f.alias, QStringLiteral("ПериодОтчета"));
        QCOMPARE(f.caption, QStringLiteral("Период отчёта"));
        QCOMPARE(f.description, QStringLiteral("Период для отчётов"));
        QCOMPARE(f.type, type);
        QVERIFY(f.query.isEmpty());
        QCOMPARE(f.listValues, QStringList({"День", "Месяц"}));
        QVERIFY(f.visible && f.editable);
        QCOMPARE(f.value, value);
        QCOMPARE(f.secondValue.toString(), QStringLiteral("Месяц"));
        QCOMPARE(f.inputRule, QStringLiteral("letters_and_digits"));
        QCOMPARE(f.getMetaAlias(), QStringLiteral("ПериодОтчета"));

        // A copy with its own value leaves the original as it was.
        FieldInfo copy = f;
        copy.value = QStringLiteral("День");
        QCOMPARE(f.value, value);
        QCOMPARE(copy.caption, f.caption);
        // The copy is wrapped in a QVariant and read back, and it must keep its own value through
        // the round trip.
        const QVariant carried = QVariant::fromValue(copy);
        QCOMPARE(carried.value<FieldInfo>().value.toString(), QStringLiteral("День"));
    }

    void convertFieldValueFromDb_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("shown");
        // A quoted text loses its outer quotes, and a doubled quote inside it becomes a single
        // one.
        QTest::newRow("quoted text") << "'Д''Артаньян'" << "string" << QVariant("Д'Артаньян") << "Д'Артаньян";
        QTest::newRow("bare text") << "Договор" << "text" << QVariant("Договор") << "Договор";
        QTest::newRow("integer") << "42" << "integer" << QVariant(qlonglong(42)) << "42";
        // Text that does not parse gives an invalid QVariant and an empty display text.
        QTest::newRow("bad integer") << "4x" << "integer" << QVariant() << "";
        // A comma is read as the decimal separator, so "12,5" becomes 12.5, which is shown with a
        // point.
        QTest::newRow("money with comma") << "12,5" << "rub" << QVariant(12.5) << "12.5";
        QTest::newRow("true") << "TRUE" << "bool" << QVariant(true) << "TRUE";
        // A boolean is shown in upper case, whatever the case of its text.
        QTest::newRow("false") << "false" << "bool" << QVariant(false) << "FALSE";
        // A date is written quoted in yyyy.MM.dd form and shown as dd.MM.yyyy.
        QTest::newRow("date") << "'2014.03.12'" << "date" << QVariant(QDate(2014, 3, 12)) << "12.03.2014";
        QTest::newRow("bad date") << "'2014.13.12'" << "date" << QVariant() << "";
        QTest::newRow("timestamp") << "'2014.03.12 10:20:30'" << "timestamp"
                                   << QVariant(QDateTime(QDate(2014, 3, 12), QTime(10, 20, 30)))
                                   << "12.03.2014 10:20:30";
        // The largest unsigned 64-bit id must stay a qulonglong rather than overflow a signed
        // integer.
        QTest::newRow("link id") << "18446744073709551615" << "link"
                                 << QVariant(qulonglong(18446744073709551615ULL)) << "18446744073709551615";
        QTest::newRow("null") << "NULL" << "string" << QVariant() << "";
        QTest::newRow("empty") << "" << "integer" << QVariant() << "";
    }

    void convertFieldValueFromDb()
    {
        QFETCH(QString, text);
        QFETCH(QString, type);
        QFETCH(QVariant, value);
        QFETCH(QString, shown);
        // The display text starts as "stale", so each row shows that the conversion overwrites it,
        // even when it must become empty.
        QString out = QStringLiteral("stale");
        const QVariant result = FieldInfo::convertFieldValueFromDb(text, FieldType(type), QString(), out);
        QCOMPARE(result, value);
        QCOMPARE(out, shown);
    }
};

// The tests run without a GUI application.
QTEST_GUILESS_MAIN(TestFieldInfo)
#include "tst_fieldinfo.moc"
