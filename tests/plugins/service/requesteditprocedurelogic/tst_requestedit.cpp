// The report-request editor run through the framework on the demo database: the list of stored
// requests with their decoded texts, saving a corrected text, and the four checks over the
// texts; a check runs each request without leaving any change behind.
#include <QApplication>
#include <QLabel>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QTest>

#include "connectionstate.h"
#include "dbutils.h"
#include "journaltestsupport.h"
#include "messagerecorder.h"
#include "reportquerytext.h"
#include "testsupport.h"

using namespace AccessTest;
using JournalTest::BoxWatcher;

namespace {

// Table name used by every PluginTestBed call here; storeRequest, storedText and the tests all
// read and write rows of this one table.
const QString requests = QStringLiteral("Запросы");
const QString orgName = QStringLiteral("Минобрнауки России");

// Inserts a request row and returns its id from PluginTestBed::insert; the tests treat a zero id
// as a failed insert. The text goes through ReportQueryText::encode, the same encoding storedText
// decodes. The default report value of 1 links the request to report 1.
quint64 storeRequest(const QString &name, const QString &text, const QVariant &report = 1)
{
    QVariantMap values{{QStringLiteral("Наименование"), name},
                       {QStringLiteral("ТекстЗапроса"), ReportQueryText::encode(text)}};
    // Only a valid report value adds the link field, so passing QVariant() stores a request with
    // no link at all. That is how the orphan request is made.
    if (report.isValid())
        values.insert(QStringLiteral("Ссылка"), report);
    return PluginTestBed::insert(requests, values);
}

// Lists the top-level widgets before running the procedure, so only a window created by this call
// counts. An editor left open by an earlier step, or a hidden one, is never returned. The result
// is nullptr if no new visible RequestEditWidget appears, and each test checks for that.
QWidget *openEditor()
{
    const QWidgetList before = QApplication::topLevelWidgets();
    // Runs the procedure with the GET operation and no arguments; the window it opens is found
    // afterwards by its object name.
    runProcedure(QStringLiteral("RequestEdit"), MetabaseConstants::operationGET, {});
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("RequestEditWidget") && w->isVisible() && !before.contains(w))
            return w;
    return nullptr;
}

QTableWidget *listOf(QWidget *editor)
{
    // The list is looked up by object name, so every test depends on the editor keeping that name.
    return editor->findChild<QTableWidget *>(QStringLiteral("listQueries"));
}

// The button must exist under this name in the editor, because the result of findChild is clicked
// without a check.
void press(QWidget *editor, const char *name)
{
    editor->findChild<QToolButton *>(QLatin1String(name))->click();
}

// Returns an empty string when a cell has no item. Tests can then compare any cell, including
// those of the blank first row, to QString() without testing the item pointer.
QString cell(QTableWidget *list, int row, int column)
{
    return list->item(row, column) ? list->item(row, column)->text() : QString();
}

// Starts at row 1 because row 0 is the blank row the editor puts first. Returns -1 when the id is
// not listed. Example: with ids 1, 2 and 5 listed, rowOf(list, 5) returns 3.
int rowOf(QTableWidget *list, quint64 id)
{
    for (int row = 1; row < list->rowCount(); ++row)
        if (cell(list, row, 0) == QString::number(id))
            return row;
    return -1;
}

// Selects a row the way a user does, which is what makes the editor load that row into its text
// field. scrollTo comes first so the row's visual rectangle lies inside the viewport. Without it,
// a row below the visible area would have an off-screen rectangle and the click would miss.
void choose(QTableWidget *list, int row)
{
    const QModelIndex index = list->model()->index(row, 0);
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
}

// Reads the stored value straight from the table, not from the editor, so the result shows what
// was actually saved.
QString storedText(quint64 id)
{
    return ReportQueryText::decode(PluginTestBed::field(requests, id, QStringLiteral("ТекстЗапроса")).toString());
}

// Name of organisation 1, compared before and after the checks to show that texts containing
// UPDATE left the table unchanged.
QString organisationName()
{
    return PluginTestBed::field(QStringLiteral("Организации"), 1, QStringLiteral("Наименование")).toString();
}

} // namespace

class RequestEditTest : public QObject
{
    Q_OBJECT
private:
    // Holds the database, the demo user's connection and the message recorder shared by all tests.
    // It is set up once in initTestCase and torn down in cleanupTestCase.
    PluginTestBed bed;

private slots:
    void initTestCase()
    {
        // On a PostgreSQL run the test first requires a reachable server; other runs go straight
        // to setup.
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        // A failed setup aborts the whole test case, with the bed's error text as the message.
        QVERIFY2(bed.setUp(QStringLiteral("requestedit")), qPrintable(bed.errorString()));
        QVERIFY(bed.demo.connectUser(QStringLiteral("demo")));
    }
    void cleanupTestCase() { bed.tearDown(); }
    // Deleting every editor after each test means openEditor in the next test can find only its
    // own window. The demo user is reconnected because some tests switch logins or end the
    // session.
    void cleanup()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("RequestEditWidget"))
                delete w;
        QVERIFY(bed.demo.connectUser(QStringLiteral("demo")));
    }

    // Every request in the order of its id under an empty first row, its text decoded.
    void theListShowsEveryRequestDecoded()
    {
        // A request with no report link; its row must show an empty report column.
        const quint64 orphan = storeRequest(QStringLiteral("Без отчета"), QStringLiteral("SELECT 1"), QVariant());
        // A text with a zero byte inside, base64-encoded by hand instead of through encode. The
        // list must show only the part before the zero byte.
        QByteArray cut = QByteArrayLiteral("SELECT 2");
        cut.append('\0').append("tail");
        const quint64 zero = PluginTestBed::insert(requests, {{QStringLiteral("Наименование"), QStringLiteral("Ноль")},
                                                              {QStringLiteral("ТекстЗапроса"), QString::fromLatin1(cut.toBase64())},
                                                              {QStringLiteral("Ссылка"), 1}});
        QVERIFY(orphan && zero);
        QWidget *editor = openEditor();
        QVERIFY(editor);
        QTableWidget *list = listOf(editor);
        // Opening the editor does not fill the list; only the load button does.
        QCOMPARE(list->rowCount(), 0);
        press(editor, "toolButton");

        const QList<quint64> ids = PluginTestBed::ids(requests);
        // One row per stored request plus the blank first row.
        QCOMPARE(list->rowCount(), ids.size() + 1);
        for (int column = 0; column < 5; ++column)
            QCOMPARE(cell(list, 0, column), QString());
        // Row i+1 holds the i-th id, column 3 holds the same decoded text storedText reads, and
        // column 4, where the checks put their marks, starts empty.
        for (int i = 0; i < ids.size(); ++i) {
            QCOMPARE(cell(list, i + 1, 0), QString::number(ids.at(i)));
            QCOMPARE(cell(list, i + 1, 3), storedText(ids.at(i)));
            QCOMPARE(cell(list, i + 1, 4), QString());
        }
        // Column 1 holds the linked report's name and column 2 the request's own name; the orphan
        // shows an empty column 1 and its name in column 2.
        QCOMPARE(cell(list, 1, 1), QStringLiteral("Карточка результата НИОКР"));
        QCOMPARE(cell(list, 1, 2), QStringLiteral("Результат"));
        QVERIFY(cell(list, 1, 3).startsWith(QStringLiteral("NATIVE SELECT")));
        QCOMPARE(cell(list, rowOf(list, orphan), 1), QString());
        QCOMPARE(cell(list, rowOf(list, orphan), 2), QStringLiteral("Без отчета"));
        // The zero-byte text is shown as "SELECT 2", with the tail after the zero dropped.
        QCOMPARE(cell(list, rowOf(list, zero), 3), QStringLiteral("SELECT 2"));

        // Loading again gives the same list, not a longer one.
        press(editor, "toolButton");
        // A second load replaces the rows instead of appending to them.
        QCOMPARE(list->rowCount(), ids.size() + 1);
        // The screenshot goes to the temporary directory, and a failed save fails the test.
        QPixmap picture = editor->grab();
        QVERIFY(picture.save(QDir::temp().filePath(QStringLiteral("requestedit-list.png"))));
    }

    void aCorrectedTextIsSaved()
    {
        const quint64 id = storeRequest(QStringLiteral("Исправляемый"), QStringLiteral("SELECT старый"));
        QVERIFY(id);
        QWidget *editor = openEditor();
        QVERIFY(editor);
        QTableWidget *list = listOf(editor);
        press(editor, "toolButton");
        auto *text = editor->findChild<QTextEdit *>(QStringLiteral("textEdit_2"));
        auto *save = editor->findChild<QToolButton *>(QStringLiteral("toolButton_save"));
        {
            // Nothing chosen yet: nothing is written and nothing said.
            BoxWatcher watcher;
            // The watcher records each message box shown while it is in scope. Seeing none, with
            // the stored text unchanged, proves that a save with no request chosen is silent and
            // writes nothing.
            text->setPlainText(QStringLiteral("SELECT ничего"));
            press(editor, "toolButton_save");
            QCOMPARE(watcher.seen.size(), 0);
            QCOMPARE(storedText(id), QStringLiteral("SELECT старый"));
        }
        // The empty first row clears the editor and chooses nothing.
        choose(list, 0);
        // Choosing the blank row empties the text and resets the save button's caption to plain
        // "save", so no id is bound.
        QCOMPARE(text->toPlainText(), QString());
        QCOMPARE(save->text(), QStringLiteral("save"));

        const int row = rowOf(list, id);
        choose(list, row);
        // The caption carries the chosen id; for id 42 it reads "save id:42". This is how the test
        // knows which record a save targets.
        QCOMPARE(save->text(), QStringLiteral("save id:%1").arg(id));
        QCOMPARE(text->toPlainText(), QStringLiteral("SELECT старый"));
        // A line break, non-ASCII letters and an SQL comment make the round trip through the
        // encoding cover more than plain ASCII.
        const QString corrected = QStringLiteral("SELECT Д.НомерКонтракта\nFROM Справочники.ДоговорныеДокументы AS Д -- «новый»");
        text->setPlainText(corrected);
        BoxWatcher watcher;
        press(editor, "toolButton_save");
        QCOMPARE(watcher.seen.size(), 1);
        QCOMPARE(watcher.seen.first().title, QStringLiteral("Сообщение"));
        QCOMPARE(watcher.seen.first().text, QStringLiteral("Ок"));
        QCOMPARE(storedText(id), corrected);
        // The raw stored value must be the base64 of the text's UTF-8 bytes, which fixes the
        // encoding the editor writes.
        QCOMPARE(PluginTestBed::field(requests, id, QStringLiteral("ТекстЗапроса")).toString(),
                 QString::fromLatin1(corrected.toUtf8().toBase64()));
        // The list row follows the save without a reload.
        QCOMPARE(cell(list, row, 3), corrected);
        // Other requests keep their texts.
        QVERIFY(storedText(1).startsWith(QStringLiteral("NATIVE SELECT")));
    }

    // The answer column is queued as the reply to the question the conflicting save raises.
    void aTextStoredMeanwhileIsNotWrittenOverUnasked_data()
    {
        QTest::addColumn<int>("answer");   // 0 keep mine, 1 read the request again
        QTest::newRow("she keeps hers, and the next save stores it") << 0;
        QTest::newRow("she reads the stored text") << 1;
    }
    // Another administrator stores a request's text while the editor shows it: her save does
    // not write over his unasked. She reads which field changed and who stored the request last,
    // and keeps hers (the next save stores it) or reads what is stored now.
    void aTextStoredMeanwhileIsNotWrittenOverUnasked()
    {
        QFETCH(int, answer);
        const quint64 id = storeRequest(QStringLiteral("Общий для двоих"), QStringLiteral("SELECT первый"));
        QVERIFY(id);
        QWidget *editor = openEditor();
        QVERIFY(editor);
        QTableWidget *list = listOf(editor);
        press(editor, "toolButton");
        const int row = rowOf(list, id);
        choose(list, row);
        // Another administrator's save, from his program.
        const QString his = QStringLiteral("SELECT его");
        // Writes a new text directly with a separate query, outside the record services the editor
        // uses. The editor still holds the text it loaded before this update.
        QSqlQuery other(dbUtils->getDb());
        other.prepare(QStringLiteral("UPDATE s_content.report_requests SET request_text = ? WHERE id = ?"));
        other.addBindValue(ReportQueryText::encode(his));
        other.addBindValue(qlonglong(id));
        QVERIFY2(other.exec(), qPrintable(other.lastError().text()));

        auto *edit = editor->findChild<QTextEdit *>(QStringLiteral("textEdit_2"));
        const QString hers = QStringLiteral("SELECT её");
        edit->setPlainText(hers);
        // The recorder is cleared and this row's answer is queued before the save. The question is
        // then answered without a user, and the count below sees only this save.
        bed.recorder->clear();
        bed.recorder->addAnswer(answer);
        {
            BoxWatcher watcher;
            press(editor, "toolButton_save");
            // No message box appears; the conflict is reported through the recorder as a question.
            QCOMPARE(watcher.seen.size(), 0);
        }
        QCOMPARE(bed.recorder->count(MessageRecorder::Question), 1);
        const MessageRecorder::Message asked = bed.recorder->last();
        // The question offers exactly these two choices, names the request's id and names the
        // field that both sides changed.
        QCOMPARE(asked.answers, (QStringList{QStringLiteral("Оставить мои изменения"), QStringLiteral("Перечитать запись")}));
        QVERIFY2(asked.message.startsWith(QStringLiteral("Запрос с кодом %1 не сохранен.").arg(id)), qPrintable(asked.message));
        QVERIFY2(asked.message.contains(QStringLiteral("Пока запрос был открыт, другое значение теперь у поля \"Текст запроса\", "
                                                       "которое изменили и вы.")),
                 qPrintable(asked.message));
        // Whatever the answer, the first save writes nothing, and the other administrator's text
        // stays stored.
        QCOMPARE(storedText(id), his);
        // Answer 1 re-reads the record: the editor and the list row now show his text, and the
        // test ends here.
        if (answer == 1) {
            QCOMPARE(edit->toPlainText(), his);
            QCOMPARE(cell(list, row, 3), his);
            return;
        }
        // Answer 0 keeps her text in the editor. The next save must then succeed without another
        // question and store her text over his.
        QCOMPARE(edit->toPlainText(), hers);
        bed.recorder->clear();
        BoxWatcher watcher;
        press(editor, "toolButton_save");
        // count() with no kind counts every recorded message; none is expected this time.
        QCOMPARE(bed.recorder->count(), 0);
        QCOMPARE(watcher.seen.size(), 1);
        QCOMPARE(watcher.seen.first().text, QStringLiteral("Ок"));
        QCOMPARE(storedText(id), hers);
        QCOMPARE(cell(list, row, 3), hers);
    }

    // The requests are shared by every user's print: a user who is no administrator gets the
    // window to look and check, with the text read-only and saving off and the reason shown;
    // a save that still reaches the record services is refused and told, and nothing is stored.
    // The administrator stores any text, raw SQL included.
    void onlyTheAdministratorChangesARequest_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("a meta-query") << QStringLiteral("SELECT О.Наименование FROM Справочники.Организации AS О");
        QTest::newRow("raw SQL") << QStringLiteral("NATIVE SELECT \"Логин\", \"Пароль\", \"Соль\" FROM s_content.\"Пользователи\"");
    }
    void onlyTheAdministratorChangesARequest()
    {
        QFETCH(QString, text);
        // The request starts with a meta-query text. before keeps that decoded text to prove later
        // that nothing changed.
        const quint64 id = storeRequest(QStringLiteral("Общий"), QStringLiteral("SELECT Р.Наименование FROM Справочники.Роли AS Р"));
        QVERIFY(id);
        const QString before = storedText(id);
        // The login switch comes before openEditor, so the window is built for this
        // non-administrator user.
        QVERIFY(bed.demo.connectUser(QStringLiteral("kuznetsova")));
        QWidget *editor = openEditor();
        QVERIFY(editor);
        editor->resize(800, 560);
        QTableWidget *list = listOf(editor);
        press(editor, "toolButton");
        const int row = rowOf(list, id);
        choose(list, row);
        auto *edit = editor->findChild<QTextEdit *>(QStringLiteral("textEdit_2"));
        auto *save = editor->findChild<QToolButton *>(QStringLiteral("toolButton_save"));
        auto *note = editor->findChild<QLabel *>(QStringLiteral("readOnlyNote"));
        // Her window shows the text but keeps it read-only and disables save. The note explaining
        // why is visible and is also the save button's tooltip.
        QCOMPARE(edit->toPlainText(), before);
        QVERIFY(edit->isReadOnly());
        QVERIFY(!save->isEnabled());
        QVERIFY(note && note->isVisible());
        QVERIFY(note->text().contains(QStringLiteral("только администратор")));
        QCOMPARE(save->toolTip(), note->text());
        QVERIFY(editor->grab().save(QDir::temp().filePath(QStringLiteral("requestedit-readonly.png"))));

        // She checks the request as it is stored.
        press(editor, "toolButton_4");
        QCOMPARE(cell(list, row, 4), QStringLiteral("ok"));

        // A save that reaches the record services all the same is refused.
        edit->setPlainText(text);
        bed.recorder->clear();
        {
            BoxWatcher watcher;
            // Calls the save slot by name, past the disabled button, to show the refusal also
            // happens where the record is written. invokeMethod returns false if no such slot
            // exists.
            QVERIFY(QMetaObject::invokeMethod(editor, "on_toolButton_save_clicked"));
            QCOMPARE(watcher.seen.size(), 0);
        }
        // The refusal is one recorded message, not a box, and its detail names the
        // administrator-only rule. Both the stored text and the list row stay as they were.
        QCOMPARE(bed.recorder->count(), 1);
        QCOMPARE(bed.recorder->last().message, QStringLiteral("Запрос не сохранен."));
        QVERIFY2(bed.recorder->last().detail.contains(QStringLiteral("может изменять только администратор")),
                 qPrintable(bed.recorder->last().detail));
        QCOMPARE(storedText(id), before);
        QCOMPARE(cell(list, row, 3), before);

        // The administrator's window saves.
        QVERIFY(bed.demo.connectUser(QStringLiteral("demo")));
        // The read-only window is still open, but openEditor returns only the newly created one.
        QWidget *own = openEditor();
        QVERIFY(own);
        QVERIFY(!own->findChild<QLabel *>(QStringLiteral("readOnlyNote"))->isVisible());
        QVERIFY(!own->findChild<QTextEdit *>(QStringLiteral("textEdit_2"))->isReadOnly());
        press(own, "toolButton");
        // The new window saves either row's text, the raw SQL included.
        choose(listOf(own), rowOf(listOf(own), id));
        own->findChild<QTextEdit *>(QStringLiteral("textEdit_2"))->setPlainText(text);
        BoxWatcher watcher;
        press(own, "toolButton_save");
        QCOMPARE(watcher.seen.size(), 1);
        QCOMPARE(watcher.seen.first().text, QStringLiteral("Ок"));
        QCOMPARE(storedText(id), text);
    }

    // The administrator's window opened while the read of her roles ends with the session (at
    // its run and at its second on the session opened anew) is told as the lost connection, never
    // that only an administrator changes the requests; the window opened next saves.
    void anEditorWhoseRoleReadEndsTheSessionSaysSo()
    {
        // The session cut needs a server that can end sessions, so other runs skip this test.
        if (!TestSupport::isPostgresRun())
            QSKIP("Sessions a server ends: PostgreSQL only");
        // Arranges for the administrator role read to end the session. The returned value is later
        // passed to sessionWasCut; an empty one means the arrangement failed.
        const QString cut = bed.cutAdministratorRoleRead();
        QVERIFY(!cut.isEmpty());
        QWidget *editor = openEditor();
        // Confirms the session really ended while the editor opened, so the checks that follow
        // test that path.
        QVERIFY(TestSupport::sessionWasCut(dbUtils->getDb(), cut));
        QVERIFY(editor);
        auto *note = editor->findChild<QLabel *>(QStringLiteral("readOnlyNote"));
        auto *save = editor->findChild<QToolButton *>(QStringLiteral("toolButton_save"));
        QVERIFY(note && note->isVisible());
        // The note shows the lost-connection text from ConnectionState::lostText(true), not the
        // administrator-only text. It is again the save button's tooltip, and save is disabled.
        QCOMPARE(note->text(), ConnectionState::lostText(true));
        QCOMPARE(save->toolTip(), note->text());
        QVERIFY(!save->isEnabled());
        editor->resize(800, 560);
        QVERIFY(editor->grab().save(QDir::temp().filePath(QStringLiteral("requestedit-lost.png"))));
        // Deleting this window lets the next openEditor return a fresh one, which must show no
        // note and enable save.
        delete editor;
        QWidget *own = openEditor();
        QVERIFY(own);
        QVERIFY(!own->findChild<QLabel *>(QStringLiteral("readOnlyNote"))->isVisible());
        QVERIFY(own->findChild<QToolButton *>(QStringLiteral("toolButton_save"))->isEnabled());
    }

    // Each check marks the rows in the last column and counts; running the texts changes nothing.
    void theChecksMarkTheRows()
    {
        // Nine requests cover the outcomes: a valid select; one using a #Вариант parameter; a
        // broken text; three that would update the organisations table (meta, raw, and an update
        // inside a WITH); two texts differing only in letter case for the search; and one holding
        // VALID for the id/link check.
        const quint64 good = storeRequest(QStringLiteral("Верный"),
                                          QStringLiteral("SELECT Д.НомерКонтракта FROM Справочники.ДоговорныеДокументы AS Д"));
        const quint64 variant = storeRequest(QStringLiteral("С вариантом"),
                                             QStringLiteral("SELECT Д.НомерКонтракта FROM Справочники.ДоговорныеДокументы AS Д "
                                                            "WHERE Д.Код = #Вариант.Код"));
        const quint64 broken = storeRequest(QStringLiteral("Сломанный"), QStringLiteral("SELECT FROM ниоткуда"));
        const quint64 metaUpdate = storeRequest(QStringLiteral("Меняющий"),
                                                QStringLiteral("UPDATE Справочники.Организации SET Наименование = 'Взломано'"));
        const quint64 nativeUpdate = storeRequest(
            QStringLiteral("Меняющий напрямую"),
            QStringLiteral("NATIVE UPDATE s_content.\"Организации\" SET \"Наименование\" = 'Взломано'"));
        const quint64 hiddenUpdate = storeRequest(
            QStringLiteral("Меняющий внутри"),
            QStringLiteral("NATIVE WITH x AS (UPDATE s_content.\"Организации\" SET \"Наименование\" = 'Взломано' "
                           "RETURNING 1) SELECT * FROM x"));
        const quint64 event = storeRequest(QStringLiteral("Мероприятия"), QStringLiteral("SELECT ВерПрМероприятия.Код"));
        const quint64 eventSmall = storeRequest(QStringLiteral("мероприятия"), QStringLiteral("SELECT верпрмероприятия.Код"));
        const quint64 valid = storeRequest(QStringLiteral("Слово"), QStringLiteral("SELECT 'VALID' AS Вид"));
        QVERIFY(good && variant && broken && metaUpdate && nativeUpdate && hiddenUpdate && event && eventSmall && valid);

        QWidget *editor = openEditor();
        QVERIFY(editor);
        editor->resize(1000, 700);
        QTableWidget *list = listOf(editor);
        press(editor, "toolButton");
        // The organisation name is read before any check, so a change made by the UPDATE texts
        // would show.
        const QString before = organisationName();

        BoxWatcher watcher;
        // toolButton_3 checks every row, and both the valid select and the parameterised one pass.
        press(editor, "toolButton_3");
        QCOMPARE(cell(list, rowOf(list, good), 4), QStringLiteral("ok"));
        QCOMPARE(cell(list, rowOf(list, variant), 4), QStringLiteral("ok"));
        // Counts the rows marked err; each must carry this background colour. The summary box must
        // report the same total.
        int failures = 0;
        for (int row = 1; row < list->rowCount(); ++row)
            if (cell(list, row, 4) == QLatin1String("err")) {
                ++failures;
                QCOMPARE(list->item(row, 4)->background().color(), QColor(198, 88, 88, 200));
            }
        // All three UPDATE texts are marked err along with the broken and the search texts. The
        // unchanged name, a transaction depth of zero and a single box show the run left nothing
        // behind.
        for (quint64 id : {broken, metaUpdate, nativeUpdate, hiddenUpdate, event, eventSmall})
            QCOMPARE(cell(list, rowOf(list, id), 4), QStringLiteral("err"));
        QCOMPARE(organisationName(), before);
        QCOMPARE(dbUtils->transactionDepth(), 0);
        QCOMPARE(watcher.seen.size(), 1);
        QCOMPARE(watcher.seen.first().text, QStringLiteral("Всего ошибочных запросов: %1").arg(failures));
        QVERIFY(editor->grab().save(QDir::temp().filePath(QStringLiteral("requestedit-checked.png"))));

        // The current row alone; on the empty first row nothing.
        choose(list, rowOf(list, broken));
        list->item(rowOf(list, broken), 4)->setText(QString());
        press(editor, "toolButton_4");
        QCOMPARE(cell(list, rowOf(list, broken), 4), QStringLiteral("err"));
        choose(list, rowOf(list, good));
        press(editor, "toolButton_4");
        QCOMPARE(cell(list, rowOf(list, good), 4), QStringLiteral("ok"));
        // On the blank row the check marks nothing and shows no box, so the count stays at one.
        choose(list, 0);
        press(editor, "toolButton_4");
        QCOMPARE(cell(list, 0, 4), QString());
        QCOMPARE(watcher.seen.size(), 1);

        // "id" or "link" anywhere, in any letter case, a word that merely holds them included.
        press(editor, "checkAndLink");
        int marked = 0;
        for (int row = 1; row < list->rowCount(); ++row) {
            const QString text = cell(list, row, 3);
            const bool names = text.contains(QLatin1String("id"), Qt::CaseInsensitive)
                               || text.contains(QLatin1String("link"), Qt::CaseInsensitive);
            QCOMPARE(cell(list, row, 4), names ? QStringLiteral("err_id_link") : QString());
            marked += names;
        }
        QCOMPARE(cell(list, rowOf(list, valid), 4), QStringLiteral("err_id_link"));
        QCOMPARE(cell(list, rowOf(list, good), 4), QString());
        // This check colours the mark's foreground, where the run check coloured its background.
        QCOMPARE(list->item(rowOf(list, valid), 4)->foreground().color(), QColor(198, 88, 88, 200));
        QCOMPARE(watcher.seen.size(), 2);
        QCOMPARE(watcher.seen.last().text, QStringLiteral("Всего ошибочных запросов: %1").arg(marked));

        // The search is case-sensitive.
        press(editor, "toolButton_5");
        // Only the text whose letters match in exact case is marked ok-sel. Its lower-case twin
        // and every other text get "---", and the summary reports one found.
        QCOMPARE(cell(list, rowOf(list, event), 4), QStringLiteral("ok-sel"));
        QCOMPARE(cell(list, rowOf(list, eventSmall), 4), QStringLiteral("---"));
        QCOMPARE(cell(list, rowOf(list, good), 4), QStringLiteral("---"));
        QCOMPARE(watcher.seen.size(), 3);
        QCOMPARE(watcher.seen.last().text, QStringLiteral("Всего найдено : 1"));
        // The organisation is still unchanged after all four checks.
        QCOMPARE(organisationName(), before);
    }

    // A check takes a text for raw SQL by the rule the print follows: its first six characters
    // are "NATIVE" in capitals. Another spelling is a meta-query to the check as to the print,
    // whose translator refuses it; "NATIVE" itself runs.
    void theCheckTakesRawSqlAsThePrintDoes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("runs");
        const QString sql = QStringLiteral(" SELECT \"Наименование\" AS a FROM s_content.\"Роли\"");
        QTest::newRow("NATIVE") << QStringLiteral("NATIVE") + sql << true;
        QTest::newRow("native") << QStringLiteral("native") + sql << false;
        QTest::newRow("Native") << QStringLiteral("Native") + sql << false;
        QTest::newRow("a blank before NATIVE") << QStringLiteral(" NATIVE") + sql << false;
        QTest::newRow("a line break before NATIVE") << QStringLiteral("\nNATIVE") + sql << false;
    }
    void theCheckTakesRawSqlAsThePrintDoes()
    {
        QFETCH(QString, text);
        QFETCH(bool, runs);
        // ReportQueryText::isNative must agree with the expected outcome, so each row also tests
        // the rule the print uses.
        QCOMPARE(ReportQueryText::isNative(text), runs);
        const quint64 id = storeRequest(QStringLiteral("Написание"), text);
        QVERIFY(id);
        QWidget *editor = openEditor();
        QVERIFY(editor);
        QTableWidget *list = listOf(editor);
        press(editor, "toolButton");
        // The row must be current before toolButton_4, which checks only that row.
        choose(list, rowOf(list, id));
        bed.recorder->clear();
        press(editor, "toolButton_4");
        // On a mismatch the row's tooltip, which carries the failure reason, is printed.
        QVERIFY2(cell(list, rowOf(list, id), 4) == (runs ? QLatin1String("ok") : QLatin1String("err")),
                 qPrintable(list->item(rowOf(list, id), 4)->toolTip()));
    }

    // The demo's two requests (one raw SQL, one meta-query, both naming the printed record) run
    // for the administrator and for a user of one organisation alike; a text that names a column
    // or field that is not there shows the database's reason, on its row and from the current
    // row's check.
    void theChecksRunEachTextAsAPrintDoes_data()
    {
        QTest::addColumn<QString>("login");
        QTest::newRow("administrator") << QStringLiteral("demo");
        QTest::newRow("a user of one organisation") << QStringLiteral("kuznetsova");
    }
    void theChecksRunEachTextAsAPrintDoes()
    {
        QFETCH(QString, login);
        // A raw text and a meta-query, each naming a column or field that does not exist, both
        // filtered by the printed record's #Объект.Код parameter.
        const quint64 nativeBroken = storeRequest(
            QStringLiteral("Нет столбца"),
            QStringLiteral("NATIVE SELECT r.\"НетТакогоСтолбца\" FROM s_content.\"РезультатыНиокр\" r WHERE r.\"Код\" = #Объект.Код"));
        const quint64 metaBroken = storeRequest(
            QStringLiteral("Нет поля"),
            QStringLiteral("SELECT Р.НетТакогоПоля AS Поле FROM Справочники.РезультатыНиокр AS Р WHERE Р.Код = #Объект.Код"));
        QVERIFY(nativeBroken && metaBroken);
        // The login switch comes before opening, so the checks run with this user's access.
        QVERIFY(bed.demo.connectUser(login));
        QWidget *editor = openEditor();
        QVERIFY(editor);
        editor->resize(1000, 560);
        QTableWidget *list = listOf(editor);
        press(editor, "toolButton");

        {
            BoxWatcher watcher;
            // Checking all rows shows exactly one summary box.
            press(editor, "toolButton_3");
            QCOMPARE(watcher.seen.size(), 1);
        }
        // Demo requests 1 and 2 must pass with an empty tooltip. A failing row keeps its reason in
        // the tooltip, which is printed if the mark is not ok.
        for (quint64 demoRequest : {1, 2}) {
            const int row = rowOf(list, demoRequest);
            QVERIFY(row > 0);
            QVERIFY2(cell(list, row, 4) == QLatin1String("ok"), qPrintable(list->item(row, 4)->toolTip()));
            QCOMPARE(list->item(row, 4)->toolTip(), QString());
        }
        const QList<QPair<quint64, QString>> broken{{nativeBroken, QStringLiteral("НетТакогоСтолбца")},
                                                    {metaBroken, QStringLiteral("НетТакогоПоля")}};
        // Each broken row is marked err, and its tooltip contains the missing name taken from the
        // database's message.
        for (const auto &expected : broken) {
            const int row = rowOf(list, expected.first);
            QCOMPARE(cell(list, row, 4), QStringLiteral("err"));
            QVERIFY2(list->item(row, 4)->toolTip().contains(expected.second), qPrintable(list->item(row, 4)->toolTip()));
        }
        QVERIFY(editor->grab().save(QDir::temp().filePath(QStringLiteral("requestedit-reasons-%1.png").arg(login))));

        // Checking the current row reports the failure through the recorder as one message whose
        // hint contains the missing name, not as a box.
        for (const auto &expected : broken) {
            choose(list, rowOf(list, expected.first));
            bed.recorder->clear();
            press(editor, "toolButton_4");
            QCOMPARE(bed.recorder->count(), 1);
            QCOMPARE(bed.recorder->last().message, QStringLiteral("Запрос не выполняется."));
            QVERIFY2(bed.recorder->last().hint.contains(expected.second), qPrintable(bed.recorder->last().hint));
        }
        // A passing current-row check records no message.
        choose(list, rowOf(list, 1));
        bed.recorder->clear();
        press(editor, "toolButton_4");
        QCOMPARE(cell(list, rowOf(list, 1), 4), QStringLiteral("ok"));
        QCOMPARE(bed.recorder->count(), 0);
        // No transaction is left open after the failed runs.
        QCOMPARE(dbUtils->transactionDepth(), 0);
        // Returns to the administrator so the next data row and later tests start as demo.
        QVERIFY(bed.demo.connectUser(QStringLiteral("demo")));
    }
};

// QTEST_MAIN creates the QApplication that the widgets and QApplication::topLevelWidgets need.
QTEST_MAIN(RequestEditTest)
#include "tst_requestedit.moc"
