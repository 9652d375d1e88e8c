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
#include "guihelper.h"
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

// A FieldTextEdit subclass with no behaviour of its own. Its Q_OBJECT gives it a meta-object of
// its own, so qobject_cast can tell an editor built by the plugin creator from a stock
// FieldTextEdit.
class UpperCaseEdit : public FieldTextEdit
{
    Q_OBJECT
public:
    using FieldTextEdit::FieldTextEdit;
};

// A creator registered in pluginEditorIsChosenByKey. The helper must ask it only for the field
// whose type and alias match its key, and its counter records how often it was asked.
class UpperCaseEditCreator : public FieldEditCreator
{
    Q_OBJECT
    Q_INTERFACES(FieldEditCreator)
public:
    // The key is the field type, a point, then the field alias. A string field "Шифр" matches it;
    // a string field "Имя" or a link field "Шифр" does not.
    QString getFieldEditKey() override { return QStringLiteral("string.Шифр"); }
    FieldEdit *create(const FieldInfo &f, ChangesChecker *checker, QWidget *parent) override
    {
        // Counted on every call, so the test can show that of three createFieldEdit calls only one
        // reached this creator.
        ++made;
        return new UpperCaseEdit(f, checker, parent);
    }
    // Number of editors this creator has built; starts at zero for each creator object.
    int made = 0;
};

class TestFieldEdits : public QObject
{
    Q_OBJECT

private slots:
    // Every test below reaches editors through objectGuiHelper, so it is created once before the
    // first test and deleted after the last one.
    void initTestCase() { objectGuiHelper = new ObjectGuiHelper(); }
    void cleanupTestCase() { delete objectGuiHelper; }

    void stockEditorByType_data();
    void stockEditorByType();
    void valuesRoundTrip_data();
    void valuesRoundTrip();
    void emptyEditorsAreInvalid();
    void numberEditorTakesWhatPeopleWrite_data();
    void numberEditorTakesWhatPeopleWrite();
    void dateEditorTakesDatesWithOrWithoutPoints();
    void userEditsMarkTheWindowChanged();
    void queryLiteralsAreQuoted();
    void pluginEditorIsChosenByKey();
    void emptyLinkEditorIsInvalid();
    void listEditorTakesValuesOneByOne_data();
    void listEditorTakesValuesOneByOne();
};

// Several field types share one editor class: "string" and "text" both give FieldTextEdit,
// "integer" and "rub" give FieldNumberEdit, and "linkcombo" and "list" give FieldListEdit.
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
    // The editor is built from a description with no value and no changes checker; the stack
    // widget is its parent.
    FieldEdit *edit = objectGuiHelper->createFieldEdit(field(QStringLiteral("Поле"), type), nullptr, &parent);
    QVERIFY(edit);
    // The meta-object's class name is compared, so the exact class must match; a subclass with its
    // own Q_OBJECT would fail this row.
    QCOMPARE(QString::fromLatin1(edit->metaObject()->className()), className);
    QVERIFY(edit->widget());
    // The alias comes from the name given to field(), so here it must be "Поле".
    QCOMPARE(edit->getFieldMetaAlias(), QStringLiteral("Поле"));
    delete edit;
}

// Each row gives a value and the text getValueForShow must make of it. Dates show as
// day.month.year, so QDate(2024, 3, 5) gives "05.03.2024", and timestamps add hours, minutes and
// seconds. Money 1234.5 shows as "1234.5", with a point and no digit groups, unlike the line edit
// text checked in numberEditorTakesWhatPeopleWrite.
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
    // The value must come back as it was set. It must also be written into the FieldInfo the
    // editor hands out, not only into its widget.
    edit->setValue(value);
    QCOMPARE(edit->getValue(), value);
    QCOMPARE(edit->getValueForShow(), shown);
    QCOMPARE(edit->getFieldInfo().value, value);
    // setField shows a new description's value.
    FieldInfo f = edit->getField();
    // The editor's own description is handed back to it, so the value must survive a setField
    // round trip.
    edit->setField(f);
    QCOMPARE(edit->getValue(), value);
    delete edit;
}

void TestFieldEdits::emptyEditorsAreInvalid()
{
    QWidget parent;
    // "float" is in this list but has no row in stockEditorByType, so only here does it go through
    // createFieldEdit.
    for (const QString &type : QStringList({"string", "integer", "float", "date", "timestamp", "link", "list"})) {
        FieldEdit *edit = objectGuiHelper->createFieldEdit(field(QStringLiteral("Поле"), type), nullptr, &parent);
        // A fresh editor holds no value. Setting an invalid QVariant must keep it that way rather
        // than turning it into zero, an empty string or an empty date.
        QVERIFY2(!edit->getValue().isValid(), qPrintable(type));
        edit->setValue(QVariant());
        QVERIFY2(!edit->getValue().isValid(), qPrintable(type));
        // In a condition an empty text line is the empty text; no other editor gives a value.
        QCOMPARE(edit->getValueForQuery(), type == QLatin1String("string") ? QStringLiteral("''") : QString());
        delete edit;
    }
    // A number editor keeps a text that is no number, has no value for it and says why.
    auto *number = new FieldNumberEdit(field(QStringLiteral("Число"), QStringLiteral("integer")), nullptr, &parent);
    // keyClicks sends one key event per character. The editor must keep every character, the "x"
    // too, rather than refuse keys it cannot read.
    QTest::keyClicks(number->getLineEdit(), QStringLiteral("1x2"));
    QCOMPARE(number->getLineEdit()->text(), QStringLiteral("1x2"));
    // The text "1x2" cannot be read as a number, so there is no value, and inputProblem must hold
    // a message saying so.
    QVERIFY(!number->getValue().isValid());
    QVERIFY(!number->inputProblem().isEmpty());
    delete number;
    // A date editor with a date that does not exist has no value, and says why.
    auto *date = new FieldDateEdit(field(QStringLiteral("Дата"), QStringLiteral("date")), nullptr, &parent);
    // The text is set directly, with no key events. 31 February does not exist, so no date is made
    // and the problem text must quote what was written.
    date->getLineEdit()->setText(QStringLiteral("31.02.2024"));
    QVERIFY(!date->getValue().isValid());
    QVERIFY(date->inputProblem().contains(QStringLiteral("31.02.2024")));
    delete date;
}

// Each row gives what the user pastes, the value it must read as, and the line text once editing
// ends. When the text cannot be read, the line keeps it exactly as typed.
void TestFieldEdits::numberEditorTakesWhatPeopleWrite_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QVariant>("value");   // invalid: the text does not read
    QTest::addColumn<QString>("shown");    // the text once the user goes on
    // The editor shows digit groups apart by no-break spaces, as the lists do.
    auto nbsp = [](QString text) { return text.replace(QLatin1Char(' '), QChar(0x00A0)); };
    // Money always shows two decimals with a comma. "1 250 000,50" with plain spaces reads as
    // 1250000.5 and is shown again with no-break spaces between the groups.
    QTest::newRow("pasted amount") << "rub" << "1 250 000,50" << QVariant(1250000.5)
                                   << nbsp("1 250 000,50");
    // A point is taken as the decimal sign too. "1250000.5" gives the same value and the same
    // grouped text as the row above.
    QTest::newRow("amount with a point") << "rub" << "1250000.5" << QVariant(1250000.5)
                                         << nbsp("1 250 000,50");
    QTest::newRow("amount of no-break spaces") << "rub" << nbsp("2 000") << QVariant(2000.0)
                                               << nbsp("2 000,00");
    // A small negative amount has no groups to separate. Its fraction is padded to two places:
    // "-15,5" shows as "-15,50".
    QTest::newRow("negative amount") << "rub" << "-15,5" << QVariant(-15.5) << "-15,50";
    // A "float" field keeps its own decimals rather than money's two: 12345.125 shows its three.
    QTest::newRow("number") << "float" << "12 345,125" << QVariant(12345.125)
                            << nbsp("12 345,125");
    // An integer accepts groups when typed but is shown without them: "1 250" reads as 1250 and
    // shows "1250".
    QTest::newRow("integer in groups") << "integer" << "1 250" << QVariant(qlonglong(1250)) << "1250";
    // These rows cannot be read: a fraction in an integer, groups of two digits instead of three,
    // or a currency word after the amount. Each leaves the value invalid and the text untouched.
    QTest::newRow("integer with a fraction") << "integer" << "12,5" << QVariant() << "12,5";
    QTest::newRow("groups of two") << "rub" << "12 34" << QVariant() << "12 34";
    QTest::newRow("with a currency") << "rub" << "100 руб." << QVariant() << "100 руб.";
}

void TestFieldEdits::numberEditorTakesWhatPeopleWrite()
{
    QFETCH(QString, type);
    QFETCH(QString, typed);
    QFETCH(QVariant, value);
    QFETCH(QString, shown);
    QWidget parent;
    ChangesChecker checker;
    // A real checker is passed so that the paste can be seen to mark a change.
    auto *edit = new FieldNumberEdit(field(QStringLiteral("ЦенаРаботы"), type), &checker, &parent);
    QLineEdit *line = edit->getLineEdit();
    // The parent is shown so that setFocus on the line edit can take effect.
    parent.show();
    // Pasted as a whole, as a user pastes a copied amount.
    line->setFocus();
    // insert() puts the whole string in at once, as a paste does. Before editing ends the text
    // must stay exactly as pasted, so the digit groups are only rewritten on editingFinished.
    line->insert(typed);
    QCOMPARE(line->text(), typed);
    QVERIFY(checker.haveChanged());
    // editingFinished is emitted by hand instead of moving focus away. This is the point where the
    // text is reformatted, or marked when it cannot be read.
    emit line->editingFinished();
    QCOMPARE(line->text(), shown);
    QCOMPARE(edit->getValue(), value);
    // The problem text is empty exactly when the value reads, and the line is marked unreadable
    // exactly when it does not.
    QCOMPARE(edit->inputProblem().isEmpty(), value.isValid());
    QCOMPARE(GuiHelper::isMarkedUnreadable(line), !value.isValid());
    // When the text cannot be read, the tooltip must quote it, e.g. "100 руб.".
    if (!value.isValid())
        QVERIFY2(line->toolTip().contains(typed), qPrintable(line->toolTip()));
    // A value set by the program is shown the same way, and clears a mark.
    if (value.isValid()) {
        edit->setValue(value);
        QCOMPARE(line->text(), shown);
    } else {
        // 7.0 is a value the program sets; setting it must also drop the unreadable mark left by
        // the failed text.
        edit->setValue(QVariant(7.0));
        QVERIFY(!GuiHelper::isMarkedUnreadable(line));
    }
    delete edit;
}

void TestFieldEdits::dateEditorTakesDatesWithOrWithoutPoints()
{
    QWidget parent;
    parent.show();
    auto *date = new FieldDateEdit(field(QStringLiteral("Дата"), QStringLiteral("date")), nullptr, &parent);
    // Eight digits with no points are read as day, month and year. The value is there already
    // while typing, before editingFinished: "01022026" gives 1 February 2026.
    QTest::keyClicks(date->getLineEdit(), QStringLiteral("01022026"));
    QCOMPARE(date->getLineEdit()->text(), QStringLiteral("01022026"));
    QCOMPARE(date->getValue().toDate(), QDate(2026, 2, 1));
    // Once editing ends, the points are put in: "01.02.2026".
    emit date->getLineEdit()->editingFinished();
    QCOMPARE(date->getLineEdit()->text(), QStringLiteral("01.02.2026"));
    QVERIFY(date->inputProblem().isEmpty());
    delete date;
    auto *stamp = new FieldDateEdit(field(QStringLiteral("Время"), QStringLiteral("timestamp")), nullptr, &parent);
    // A timestamp takes a one-digit hour after the date. "9:05" becomes 09:05 with zero seconds,
    // and is shown as "01.02.2026 09:05:00".
    QTest::keyClicks(stamp->getLineEdit(), QStringLiteral("01022026 9:05"));
    QCOMPARE(stamp->getValue().toDateTime(), QDateTime(QDate(2026, 2, 1), QTime(9, 5)));
    emit stamp->getLineEdit()->editingFinished();
    QCOMPARE(stamp->getLineEdit()->text(), QStringLiteral("01.02.2026 09:05:00"));
    delete stamp;
}

void TestFieldEdits::userEditsMarkTheWindowChanged()
{
    QWidget parent;
    ChangesChecker checker;
    QSignalSpy changed(&checker, &ChangesChecker::changed);
    auto *text = new FieldTextEdit(field(QStringLiteral("Имя"), QStringLiteral("string")), &checker, &parent);
    // A description set by the program must not count as a user change.
    text->setField(field(QStringLiteral("Имя"), QStringLiteral("string")));
    QVERIFY(!checker.haveChanged());
    QSignalSpy edited(text, &FieldEdit::valueChanged);
    // Three key clicks give three valueChanged signals, one per character, but the checker's
    // changed signal fires only once.
    QTest::keyClicks(text->getLineEdit(), QStringLiteral("abc"));
    QVERIFY(checker.haveChanged());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(edited.count(), 3);
    QCOMPARE(text->getValue().toString(), QStringLiteral("abc"));
    // Read-only is passed through to the line edit as well as kept by the editor.
    text->setReadOnly(true);
    QVERIFY(text->getLineEdit()->isReadOnly());
    QVERIFY(text->getReadOnly());
    delete text;
}

void TestFieldEdits::queryLiteralsAreQuoted()
{
    QWidget parent;
    // These three editors belong to the stack widget parent but are deleted explicitly at the end
    // of the test.
    FieldEdit *text = objectGuiHelper->createFieldEdit(field(QStringLiteral("Имя"), QStringLiteral("string")), nullptr, &parent);
    text->setValue(QStringLiteral("O'Brien"));
    // A string literal is wrapped in single quotes, with each quote inside doubled: "O'Brien"
    // becomes "'O''Brien'".
    QCOMPARE(text->getValueForQuery(), QStringLiteral("'O''Brien'"));
    FieldEdit *date = objectGuiHelper->createFieldEdit(field(QStringLiteral("Дата"), QStringLiteral("date")), nullptr, &parent);
    // A date literal in the form 'yyyy.MM.dd' is read into a QDate, and written back in exactly
    // the same form.
    date->setValueForQuery(QStringLiteral("'2024.03.05'"));
    QCOMPARE(date->getValue().toDate(), QDate(2024, 3, 5));
    QCOMPARE(date->getValueForQuery(), QStringLiteral("'2024.03.05'"));
    FieldEdit *flag = objectGuiHelper->createFieldEdit(field(QStringLiteral("Флаг"), QStringLiteral("bool")), nullptr, &parent);
    // A bool literal TRUE is read and written back unchanged.
    flag->setValueForQuery(QStringLiteral("TRUE"));
    QCOMPARE(flag->getValueForQuery(), QStringLiteral("TRUE"));
    delete text;
    delete date;
    delete flag;
}

void TestFieldEdits::pluginEditorIsChosenByKey()
{
    UpperCaseEditCreator creator;
    // Both checks need the Q_INTERFACES declaration: qobject_cast to the interface, and
    // qt_metacast with the interface id.
    QCOMPARE(qobject_cast<FieldEditCreator *>(&creator), &creator);
    QVERIFY(creator.qt_metacast(FieldEditCreator_iid));
    objectGuiHelper->registerFieldEditCreator(&creator);
    // The creator is looked up by the same "type.alias" key that getFieldEditKey returns.
    QCOMPARE(objectGuiHelper->getFieldEditCreator(QStringLiteral("string.Шифр")), &creator);
    QWidget parent;
    FieldEdit *own = objectGuiHelper->createFieldEdit(field(QStringLiteral("Шифр"), QStringLiteral("string")), nullptr, &parent);
    QVERIFY(qobject_cast<UpperCaseEdit *>(own));
    // Another field of the same type, or the same alias of another type, gets the stock editor.
    FieldEdit *other = objectGuiHelper->createFieldEdit(field(QStringLiteral("Имя"), QStringLiteral("string")), nullptr, &parent);
    FieldEdit *link = objectGuiHelper->createFieldEdit(field(QStringLiteral("Шифр"), QStringLiteral("link")), nullptr, &parent);
    // The string field "Имя" gets an editor that is not the plugin's class; the link "Шифр" gets
    // the stock FieldDictTextEdit.
    QVERIFY(!qobject_cast<UpperCaseEdit *>(other));
    QVERIFY(qobject_cast<FieldDictTextEdit *>(link));
    // One: only the string field "Шифр" reached the creator.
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
    // Record id 0 counts as no record, so the value stays invalid.
    link->setValue(qulonglong(0));
    QVERIFY(!link->getValue().isValid());
    FieldInfo f = link->getField();
    f.value = qulonglong(7);
    f.secondValue = QStringLiteral("Седьмая");
    // A description carries the record id in value and the text to show in secondValue. The line
    // edit shows "Седьмая", while getValueForShow gives the id "7".
    link->setField(f);
    QCOMPARE(link->getValue().toULongLong(), 7ULL);
    QCOMPARE(link->getLineEdit()->text(), QStringLiteral("Седьмая"));
    QCOMPARE(link->getValueForShow(), QStringLiteral("7"));
    // Clearing the record leaves no value, as a fresh editor has.
    link->clearRecord();
    QVERIFY(!link->getValue().isValid());
    delete link;
}

// Each row gives a stored list condition, the values typed one at a time, and then the list lines
// and query text expected. In the text row "Д-2022/07" is added twice but listed once, and "О'Нил"
// is written with a doubled quote. Money rows show no-break-space groups with a comma but are
// written with a point and no groups: "1250,5" becomes 1250.5. Dates show as 10.05.2021 and are
// written as '2021.05.10'. Query items are joined by a comma and a line break.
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
    // An empty stored condition starts the list with no lines.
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
    // The stored condition is read back into list lines, e.g. "(2, 3)" gives "2" and "3".
    list->setValueForQuery(stored);
    // The value editor's line edit is either a child of its widget or the widget itself, so both
    // places are tried.
    auto *line = list->getValueEdit()->widget()->findChild<QLineEdit *>();
    if (!line)
        line = qobject_cast<QLineEdit *>(list->getValueEdit()->widget());
    QVERIFY(line);
    for (const QString &value : typed) {
        line->setText(value);
        // The add button moves the typed text into the list, skipping a value already listed.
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
    // Each row's first typed value is already in the list, so the text left waiting in the editor
    // adds nothing to the query.
    QCOMPARE(list->getValueForQuery(), written);
    list->getListWidget()->selectAll();
    list->getRemoveButton()->click();
    QCOMPARE(list->getListWidget()->count(), 0);
    // With every line removed, the query is just the value still in the editor, put in
    // parentheses: ('Д-2022/07') in the text row.
    QCOMPARE(list->getValueForQuery(), FieldEdit::valueToQueryText(list->getValueEdit()->getValue(), FieldType(type))
                                           .prepend(QLatin1Char('(')).append(QLatin1Char(')')));
    line->clear();
    // With no lines left and nothing typed, the list editor has no value at all.
    QVERIFY(!list->getValue().isValid());
}

QTEST_MAIN(TestFieldEdits)
#include "tst_fieldedits.moc"
