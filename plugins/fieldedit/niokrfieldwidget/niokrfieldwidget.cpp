#include "niokrfieldwidget.h"

#include <QDebug>
#include <QLineEdit>
#include <QMessageBox>
#include <QStringList>

#include "../common/fieldeditrecords.h"
#include "form1fill.h"
#include "heldrows.h"
#include "heldunit.h"
#include "logicplugin.h"
#include "objectdatahelper.h"
#include "objectwidget.h"
#include "systemutils.h"

using FieldEditRecords::DataItem;
using FieldEditRecords::linkId;
using FieldEditRecords::value;

namespace {

// The picker's fields: its own alias tells which card it serves.
const char *const inventoryField = "НаименованиеРидАктаИнвентаризаци";

const QString resultsTable = QStringLiteral("РезультатыНиокр");
const QString contractsTable = QStringLiteral("ДоговорныеДокументы");
const QString organisationsTable = QStringLiteral("Организации");
const QString stagesTable = QStringLiteral("Этапы");
const QString researchKindsTable = QStringLiteral("ПроведениеПатентныхИсследований");
const QString holdersTable = QStringLiteral("ПравообладательРезультатыНИОКР");
const QString authorsTable = QStringLiteral("АвторыНиокр");

// Keys of the record sets of one lookup.
const QString lookupKey = QStringLiteral("NiokrFieldWidget.lookup");
const QString walkKey = QStringLiteral("NiokrFieldWidget.walk");

void trace(const QString &text, const QVariant &value = QVariant())
{
    if (logLevel >= 3)
        qDebug().noquote() << logLinePrefix(3) << "NiokrFieldWidget:" << text << value.toString();
}

// "A, B." from the list; an empty list gives an empty text.
QString joined(const QStringList &names)
{
    return names.isEmpty() ? QString() : names.join(QStringLiteral(", ")) + QLatin1Char('.');
}

// The shown texts of one field of the rows of a part table that link to the result, in the
// order of the rows' ids.
QStringList namesOf(const QString &table, const QString &linkField, const QString &nameField, quint64 resultId)
{
    QStringList names;
    HeldUnit unit(FieldEditRecords::openTable(table, lookupKey));
    if (!unit)
        return names;
    if (!unit.load({QStringLiteral("%1.%2=%3").arg(unit.table(), linkField).arg(resultId)}))
        return names;
    for (int row = 0; row < unit.count(); ++row)
        names << FieldEditRecords::shown(unit->getObjectDataItem(row, unit.count()), nameField).toString();
    return names;
}

void warn(const char *text)
{
    QMessageBox::information(nullptr, LogicPlugin::text("Внимание!"), LogicPlugin::text(text), QMessageBox::Ok,
                             QMessageBox::NoButton);
}

} // namespace

NiokrFieldWidget::NiokrFieldWidget(const FieldInfo &field, ChangesChecker *checker, QWidget *parent)
    : FieldDictTextEdit(field, checker, parent)
{
    setObjectName(QStringLiteral("NiokrFieldWidget"));
    connect(lineEdit.data(), SIGNAL(textChanged(QString)), this, SLOT(fieldLineEditTextChanged(QString)));
    trace(QStringLiteral("editor of"), getFieldMetaAlias());
}

NiokrFieldWidget::~NiokrFieldWidget()
{
    keepResultUnit(nullptr);
}

void NiokrFieldWidget::setRootWidget(ObjectWidget *root)
{
    // The generic step only: the card is kept as the one whose editors are filled.
    FieldEdit::setRootWidget(root);
}

void NiokrFieldWidget::refreshRid()
{
    trace(QStringLiteral("refreshRid"));
}

void NiokrFieldWidget::keepResultUnit(ObjectDataUnit *unit)
{
    // The new set is taken before the old one is given back: under the same key they are the
    // same set, which must not be freed in between.
    ObjectDataUnit *previous = niokrDataUnit;
    niokrDataUnit = unit;
    if (previous && objectDataHelper)
        objectDataHelper->deleteObjectDataUnit(previous);
}

// The set of the result last read is the editor's own: another card's picker reads its own.
QString NiokrFieldWidget::resultKey() const
{
    return QStringLiteral("NiokrFieldWidget.result.%1").arg(quintptr(this));
}

void NiokrFieldWidget::fieldLineEditTextChanged(QString)
{
    // A value the editor is given to show (a stored card opening, a logic setting the link) is
    // not a pick: the card keeps the fields it holds, and opening it shows no messages.
    if (showing)
        return;
    const QVariant chosen = getField().value;
    trace(QStringLiteral("value"), chosen);
    if (linkId(chosen) == 0)
        return;
    if (getFieldMetaAlias() == LogicPlugin::text(inventoryField))
        fillHoldersAndAuthors(linkId(chosen));
    else
        fillForm1(linkId(chosen));
}

void NiokrFieldWidget::fillForm1(quint64 resultId)
{
    keepResultUnit(FieldEditRecords::openTable(resultsTable, resultKey()));

    Form1Fill::Sources s;
    s.result = FieldEditRecords::read(niokrDataUnit, resultId);
    if (s.result.id == 0)
        return;
    s.contract = FieldEditRecords::read(contractsTable, lookupKey, value(s.result, QStringLiteral("НомерДоговора")));
    trace(QStringLiteral("contract"), s.contract.id);

    if (value(s.result, QStringLiteral("ИнициативнаяРазработка")).toBool()) {
        // An initiative development is filled from the result alone.
        s.contract = DataItem();
        Form1Fill::fill(rootWidget, s);
        return;
    }
    if (s.contract.id == 0) {
        warn("У объекта ниокр не найден контракт! Невозможно выполнить создание формы 1!");
        return;
    }
    getHeaderContract(s.contract);
    if (headerContractItem.id == 0) {
        warn("У объекта ниокр не найден госконтракт! Невозможно выполнить создание формы 1!");
        return;
    }
    s.headContract = headerContractItem;

    const QVariant customer = value(s.contract, QStringLiteral("Заказчик"));
    if (linkId(customer)) {
        s.customer = FieldEditRecords::read(organisationsTable, lookupKey, customer);
        s.customerFound = true;
    }
    const QVariant executor = value(s.contract, QStringLiteral("ГоловнойИсполнительСокращенноеНаименование"));
    if (linkId(executor)) {
        s.executor = FieldEditRecords::read(organisationsTable, lookupKey, executor);
        s.executorFound = true;
    }
    const QVariant stage = value(s.result, QStringLiteral("НомерЭтапа"));
    if (linkId(stage)) {
        s.stage = FieldEditRecords::read(stagesTable, lookupKey, stage);
        if (s.stage.id != 0) {
            s.researchKind = FieldEditRecords::read(researchKindsTable, lookupKey,
                                                    value(s.stage, QStringLiteral("ИсследованияНеПроводились")));
            s.stageFound = true;
        }
    }
    s.contractData = true;
    trace(QStringLiteral("filling the card; editors"), rootWidget ? rootWidget->getFieldEdits().size() : 0);
    Form1Fill::fill(rootWidget, s);
}

void NiokrFieldWidget::fillHoldersAndAuthors(quint64 resultId)
{
    if (!rootWidget)
        return;
    keepResultUnit(FieldEditRecords::openTable(resultsTable, resultKey()));
    const DataItem result = FieldEditRecords::read(niokrDataUnit, resultId);
    if (result.id == 0)
        return;
    const QString holders = joined(namesOf(holdersTable, QStringLiteral("Ссылка"), QStringLiteral("Правообладатель"), result.id));
    const QString authors = joined(namesOf(authorsTable, QStringLiteral("РезультатНиокр"), QStringLiteral("Фио"), result.id));
    const QString holdersField = QStringLiteral("ПравообладательАктаИнвентаризации");
    const QString authorsField = QStringLiteral("АвторАвторыОрганизацииРазработчики");
    const QList<FieldEdit *> edits = rootWidget->getFieldEdits();
    trace(QStringLiteral("editors"), edits.size());
    for (FieldEdit *edit : edits) {
        if (!edit)
            continue;
        const QString alias = edit->getFieldMetaAlias();
        if (alias == authorsField)
            edit->setField(FieldEditRecords::withValue(edit, authors, authors));
        else if (alias == holdersField)
            edit->setField(FieldEditRecords::withValue(edit, holders, holders));
    }
}

void NiokrFieldWidget::getHeaderContract(ObjectDataUnit::DataItem contractItem)
{
    // The parents are read past the user's access rules.
    if (FieldEditRecords::headContract(contractItem, true, walkKey, headerContractItem))
        trace(QStringLiteral("head contract"), headerContractItem.id);
}

void NiokrFieldWidget::form1Save()
{
    if (!niokrDataUnit || !objectDataHelper || niokrDataUnit->getDataItemsCount() == 0)
        return;
    const DataItem result = niokrDataUnit->getObjectDataItem(0, niokrDataUnit->getDataItemsCount());
    if (result.id == 0)
        return;
    // Only the mark, on the result held from its reading to the write; a mark not written fails
    // the unit of writes around it.
    HeldRows::setFields(objectDataHelper->tableOfPurpose(niokrDataUnit->getDataPurpose()), result.id,
                        {{QStringLiteral("СозданаФорма1"), true}});
}

#include "moc_niokrfieldwidget.cpp"
