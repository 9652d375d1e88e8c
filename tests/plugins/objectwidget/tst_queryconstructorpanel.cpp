// The query constructor in the "Запросы" card, loaded as the client loads it, over the demo
// database: a stored query comes back into the trees and is stored again (base64 of the UTF-8
// text, Cyrillic included), a save without fields keeps what was stored, the edits that mark the
// record changed, a second show, a name the text cannot hold, and the card rendered to the build's
// render folder.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QLabel>
#include <QMimeData>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "baseitemdialog.h"
#include "changeschecker.h"
#include "fieldedit.h"
#include "messagerecorder.h"
#include "modalwidgetcloser.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectguihelper.h"
#include "plugintestbed.h"
#include "pluginloader.h"
#include "queryexecutor.h"
#include "queryunit.h"
#include "reportquerytext.h"
#include "testsupport.h"
#include "windowinput.h"

using ObjectInfo = ObjectHelper::ObjectInfo;
using Aliases = QMap<QString, QString>;
// Registering the alias map as a metatype lets QTest::addColumn<Aliases> and QFETCH carry it
// through data rows.
Q_DECLARE_METATYPE(Aliases)

namespace {

// The table alias under which every test inserts, reads back and opens its query records through
// PluginTestBed.
const QString queries = QStringLiteral("Запросы");
// Holds the query text as ReportQueryText::encode makes it; the tests compare it against base64 of
// the UTF-8 text.
const QString textField = QStringLiteral("ТекстЗапроса");
// Holds the shown aliases as QueryUnit::encodeQueryShowAliases makes them, keyed by the field's AS
// name.
const QString aliasesField = QStringLiteral("ПсевдонимыПолейЗапроса");
const QString nameField = QStringLiteral("Наименование");

// Two selected fields, one LEFT JOIN and one WHERE condition over main object
// "Справочники.Организации" with alias "Организации"; the first data row expects 2, 1 and 1 rows
// in the trees.
const QString joinQuery = QStringLiteral(
    "SELECT\n Пользователи.Логин AS ПользователиЛогин,\n Организации.Наименование AS ОрганизацииНаименование\n"
    "FROM\n Справочники.Организации AS Организации\n"
    "LEFT JOIN Справочники.Пользователи AS Пользователи ON Пользователи.Организация = Организации.Код\n"
    "WHERE\n Организации.Код = 10;");
// Four conditions, one of each form: LIKE with a doubled quote inside the literal, IS NOT NULL, an
// IN list broken across lines, and <>. Two fields and no join, so the row expects 2, 0 and 4.
const QString conditionsQuery = QStringLiteral(
    "SELECT\n Организации.Наименование AS Имя,\n Организации.ИНН AS ОрганизацииИНН\n"
    "FROM\n Справочники.Организации AS Организации\n"
    "WHERE\n Организации.Наименование LIKE 'О''%'\n AND Организации.ИНН IS NOT NULL \n"
    " AND Организации.Код IN (1,\n2)\n AND Организации.Код <> 3;");

// Finds a descendant of the panel's widget by object name; gives null when the panel or its widget
// is missing. The callers use the result directly, so each name must exist in the panel's form.
template<class T>
T *child(ObjectWidget *panel, const QString &name)
{
    return panel && panel->getWidget() ? panel->getWidget()->findChild<T *>(name) : nullptr;
}

// The rows a report query's text gives through the executor for the record of that id, each as
// its values joined, sorted; a failure is one row that says why.
QStringList rowsFor(const QString &text, quint64 record)
{
    // The record id is put into the text by ReportQueryText::substituteObject before execution, so
    // texts with "#Объект.Код" run against that one record.
    QueryExecutor::Result result = objectDataHelper->getQueryExecutor()->execQuery(
        ReportQueryText::substituteObject(text, record), true, false, {});
    // A failure is returned as a single "<failed: …>" row, so a caller can check value(0) and
    // print the executor's error.
    if (!result.success)
        return {QStringLiteral("<failed: %1>").arg(result.error)};
    return TestSupport::joinedRows(result.query);
}

} // namespace

class TestQueryConstructorPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void storedQueryComesBackAndIsStoredAgain_data();
    void storedQueryComesBackAndIsStoredAgain();
    void saveWithoutFieldsKeepsTheStoredQuery_data();
    void saveWithoutFieldsKeepsTheStoredQuery();
    void editsMarkTheRecordChanged_data();
    void editsMarkTheRecordChanged();
    void secondShowReadsTheSameQuery();
    void aliasTheTextCannotHoldStopsTheSave();
    void listConditionIsEnteredValueByValue();
    void handWrittenRequestIsSavedUnchangedWithItsRows_data();
    void handWrittenRequestIsSavedUnchangedWithItsRows();

private:
    // Null text leaves the text field unset and an empty map leaves the aliases unset; the
    // record's name carries the current data tag, so rows of one test get distinct names.
    quint64 newQuery(const QString &text, const Aliases &aliases = Aliases());
    // The panel out-parameter is set only when the card has exactly one panel, otherwise to null;
    // callers verify both card and panel.
    BaseItemDialog *openQuery(quint64 id, ObjectWidget **panel);

    // One bed serves every test function; initTestCase sets it up and cleanupTestCase tears it
    // down.
    PluginTestBed bed;
};

// On a Postgres run the test needs a Postgres server. Setup must succeed and the loader must know
// the "queryConstructorPanel" creator, so later failures are not about a missing plugin.
void TestQueryConstructorPanel::initTestCase()
{
    if (TestSupport::isPostgresRun())
        VN_REQUIRE_POSTGRES();
    QVERIFY2(bed.setUp(QStringLiteral("queryconstructorpanel")), qPrintable(bed.errorString()));
    QVERIFY(bed.loader->objectWidgetCreator(QStringLiteral("queryConstructorPanel")));
}

void TestQueryConstructorPanel::cleanupTestCase()
{
    PluginTestBed::closeAllWindows();
    bed.tearDown();
}

// Closing the windows and clearing the recorder after each test lets every test check
// recorder->count() from zero.
void TestQueryConstructorPanel::cleanup()
{
    PluginTestBed::closeAllWindows();
    bed.recorder->clear();
}

quint64 TestQueryConstructorPanel::newQuery(const QString &text, const Aliases &aliases)
{
    // "Ссылка" is set to 1 on every new query record.
    QVariantMap values{{nameField, QStringLiteral("Запрос %1").arg(QTest::currentDataTag())},
                       {QStringLiteral("Ссылка"), 1}};
    // isNull rather than isEmpty: the "no text" row passes QString() so that no text is stored at
    // all.
    if (!text.isNull())
        values.insert(textField, ReportQueryText::encode(text));
    if (!aliases.isEmpty())
        values.insert(aliasesField, QueryUnit::encodeQueryShowAliases(aliases));
    return PluginTestBed::insert(queries, values);
}

BaseItemDialog *TestQueryConstructorPanel::openQuery(quint64 id, ObjectWidget **panel)
{
    // The closer dismisses any modal window shown while the card opens; it lives only until
    // openQuery returns.
    ModalWidgetCloser closer;   // a stored query proposes no join
    BaseItemDialog *card = PluginTestBed::openCard(queries, id);
    *panel = card && card->getPanels().size() == 1 ? card->getPanels().first() : nullptr;
    return card;
}

// fields, joins and conditions are the top-level row counts expected in the selected-fields (and
// aliases), joins and wheres trees.
void TestQueryConstructorPanel::storedQueryComesBackAndIsStoredAgain_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Aliases>("aliases");
    QTest::addColumn<int>("fields");
    QTest::addColumn<int>("joins");
    QTest::addColumn<int>("conditions");

    QTest::newRow("join and condition")
        << joinQuery
        << Aliases{{QStringLiteral("ОрганизацииНаименование"), QStringLiteral("Организация «Ромашка»")},
                   {QStringLiteral("ПользователиЛогин"), QStringLiteral("Логин пользователя")}}
        << 2 << 1 << 1;
    // The alias map names only "Имя"; the second field, "ОрганизацииИНН", is left to its default.
    QTest::newRow("conditions of every form")
        << conditionsQuery << Aliases{{QStringLiteral("Имя"), QStringLiteral("Наименование организации")}} << 2 << 0 << 4;
}

void TestQueryConstructorPanel::storedQueryComesBackAndIsStoredAgain()
{
    QFETCH(QString, text);
    QFETCH(Aliases, aliases);
    QFETCH(int, fields);
    QFETCH(int, joins);
    QFETCH(int, conditions);
    const quint64 id = newQuery(text, aliases);
    QVERIFY(id);
    ObjectWidget *panel = nullptr;
    BaseItemDialog *card = openQuery(id, &panel);
    QVERIFY(card && panel);

    // The trees show the query and the main object is chosen; opening the card changes nothing.
    QCOMPARE(panel->property("queryStr").toString(), text);
    QCOMPARE(child<QTreeWidget>(panel, QStringLiteral("selectedFieldsTreeWidget"))->topLevelItemCount(), fields);
    QCOMPARE(child<QTreeWidget>(panel, QStringLiteral("joinsTreeWidget"))->topLevelItemCount(), joins);
    QCOMPARE(child<QTreeWidget>(panel, QStringLiteral("wheresTreeWidget"))->topLevelItemCount(), conditions);
    QCOMPARE(child<QComboBox>(panel, QStringLiteral("mainTableNameComboBox"))->currentText(),
             QStringLiteral("Справочники.Организации"));
    QCOMPARE(panel->property("mainTableAlias").toString(), QStringLiteral("Организации"));
    // The objects tree lists the database's objects whatever the query, so it only has to be
    // non-empty.
    QVERIFY(child<QTreeWidget>(panel, QStringLiteral("objectsTreeWidget"))->topLevelItemCount() > 0);
    auto *aliasTree = child<QTreeWidget>(panel, QStringLiteral("aliasesTreeWidget"));
    QCOMPARE(aliasTree->topLevelItemCount(), fields);
    // Column 0's UserRole holds the field's key and column 1's the alias; only keys present in the
    // data row are compared, since the others show defaults.
    for (int i = 0; i < aliasTree->topLevelItemCount(); ++i) {
        const QString key = aliasTree->topLevelItem(i)->data(0, Qt::UserRole).toString();
        if (aliases.contains(key))
            QCOMPARE(aliasTree->topLevelItem(i)->data(1, Qt::UserRole).toString(), aliases.value(key));
    }
    // Loading the query into the trees must not mark the record changed.
    QVERIFY(!card->getChecker()->haveChanged());

    // Saved again, the query is stored as it came: base64 of the UTF-8 text, one line, no prefix.
    QVERIFY2(card->save(), qPrintable(card->lastError()));
    const QString stored = PluginTestBed::field(queries, id, textField).toString();
    // QByteArray::toBase64 with default options emits no line breaks, which the next check relies
    // on.
    QCOMPARE(stored, QString::fromLatin1(text.toUtf8().toBase64()));
    QVERIFY(!stored.contains(QLatin1Char('\n')));
    QCOMPARE(ReportQueryText::decode(stored), text);
    // A constructor query is stored without the "NATIVE" form the native-text row uses.
    QVERIFY(!ReportQueryText::decode(stored).startsWith(QStringLiteral("NATIVE")));
    // Every shown alias the user gave is kept (the fields without one get their default).
    const Aliases storedAliases = QueryUnit::decodeQueryShowAliases(PluginTestBed::field(queries, id, aliasesField).toString());
    // The stored map has one entry per selected field, including those that got the default alias.
    QCOMPARE(storedAliases.size(), fields);
    for (auto it = aliases.cbegin(); it != aliases.cend(); ++it)
        QCOMPARE(storedAliases.value(it.key()), it.value());
    // The panel keeps the plain text it stored.
    QCOMPARE(panel->property("queryStr").toString(), text);

    // The trees' drag data is the panel's own, never the query master's.
    auto *objects = child<QTreeWidget>(panel, QStringLiteral("objectsTreeWidget"));
    // The scoped pointer owns the QMimeData returned by the model for the first row of the objects
    // tree.
    QScopedPointer<QMimeData> data(objects->model()->mimeData({objects->model()->index(0, 0)}));
    QVERIFY(data);
    QCOMPARE(data->formats(), QStringList{QStringLiteral("mime_objects_of_queryconstructor")});

    // Only one data row renders, so each image is written once per run.
    if (QTest::currentDataTag() == QLatin1String("join and condition")) {
        card->getWidget()->resize(980, 680);
        card->getWidget()->show();
        child<QTabWidget>(panel, QStringLiteral("tabWidget"))->setCurrentIndex(0);
        // processEvents lets the shown card lay out before grab(), so the image shows the sized
        // form and the chosen tab.
        QApplication::processEvents();
        // The folder comes from the VN_RENDER_DIR macro under the build path; mkpath creates it
        // when absent and succeeds when it already exists.
        const QString folder = TestSupport::buildPath(VN_RENDER_DIR);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(card->getWidget()->grab().save(folder + QStringLiteral("/card-query-constructor.png"), "PNG"));
        child<QTabWidget>(panel, QStringLiteral("tabWidget"))->setCurrentIndex(1);
        QApplication::processEvents();
        QVERIFY(card->getWidget()->grab().save(folder + QStringLiteral("/card-query-constructor-joins.png"), "PNG"));
    }
}

// Both rows leave the selected-fields tree empty: a NATIVE text does not parse, and with no text
// there is nothing to parse.
void TestQueryConstructorPanel::saveWithoutFieldsKeepsTheStoredQuery_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Aliases>("aliases");
    // A native text does not parse: the trees stay empty and the text stays as it was.
    QTest::newRow("native text")
        << QStringLiteral("NATIVE SELECT r.\"Код\" FROM s_content.\"РезультатыНиокр\" r")
        << Aliases{{QStringLiteral("Код"), QStringLiteral("Номер")}};
    QTest::newRow("no text") << QString() << Aliases();
}

void TestQueryConstructorPanel::saveWithoutFieldsKeepsTheStoredQuery()
{
    QFETCH(QString, text);
    QFETCH(Aliases, aliases);
    const quint64 id = newQuery(text, aliases);
    QVERIFY(id);
    // The values are read before opening as QVariant, so an absent field is compared as such after
    // the save.
    const QVariant textBefore = PluginTestBed::field(queries, id, textField);
    const QVariant aliasesBefore = PluginTestBed::field(queries, id, aliasesField);
    ObjectWidget *panel = nullptr;
    BaseItemDialog *card = openQuery(id, &panel);
    QVERIFY(card && panel);
    QCOMPARE(child<QTreeWidget>(panel, QStringLiteral("selectedFieldsTreeWidget"))->topLevelItemCount(), 0);
    QVERIFY(child<QTreeWidget>(panel, QStringLiteral("objectsTreeWidget"))->topLevelItemCount() > 0);
    // Index -1 means no main object was chosen from an empty query.
    QCOMPARE(child<QComboBox>(panel, QStringLiteral("mainTableNameComboBox"))->currentIndex(), -1);

    // A condition alone is no query; the other fields of the card are saved.
    child<QToolButton>(panel, QStringLiteral("addWhereToolButton"))->click();
    PluginTestBed::editorOf(card, nameField)->setValue(QStringLiteral("Переименованный запрос"));
    QVERIFY2(card->save(), qPrintable(card->lastError()));
    QCOMPARE(PluginTestBed::field(queries, id, nameField).toString(), QStringLiteral("Переименованный запрос"));
    QCOMPARE(PluginTestBed::field(queries, id, textField), textBefore);
    QCOMPARE(PluginTestBed::field(queries, id, aliasesField), aliasesBefore);
    // The save must not raise any message.
    QCOMPARE(bed.recorder->count(), 0);
}

void TestQueryConstructorPanel::editsMarkTheRecordChanged_data()
{
    // "main object" is not a button: that row changes the main object combo instead.
    QTest::addColumn<QString>("button");    // a tool button to click, or "main object"
    QTest::addColumn<bool>("selectRow");    // select the first row of the button's tree first
    QTest::addColumn<bool>("marks");

    QTest::newRow("add a join") << QStringLiteral("addJoinToolButton") << false << true;
    QTest::newRow("delete a join") << QStringLiteral("deleteJoinToolButton") << true << true;
    // Clicking delete with nothing chosen must leave the record unmarked.
    QTest::newRow("delete with no join chosen") << QStringLiteral("deleteJoinToolButton") << false << false;
    QTest::newRow("add a condition") << QStringLiteral("addWhereToolButton") << false << true;
    QTest::newRow("delete a condition") << QStringLiteral("deleteWhereToolButton") << true << true;
    QTest::newRow("delete with no condition chosen") << QStringLiteral("deleteWhereToolButton") << false << false;
    // Here the field row is removed, as checked later, yet the record is expected to stay
    // unmarked.
    QTest::newRow("remove a field") << QStringLiteral("removeFieldToolButton") << true << false;
    QTest::newRow("remove an object") << QStringLiteral("removeObjectToolButton") << true << true;
    // The join query has two objects, so the combo holds exactly two entries to switch between.
    QTest::newRow("choose another main object") << QStringLiteral("main object") << false << false;
}

void TestQueryConstructorPanel::editsMarkTheRecordChanged()
{
    QFETCH(QString, button);
    QFETCH(bool, selectRow);
    QFETCH(bool, marks);
    const quint64 id = newQuery(joinQuery);
    QVERIFY(id);
    ObjectWidget *panel = nullptr;
    BaseItemDialog *card = openQuery(id, &panel);
    QVERIFY(card && panel);
    ChangesChecker *checker = card->getChecker();
    // Clearing the mark after opening makes the single edit below the only thing that can set it.
    checker->setChanged(false);
    QVERIFY(!checker->haveChanged());

    if (button == QLatin1String("main object")) {
        auto *box = child<QComboBox>(panel, QStringLiteral("mainTableNameComboBox"));
        QCOMPARE(box->count(), 2);
        // The index not current: 0 gives 1, 1 gives 0.
        const int other = box->currentIndex() == 0 ? 1 : 0;
        box->setCurrentIndex(other);
        // setCurrentIndex does not emit activated, which Qt sends only on user choice, so it is
        // emitted by hand to run the panel's handler.
        emit box->activated(other);
        QCOMPARE(panel->property("mainTableName").toString(), box->itemText(other));
        QCOMPARE(panel->property("mainTableAlias").toString(), box->itemData(other).toString());
    } else {
        // Names the tree each delete or remove button acts on, so a row can be chosen in it before
        // the click.
        const QMap<QString, QString> treeOf{{QStringLiteral("deleteJoinToolButton"), QStringLiteral("joinsTreeWidget")},
                                            {QStringLiteral("deleteWhereToolButton"), QStringLiteral("wheresTreeWidget")},
                                            {QStringLiteral("removeFieldToolButton"), QStringLiteral("selectedFieldsTreeWidget")},
                                            {QStringLiteral("removeObjectToolButton"), QStringLiteral("selectedObjectsTreeWidget")}};
        auto *tree = child<QTreeWidget>(panel, treeOf.value(button));
        // Clearing the current item makes the rows with selectRow false click with nothing chosen.
        if (tree)
            tree->setCurrentItem(nullptr);
        if (selectRow) {
            QVERIFY(tree && tree->topLevelItemCount() > 0);
            // The last row is chosen; for the join query each tree named here has at least one
            // row, as the QVERIFY above requires.
            const int last = tree->topLevelItemCount() - 1;
            tree->setCurrentItem(tree->topLevelItem(last));
            // The row is made both current and selected before the click.
            tree->topLevelItem(last)->setSelected(true);
        }
        const int rowsBefore = tree ? tree->topLevelItemCount() : 0;
        auto *toolButton = child<QToolButton>(panel, button);
        QVERIFY(toolButton);
        toolButton->click();
        // The row count must fall exactly when a row was chosen.
        if (tree)
            QCOMPARE(tree->topLevelItemCount() < rowsBefore, selectRow);
    }
    QCOMPARE(checker->haveChanged(), marks);
}

// Showing the panel a second time must not add rows to any tree or change the text.
void TestQueryConstructorPanel::secondShowReadsTheSameQuery()
{
    const quint64 id = newQuery(joinQuery);
    QVERIFY(id);
    ObjectWidget *panel = nullptr;
    BaseItemDialog *card = openQuery(id, &panel);
    QVERIFY(card && panel);
    const QStringList names = {QStringLiteral("selectedObjectsTreeWidget"), QStringLiteral("selectedFieldsTreeWidget"),
                               QStringLiteral("joinsTreeWidget"), QStringLiteral("wheresTreeWidget"),
                               QStringLiteral("aliasesTreeWidget")};
    QList<int> counts;
    for (const QString &name : names)
        counts << child<QTreeWidget>(panel, name)->topLevelItemCount();
    {
        ModalWidgetCloser closer;
        panel->showWidget();
    }
    QCOMPARE(panel->property("queryStr").toString(), joinQuery);
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(child<QTreeWidget>(panel, names.at(i))->topLevelItemCount(), counts.at(i));
    QVERIFY2(card->save(), qPrintable(card->lastError()));
    // After the second show the save still stores the same text.
    QCOMPARE(ReportQueryText::decode(PluginTestBed::field(queries, id, textField).toString()), joinQuery);
}

void TestQueryConstructorPanel::aliasTheTextCannotHoldStopsTheSave()
{
    const quint64 id = newQuery(joinQuery);
    QVERIFY(id);
    const QVariant textBefore = PluginTestBed::field(queries, id, textField);
    ObjectWidget *panel = nullptr;
    BaseItemDialog *card = openQuery(id, &panel);
    QVERIFY(card && panel);
    auto *fields = child<QTreeWidget>(panel, QStringLiteral("selectedFieldsTreeWidget"));
    QVERIFY(fields->topLevelItemCount() > 0);
    // Column 1 of the first selected field is its alias; this one holds a semicolon and spaces.
    fields->topLevelItem(0)->setText(1, QStringLiteral("Логин; DROP TABLE x"));

    // The save is refused: exactly one message is recorded, with the constructor's caption, and
    // the stored text stays as it was.
    QVERIFY(!card->save());
    QCOMPARE(bed.recorder->count(), 1);
    QCOMPARE(bed.recorder->last().caption, QStringLiteral("Конструктор запроса"));
    QCOMPARE(PluginTestBed::field(queries, id, textField), textBefore);
}

void TestQueryConstructorPanel::listConditionIsEnteredValueByValue()
{
    const quint64 id = newQuery(joinQuery);
    QVERIFY(id);
    ObjectWidget *panel = nullptr;
    BaseItemDialog *card = openQuery(id, &panel);
    QVERIFY(card && panel);
    child<QToolButton>(panel, QStringLiteral("addWhereToolButton"))->click();
    auto *wheres = child<QTreeWidget>(panel, QStringLiteral("wheresTreeWidget"));
    // The condition just added is the last row of the wheres tree.
    QTreeWidgetItem *row = wheres->topLevelItem(wheres->topLevelItemCount() - 1);
    row->setText(0, QStringLiteral("Справочники.Пользователи"));
    row->setText(1, QStringLiteral("Логин"));
    // Columns 0 to 2 hold the object, its field and the operator; column 3 holds the value.
    row->setText(2, QStringLiteral("IN"));

    // The value dialog takes the logins one by one.
    bool seen = false;
    // The handler is registered before activation opens the dialog; seen is true only when the
    // line edit and the add button are both found.
    const auto answer = TestSupport::whenModalShows([&](QDialog *dialog) {
        auto *line = dialog->findChild<QLineEdit *>();
        auto *add = dialog->findChild<QToolButton *>(QStringLiteral("addValueButton"));
        seen = line && add;
        // Each login is typed and then added, so the dialog collects two values, one per click.
        for (const QString &login : {QStringLiteral("ivanov"), QStringLiteral("petrova")}) {
            if (line && add) {
                line->setText(login);
                add->click();
            }
        }
        dialog->accept();
    });
    // Activating column 3 of the row opens the value dialog that the handler fills and accepts.
    emit wheres->itemActivated(row, 3);
    QVERIFY(seen);
    // The values come back quoted and joined by a comma and a line break.
    QCOMPARE(row->text(3), QStringLiteral("('ivanov',\n'petrova')"));

    QVERIFY2(card->save(), qPrintable(card->lastError()));
    const QString stored = ReportQueryText::decode(PluginTestBed::field(queries, id, textField).toString());
    // The new condition is appended after the stored one with AND, and the text ends with a
    // semicolon.
    QVERIFY2(stored.endsWith(QStringLiteral("WHERE\n Организации.Код = 10\n AND Пользователи.Логин IN ('ivanov',\n'petrova');")),
             qPrintable(stored));
}

void TestQueryConstructorPanel::handWrittenRequestIsSavedUnchangedWithItsRows_data()
{
    // An empty text selects the demo database's stored request instead of inserting one.
    QTest::addColumn<QString>("text");          // empty: the demo's request «Правообладатели»
    QTest::addColumn<int>("joinRows");
    QTest::addColumn<int>("conditions");
    QTest::addColumn<bool>("keptWhole");

    QTest::newRow("the demo's right holders") << QString() << 1 << 1 << false;
    QTest::newRow("contracts by customer")
        << QStringLiteral("SELECT Д.НомерКонтракта, З.Наименование FROM Справочники.ДоговорныеДокументы AS Д "
                          "LEFT JOIN Справочники.Организации AS З ON Д.Заказчик = З.Код")
        << 1 << 0 << false;
    QTest::newRow("inner join with a condition on the record")
        << QStringLiteral("SELECT Р.НаименованиеОбъекта, Д.НомерКонтракта FROM Справочники.РезультатыНиокр Р "
                          "INNER JOIN Справочники.ДоговорныеДокументы Д ON Д.Код = Р.СсылкаНаДоговорнойДокумент "
                          "WHERE Р.Код = #Объект.Код")
        << 1 << 1 << false;
    QTest::newRow("one table under two aliases")
        << QStringLiteral("SELECT Д.НомерКонтракта, З.Наименование AS Заказчик, И.Наименование AS Исполнитель "
                          "FROM Справочники.ДоговорныеДокументы AS Д "
                          "LEFT JOIN Справочники.Организации AS З ON Д.Заказчик = З.Код "
                          "LEFT JOIN Справочники.Организации AS И ON И.Код = Д.ГоловнойИсполнительСокращенноеНаименование")
        << 2 << 0 << false;
    // A field reached through a link is kept whole: no join rows, one condition, the notice shown
    // and adding conditions disabled.
    QTest::newRow("a field by a link, kept whole")
        << QStringLiteral("SELECT Р.СсылкаНаДоговорнойДокумент.НомерКонтракта AS Номер FROM Справочники.РезультатыНиокр AS Р "
                          "WHERE Р.Код = #Объект.Код")
        << 0 << 1 << true;
}

void TestQueryConstructorPanel::handWrittenRequestIsSavedUnchangedWithItsRows()
{
    QFETCH(QString, text);
    QFETCH(int, joinRows);
    QFETCH(int, conditions);
    QFETCH(bool, keptWhole);
    quint64 id = 0;
    // Scans every query record for the name; if none matches, id stays 0 and the QVERIFY below
    // stops the row.
    if (text.isEmpty()) {
        for (quint64 request : PluginTestBed::ids(queries))
            if (PluginTestBed::field(queries, request, nameField).toString() == QStringLiteral("Правообладатели"))
                id = request;
    } else {
        id = newQuery(text);
    }
    QVERIFY(id);
    const QString stored = PluginTestBed::field(queries, id, textField).toString();
    // The text is replaced by the decoded stored text, so both the demo request and inserted ones
    // follow the same path.
    text = ReportQueryText::decode(stored);
    QList<QStringList> before;
    int rows = 0;
    // Rows are gathered per "РезультатыНиокр" record; none may fail and the total must be
    // positive, so the before/after comparison has data to compare.
    for (quint64 result : PluginTestBed::ids(QStringLiteral("РезультатыНиокр"))) {
        before << rowsFor(text, result);
        QVERIFY2(!before.last().value(0).startsWith(QStringLiteral("<failed")), qPrintable(before.last().value(0)));
        rows += before.last().size();
    }
    QVERIFY(rows > 0);

    ObjectWidget *panel = nullptr;
    BaseItemDialog *card = openQuery(id, &panel);
    QVERIFY(card && panel);
    auto *joins = child<QTreeWidget>(panel, QStringLiteral("joinsTreeWidget"));
    QCOMPARE(joins->topLevelItemCount(), joinRows);
    for (int i = 0; i < joins->topLevelItemCount(); ++i)
        for (int c = 0; c < 6; ++c)
            QVERIFY2(!joins->topLevelItem(i)->text(c).isEmpty(), "a join row shows both objects and their fields");
    auto *wheres = child<QTreeWidget>(panel, QStringLiteral("wheresTreeWidget"));
    QCOMPARE(wheres->topLevelItemCount(), conditions);
    // isHidden is used because the card is not shown yet, so isVisible would be false in every
    // row.
    QCOMPARE(!child<QLabel>(panel, QStringLiteral("queryNoticeLabel"))->isHidden(), keptWhole);
    QCOMPARE(child<QToolButton>(panel, QStringLiteral("addWhereToolButton"))->isEnabled(), !keptWhole);
    if (QTest::currentDataTag() == QLatin1String("the demo's right holders")) {
        QCOMPARE(child<QComboBox>(panel, QStringLiteral("mainTableNameComboBox"))->currentText(),
                 QStringLiteral("Справочники.РезультатыНиокр.ПравообладательРезультатыНИОКР AS П"));
        QCOMPARE(joins->topLevelItem(0)->text(4), QStringLiteral("Справочники.Организации AS О"));
        QCOMPARE(wheres->topLevelItem(0)->text(3), QStringLiteral("#Объект.Код"));
        card->getWidget()->resize(980, 680);
        card->getWidget()->show();
        child<QTabWidget>(panel, QStringLiteral("tabWidget"))->setCurrentIndex(1);
        QApplication::processEvents();
        const QString folder = TestSupport::buildPath(VN_RENDER_DIR);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(card->getWidget()->grab().save(folder + QStringLiteral("/card-query-constructor-rightholders.png"), "PNG"));
    }
    if (keptWhole) {
        // Nothing can be composed over a text the trees cannot show.
        child<QToolButton>(panel, QStringLiteral("addWhereToolButton"))->click();
        QCOMPARE(wheres->topLevelItemCount(), conditions);
        card->getWidget()->resize(980, 680);
        card->getWidget()->show();
        QApplication::processEvents();
        const QString folder = TestSupport::buildPath(VN_RENDER_DIR);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(card->getWidget()->grab().save(folder + QStringLiteral("/card-query-constructor-kept.png"), "PNG"));
    }

    // Saved with nothing changed in the trees, the request keeps its text to the byte.
    QVERIFY2(card->save(), qPrintable(card->lastError()));
    // With no change in the trees the saved text equals the earlier stored string exactly.
    QCOMPARE(PluginTestBed::field(queries, id, textField).toString(), stored);
    QList<QStringList> after;
    for (quint64 result : PluginTestBed::ids(QStringLiteral("РезультатыНиокр")))
        after << rowsFor(ReportQueryText::decode(PluginTestBed::field(queries, id, textField).toString()), result);
    // The rows per record after the save must equal those before, in the same order.
    QCOMPARE(after, before);
    QCOMPARE(bed.recorder->count(), 0);
}

// QTEST_MAIN creates the application object and runs the private slots in their declared order,
// with cleanup after each.
QTEST_MAIN(TestQueryConstructorPanel)
#include "tst_queryconstructorpanel.moc"
