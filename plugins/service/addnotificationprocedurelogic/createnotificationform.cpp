/*
 * Builds and runs the reminder dialog. run() reads the launch properties into four descriptors and
 * checks that the record is saved. It then fills the types that match the document's kind and
 * shows the dialog without blocking. Picking a type computes a reminder date from a date field of
 * the record. OK stores the reminder, together with its access row, inside one write unit. The
 * show button opens the reminders list, filtered by link and author. A busy counter and a released
 * flag let the owning logic go first while the dialog frees itself later.
 */
#include "createnotificationform.h"

#include "notificationlaunch.h"

#include <QComboBox>
#include <QDebug>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTextEdit>
#include <QToolButton>
#include <QUuid>

#include "datahelper.h"
#include "dbutils.h"
#include "guihelper.h"
#include "heldunit.h"
#include "logicplugin.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectfieldsproperty.h"
#include "objectguihelper.h"
#include "objectinfoproperty.h"
#include "systemutils.h"
#include "uuidtext.h"
#include "writeunit.h"

using ObjectInfo = ObjectHelper::ObjectInfo;
using DataItem = ObjectDataUnit::DataItem;

namespace {

const char notificationsAlias[] = "Уведомления";
const char typesAlias[] = "ТипыУведомлений";
const char usersAlias[] = "Пользователи";
const char dateFormat[] = "dd.MM.yyyy";
// The sets the dialog borrows are its own, never a window's.
const ObjectInfo unitKey(QStringLiteral("AddNotification"), 0);

QString tr8(const char *utf8)
{
    return LogicPlugin::text(utf8);
}

QString fieldText(const DataItem &item, const QString &field)
{
    return item.values.value(field).value.toString();
}

// Accepts a real date value first. Otherwise it tries the text as dd.MM.yyyy, and then only its
// first ten characters as an ISO date, so an ISO text with a time part still yields its date. It
// returns an invalid date when neither parses.
QDate dateOf(const QVariant &value)
{
    if (value.canConvert<QDate>() && value.toDate().isValid())
        return value.toDate();
    const QString text = value.toString().trimmed();
    QDate date = QDate::fromString(text, QLatin1String(dateFormat));
    if (!date.isValid())
        date = QDate::fromString(text.left(10), Qt::ISODate);
    return date;
}

// The caller owns the returned unit. Every dictionary set is borrowed under unitKey.
HeldUnit *dictionary(const char *alias)
{
    return new HeldUnit(HeldUnit::ofTable(tr8(alias), MetabaseConstants::dictTable, MetabaseConstants::dictTables,
                                          unitKey));
}

// The record of that identifier in the table of the descriptor, loaded alone; the empty item
// when the table or the record is not there.
DataItem recordOf(const ObjectInfo &table, quint64 id)
{
    // A zero id or a table with no alias cannot name a record, so nothing is loaded.
    if (!objectDataHelper || table.alias.isEmpty() || id == 0)
        return DataItem();
    HeldUnit unit(objectDataHelper->getContentDataUnit(table, ObjectInfo(), unitKey));
    if (!unit) {
        qWarning().noquote() << logLinePrefix(1) << "AddNotification: no records of" << table.alias << table.id;
        return DataItem();
    }
    const DataUnitInfo info = unit->getDataUnit();
    // The filter on the key field loads just that record, not the whole table. The loop below
    // still matches the id before returning an item.
    if (!unit.load({QStringLiteral("%1.%2 = %3").arg(info.tableName, info.keyFieldName, QString::number(id))}))
        return DataItem();
    for (int row = 0; row < unit.count(); ++row) {
        const DataItem item = unit->getObjectDataItem(row, unit.count());
        if (item.id == id)
            return item;
    }
    return DataItem();
}

quint64 currentUserId()
{
    // Zero when there is no dbUtils, so the author and "me" comparisons then match no real user.
    return dbUtils ? dbUtils->currentUser().id : 0;
}

} // namespace

CreateNotificationForm::CreateNotificationForm(QWidget *parent) : QDialog(parent)
{
    // The form must exist before the date widget, because the date widget is placed inside the
    // empty "widget" placeholder.
    buildForm();
    if (guiHelper)
        dateLineEdit = guiHelper->initDateWidget(widget, false, true, false, true);
    // guiHelper may be missing or return no editor. A plain line edit then fills the placeholder,
    // so dateLineEdit is never null after this point.
    if (!dateLineEdit) {
        dateLineEdit = new QLineEdit(widget);
        auto *layout = new QHBoxLayout(widget);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(dateLineEdit);
    }
    dateLineEdit->setText(QDate::currentDate().toString(QLatin1String(dateFormat)));
    fillUsers();
    // Wired last, so every child already carries the object name that its on_<name>_<signal> slot
    // is matched by.
    QMetaObject::connectSlotsByName(this);
}

void CreateNotificationForm::buildForm()
{
    setObjectName(QStringLiteral("CreateNotificationForm"));
    resize(349, 297);
    setWindowTitle(QStringLiteral("Dialog"));
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    auto label = [this](const char *name, const char *text) {
        auto *l = new QLabel(tr8(text), this);
        l->setObjectName(QLatin1String(name));
        return l;
    };
    lineEdit = new QLineEdit(this);
    lineEdit->setObjectName(QStringLiteral("lineEdit"));
    textEdit_2 = new QTextEdit(this);
    textEdit_2->setObjectName(QStringLiteral("textEdit_2"));
    widget = new QWidget(this);
    widget->setObjectName(QStringLiteral("widget"));
    comboBox = new QComboBox(this);
    comboBox->setObjectName(QStringLiteral("comboBox"));
    comboBox->setMaximumHeight(30);
    comboBox->setMaxVisibleItems(10);
    comboBox_2 = new QComboBox(this);
    comboBox_2->setObjectName(QStringLiteral("comboBox_2"));
    showNotificationsButton = new QToolButton(this);
    showNotificationsButton->setObjectName(QStringLiteral("showNotificationsButton"));
    showNotificationsButton->setText(tr8("Показать напоминания"));
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));

    grid->addWidget(label("label", "Наименование:"), 1, 0, 1, 1);
    grid->addWidget(lineEdit, 2, 0, 1, 2);
    grid->addWidget(label("label_5", "Комментарий"), 3, 0, 1, 1);
    grid->addWidget(textEdit_2, 4, 0, 1, 2);
    grid->addWidget(label("label_4", "Дата напоминания"), 6, 0, 1, 1);
    grid->addWidget(widget, 7, 0, 1, 1);
    grid->addWidget(label("label_3", "Получатель"), 11, 0, 1, 1);
    grid->addWidget(label("label_2", "Тип напоминания"), 11, 1, 1, 1);
    grid->addWidget(comboBox, 12, 0, 1, 1);
    grid->addWidget(comboBox_2, 12, 1, 1, 1);
    grid->addWidget(showNotificationsButton, 13, 0, 1, 2);
    grid->addWidget(buttonBox, 14, 1, 1, 1);

    // These connections come before connectSlotsByName. accept()/reject() therefore hide the
    // dialog before on_buttonBox_* runs, which lets those handlers' deleteIfReleased() free a
    // released dialog.
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// The logged-in user heads the list; the others follow in the dictionary's order. Each entry
// keeps its user's key: two users may share a name.
void CreateNotificationForm::fillUsers()
{
    QScopedPointer<HeldUnit> users(dictionary(usersAlias));
    // If the dictionary is missing or fails to load, both the recipient list and userItems stay
    // empty.
    if (!*users || !users->load())
        return;
    const quint64 me = currentUserId();
    for (int row = 0; row < users->count(); ++row) {
        const DataItem item = (*users)->getObjectDataItem(row, users->count());
        const QString name = fieldText(item, tr8("Наименование"));
        const QVariant key = QVariant::fromValue<quint64>(item.id);
        if (item.id == me)
            comboBox->insertItem(0, name, key);
        else
            comboBox->addItem(name, key);
        // Kept for the show-notifications filter, which checks whether the current user is in this
        // list.
        userItems << item;
    }
}

void CreateNotificationForm::run(const QList<ObjectProperty *> &properties)
{
    // The descriptors are overwritten on every run. All later handlers read the latest launch.
    const NotificationLaunch launch = NotificationLaunch::read(properties, "AddNotification:");
    objectInfo = launch.objectInfo;
    currentItemObjectInfo = launch.currentItemObjectInfo;
    parentObjectInfo = launch.parentObjectInfo;
    rootObjectInfo = launch.rootObjectInfo;

    // From a part table the row and its document must both be stored.
    const bool fromPartTable = objectInfo.alias == MetabaseConstants::partTable;
    // Card mode needs a saved record id. Part-table mode also needs the row id and the document
    // id, since both UUIDs are stored.
    if (objectInfo.id == 0 || (fromPartTable && (currentItemObjectInfo.id == 0 || parentObjectInfo.id == 0))) {
        if (systemUtils)
            systemUtils->showErrorMessage(tr8("Текующая запись еще не сохранена"),
                                          tr8("Добавление уведомлений невозможно,сначала сохраните запись"),
                                          QString(), QString(), true);
        return;
    }
    setWindowTitle(tr8("Добавление напоминания"));
    // Refilled on every run, because the document kind may differ from the previous launch.
    fillTypes();
    // show() does not block: run() returns while the dialog stays open, and the OK/Cancel slots do
    // the work later.
    show();
    raise();
}

QString CreateNotificationForm::documentKind() const
{
    if (!objectHelper)
        return QString();
    // The alias whose text must equal a type's document-kind field: the part table in row mode,
    // otherwise the card's table.
    return rowMode() ? objectHelper->fillObjectAlias(objectInfo, ObjectInfo(), false)
                     : objectHelper->fillObjectAlias(parentObjectInfo, ObjectInfo(), false);
}

void CreateNotificationForm::fillTypes()
{
    QScopedPointer<HeldUnit> types(dictionary(typesAlias));
    if (*types && types->load()) {
        const QString kind = documentKind();
        // Clearing the box fires the index-change slot with no current entry. The date then goes
        // blank until a matching type is added.
        comboBox_2->clear();
        typeItems.clear();
        // Each entry keeps its type's key: two types may share a name.
        for (int row = 0; row < types->count(); ++row) {
            const DataItem item = (*types)->getObjectDataItem(row, types->count());
            if (fieldText(item, tr8("ТипДокумента")) != kind)
                continue;
            // Appended before addItem, because adding the first entry selects it and fires the
            // date slot. That slot must already find the type in typeItems.
            typeItems << item;
            comboBox_2->addItem(fieldText(item, tr8("Наименование")), QVariant::fromValue<quint64>(item.id));
        }
    }
    // In card mode the name field starts with the record's caption. In row mode it keeps whatever
    // it held.
    if (!rowMode() && dataHelper && objectHelper)
        lineEdit->setText(dataHelper->fillDataCaption(objectHelper->getDataUnit(parentObjectInfo, ObjectInfo()),
                                                      objectInfo.id, false));
}

quint64 CreateNotificationForm::chosenKey(const QComboBox *box)
{
    // No selection gives 0. Callers treat 0 as "nothing chosen".
    return box->currentIndex() < 0 ? 0 : box->currentData().toULongLong();
}

QDate CreateNotificationForm::reminderDate() const
{
    // Finds the chosen type and reads its days and its document-field name. The base date is taken
    // from the part-table row or from the card, and the reminder is set that many days earlier.
    // Example: with 3 in the years field and 30 days, the reminder falls 30 days before the third
    // anniversary of the result-creation date.
    const quint64 chosen = chosenKey(comboBox_2);
    const QString yearsField = tr8("СрокПолезногоИспользованияЛет");
    for (const DataItem &type : typeItems) {
        if (type.id != chosen)
            continue;
        const int days = type.values.value(tr8("КоличествоДней")).value.toInt();
        const QString field = fieldText(type, tr8("ПолеДокумента"));
        qDebug().noquote() << logLinePrefix(3) << "AddNotification: type" << type.id << "field" << field
                           << "days" << days;
        QDate base;
        if (rowMode()) {
            const DataItem row = recordOf(objectInfo, currentItemObjectInfo.id);
            // A row that cannot be loaded skips this type. When no type matches, the date is null.
            if (row.id == 0)
                continue;
            base = dateOf(row.values.value(field).value);
        } else {
            const DataItem record = recordOf(parentObjectInfo, objectInfo.id);
            if (record.id == 0)
                continue;
            if (field == yearsField)
                base = dateOf(record.values.value(tr8("ДатаСозданияРезультата")).value)
                           .addYears(record.values.value(field).value.toInt());
            else
                base = dateOf(record.values.value(field).value);
        }
        // A missing or unparsable base date, or one shifted out of range, falls back to today, so
        // a chosen type always yields some date.
        QDate result = base.isValid() ? base.addDays(-days) : QDate();
        if (!result.isValid())
            result = QDate::currentDate();
        qDebug().noquote() << logLinePrefix(3) << "AddNotification: base date" << base << "reminder" << result;
        return result;
    }
    return QDate();
}

void CreateNotificationForm::on_comboBox_2_currentIndexChanged(const QString &text)
{
    Q_UNUSED(text)
    const QDate date = reminderDate();
    // A null date clears the field instead of showing an invalid text.
    dateLineEdit->setText(date.isNull() ? QString() : date.toString(QLatin1String(dateFormat)));
}

QString CreateNotificationForm::documentUuidText() const
{
    // The item's text serves as the UUID text: of the document row in the root table in row mode,
    // otherwise of the card record.
    return rowMode() ? recordOf(rootObjectInfo, parentObjectInfo.id).text
                     : recordOf(parentObjectInfo, objectInfo.id).text;
}

QString CreateNotificationForm::rowUuidText() const
{
    return rowMode() ? recordOf(objectInfo, currentItemObjectInfo.id).text : QString();
}

void CreateNotificationForm::on_showNotificationsButton_clicked()
{
    // Counted so that a release during the nested window cannot delete the dialog under this
    // handler.
    ++busy;
    const QString marker = QStringLiteral("@filterfield@");
    // A link names the record when it holds its UUID in any spelling (capitals, braces, blanks
    // around). A UUID that is no UUID (another program's text) names only what names it as it
    // is: its characters are no pattern, and a text holding it is another record's.
    const QString uuid = rowMode() ? rowUuidText() : documentUuidText();
    const QString oneForm = UuidText::canonical(uuid);
    // Non-UUID text is matched literally, with single quotes doubled for the SQL literal, e.g. a'b
    // becomes a''b.
    const QString link = QUuid(oneForm).toString(QUuid::WithoutBraces) == oneForm
        ? QStringLiteral("(%1 ILIKE '%%2%')").arg(marker, oneForm)
        : QStringLiteral("(%1 = '%2')").arg(marker, QString(uuid).replace(QLatin1Char('\''), QStringLiteral("''")));
    QList<FieldInfo> filters;
    ObjectInfo notificationsTable;
    {
        QScopedPointer<HeldUnit> notifications(dictionary(notificationsAlias));
        if (*notifications && notifications->load()) {
            notificationsTable = (*notifications)->getDataUnit().objectInfo();
            const quint64 me = currentUserId();
            // Stays 0 unless the current user is one of the loaded recipients.
            quint64 listedMe = 0;
            for (const DataItem &user : userItems)
                if (user.id == me)
                    listedMe = user.id;
            // Only the link field and the author field become filters. Each copy's value is an
            // expression in which the marker stands for the field.
            for (FieldInfo f : (*notifications)->getObjectFields()) {
                if (f.name == tr8(rowMode() ? "СсылкаНаЗапись" : "СсылкаНаДокумент"))
                    f.value = link;
                else if (f.name == tr8("АвторУведомления"))
                    f.value = rowMode() ? QStringLiteral("(%1 = %2)").arg(marker, QString::number(listedMe))
                                        : QStringLiteral("(%1 = '%2')").arg(marker, QString::number(me));
                else
                    continue;
                filters << f;
            }
        }
    }
    // If the dictionary could not be loaded, the table is looked up by alias, so the list still
    // opens, just without filters.
    if (notificationsTable.id == 0 && objectHelper)
        notificationsTable = objectHelper->getObjectByAlias(tr8(notificationsAlias),
                                                            ObjectInfo(MetabaseConstants::dictTable, 0),
                                                            ObjectInfo(MetabaseConstants::dictTables, 0));
    if (objectGuiHelper) {
        const QList<ObjectProperty *> properties{
            new ObjectFieldsProperty(QStringLiteral("additionalFilters"), filters, true)};
        objectGuiHelper->executeOperation(notificationsTable, ObjectInfo(), MetabaseConstants::operationGET,
                                          properties);
        // Properties that the operation did not take over through a parent are freed here.
        for (ObjectProperty *p : properties)
            if (!p->parent())
                delete p;
    }
    --busy;
}

void CreateNotificationForm::on_buttonBox_accepted()
{
    ++busy;
    const QString notSaved = tr8("Напоминание не создано");
    // Read before the checks. A later failure still leaves the last document UUID in the member.
    documentUuid = documentUuidText();
    const QDate date = QDate::fromString(dateLineEdit->text().trimmed(), QLatin1String(dateFormat));
    // Dates before today are refused. An empty or malformed text fails the isValid() check the
    // same way.
    if (!date.isValid() || date < QDate::currentDate()) {
        if (systemUtils)
            systemUtils->showErrorMessage(tr8("Дата не может быть меньше текущей установленной даты"),
                                          tr8("Сохранение уведомления невозможно,сначала измените дату"),
                                          QString(), QString(), true);
        --busy;
        deleteIfReleased();
        return;
    }
    QScopedPointer<HeldUnit> notifications(dictionary(notificationsAlias));
    if (!*notifications || !notifications->load()) {
        if (systemUtils)
            systemUtils->showErrorMessage(notSaved, tr8("Справочник \"Уведомления\" недоступен"),
                                          *notifications ? (*notifications)->lastError() : QString(), QString(),
                                          true);
        --busy;
        deleteIfReleased();
        return;
    }
    QList<FieldInfo> fields;
    for (FieldInfo f : (*notifications)->getObjectFields()) {
        if (f.name == tr8("Наименование")) {
            f.value = lineEdit->text();
        } else if (f.name == tr8("ТипУведомления")) {
            const quint64 type = chosenKey(comboBox_2);
            // A zero choice leaves the field out of the insert entirely instead of writing 0.
            if (type == 0)
                continue;
            f.value = QVariant::fromValue<quint64>(type);
        } else if (f.name == tr8("СсылкаНаДокумент")) {
            f.value = documentUuid;
        } else if (f.name == tr8("ПолучательУведомления")) {
            const quint64 user = chosenKey(comboBox);
            if (user == 0)
                continue;
            f.value = QVariant::fromValue<quint64>(user);
        } else if (f.name == tr8("Комментарий")) {
            f.value = textEdit_2->toPlainText();
        } else if (f.name == tr8("ДатаУведомления")) {
            f.value = date;
        } else if (f.name == tr8("АвторУведомления")) {
            f.value = QVariant::fromValue<quint64>(currentUserId());
        } else if (f.name == tr8("СсылкаНаЗапись")) {
            // In card mode the record link is stored as an empty text. Only a part-table row has
            // its own UUID.
            if (rowMode())
                recordUuid = rowUuidText();
            f.value = rowMode() ? recordUuid : QString();
        } else {
            continue;
        }
        fields << f;
    }
    // The reminder and its access row are stored together: nobody sees the reminder before the
    // row is there, and a failure of either stores neither.
    WriteUnit unit;
    quint64 newId = 0;
    // The insert runs only inside an open write unit. Otherwise the result is a failure carrying
    // the unit's reason, and nothing is inserted.
    ObjectOperationResult result = unit.isOpen()
        ? objectDataHelper->insertObject((*notifications)->getDataPurpose(), newId, fields)
        : ObjectOperationResult::failure(notSaved, unit.failure());
    const ObjectInfo table = (*notifications)->getDataUnit().objectInfo();
    qDebug().noquote() << logLinePrefix(3) << "AddNotification: new reminder" << newId << "in table" << table.id;
    if (result.isSuccess() && newId != 0) {
        // Writes the access row for the new reminder, a dictionary item of the reminders table,
        // before the commit, so both become visible together.
        LogicPlugin::runProcedure(QStringLiteral("WriteToOrganizationAccessToRecords"),
                                  ObjectInfo(MetabaseConstants::dictItem, newId),
                                  ObjectInfo(MetabaseConstants::dictTable, table.id));
        if (!unit.commit())
            result = ObjectOperationResult::failure(tr8("Права доступа к напоминанию не записаны"), unit.failure());
    }
    // Any failure, including a zero id after a reported success, rolls back the whole unit.
    if (!result.isSuccess() || newId == 0) {
        unit.rollback();
        // What the user typed stays in the dialog for another try.
        if (systemUtils)
            systemUtils->showErrorMessage(notSaved, result.message(), result.further(), QString(), true);
        --busy;
        deleteIfReleased();
        return;
    }
    // Only the name and comment are cleared. The date, type and recipient stay for the next
    // reminder.
    lineEdit->clear();
    textEdit_2->clear();
    QMessageBox box(QMessageBox::Information, tr8("Напоминание"), tr8("Напоминание успешно создано"),
                    QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    // exec() runs a nested event loop, which is why busy is still raised here.
    box.exec();
    --busy;
    deleteIfReleased();
}

void CreateNotificationForm::on_buttonBox_rejected()
{
    // The date is cleared as well. The next run's fillTypes sets it again once a matching type is
    // added.
    lineEdit->clear();
    textEdit_2->clear();
    dateLineEdit->clear();
    deleteIfReleased();
}

void CreateNotificationForm::releaseWhenClosed()
{
    // Deletes now if the dialog is already hidden and idle. Otherwise the next handler or Cancel
    // that finds it so will delete it.
    released = true;
    deleteIfReleased();
}

void CreateNotificationForm::deleteIfReleased()
{
    // deleteLater, not delete, because this is reached from inside the dialog's own slots.
    if (released && busy == 0 && !isVisible())
        deleteLater();
}

#include "moc_createnotificationform.cpp"
