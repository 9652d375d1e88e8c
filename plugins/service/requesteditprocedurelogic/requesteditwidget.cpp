/*
 * A window over the stored report requests. get all reads every request, with its report's name,
 * into a table whose first row stays empty, and a click on a row loads its text into the editor.
 * Check buttons mark a result column row by row, and each check runs the text in a transaction
 * that is rolled back afterwards. A save goes through the record services under a row hold and
 * compares the stored values with what the list read, so a text someone else stored since is not
 * overwritten unasked. Only an administrator may save; other users get a read-only editor and a
 * note saying why.
 */
#include "requesteditwidget.h"

#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QSpacerItem>
#include <QSplitter>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "dbutils.h"
#include "heldrows.h"
#include "logicplugin.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "queryexecutor.h"
#include "recordaccesspolicy.h"
#include "reportquerytext.h"
#include "systemutils.h"
#include "writeunit.h"

namespace {

// Column positions in the five-column table (id, report name, request name, text, result); the
// header set in the constructor must keep this order.
const int textColumn = 3;
const int resultColumn = 4;
// What a text cell keeps of its request as the list read it.
const int readTextRole = Qt::UserRole;
// Together with readTextRole these sit on the text cell and hold the raw stored text and its last
// change time and user, which the save's staleness check compares with what is stored.
const int readAtRole = Qt::UserRole + 1;
const int readByRole = Qt::UserRole + 2;
const QString changedAtField = QStringLiteral("ДатаИзмененияДокумента");
const QString changedByField = QStringLiteral("ИзмененПользователь");
// Marks rows: as the result cell's background after a failed run, and as its text colour after the
// id/link scan.
const QColor failureColour(198, 88, 88, 200);
// The record a check binds a request's marks to: it names none, so the check runs the text as a
// print runs it and reads no one's record, and a user who is no administrator may run a stored
// native request with it as she may for a record she sees.
const quint64 sampleRecordId = 0;

QString tr8(const char *utf8)
{
    return LogicPlugin::text(utf8);
}

// The object name matters: connectSlotsByName joins each on_<name>_clicked slot by it, so renaming
// a button cuts its slot off without an error.
QToolButton *button(QWidget *parent, const char *name, const QString &caption)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(caption);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return b;
}

} // namespace

RequestEditWidget::RequestEditWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("RequestEditWidget"));
    resize(623, 483);
    auto *layout = new QVBoxLayout(this);
    readOnlyNote = new QLabel(readOnlyReason(), this);
    readOnlyNote->setObjectName(QStringLiteral("readOnlyNote"));
    readOnlyNote->setWordWrap(true);
    layout->addWidget(readOnlyNote);
    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->setObjectName(QStringLiteral("splitter"));
    layout->addWidget(splitter);

    auto *bottomframe = new QFrame(splitter);
    bottomframe->setObjectName(QStringLiteral("bottomframe"));
    auto *horizontal = new QHBoxLayout(bottomframe);
    horizontal->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontal->setSpacing(0);
    horizontal->setContentsMargins(0, 0, 0, 0);
    listQueries = new QTableWidget(0, 5, bottomframe);
    listQueries->setObjectName(QStringLiteral("listQueries"));
    listQueries->setHorizontalHeaderLabels({QStringLiteral("id"), QStringLiteral("name_report"),
                                            QStringLiteral("name_request"), QStringLiteral("text"),
                                            QStringLiteral("err")});
    horizontal->addWidget(listQueries);

    auto *frame = new QFrame(bottomframe);
    frame->setObjectName(QStringLiteral("frame"));
    auto *buttons = new QVBoxLayout(frame);
    buttons->setObjectName(QStringLiteral("verticalLayout_7"));
    QToolButton *getAll = button(frame, "toolButton", QStringLiteral("get all"));
    getAll->setMinimumHeight(30);
    buttons->addWidget(getAll);
    buttons->addWidget(button(frame, "toolButton_3", QStringLiteral("check all request")));
    QToolButton *update = button(frame, "toolButton_2", QStringLiteral("update current"));
    // Stays disabled; its slot does nothing.
    update->setEnabled(false);
    buttons->addWidget(update);
    buttons->addWidget(button(frame, "toolButton_5", tr8("Найти запрос")));
    buttons->addWidget(button(frame, "checkAndLink", QStringLiteral("check \"Id\" and \"link\"")));
    buttons->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    buttons->addWidget(button(frame, "toolButton_4", QStringLiteral("check current row")));
    saveButton = button(frame, "toolButton_save", QStringLiteral("save"));
    buttons->addWidget(saveButton);
    horizontal->addWidget(frame);

    textEdit = new QTextEdit(splitter);
    textEdit->setObjectName(QStringLiteral("textEdit_2"));

    // Asked once, when the window opens; a save is judged again by the record services.
    const RecordAccessPolicy *policy = objectDataHelper ? objectDataHelper->getAccessPolicy() : nullptr;
    // Editing is allowed only when a policy exists and reports an administrator; with no helper or
    // no policy the window is read-only.
    const bool mayChange = policy && policy->isAdministrator();
    // A role read that ended with the session leaves the window read-only, saying so: an
    // administrator is not told she is a user, and the window opened next asks again.
    const QString lost = policy && !mayChange ? policy->administratorReadLost() : QString();
    // The session-loss text replaces the default reason, and only for a user who may not change
    // requests.
    if (!lost.isEmpty())
        readOnlyNote->setText(lost);
    readOnlyNote->setVisible(!mayChange);
    textEdit->setReadOnly(!mayChange);
    saveButton->setEnabled(mayChange);
    // A disabled save button carries the same reason as its tooltip.
    if (!mayChange)
        saveButton->setToolTip(readOnlyNote->text());
    // Must come after every object name above is set, since the on_ slots are joined by those
    // names here.
    QMetaObject::connectSlotsByName(this);
}

QString RequestEditWidget::readOnlyReason()
{
    return tr8("Запросы отчетов общие для всех пользователей, изменяет их только администратор. "
               "Вы можете просматривать и проверять запросы, но не сохранять их.");
}

void RequestEditWidget::on_toolButton_clicked()
{
    // Earlier items are dropped and the table starts over with a single row.
    listQueries->clearContents();
    listQueries->setRowCount(1);
    // The first row stays empty; its cells take a click that clears the editor.
    for (int column = 0; column < listQueries->columnCount(); ++column)
        listQueries->setItem(0, column, new QTableWidgetItem());
    // Without a database, or when the query fails below, the table keeps only its empty first row.
    if (!dbUtils)
        return;
    QSqlQuery query(dbUtils->getDb());
    // Ordered by id; a request whose link matches no report gets an empty report name through the
    // left join.
    if (!dbUtils->execQuery(QStringLiteral("SELECT report_requests.id, report_requests.name, report_requests.request_text, "
                                           "user_reports.name_full, report_requests.\"%1\" AS changed_at, "
                                           "report_requests.\"%2\" AS changed_by "
                                           "FROM s_content.report_requests as report_requests "
                                           "left join s_content.user_reports as user_reports on report_requests.link = "
                                           "user_reports.id ORDER BY report_requests.id")
                                .arg(changedAtField, changedByField),
                            query, true))
        return;
    while (query.next()) {
        const int row = listQueries->rowCount();
        listQueries->insertRow(row);
        listQueries->setItem(row, 0, new QTableWidgetItem(query.value(QStringLiteral("id")).toString()));
        listQueries->setItem(row, 1, new QTableWidgetItem(query.value(QStringLiteral("name_full")).toString()));
        listQueries->setItem(row, 2, new QTableWidgetItem(query.value(QStringLiteral("name")).toString()));
        const QVariant stored = query.value(QStringLiteral("request_text"));
        // The stored bytes are decoded for display, while the raw stored value goes into the role.
        auto *text = new QTableWidgetItem(ReportQueryText::decode(stored.toByteArray()));
        // The stored text as read, and who stored the request last and when: a save compares
        // them with what is stored then.
        text->setData(readTextRole, stored.toString());
        text->setData(readAtRole, query.value(QStringLiteral("changed_at")));
        text->setData(readByRole, query.value(QStringLiteral("changed_by")));
        listQueries->setItem(row, textColumn, text);
        listQueries->setItem(row, resultColumn, new QTableWidgetItem());
    }
}

void RequestEditWidget::on_toolButton_2_clicked()
{
    // The button stays disabled: a corrected text is written with "save".
}

void RequestEditWidget::on_toolButton_save_clicked()
{
    // Nothing is chosen, or the chosen id did not parse: there is nothing to save.
    if (chosenId == 0 || !objectDataHelper)
        return;
    const QString text = textEdit->toPlainText();
    // Through the record services, whose rules hold for every write: the requests are changed
    // by an administrator only, also when the role was taken away after the window opened.
    ObjectDataUnit *requests = objectDataHelper->getContentDataUnitOnMetaAlias(tr8("Справочник.Запросы"));
    // Only the unit's purpose is needed, and the unit is released at once; a missing unit gives an
    // empty purpose.
    const QString purpose = requests ? requests->getDataPurpose() : QString();
    objectDataHelper->deleteObjectDataUnit(requests);
    qDebug().noquote() << logLinePrefix(3) << "textUpdate" << purpose << chosenId;
    const QString textField = tr8("ТекстЗапроса");
    // The editor's text is encoded the same way the list decodes it.
    const FieldInfo written(textField, ReportQueryText::encode(text), QString(), QString());
    // As a card's save: the request held from its reading to the write, and a text someone else
    // stored since the list read it is not written over unasked.
    WriteUnit unit;
    HeldRows held;
    ObjectOperationResult result = ObjectOperationResult::success();
    // When the write unit is not open or the hold fails, result carries the failure; the update is
    // skipped and the error message shown.
    if (!unit.isOpen())
        result = ObjectOperationResult::failure(tr8("Ошибка изменения записи"), unit.failure());
    else if (!held.hold(objectDataHelper->tableOfPurpose(purpose), {chosenId}))
        result = ObjectOperationResult::failure(tr8("Ошибка изменения записи"), held.error());
    // Checked only when the list read a text for this row; otherwise the write goes ahead without
    // the comparison.
    if (result.isSuccess() && chosenRead.isValid()) {
        ObjectDataUnit::DataItem read;
        read.id = chosenId;
        read.values[textField].value = chosenRead;
        read.values[changedAtField].value = chosenReadAt;
        read.values[changedByField].value = chosenReadBy;
        // Compares the read text, time and user with the held row and with the text about to be
        // written; a non-empty reason means the stored request changed since it was read.
        const QString refusal = held.staleReason(chosenId, {written}, read, tr8("запрос был открыт"));
        if (!refusal.isEmpty()) {
            // The write is abandoned before the user is asked.
            unit.rollback();
            const bool keepMine = HeldRows::keepMineAfterRefusal(tr8("Запрос с кодом %1 не сохранен.").arg(chosenId),
                                                                 refusal, tr8("в окне"));
            // Kept, hers is stored over theirs by the next save; else the window shows theirs.
            chosenRead = held.value(chosenId, textField);
            // The stored values replace the read ones in either case, so the next save compares
            // against what is stored now.
            chosenReadAt = held.value(chosenId, changedAtField);
            chosenReadBy = held.value(chosenId, changedByField);
            if (!keepMine) {
                textEdit->setPlainText(ReportQueryText::decode(chosenRead.toByteArray()));
                showStoredText(chosenRead);
            }
            return;
        }
    }
    // The update runs inside the open write unit, and the commit follows only a successful update.
    if (result.isSuccess())
        result = objectDataHelper->updateObject(purpose, chosenId, {written});
    if (result.isSuccess() && !unit.commit())
        result = ObjectOperationResult::failure(tr8("Ошибка изменения записи"), unit.failure());
    // Any failure rolls back and shows the message with its details.
    if (!result.isSuccess()) {
        unit.rollback();
        if (systemUtils)
            systemUtils->showErrorMessage(tr8("Запрос не сохранен."), result.message(), result.further(),
                                          tr8("Сообщение"));
        return;
    }
    // The encoded text just written becomes the read text; its change time and user are not known
    // here, so they are cleared.
    chosenRead = written.value;
    chosenReadAt = chosenReadBy = QVariant();
    showStoredText(chosenRead);
    QMessageBox::information(this, tr8("Сообщение"), tr8("Ок"), QMessageBox::Ok);
}

void RequestEditWidget::showStoredText(const QVariant &stored)
{
    // Row 0 is the empty row, and a row past the end no longer exists after a reread; both are
    // skipped.
    if (chosenRow <= 0 || chosenRow >= listQueries->rowCount())
        return;
    if (!listQueries->item(chosenRow, textColumn))
        listQueries->setItem(chosenRow, textColumn, new QTableWidgetItem());
    listQueries->item(chosenRow, textColumn)->setText(ReportQueryText::decode(stored.toByteArray()));
    listQueries->item(chosenRow, textColumn)->setData(readTextRole, stored);
}

void RequestEditWidget::on_listQueries_itemClicked(QTableWidgetItem *item)
{
    Q_UNUSED(item)
    const int row = listQueries->currentRow();
    if (row <= 0) {
        textEdit->clear();
        return;
    }
    const QTableWidgetItem *idItem = listQueries->item(row, 0);
    bool ok = false;
    const quint64 id = idItem ? idItem->text().toULongLong(&ok) : 0;
    // An id that does not parse leaves chosenId at 0, and save then does nothing.
    chosenId = ok ? id : 0;
    chosenRow = row;
    const QTableWidgetItem *text = listQueries->item(row, textColumn);
    // The read values come from the roles that get all put on the text cell.
    chosenRead = text ? text->data(readTextRole) : QVariant();
    chosenReadAt = text ? text->data(readAtRole) : QVariant();
    chosenReadBy = text ? text->data(readByRole) : QVariant();
    // The button shows which id a save would write, e.g. save id:42 for the request of id 42.
    saveButton->setText(QStringLiteral("save id:%1").arg(chosenId));
    // The editor shows the cell's decoded text as the list read it, not a fresh read.
    textEdit->setPlainText(rowText(row));
}

QString RequestEditWidget::rowText(int row) const
{
    const QTableWidgetItem *item = listQueries->item(row, textColumn);
    return item ? item->text() : QString();
}

void RequestEditWidget::setResult(int row, const QString &text, const QString &reason)
{
    // Creates the result cell when it is missing, so callers may set text on any row.
    if (!listQueries->item(row, resultColumn))
        listQueries->setItem(row, resultColumn, new QTableWidgetItem());
    listQueries->item(row, resultColumn)->setText(text);
    listQueries->item(row, resultColumn)->setToolTip(reason);
}

void RequestEditWidget::tellCount(const char *message, int count)
{
    // The message is looked up as text and its %1 takes the count, e.g. 3 failing rows give the
    // total 3.
    QMessageBox::information(nullptr, tr8("Сообщение"), tr8(message).arg(count), QMessageBox::Ok);
}

bool RequestEditWidget::runsCleanly(const QString &text, QString *reason)
{
    // With no database, helper or executor, the check fails with a fixed reason.
    if (!dbUtils || !objectDataHelper || !objectDataHelper->getQueryExecutor()) {
        *reason = tr8("Нет соединения с базой данных");
        return false;
    }
    // Besides the record mark, the variant mark is replaced by 1, so a text filtering on the
    // variant code runs with 1 in its place.
    const QString statement = ReportQueryText::substituteObject(text, sampleRecordId)
                                  .replace(tr8("#Вариант.Код"), QStringLiteral("1"));
    // The check runs in its own transaction, so whatever the statement changes is undone.
    if (!dbUtils->beginTransaction()) {
        qWarning().noquote() << logLinePrefix(1) << "RequestEdit: no transaction for a check:" << dbUtils->lastError();
        *reason = dbUtils->lastError();
        return false;
    }
    bool success = false;
    {
        QueryExecutor::Result result = objectDataHelper->getQueryExecutor()->execQuery(statement, false, false, {});
        success = result.success;
        if (!success) {
            *reason = result.error.trimmed();
            if (reason->isEmpty())
                *reason = tr8("Запрос не выполнен");
            qDebug().noquote() << logLinePrefix(3) << "RequestEdit: check failed:" << *reason;
        }
        // The query is finished before the rollback, so no result is left open when the
        // transaction ends.
        result.query.finish();
    }
    // Rolled back after a success and after a failure alike.
    dbUtils->rollbackTransaction();
    return success;
}

QString RequestEditWidget::checkRow(int row)
{
    QString reason;
    // Sets ok or err in the result column with the reason as its tooltip, and returns an empty
    // reason on success.
    const bool ok = runsCleanly(rowText(row), &reason);
    setResult(row, ok ? QStringLiteral("ok") : QStringLiteral("err"), ok ? QString() : reason);
    if (ok)
        listQueries->item(row, resultColumn)->setBackground(QBrush());
    return ok ? QString() : reason;
}

void RequestEditWidget::on_toolButton_3_clicked()
{
    int failures = 0;
    // Starts at 1, past the empty row; each row runs in its own transaction, and the failure
    // colour is set here, not in checkRow.
    for (int row = 1; row < listQueries->rowCount(); ++row) {
        if (checkRow(row).isEmpty())
            continue;
        listQueries->item(row, resultColumn)->setBackground(failureColour);
        ++failures;
    }
    tellCount("Всего ошибочных запросов: %1", failures);
}

void RequestEditWidget::on_toolButton_4_clicked()
{
    const int row = listQueries->currentRow();
    // Row 0 and no current row are skipped.
    if (row <= 0)
        return;
    const QString reason = checkRow(row);
    // The reason goes into the error message as well as into the cell's tooltip.
    if (!reason.isEmpty() && systemUtils)
        systemUtils->showErrorMessage(tr8("Запрос не выполняется."), reason, QString(), tr8("Сообщение"));
}

void RequestEditWidget::on_checkAndLink_clicked()
{
    int marked = 0;
    for (int row = 1; row < listQueries->rowCount(); ++row) {
        const QString text = rowText(row);
        // A case-insensitive substring test: a text containing the word valid or paid is marked as
        // well as one naming a column id.
        const bool names = text.contains(QLatin1String("id"), Qt::CaseInsensitive)
                           || text.contains(QLatin1String("link"), Qt::CaseInsensitive);
        // A row without a hit gets its result text cleared, so an earlier mark's text does not
        // stay.
        setResult(row, names ? QStringLiteral("err_id_link") : QString());
        if (names) {
            listQueries->item(row, resultColumn)->setForeground(failureColour);
            ++marked;
        }
    }
    tellCount("Всего ошибочных запросов: %1", marked);
}

void RequestEditWidget::on_toolButton_5_clicked()
{
    int found = 0;
    for (int row = 1; row < listQueries->rowCount(); ++row) {
        // A case-sensitive search for one fixed name; every row gets ok-sel or ---, so the column
        // shows only this search's result.
        const bool has = rowText(row).contains(tr8("ВерПрМероприятия"));
        setResult(row, has ? QStringLiteral("ok-sel") : QStringLiteral("---"));
        if (has)
            ++found;
    }
    tellCount("Всего найдено : %1", found);
}

#include "moc_requesteditwidget.cpp"
