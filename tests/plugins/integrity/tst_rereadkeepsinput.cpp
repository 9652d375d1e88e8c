// The logics that read an open window again, run through the framework on the demo database as
// the client runs them, while the window holds what the user typed and has not stored: her field,
// a row she changed, a row she removed and a row she added stay beside the rows the logic stored,
// the window still counts as changed, and «Записать» then stores what she typed. Renders each
// window as it is after the logic to PNG files in the build's render folder.
#include <algorithm>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QScrollArea>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "baseitemdialog.h"
#include "changeschecker.h"
#include "fielddicttextedit.h"
#include "journaltestsupport.h"
#include "metaobject.h"
#include "modalwidgetcloser.h"
#include "parttableframe.h"
#include "tablewidget.h"
#include "testsupport.h"
#include "unitedformtestsupport.h"

using namespace JournalTest;

namespace {

enum Logic { ApplySignatures, AlienationContractSaved, Form1FromActList, JournalEntityDeleted, UnitedFormExported };

const QString acts = QStringLiteral("ИнвентаризацияПрав");

// The ids of the stored rows of a part table that belong to the record, in the order of "Код".
QList<quint64> storedRows(const QString &partTable, quint64 owner)
{
    return PluginTestBed::ids(partTable, QStringLiteral("%1.Ссылка = %2").arg(partTable).arg(owner));
}

int columnOf(const TableWidget *grid, const QString &field)
{
    for (int column = 0; column < grid->getFields().size(); ++column)
        if (grid->getFields().at(column).name == field)
            return column;
    return -1;
}

// A new signature variant of one signature.
quint64 newVariant(const QString &person)
{
    const quint64 variant =
        PluginTestBed::insert(QStringLiteral("ВариантыПодписей"), {{QStringLiteral("Наименование"), person}});
    const bool signature = variant
        && PluginTestBed::insert(QStringLiteral("СписокПодписей"),
                                 {{QStringLiteral("Ссылка"), QVariant::fromValue<qulonglong>(variant)},
                                  {QStringLiteral("Сотрудник"), person},
                                  {QStringLiteral("ДолжностьИменитПадеж"), QStringLiteral("Эксперт")},
                                  {QStringLiteral("Организация"), QStringLiteral("АО «НИИ Прибор»")}});
    return signature ? variant : 0;
}

} // namespace

class RereadKeepsInputTest : public QObject
{
    Q_OBJECT
private:
    PluginTestBed bed;
    QTemporaryDir files;
    QString renderFolder;

    // What the logic needs stored before the window opens; the journal's row naming an entity.
    quint64 prepare(Logic logic)
    {
        if (logic == JournalEntityDeleted) {
            const QString uuid = newUuid();
            return loadedEntity(QStringLiteral("Организации"), uuid) ? journalRow(QStringLiteral("Организация"), uuid) : 0;
        }
        if (logic == UnitedFormExported) {
            bool ok = true;
            for (const QString &name : {QStringLiteral("Первый файл"), QStringLiteral("Второй файл")})
                ok = ok && PluginTestBed::insert(UnitedFormTest::attachments,
                                                 {{QStringLiteral("Ссылка"), 1}, {QStringLiteral("Наименование"), name}});
            return ok ? 1 : 0;
        }
        return 1;
    }

    // The logic as the user starts it, with the window open.
    void run(Logic logic, BaseItemDialog *card, PartTableFrame *frame, quint64 prepared)
    {
        switch (logic) {
        case ApplySignatures: {
            const quint64 variant = newVariant(QStringLiteral("Осипов Л. Н."));
            QVERIFY(variant);
            const QString field = QStringLiteral("ПодписьДляЗагрузкиЧленов");
            auto *signature = qobject_cast<FieldDictTextEdit *>(PluginTestBed::editorOf(card, field));
            QVERIFY(signature);
            signature->pickRecord(variant);
            ObjectWidget *fieldFrame = card->findChildObjectWidget(QStringLiteral("baseFieldFrame for ") + field);
            auto *apply = fieldFrame ? fieldFrame->getWidget()->findChild<QToolButton *>(QStringLiteral("applyComission"))
                                     : nullptr;
            QVERIFY(apply);
            apply->click();
            break;
        }
        case AlienationContractSaved: {
            // The demo's ДОИП-1/2024 is the newest alienation contract of result 1.
            BaseItemDialog *contract = PluginTestBed::openCard(QStringLiteral("ДоговорыОРаспоряженииПравом"), 1);
            QVERIFY(contract);
            QVERIFY2(contract->save(), qPrintable(contract->lastError()));
            break;
        }
        case Form1FromActList: {
            // The demo act lists result 1 in the first row of its first list.
            QTableWidget *table = frame->getFieldsWidget()->tableWidget();
            for (int row = 0; row < table->rowCount(); ++row)
                if (frame->getFieldsWidget()->rowId(row) == 1)
                    table->setCurrentCell(row, 0);
            QCOMPARE(frame->currentItemId(), quint64(1));
            ModalWidgetCloser boxes;
            frame->launchProcedure(QStringLiteral("act1Form1Create"));
            break;
        }
        case JournalEntityDeleted: {
            // The journal card's own save fails: the re-read after it is what keeps her input.
            const MetaObject *journal = objectHelper->metaObjectByAlias(journals, MetabaseConstants::dictTable);
            FailingWrites failing(journal->storedName, QStringLiteral("UPDATE"));
            QVERIFY(failing.ok);
            BoxWatcher boxes;
            runProcedure(QStringLiteral("deleteJournalInfo"), QStringLiteral("DELETE"), journalRun(prepared));
            QCOMPARE(boxes.seen.size(), 1);
            QCOMPARE(bed.recorder->count(MessageSink::Error), 1);
            break;
        }
        case UnitedFormExported: {
            const QString path = files.filePath(QStringLiteral("единая форма.xlsx"));
            UnitedFormTest::RunAnswerer answerer(path);
            auto *action = card->getWidget()->findChild<QAction *>(QStringLiteral("UnitedFormCreateToExcel"));
            QVERIFY(action);
            action->trigger();
            QCOMPARE(answerer.dialogs.size(), 1);
            QVERIFY(QFile::exists(path));
            break;
        }
        }
    }

    // The window scrolled to the rows she changed.
    void render(QWidget *window, QWidget *rows, const QString &name)
    {
        window->resize(1100, 800);
        window->show();
        QCoreApplication::processEvents();
        if (auto *area = window->findChild<QScrollArea *>())
            area->ensureWidgetVisible(rows, 0, 0);
        QCoreApplication::processEvents();
        QVERIFY(window->grab().save(renderFolder + QLatin1Char('/') + name, "PNG"));
    }

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QVERIFY2(bed.setUp(QStringLiteral("rereadkeepsinput")), qPrintable(bed.errorString()));
        QVERIFY(files.isValid());
        renderFolder = TestSupport::buildPath(VN_RENDER_DIR);
        QVERIFY(QDir().mkpath(renderFolder));
    }
    void cleanupTestCase() { bed.tearDown(); }
    void cleanup()
    {
        PluginTestBed::closeAllWindows();
        bed.recorder->clear();
    }

    void logicsThatReadAWindowAgainKeepHerInput_data()
    {
        QTest::addColumn<int>("logic");
        QTest::addColumn<QString>("table");    // of the window she types in
        QTest::addColumn<quint64>("record");
        QTest::addColumn<QString>("field");    // the field she changes
        QTest::addColumn<QString>("frame");    // the part-table frame whose rows she changes
        QTest::addColumn<QString>("column");   // the text column she types in
        QTest::addColumn<bool>("addsRows");    // the logic stores rows the window then shows
        QTest::newRow("signature variant applied in an act")
            << int(ApplySignatures) << acts << quint64(1) << "Наименование" << "ЧленыРабочейГруппы" << "Должность" << true;
        QTest::newRow("alienation contract saved beside its result's card")
            << int(AlienationContractSaved) << "РезультатыНиокр" << quint64(1) << "НаименованиеОбъекта" << "holdersFrame"
            << "Примечание" << true;
        QTest::newRow("Форма 1 made from an act's list")
            << int(Form1FromActList) << acts << quint64(1) << "Наименование" << "ПереченьРидДляАкта1"
            << "АвторАвторыОрганизацииРазработчики" << false;
        QTest::newRow("loaded entity deleted from the journal's card")
            << int(JournalEntityDeleted) << journals << quint64(1) << "Комментарий" << "entitiesFrame" << "Комметарий"
            << false;
        QTest::newRow("united form exported beside its files")
            << int(UnitedFormExported) << UnitedFormTest::form << quint64(1) << "Наименование" << "documentsFrame"
            << "Наименование" << true;
    }
    void logicsThatReadAWindowAgainKeepHerInput()
    {
        QFETCH(int, logic);
        QFETCH(QString, table);
        QFETCH(quint64, record);
        QFETCH(QString, field);
        QFETCH(QString, frame);
        QFETCH(QString, column);
        QFETCH(bool, addsRows);
        const quint64 prepared = prepare(Logic(logic));
        QVERIFY(prepared);

        BaseItemDialog *card = PluginTestBed::openCard(table, record);
        QVERIFY(card);
        auto *rows = qobject_cast<PartTableFrame *>(card->findChildObjectWidget(frame));
        QVERIFY(rows);
        const QString partTable = rows->getPartTableAlias();
        const QList<quint64> storedBefore = storedRows(partTable, record);
        QVERIFY(storedBefore.size() >= 2);
        TableWidget *grid = rows->getFieldsWidget();
        const int typedColumn = columnOf(grid, column);
        QVERIFY(typedColumn >= 0);

        // What she types: the field, the first row's text, the second row removed, a row added.
        const QString tag = QString::fromUtf8(QTest::currentDataTag());
        const QString name = QStringLiteral("Её название: ") + tag;
        const QString changedText = QStringLiteral("Её правка");
        const QString addedText = QStringLiteral("Её новая строка");
        PluginTestBed::editorOf(card, field)->setValue(name);
        const quint64 changed = grid->rowId(0);
        const quint64 removed = grid->rowId(1);
        QVERIFY(changed && removed);
        grid->tableWidget()->item(0, typedColumn)->setText(changedText);
        grid->tableWidget()->setCurrentCell(1, typedColumn);
        rows->removeCurrentItem();
        grid->tableWidget()->item(rows->addItem(), typedColumn)->setText(addedText);
        QVERIFY(card->getChecker()->haveChanged());

        run(Logic(logic), card, rows, prepared);
        if (QTest::currentTestFailed())
            return;
        render(card->getWidget(), rows->getWidget(), QStringLiteral("reread-%1.png").arg(logic));

        // Her input beside the rows stored now, the window still changed.
        QCOMPARE(PluginTestBed::editorOf(card, field)->getValue().toString(), name);
        QVERIFY(card->getChecker()->haveChanged());
        QVERIFY2(card->getWidget()->windowTitle().endsWith(QStringLiteral(" *")), qPrintable(card->getWidget()->windowTitle()));
        const QList<quint64> storedNow = storedRows(partTable, record);
        QCOMPARE(storedNow != storedBefore, addsRows);
        QList<quint64> expected = storedNow;
        expected.removeAll(removed);
        QList<quint64> shown;
        QStringList added;
        for (int row = 0; row < grid->rowCount(); ++row) {
            if (grid->rowId(row) == 0)
                added << grid->text(row, typedColumn);
            else
                shown << grid->rowId(row);
            if (grid->rowId(row) == changed)
                QCOMPARE(grid->text(row, typedColumn), changedText);
        }
        std::sort(shown.begin(), shown.end());
        std::sort(expected.begin(), expected.end());
        QCOMPARE(shown, expected);
        QCOMPARE(added, QStringList{addedText});

        // «Записать» stores what she typed.
        bed.recorder->clear();
        QVERIFY2(card->save(), qPrintable(card->lastError()));
        QCOMPARE(bed.recorder->count(MessageSink::Error), 0);
        QVERIFY(!card->getChecker()->haveChanged());
        QCOMPARE(PluginTestBed::field(table, record, field).toString(), name);
        QCOMPARE(PluginTestBed::field(partTable, changed, column).toString(), changedText);
        const QList<quint64> storedAfter = storedRows(partTable, record);
        QVERIFY(!storedAfter.contains(removed));
        QStringList texts;
        for (quint64 id : storedAfter)
            texts << PluginTestBed::field(partTable, id, column).toString();
        QCOMPARE(texts.count(addedText), 1);
        QCOMPARE(storedAfter.size(), expected.size() + 1);
    }
};

QTEST_MAIN(RereadKeepsInputTest)
#include "tst_rereadkeepsinput.moc"
