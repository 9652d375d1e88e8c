#include "exportsdridprocedurebusinesslogic.h"

#include <QDateTime>
#include <QtDebug>

#include "connectionstate.h"
#include "fieldconstants.h"
#include "logicplugin.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectinfoproperty.h"
#include "qdbftable.h"
#include "registerfilelock.h"
#include "systemutils.h"
#include "waitdialog.h"

using ObjectInfo = ObjectHelper::ObjectInfo;
using QDbf::QDbfField;
using QDbf::QDbfRecord;
using QDbf::QDbfTable;

namespace {

// How a register field takes its card value.
enum class Take {
    Value,        // the stored value as it is; the field's kind converts it when written
    SecondValue,  // the shown text as it is
    Memo,         // the shown text, appended to the memo file; the field holds the block
    Year          // the year of the stored date
};

struct Mapping {
    const char *field;
    const char *cardField;
    Take take;
};

const Mapping mappings[] = {
    {"DATESTAMP", "ДатаИзмененияДокумента", Take::Value},
    {"NA", "ГрифСекретностиКодСдРид", Take::Value},
    {"NCA", "НаименованиеРезультатаНиокрТекстовое", Take::Memo},
    {"NCB", "КраткоеОписаниеРезультата", Take::Memo},
    {"NCJ", "КлючевыеСлова", Take::Memo},
    {"NDB", "НаименованиеРаботы", Take::Memo},
    {"NDA", "ВидРаботыКодСдРид", Take::Value},
    {"NDC", "ШифрРаботы", Take::SecondValue},
    {"NDDA", "НаименованиеФедеральнойЦелевойПрограммы", Take::Memo},
    {"KODPATISL", "ОтчетОПатентныхИсследованияхКодСдРид", Take::Value},
    {"NDEA", "МестоХранения", Take::Memo},
    {"NDEB", "НомерПатентногоИсследования", Take::Value},
    {"NDEC", "ДатаПатентногоИсследования", Take::Value},
    {"NDED", "ПолноеНаименованиеОрганизацииХранителяОтчетаПатентныеИсследования", Take::Value},
    {"NDFA", "НаименованиеОбладателяДокументации", Take::Memo},
    {"NDFB", "НаименованиеДержателяКонтрольногоЭкземпляраДокументации", Take::Memo},
    {"NEAA", "НаименованиеОрганизацииГоловногоИсполнителя", Take::Value},
    {"NEAB", "СокращенноеНаименованиеОрганизацииГоловногоИсполнителя", Take::Value},
    {"NEAC", "ЮридическийАдресГоловногоИсполнителя", Take::Value},
    {"TELEFON", "ТелефонГоловногоИсполнителя", Take::Value},
    {"NEAD", "КодОкпоГоловногоИсполнителя", Take::Value},
    {"NEAE", "ИннГоловногоИсполнителя", Take::Value},
    {"NEAF", "КппГоловногоИсполнителя", Take::Value},
    {"OGRN_ISP", "ОгрнГоловногоИсполнителя", Take::Value},
    {"NEBA", "НаименованиеОрганизацииИсполнителя", Take::Value},
    {"NEBB", "СокращенноеНаименованиеОрганизацииИсполнителя", Take::Value},
    {"NEBC", "ЮридическийАдресИсполнителя", Take::Value},
    {"TELEFON29", "ТелефонИсполнителя", Take::Value},
    {"NEBD", "КодОкпоИсполнителя", Take::Value},
    {"NEBE", "ИннИсполнителя", Take::Value},
    {"NEBF", "КппИсполнителя", Take::Value},
    {"OGRN_SISP", "ОгрнИсполнителя", Take::Value},
    {"NFAA", "ПолноеНаименованиеЗаказчика", Take::Value},
    {"NFA", "НаименованиеЗаказчика", Take::Value},
    {"NFC", "ЮридическийАдресЗаказчика", Take::Value},
    {"TELEFON32", "ТелефонЗаказчика", Take::Value},
    {"NFD", "КодОкогуЗаказчика", Take::Value},
    {"NFE", "КодОкпоЗаказчика", Take::Value},
    {"NFF", "ИннЗаказчика", Take::Value},
    {"NFG", "КппЗаказчика", Take::Value},
    {"NGAA", "ГосударственныйКонтракт", Take::Value},
    {"NGAB", "ДатаГосударственногоКонтракта", Take::Value},
    {"NGB", "СведенияОПравахНаРезультатыПоУсловиямГосударственногоКонтрактаЗаказчика", Take::Memo},
    {"STOIM_RID", "ПервоначальнаяСтоимость", Take::Value},
    {"GOD_BEG", "ДатаНачалаВыполненияРабот", Take::Year},
    {"GOD_END", "ДатаОкончанияВыполненияРабот", Take::Year},
    {"NOM_ETAP", "НомерЭтапа", Take::Value},
    {"NAME_ETAP", "НаименованиеЭтапа", Take::Memo},
};

const char duplicateField[] = "NCA";
const char optionPath[] = "ПутьКСдРид";
const char resultLinkField[] = "НаименованиеРезультатаНиокрДляФормы1";
// Another writer holds the lock only for the few writes of one record.
const int lockWaitMs = 3000;

const Mapping *mappingOf(const QString &fieldName)
{
    for (const Mapping &m : mappings)
        if (fieldName == QLatin1String(m.field))
            return &m;
    return nullptr;
}

bool tracing()
{
    return logLevel > 6;
}

void showError(const char *message, const QString &hint, const QString &detail = QString())
{
    systemUtils->showErrorMessage(LogicPlugin::text(message), hint, detail, QString(), true);
}

void showProgress(const char *text)
{
    WaitDialog::setupProgress(LogicPlugin::text(text), WaitDialog::unknownMaximum);
}

void openProgress(const char *text)
{
    WaitDialog::createDialog(nullptr, QString());
    WaitDialog::showDialog(false);
    showProgress(text);
}

// Steps through the records from index `from` on and tells whether one of them has the key as
// the text of its R&D result memo. An empty key names no result and matches nothing. The walk
// always goes to the last record (the trace shows every one).
bool holdsResult(const QDbfTable &table, int from, const QString &key)
{
    const bool trace = tracing();
    bool found = false;
    table.seek(from - 1);
    while (table.next()) {
        const QDbfRecord record = table.record();
        for (int i = 0; i < record.count(); ++i) {
            const QDbfField field = record.field(i);
            const QString name = record.fieldName(i);
            if (trace)
                qDebug().noquote() << logLinePrefix(7) << "###DBF record" << name << int(field.dbfType()) << ":"
                                   << record.value(i).toString().trimmed();
            if (field.dbfType() != QDbfField::Memo)
                continue;
            const bool keyField = name == QLatin1String(duplicateField);
            if (!keyField && !trace)
                continue;
            const QString text = table.readFptFileMemoString(record.value(i));
            if (trace)
                qDebug().noquote() << logLinePrefix(7) << "###Memo data" << text;
            if (keyField && !key.isEmpty() && text == key)
                found = true;
        }
    }
    return found;
}

// The value of one register field for the card. Memo texts are appended to the memo file
// here; a memo that could not be written sets memoFailed.
QVariant fieldValue(const Mapping &m, const ObjectDataUnit::DataItem &row, QDbfTable &table, bool &memoFailed)
{
    const ObjectDataField card = row.values.value(LogicPlugin::text(m.cardField));
    switch (m.take) {
    case Take::Value:
        return card.value;
    case Take::SecondValue:
        return card.secondValue;
    case Take::Year: {
        const QDateTime at = card.value.toDateTime();
        return at.isValid() ? QVariant(at.date().year()) : QVariant();
    }
    case Take::Memo: {
        const QString text = card.secondValue.toString();
        if (text.isEmpty())
            return QVariant();
        const QVariant block = table.writeFptFileMemoString(text);
        if (block.toUInt() == 0) {
            memoFailed = true;
            return QVariant();
        }
        return block;
    }
    }
    return QVariant();
}

// The name of the R&D result the card is about as stored, read past the rules: the register is
// searched by it, and the text of the card's link is blank for a user the result is hidden from,
// which would pass a card already in the register. False when it could not be read (error set).
bool storedResultName(const ObjectInfo &form1, quint64 card, QString *name, QString &error)
{
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(form1, ObjectInfo(),
                                                                ObjectInfo(QStringLiteral("ExportSdRidKey"), 0));
    if (!unit) {
        error = LogicPlugin::text("Нет набора записей Формы 1");
        return false;
    }
    unit->setPrivilegeMode(true);
    const DataUnitInfo description = unit->getDataUnit();
    const bool loaded = unit->refresh(QStringList{QStringLiteral("%1.%2 = %3")
                                                      .arg(description.tableName, description.keyFieldName)
                                                      .arg(card)});
    const ObjectDataUnit::DataItem row = unit->getObjectDataItem(0, 1);
    error = unit->lastError();
    objectDataHelper->deleteObjectDataUnit(unit);
    if (!loaded || row.id != card)
        return false;
    *name = row.values.value(LogicPlugin::text(resultLinkField)).secondValue.toString();
    return true;
}

} // namespace

ExportSdRidProcedureBusinessLogic::ExportSdRidProcedureBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                                                     const ObjectHelper::ObjectInfo &parentObjectInfo)
    : ProcedureBusinessLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("ExportSdRidProcedureBusinessLogic"));
}

void ExportSdRidProcedureBusinessLogic::executeOperation(const QString &operation,
                                                         const QList<ObjectProperty *> &properties)
{
    if (operation != MetabaseConstants::operationGET)
        return;
    auto *cardProperty = LogicPlugin::property<ObjectInfoProperty>(properties, MetabaseConstants::objectInfo);
    auto *parentProperty = LogicPlugin::property<ObjectInfoProperty>(properties, MetabaseConstants::parentObjectInfo);
    if (!cardProperty || !parentProperty)
        return;
    const ObjectInfo card = cardProperty->getObjectInfo();
    const ObjectInfo cardParent = parentProperty->getObjectInfo();
    if (logLevel > 2) {
        qDebug().noquote() << logLinePrefix(3) << "###Export SD RID" << card.alias << card.id;
        qDebug().noquote() << logLinePrefix(3) << "###             " << cardParent.alias << cardParent.id;
    }
    const QString notPassed = LogicPlugin::text("Невозможно передать в СД РИД");
    if (card.id == 0) {
        showError("Форма 1 не сохранена", notPassed);
        return;
    }

    const ObjectInfo form1 = objectHelper->getObjectByAlias(LogicPlugin::text("Форма1"),
                                                            ObjectInfo(MetabaseConstants::dictTable, 0),
                                                            ObjectInfo(MetabaseConstants::dictTables, 0));
    // A set of our own: refreshing it with the card's condition must not change anyone else's rows.
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(form1, ObjectInfo(),
                                                                ObjectInfo(QStringLiteral("ExportSdRid"), 0));
    if (!unit) {
        qWarning().noquote() << logLinePrefix(1) << "ExportSdRid: no record set for the card table";
        return;
    }

    openProgress("Загрузка данных Формы 1");
    const quint64 losses = ConnectionState::instance().losses();
    const DataUnitInfo description = unit->getDataUnit();
    const bool loaded = unit->refresh(QStringList{QStringLiteral("%1.%2 = %3")
                                                      .arg(description.tableName, description.keyFieldName)
                                                      .arg(card.id)},
                                      QStringList(), FieldConstants::fieldViews);
    const ObjectDataUnit::DataItem row = unit->getObjectDataItem(0, 100);
    QString loadError = unit->lastError();
    objectDataHelper->deleteObjectDataUnit(unit);
    // Only a card the user may read: one that is gone or hidden must not become an empty record.
    QString key;
    if (!loaded || row.id != card.id || !storedResultName(form1, card.id, &key, loadError)) {
        WaitDialog::hideDialog();
        // A card unread because the session was lost is told so, not as one she cannot pass.
        const QString lost = ConnectionState::instance().lostSince(losses);
        showError("Не удалось загрузить данные Формы 1", lost.isEmpty() ? notPassed : lost, loadError);
        return;
    }

    showProgress("Открытие файла СД РИД");
    const QString path = systemUtils->fixPath(objectHelper->getOptionValue(LogicPlugin::text(optionPath)).toString());
    QDbfTable table;
    // The refusal names the result as the user is shown it: a hidden one's name is not told.
    const QString shownKey = row.values.value(LogicPlugin::text(resultLinkField)).secondValue.toString();
    const auto openRegister = [&]() { return !path.isEmpty() && table.open(path, QDbfTable::ReadWrite); };
    const auto reportMissing = [&]() {
        showError("Не найден файл СД РИД", LogicPlugin::text("Укажите путь к файлу СД РИД в настройках"));
    };
    const auto reportDuplicate = [&]() {
        showError("Добавление в файл СД РИД не выполнено",
                  LogicPlugin::text("Выбранный РИД (%1) уже имеет запись в файле СД РИД").arg(shownKey));
    };
    if (!openRegister()) {
        WaitDialog::hideDialog();
        reportMissing();
        return;
    }

    showProgress("Чтение файла СД РИД");
    const int scanned = table.size();
    const bool duplicate = scanned > 0 && holdsResult(table, 0, key);
    // Every box below waits for the user: the register is closed first, so that nobody else
    // finds it held meanwhile.
    table.close();
    WaitDialog::hideDialog();
    if (duplicate) {
        reportDuplicate();
        return;
    }
    if (systemUtils->showQuestion(
            LogicPlugin::text("В файле СД РИД всего %1 записей. Добавить запись в файл СД РИД?").arg(scanned),
            QStringList()) == 0)
        return;

    openProgress("Добавление записи в файл СД РИД");
    // While the question was open another user may have appended; under the lock the table is
    // read afresh and only then written, so no two appends land on the same place.
    RegisterFileLock lock(path);
    if (!lock.lock(lockWaitMs)) {
        WaitDialog::hideDialog();
        qWarning().noquote() << logLinePrefix(1) << "ExportSdRid:" << lock.errorString();
        showError("Файл СД РИД занят",
                  LogicPlugin::text("Запись в файл СД РИД добавляет другой пользователь. Повторите передачу позже"),
                  lock.errorString());
        return;
    }
    // What ends the append under the lock: the table closed and the lock released before any
    // box is shown.
    const auto release = [&]() {
        table.close();
        lock.unlock();
        WaitDialog::hideDialog();
    };
    if (!openRegister()) {
        release();
        reportMissing();
        return;
    }
    if (table.size() > scanned && holdsResult(table, scanned, key)) {
        release();
        reportDuplicate();
        return;
    }

    QDbfRecord record = table.getEmptyRecord();
    bool memoFailed = false;
    for (int i = 0; i < record.count() && !memoFailed; ++i) {
        const QString name = record.fieldName(i);
        if (tracing())
            qDebug().noquote() << logLinePrefix(7) << "###DBF empty record" << name << int(record.field(i).dbfType())
                               << ":" << record.value(i).toString();
        if (const Mapping *m = mappingOf(name))
            record.setValue(i, fieldValue(*m, row, table, memoFailed));
    }
    const bool appended = !memoFailed && table.addRecord(record);
    const int tableError = int(table.error());
    release();
    if (appended) {
        systemUtils->showInfoMessage(LogicPlugin::text("Передача в СД РИД завершена"),
                                     LogicPlugin::text("Запись в файл СД РИД добавлена успешно"), QString(), QString());
    } else if (memoFailed) {
        qWarning().noquote() << logLinePrefix(1) << "ExportSdRid: a memo could not be written to the memo file of"
                             << path;
        showError("Добавление в файл СД РИД не выполнено",
                  LogicPlugin::text("Не удалось записать текст в файл примечаний СД РИД"), path);
    } else {
        qWarning().noquote() << logLinePrefix(1) << "ExportSdRid: the record was not appended to" << path
                             << "error" << tableError;
        showError("Добавление в файл СД РИД не выполнено",
                  LogicPlugin::text("Ошибка записи в файл СД РИД (код %1)").arg(tableError), path);
    }
}

#include "moc_exportsdridprocedurebusinesslogic.cpp"
