// Field editors by field type: values in and out, empty editors, query literals, the changes
// they report, and plugin editors chosen by their "type.alias" key.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>
#include <QSignalSpy>
#include <QTest>

#include "changeschecker.h"
#include "fieldbooledit.h"
#include "fielddateedit.h"
#include "fielddicttextedit.h"
#include "fieldeditcreator.h"
#include "fieldfilepathedit.h"
#include "fieldlistedit.h"
#include "fieldnumberedit.h"
#include "fieldtextedit.h"
#include "listvaluesfieldedit.h"
#include "objectguihelper.h"

namespace {
FieldInfo field(const QString &name, const QString &type)
{
    FieldInfo f(name, QVariant(), name, name);
    f.type = FieldType(type);
    return f;
}
}

class UpperCaseEdit : public FieldTextEdit
{
    Q_OBJECT
public:
    using FieldTextEdit::FieldTextEdit;
};

class UpperCaseEditCreator : public FieldEditCreator
{
    Q_OBJECT
    Q_INTERFACES(FieldEditCreator)
public:
    QString getFieldEditKey() override { return QStringLiteral("string.Шифр"); }
    FieldEdit *create(const FieldInfo &f, ChangesChecker *checker, QWidget *parent) override
    {
        ++made;
        return new UpperCaseEdit(f, checker, parent);
    }
    int made = 0;
};

class TestFieldEdits : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { objectGuiHelper = new ObjectGuiHelper(); }
    void cleanupTestCase() { delete objectGuiHelper; }

    void stockEditorByType_data();
    void stockEditorByType();
    void valuesRoundTrip_data();
    void valuesRoundTrip();
    void emptyEditorsAreInvalid();
    void userEditsMarkTheWindowChanged();
    void queryLiteralsAreQuoted();
    void pluginEditorIsChosenByKey();
    void emptyLinkEditorIsInvalid();
    void listEditorTakesValuesOneByOne_data();
    void listEditorTakesValuesOneByOne();
};

void TestFieldEdits::stockEditorByType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("className");
    QTest::newRow("string") << "string" << "FieldTextEdit";
    QTest::newRow("text") << "text" << "FieldTextEdit";
    QTest::newRow("integer") << "integer" << "FieldNumberEdit";
    QTest::newRow("rub") << "rub" << "FieldNumberEdit";
    QTest::newRow("date") << "date" << "FieldDateEdit";
    QTest::newRow("timestamp") << "timestamp" << "FieldDateEdit";
    QTest::newRow("bool") << "bool" << "FieldBoolEdit";
    QTest::newRow("link") << "link" << "FieldDictTextEdit";
    QTest::newRow("linkcombo") << "linkcombo" << "FieldListEdit";
    QTest::newRow("list") << "list" << "FieldListEdit";
    QTest::newRow("file") << "file" << "FieldFilePathEdit";
}

void TestFieldEdits::stockEditorByType()
{
    QFETCH(QString, type);
    QFETCH(QString, className);
    QWidget parent;
    FieldEdit *edit = objectGuiHelper->createFieldEdit(field(QStringLiteral("Поле"), type), nullptr, &parent);
    QVERIFY(edit);
    QCOMPARE(QString::fromLatin1(edit->metaObject()->className()), className);
    QVERIFY(edit->widget());
    QCOMPARE(edit->getFieldMetaAlias(), QStringLiteral("Поле"));
    delete edit;
}

void TestFieldEdits::valuesRoundTrip_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("shown");
    QTest::newRow("text") << "string" << QVariant(QStringLiteral("Договор №5")) << "Договор №5";
    QTest::newRow("integer") << "integer" << QVariant(qlonglong(42)) << "42";
    QTest::newRow("money") << "rub" << QVariant(1234.5) << "1234.5";
    QTest::newRow("date") << "date" << QVariant(QDate(2024, 3, 5)) << "05.03.2024";
    QTest::newRow("timestamp") << "timestamp" << QVariant(QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30)))
                               << "05.03.2024 10:20:30";
    QTest::newRow("flag") << "bool" << QVariant(true) << "true";
}

void TestFieldEdits::valuesRoundTrip()
{
    QFETCH(QString, type);
    QFETCH(QVariant, value);
    QFETCH(QString, shown);
    QWidget parent;
    FieldEdit *edit = objectGuiHelper->createFieldEdit(field(QStringLiteral("Поле"), type), nullptr, &parent);
    edit->setValue(value);
    QCOMPARE(edit->getValue(), value);
    QCOMPARE(edit->getValueForShow(), shown);
    QCOMPARE(edit->getFieldInfo().value, value);
    // setField shows a new description's value.
    FieldInfo f = edit->getField();
    edit->setField(f);
    QCOMPARE(edit->getValue(), value);
    delete edit;
}

void TestFieldEdits::emptyEditorsAreInvalid()
{
    QWidget parent;
    for (const QString &type : QStringList({"string", "integer", "float", "date", "timestamp", "link", "list"})) {
        FieldEdit *edit = objectGuiHelper->createFieldEdit(field(QStringLiteral("Поле"), type), nullptr, &parent);
        QVERIFY2(!edit->getValue().isValid(), qPrintable(type));
        edit->setValue(QVariant());
        QVERIFY2(!edit->getValue().isValid(), qPrintable(type));
        QVERIFY2(edit->getValueForQuery().isEmpty(), qPrintable(type));
        delete edit;
    }
    // A number editor does not take text.
    auto *number = new FieldNumberEdit(field(QStringLiteral("Число"), QStringLiteral("integer")), nullptr, &parent);
    QTest::keyClicks(number->getLineEdit(), QStringLiteral("1x2"));
    QCOMPARE(number->getValue().toLongLong(), 12LL);
    delete number;
    // A date editor with a half-typed date has no value.
    auto *date = new FieldDateEdit(field(QStringLiteral("Дата"), QStringLiteral("date")), nullptr, &parent);
    date->getLineEdit()->setText(QStringLiteral("31.02.2024"));
    QVERIFY(!date->getValue().isValid());
    delete date;
}

void TestFieldEdits::userEditsMarkTheWindowChanged()
{
    QWidget parent;
    ChangesChecker checker;
    QSignalSpy changed(&checker, &ChangesChecker::changed);
    auto *text = new FieldTextEdit(field(QStringLiteral("Имя"), QStringLiteral("string")), &checker, &parent);
    text->setField(field(QStringLiteral("Имя"), QStringLiteral("string")));
    QVERIFY(!checker.haveChanged());
    QSignalSpy edited(text, &FieldEdit::valueChanged);
    QTest::keyClicks(text->getLineEdit(), QStringLiteral("abc"));
    QVERIFY(checker.haveChanged());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(edited.count(), 3);
    QCOMPARE(text->getValue().toString(), QStringLiteral("abc"));
    text->setReadOnly(true);
    QVERIFY(text->getLineEdit()->isReadOnly());
    QVERIFY(text->getReadOnly());
    delete text;
}

void TestFieldEdits::queryLiteralsAreQuoted()
{
    QWidget parent;
    FieldEdit *text = objectGuiHelper->createFieldEdit(field(QStringLiteral("Имя"), QStringLiteral("string")), nullptr, &parent);
    text->setValue(QStringLiteral("O'Brien"));
    QCOMPARE(text->getValueForQuery(), QStringLiteral("'O''Brien'"));
    FieldEdit *date = objectGuiHelper->createFieldEdit(field(QStringLiteral("Дата"), QStringLiteral("date")), nullptr, &parent);
    date->setValueForQuery(QStringLiteral("'2024.03.05'"));
    QCOMPARE(date->getValue().toDate(), QDate(2024, 3, 5));
    QCOMPARE(date->getValueForQuery(), QStringLiteral("'2024.03.05'"));
    FieldEdit *flag = objectGuiHelper->createFieldEdit(field(QStringLiteral("Флаг"), QStringLiteral("bool")), nullptr, &parent);
    flag->setValueForQuery(QStringLiteral("TRUE"));
    QCOMPARE(flag->getValueForQuery(), QStringLiteral("TRUE"));
    delete text;
    delete date;
    delete flag;
}

void TestFieldEdits::pluginEditorIsChosenByKey()
{
    UpperCaseEditCreator creator;
    QCOMPARE(qobject_cast<FieldEditCreator *>(&creator), &creator);
    QVERIFY(creator.qt_metacast(FieldEditCreator_iid));
    objectGuiHelper->registerFieldEditCreator(&creator);
    QCOMPARE(objectGuiHelper->getFieldEditCreator(QStringLiteral("string.Шифр")), &creator);
    QWidget parent;
    FieldEdit *own = objectGuiHelper->createFieldEdit(field(QStringLiteral("Шифр"), QStringLiteral("string")), nullptr, &parent);
    QVERIFY(qobject_cast<UpperCaseEdit *>(own));
    // Another field of the same type, or the same alias of another type, gets the stock editor.
    FieldEdit *other = objectGuiHelper->createFieldEdit(field(QStringLiteral("Имя"), QStringLiteral("string")), nullptr, &parent);
    FieldEdit *link = objectGuiHelper->createFieldEdit(field(QStringLiteral("Шифр"), QStringLiteral("link")), nullptr, &parent);
    QVERIFY(!qobject_cast<UpperCaseEdit *>(other));
    QVERIFY(qobject_cast<FieldDictTextEdit *>(link));
    QCOMPARE(creator.made, 1);
    delete own;
    delete other;
    delete link;
}

void TestFieldEdits::emptyLinkEditorIsInvalid()
{
    QWidget parent;
    auto *link = new FieldDictTextEdit(field(QStringLiteral("Ссылка"), QStringLiteral("link")), nullptr, &parent);
    QVERIFY(!link->getValue().isValid());
    link->setValue(qulonglong(0));
    QVERIFY(!link->getValue().isValid());
    FieldInfo f = link->getField();
    f.value = qulonglong(7);
    f.secondValue = QStringLiteral("Седьмая");
    link->setField(f);
    QCOMPARE(link->getValue().toULongLong(), 7ULL);
    QCOMPARE(link->getLineEdit()->text(), QStringLiteral("Седьмая"));
    QCOMPARE(link->getValueForShow(), QStringLiteral("7"));
    link->clearRecord();
    QVERIFY(!link->getValue().isValid());
    delete link;
}

void TestFieldEdits::listEditorTakesValuesOneByOne_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("valueEditor");
    QTest::addColumn<QString>("stored");        // the list as a stored condition holds it
    QTest::addColumn<QStringList>("typed");     // values typed one by one into the value editor
    QTest::addColumn<QStringList>("shown");     // the list's lines afterwards
    QTest::addColumn<QString>("written");       // the list's query form afterwards
    QTest::newRow("text")
        << "string" << "FieldTextEdit" << "('Д-2021/45')" << QStringList{"Д-2022/07", "О'Нил", "Д-2022/07"}
        << QStringList{"Д-2021/45", "Д-2022/07", "О'Нил"} << "('Д-2021/45',\n'Д-2022/07',\n'О''Нил')";
    QTest::newRow("number") << "integer" << "FieldNumberEdit" << "(2, 3)" << QStringList{"6"}
                            << QStringList{"2", "3", "6"} << "(2,\n3,\n6)";
    QTest::newRow("money") << "rub" << "FieldNumberEdit" << "" << QStringList{"48500000", "1250,5"}
                           << QStringList{"48\u00A0500\u00A0000,00", "1\u00A0250,50"} << "(48500000,\n1250.5)";
    QTest::newRow("date") << "date" << "FieldDateEdit" << "('2021.03.01')" << QStringList{"10.05.2021"}
                          << QStringList{"01.03.2021", "10.05.2021"} << "('2021.03.01',\n'2021.05.10')";
}

void TestFieldEdits::listEditorTakesValuesOneByOne()
{
    QFETCH(QString, type);
    QFETCH(QString, valueEditor);
    QFETCH(QString, stored);
    QFETCH(QStringList, typed);
    QFETCH(QStringList, shown);
    QFETCH(QString, written);
    QWidget parent;
    QScopedPointer<FieldEdit> edit(
        objectGuiHelper->createFieldEdit(field(QStringLiteral("Поле"), type), nullptr, &parent, true));
    auto *list = qobject_cast<ListValuesFieldEdit *>(edit.data());
    QVERIFY(list);
    QCOMPARE(QString::fromLatin1(list->getValueEdit()->metaObject()->className()), valueEditor);
    list->setValueForQuery(stored);
    auto *line = list->getValueEdit()->widget()->findChild<QLineEdit *>();
    if (!line)
        line = qobject_cast<QLineEdit *>(list->getValueEdit()->widget());
    QVERIFY(line);
    for (const QString &value : typed) {
        line->setText(value);
        list->getAddButton()->click();
        QVERIFY(line->text().isEmpty());        // the value editor is emptied for the next value
    }
    QStringList lines;
    for (int i = 0; i < list->getListWidget()->count(); ++i)
        lines << list->getListWidget()->item(i)->text();
    QCOMPARE(lines, shown);
    QCOMPARE(list->getValueForQuery(), written);

    // A value typed but not added counts; removing the selected lines takes them out.
    line->setText(typed.first());
    QCOMPARE(list->getValueForQuery(), written);
    list->getListWidget()->selectAll();
    list->getRemoveButton()->click();
    QCOMPARE(list->getListWidget()->count(), 0);
    QCOMPARE(list->getValueForQuery(), FieldEdit::valueToQueryText(list->getValueEdit()->getValue(), FieldType(type))
                                           .prepend(QLatin1Char('(')).append(QLatin1Char(')')));
    line->clear();
    QVERIFY(!list->getValue().isValid());
}

QTEST_MAIN(TestFieldEdits)
#include "tst_fieldedits.moc"
