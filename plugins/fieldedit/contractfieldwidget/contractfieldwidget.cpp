#include "contractfieldwidget.h"

#include <QDebug>
#include <QList>

#include "fieldedit.h"
#include "../common/fieldeditrecords.h"
#include "objectwidget.h"
#include "systemutils.h"

namespace {

const QString contractsTable = QStringLiteral("ДоговорныеДокументы");
const QString headField = QStringLiteral("НомерКонтракта");
const QString lookupKey = QStringLiteral("ContractFieldWidget.lookup");
const QString walkKey = QStringLiteral("ContractFieldWidget.walk");

void trace(const char *text, const QVariant &value)
{
    if (logLevel >= 3)
        qDebug().noquote() << logLinePrefix(3) << "ContractFieldWidget:" << text << value.toString();
}

} // namespace

ContractFieldWidget::ContractFieldWidget(const FieldInfo &field, ChangesChecker *checker, QWidget *parent)
    : FieldDictTextEdit(field, checker, parent)
{
    setObjectName(QStringLiteral("ContractFieldWidget"));
    // A contract the user picks reaches the editor without setField: it is looked up as well.
    connect(this, &FieldEdit::valueChanged, this, [this]() { lookUp(); });
    trace("editor of", getFieldMetaAlias());
}

void ContractFieldWidget::setField(const FieldInfo &field)
{
    FieldDictTextEdit::setField(field);
    lookUp();
}

void ContractFieldWidget::fieldLineEditTextChanged(QString)
{
    lookUp();
}

void ContractFieldWidget::lookUp()
{
    const QVariant chosen = getField().value;
    trace("value", chosen);
    if (FieldEditRecords::linkId(chosen) == 0)
        return;
    const ObjectDataUnit::DataItem contract = FieldEditRecords::read(contractsTable, lookupKey, chosen);
    trace("contract", contract.id);
    getHeaderContract(contract);
    trace("head contract", headerContractItem.id);
    if (!rootWidget)
        return;
    const QList<FieldEdit *> edits = rootWidget->getFieldEdits();
    for (FieldEdit *edit : edits) {
        if (!edit || edit->getFieldMetaAlias() != headField)
            continue;
        FieldInfo head = edit->getFieldInfo();
        // The description the editor gives back shows the id as its text: without a text the
        // link editor shows the head contract's own, not a number or another contract's.
        head.secondValue = QVariant();
        head.value = QVariant::fromValue<quint64>(headerContractItem.id);
        edit->setField(head);
    }
}

void ContractFieldWidget::getHeaderContract(ObjectDataUnit::DataItem contractItem)
{
    // Under the user's access rules: a parent the user may not see ends the walk on nothing.
    FieldEditRecords::headContract(contractItem, false, walkKey, headerContractItem);
}

#include "moc_contractfieldwidget.cpp"
