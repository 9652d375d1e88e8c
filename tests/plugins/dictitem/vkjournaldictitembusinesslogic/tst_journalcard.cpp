// The load-journal card marks the comment cells of the loaded-entities table that hold one of
// the import's failure texts, exactly and only those, and marks again when the rows change.
#include <QDir>
#include <QLabel>
#include <QTableWidget>
#include <QTest>

#include "basebusinesslogic.h"
#include "basebusinesslogiccreator.h"
#include "baseitemdialog.h"
#include "messagerecorder.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "parttableframe.h"
#include "pluginloader.h"
#include "plugintestbed.h"
#include "tablewidget.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

namespace {

// Aliases looked up through the metadata: the journal table, its part table of loaded entities,
// and the comment field whose cells get marked.
const QString journals = QStringLiteral("ЖурналЗагрузокИзЛемб");
const QString entities = QStringLiteral("ИнформацияПоЗагруженнымСущностям");
const QString comment = QStringLiteral("Комметарий");

// Each text is inserted as exactly one entity row, and the marking test matches comment cells by
// equality and expects one row per text, so no text may repeat across the three lists; the first
// entry also fills the frames that fillFrame builds.
const QStringList failures = {
    QStringLiteral("Запрос на добавление ФЦП в базу не выполнен,загрузка записи невозможна"),
    QStringLiteral("Запрос на обновление ФЦП не выполнен,обновление записи невозможно"),
    QStringLiteral("Запрос на обновление организации не выполнен,синхронизация записи невозможна"),
    QStringLiteral("Запрос на загрузку организации не выполнен,загрузка записи невозможна"),
    QStringLiteral("Запрос на обновление организации не выполнен,обновление записи невозможно"),
    QStringLiteral("Для данного субконтракта не нашелся родительскйи контракт"),
    QStringLiteral("Для данного контракта не нашелся исполнитель"),
    QStringLiteral("Для данного контракта не нашелся заказчик"),
    QStringLiteral("Запрос на добавление контракта в базу не выполнен"),
    QStringLiteral("Запрос на обновление контракта не выполнен,синхронизация невозможна"),
    QStringLiteral("Запрос на обновление контракта с уже существующим УУИДГЕЗО не выполнен,обновление невозможно"),
    QStringLiteral("Не забудьте заполнить поле \"Вид работы\"..."),
    QStringLiteral("Контракта,к которому относится этап не существует"),
    QStringLiteral("Отсутсвует дата начала этапа"),
    QStringLiteral("Отсутсвует дата окончания этапа"),
    QStringLiteral("Запрос на добавление этапа в базу не выполнен"),
    QStringLiteral("Запрос на обновление этапа не выполнен,синхронизация невозможна"),
    QStringLiteral("Не забудьте проставить связь с этапом вышестоящего договора"),
    QStringLiteral("Запрос на обновление этапа не выполнен,обновление невозможно"),
    QStringLiteral("Не прочитаны даты материальных обязательств этапа"),
    // Rows refused because the user may not see the contract they belong under.
    QStringLiteral("У вас нет доступа к родительскому контракту этого субконтракта"),
    QStringLiteral("У вас нет доступа к контракту, к которому относится этап"),
    // A row whose register identifier another stored record holds.
    QStringLiteral("В базе уже есть другая запись с этим УУИДГЕЗО, строка не записана"),
};

// Texts close to a failure text, and the other comments the import writes: never marked.
const QStringList lookAlikes = {
    QString(),
    QStringLiteral("Для данного контракта не нашелся заказчик "),
    QStringLiteral("Для данного контракта не нашелся заказчик\n"),
    QStringLiteral("для данного контракта не нашелся заказчик"),
    QStringLiteral("Для данного субконтракта не нашелся родительский контракт"),
    QStringLiteral("Отсутствует дата начала этапа"),
    QStringLiteral("Запрос на добавление ФЦП в базу не выполнен, загрузка записи невозможна"),
    QStringLiteral("Не забудьте заполнить поле \"Вид работы\"\n"),
    QStringLiteral("Не забудьте заполнить поле \"Тип договорного документа\"\n"),
    QStringLiteral("Загрузилось"),
    QStringLiteral("Не прочитаны даты материальных обязательств этапа\nПримечание"),
    QStringLiteral("Отсутсвует дата начала этапа\nЛист «Этап контракта»\n"),
};

// Failure remarks followed by the cells of the row that could not be read: marked.
const QStringList failuresWithCells = {
    QStringLiteral("Не прочитаны даты материальных обязательств этапа\n"
                   "Лист «Материальное обязательство», строка 2, столбец 30 «Дата начала»: значение «1.3.2024г» не "
                   "прочитано как дата ДД.ММ.ГГГГ"),
    QStringLiteral("У вас нет доступа к контракту, к которому относится этап\n"
                   "Лист «Материальное обязательство», строка 3, столбец 29 «Сумма»: значение «сто» не прочитано как "
                   "сумма, цена этапа не записана\n"
                   "Лист «Материальное обязательство», строка 3, столбец 31 «Дата окончания»: значение «31.02.2024» не "
                   "прочитано как дата ДД.ММ.ГГГГ"),
};

// Counts the marks a table receives: a cell widget lands on the table's viewport.
class MarkCounter : public QObject
{
public:
    // Counts only while the filter is installed; reset by making a new counter.
    int marks = 0;
    // Returns false so every event still reaches the viewport, and counts only ChildAdded events
    // whose child is a QLabel, so other widgets placed there are not counted.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded)
            if (qobject_cast<QLabel *>(static_cast<QChildEvent *>(event)->child()))
                ++marks;
        return false;
    }
};

} // namespace

// The journal and its card are made once in initTestCase and shared by every test; QtTest runs
// these slots in declaration order, so the tests that overwrite the entities frame with fillFrame
// come after those that read the loaded rows.
class JournalCardTest : public QObject
{
    Q_OBJECT
private:
    PluginTestBed bed;
    // Set by initTestCase; newLogic builds its logic for this record.
    quint64 journal = 0;
    BaseItemDialog *card = nullptr;

    // Starts from the unit's own field list, so fields left unset keep whatever getObjectFields
    // gives them; the row is tied to the journal through "Ссылка", and false is returned when no
    // unit is had or the insert fails.
    static bool insertEntity(quint64 journalId, const QString &text)
    {
        ObjectDataUnit *unit = objectDataHelper->getContentDataUnitOnMetaAlias(entities);
        if (!unit)
            return false;
        QList<FieldInfo> fields = unit->getObjectFields();
        ObjectDataHelper::setObjectFieldValue(fields, QStringLiteral("Ссылка"), QVariant::fromValue<qulonglong>(journalId));
        ObjectDataHelper::setObjectFieldValue(fields, QStringLiteral("Сущность"), QStringLiteral("Контракт"));
        ObjectDataHelper::setObjectFieldValue(fields, comment, text);
        quint64 id = 0;
        // The new row's id is written into id but not needed here.
        const bool ok = objectDataHelper->insertObject(unit->getDataPurpose(), id, fields).isSuccess();
        objectDataHelper->deleteObjectDataUnit(unit);
        return ok;
    }
    // Null when there is no window, or when the child found is not a PartTableFrame.
    static PartTableFrame *entitiesFrame(ObjectWidget *window)
    {
        return window ? qobject_cast<PartTableFrame *>(window->findChildObjectWidget(QStringLiteral("entitiesFrame")))
                      : nullptr;
    }
    // Takes the fields widget's field order as the table's column order; the first field with the
    // name wins, and -1 means none has it.
    static int column(PartTableFrame *frame, const QString &name)
    {
        const QList<FieldInfo> fields = frame->getFieldsWidget()->getFields();
        for (int c = 0; c < fields.size(); ++c)
            if (fields.at(c).name == name)
                return c;
        return -1;
    }
    // A logic of the journal card made as the framework makes it, for calls the card never makes.
    BaseBusinessLogic *newLogic() const
    {
        // Found through the plugin loader by object type and table alias, as the framework finds
        // it; with no creator the result is null and the caller's QVERIFY fails. The caller owns
        // the logic made.
        BaseBusinessLogicCreator *creator =
            bed.loader->businessLogicCreator(objectHelper->getObjectTypeAlias(MetabaseConstants::dictItem), journals);
        return creator ? creator->create(PluginTestBed::item(journal), PluginTestBed::table(journals)) : nullptr;
    }
    // A mark is a QLabel set as the cell's widget; any other cell widget does not count.
    static bool isMarked(QTableWidget *table, int row, int column)
    {
        return qobject_cast<QLabel *>(table->cellWidget(row, column)) != nullptr;
    }
    // Gives a frame one row under the given columns, the failure text in each.
    static void fillFrame(PartTableFrame *frame, const QStringList &columns)
    {
        // Replaces whatever fields the frame had, so only the given columns remain; each column is
        // named, aliased and titled by the same string, and every cell of the one row holds
        // failures.first() as both value and shown text.
        QList<FieldInfo> fields;
        for (const QString &name : columns)
            fields << FieldInfo(name, QVariant(), name, name);
        frame->getFieldsWidget()->setFields(fields);
        QMap<QString, QPair<QVariant, QString>> values;
        for (const QString &name : columns)
            values.insert(name, qMakePair(QVariant(failures.first()), failures.first()));
        frame->getFieldsWidget()->addRow(values, 0);
    }

private slots:
    // All 37 texts (23 failures, 2 failures with cells, 12 look-alikes) are stored before the card
    // opens, so the card loads every row at once.
    void initTestCase()
    {
        QVERIFY2(bed.setUp(QStringLiteral("journalcard")), qPrintable(bed.errorString()));
        journal = PluginTestBed::insert(journals, {{QStringLiteral("Наименование"), QStringLiteral("Загрузка для проверки")}});
        QVERIFY(journal);
        for (const QString &text : failures + failuresWithCells + lookAlikes)
            QVERIFY(insertEntity(journal, text));
        card = PluginTestBed::openCard(journals, journal);
        QVERIFY(card);
    }
    // No per-test cleanup clears the recorder, so this checks that nothing was shown to the user
    // during the whole run.
    void cleanupTestCase()
    {
        QCOMPARE(bed.recorder->count(), 0);
        bed.tearDown();
    }

    // The card is known by the time of its load, shown as the system shows times.
    void theTitleShowsTheTimeOfTheLoad()
    {
        // A load created at 14:05:09 on 3 March 2024 gives the title "Журнал загрузок из ЛЕМБ:
        // 03.03.2024 14:05:09".
        const QDateTime created = PluginTestBed::field(journals, journal, QStringLiteral("ДатаСозданияДокумента")).toDateTime();
        QVERIFY(created.isValid());
        QCOMPARE(card->getWidget()->window()->windowTitle(),
                 QStringLiteral("Журнал загрузок из ЛЕМБ: %1").arg(created.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))));
        // The picture goes to the working directory only to be looked at; a failed save does not
        // fail the test.
        const QString picture = QDir::current().absoluteFilePath(QStringLiteral("journalcard.png"));
        if (card->getWidget()->window()->grab().save(picture))
            qInfo().noquote() << "window picture:" << picture;
    }

    // Failure rows are tagged from 1; names must hold exactly one tag per look-alike, 12 of them,
    // since it is indexed by the look-alike's position.
    void commentCellsAreMarkedOnExactFailureTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("marked");
        for (int i = 0; i < failures.size(); ++i)
            QTest::newRow(qPrintable(QStringLiteral("failure %1").arg(i + 1))) << failures.at(i) << true;
        const char *names[] = {"empty", "trailing blank", "line break", "lower case", "corrected spelling",
                               "corrected typo", "blank after comma", "work-type reminder as written",
                               "document-type reminder", "status text", "remark and a line that is no cell",
                               "remark, a cell's start and an empty line"};
        for (int i = 0; i < lookAlikes.size(); ++i)
            QTest::newRow(names[i]) << lookAlikes.at(i) << false;
        for (int i = 0; i < failuresWithCells.size(); ++i)
            QTest::newRow(qPrintable(QStringLiteral("failure with unread cells %1").arg(i + 1))) << failuresWithCells.at(i)
                                                                                         << true;
    }
    // Walks every row of the loaded table, so a text stored in two rows or in none fails on the
    // row count, and every non-comment cell of a matching row must carry no widget at all.
    void commentCellsAreMarkedOnExactFailureTexts()
    {
        QFETCH(QString, text);
        QFETCH(bool, marked);
        PartTableFrame *frame = entitiesFrame(card);
        QVERIFY(frame);
        QTableWidget *table = frame->getFieldsWidget()->tableWidget();
        const int commentColumn = column(frame, comment);
        QVERIFY(commentColumn >= 0);
        int rows = 0;
        for (int row = 0; row < table->rowCount(); ++row) {
            if (table->item(row, commentColumn)->text() != text)
                continue;
            ++rows;
            QCOMPARE(isMarked(table, row, commentColumn), marked);
            // Only the comment is marked.
            for (int c = 0; c < table->columnCount(); ++c)
                if (c != commentColumn)
                    QVERIFY(!table->cellWidget(row, c));
        }
        QCOMPARE(rows, 1);
    }

    // After the resize, the wait lets the layout settle before the first marked row's label is
    // compared with its cell's visual rectangle; the label carries no text of its own.
    void markKeepsToItsCell()
    {
        PartTableFrame *frame = entitiesFrame(card);
        QTableWidget *table = frame->getFieldsWidget()->tableWidget();
        const int commentColumn = column(frame, comment);
        card->getWidget()->resize(900, 700);
        QTest::qWait(50);
        int row = 0;
        while (row < table->rowCount() && !isMarked(table, row, commentColumn))
            ++row;
        QVERIFY(row < table->rowCount());
        auto *mark = qobject_cast<QLabel *>(table->cellWidget(row, commentColumn));
        QCOMPARE(mark->geometry(), table->visualRect(table->model()->index(row, commentColumn)));
        QVERIFY(mark->text().isEmpty());
        QVERIFY((failures + failuresWithCells).contains(table->item(row, commentColumn)->text()));
    }

    // The card was opened once by the framework; its logic is read twice more.
    void rowsThatChangeAreMarkedOncePerChange()
    {
        PartTableFrame *frame = entitiesFrame(card);
        QTableWidget *table = frame->getFieldsWidget()->tableWidget();
        const int commentColumn = column(frame, comment);
        // A second logic of the same card, read twice with GET, so its marking runs alongside the
        // card's own on every row change.
        QScopedPointer<BaseBusinessLogic> logic(newLogic());
        QVERIFY(logic);
        logic->executeOperation(MetabaseConstants::operationGET, {});
        logic->executeOperation(MetabaseConstants::operationGET, {});

        MarkCounter counter;
        table->viewport()->installEventFilter(&counter);
        // Adding an empty row re-marks every failure row: 25 rows by two logics gives 50 marks.
        const int row = frame->addItem();
        const int marksOfAddition = counter.marks;
        // Setting a failure text re-marks again with 26 failure rows: 52 more marks, 102 in all.
        table->item(row, commentColumn)->setText(failures.at(7));
        table->viewport()->removeEventFilter(&counter);

        QVERIFY(isMarked(table, row, commentColumn));
        // Every failure row is marked once by the card's logic and once by the other one.
        const int marked = failures.size() + failuresWithCells.size();
        QCOMPARE(marksOfAddition, 2 * marked);
        QCOMPARE(counter.marks - marksOfAddition, 2 * (marked + 1));
        // The frame is initialised again before later tests use the card, since the unsaved added
        // row is still in its table.
        frame->initWidget();
    }

    void onlyTheLoadedEntitiesTableIsMarked_data()
    {
        QTest::addColumn<QString>("tableAlias");
        QTest::addColumn<quint64>("record");
        QTest::addColumn<QString>("frameName");
        QTest::addColumn<bool>("marked");
        // Record 0 means the shared journal card; any other record is opened from its table and
        // closed at the end.
        QTest::newRow("loaded entities") << journals << quint64(0) << QStringLiteral("entitiesFrame") << true;
        QTest::newRow("another part table") << QStringLiteral("ДоговорыОРаспоряженииПравом") << quint64(2)
                                            << QStringLiteral("holdersFrame") << false;
    }
    void onlyTheLoadedEntitiesTableIsMarked()
    {
        QFETCH(QString, tableAlias);
        QFETCH(quint64, record);
        QFETCH(QString, frameName);
        QFETCH(bool, marked);
        BaseItemDialog *window = record ? PluginTestBed::openCard(tableAlias, record) : card;
        QVERIFY(window);
        auto *frame = qobject_cast<PartTableFrame *>(window->findChildObjectWidget(frameName));
        QVERIFY(frame);
        fillFrame(frame, {comment});
        QScopedPointer<BaseBusinessLogic> logic(newLogic());
        // drawCell is called by name, so it must be invocable through the meta-object; the call
        // fails when it is not. The logic is the journal card's, yet only the frame given decides
        // the mark, and fillFrame left the one cell at row 0, column 0.
        QVERIFY(QMetaObject::invokeMethod(logic.data(), "drawCell", Q_ARG(PartTableFrame *, frame)));
        QCOMPARE(isMarked(frame->getFieldsWidget()->tableWidget(), 0, 0), marked);
        // Only a window opened here is closed; the shared card stays open.
        if (record)
            PluginTestBed::closeWindow(window);
    }

    // Columns comment, "Сущность", comment: only column 2, the rightmost comment, is marked,
    // though the cells at 0 and 2 hold the same failure text.
    void onlyTheRightmostCommentColumnCounts()
    {
        PartTableFrame *frame = entitiesFrame(card);
        fillFrame(frame, {comment, QStringLiteral("Сущность"), comment});
        QScopedPointer<BaseBusinessLogic> logic(newLogic());
        QVERIFY(QMetaObject::invokeMethod(logic.data(), "drawCell", Q_ARG(PartTableFrame *, frame)));
        QTableWidget *table = frame->getFieldsWidget()->tableWidget();
        QVERIFY(!isMarked(table, 0, 0));
        QVERIFY(!isMarked(table, 0, 1));
        QVERIFY(isMarked(table, 0, 2));
    }
};

// Makes the application object and runs the private slots in the order they are declared.
QTEST_MAIN(JournalCardTest)
#include "tst_journalcard.moc"
