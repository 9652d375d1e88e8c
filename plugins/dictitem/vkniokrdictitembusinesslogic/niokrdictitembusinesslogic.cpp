#include "niokrdictitembusinesslogic.h"

#include "traceline.h"

#include <QAbstractButton>
#include <QDate>
#include <QDebug>
#include <QHash>

#include "baseframe.h"
#include "baseitemdialog.h"
#include "fieldconstants.h"
#include "fielddicttextedit.h"
#include "fieldedit.h"
#include "logicplugin.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectproperty.h"
#include "objectwidgetconstants.h"
#include "objectwidgetnames.h"
#include "systemutils.h"

using ObjectInfo = ObjectHelper::ObjectInfo;
using DataItem = ObjectDataUnit::DataItem;

namespace {

// The dictionaries read.
const QString contractsTable = QStringLiteral("ДоговорныеДокументы");
const QString workTypesTable = QStringLiteral("ВидыРабот");

// Fields of the R&D result card.
const QString documentField = QStringLiteral("НомерДоговора");
const QString workNameField = QStringLiteral("НаименованиеРаботыВычислимое");
const QString documentLinkField = QStringLiteral("СсылкаНаДоговорнойДокумент");
const QString headWorkNameField = QStringLiteral("НаименованиеРаботыГоловногоКонтрактаНиокр");
const QString headNumberField = QStringLiteral("НомерКонтрактаДляНиокр");
const QString headDateField = QStringLiteral("ДатаКонтракта");
const QString headField = QStringLiteral("НомерКонтракта");
const QString headLinkField = QStringLiteral("СсылкаНаКонтракт");

// Fields of a contract document and of a work type.
const QString parentField = QStringLiteral("ИдентификаторРодительскойЗаписи");
const QString workTypeField = QStringLiteral("ВидРаботы");
const QString cipherField = QStringLiteral("ШифрРаботы");
const QString contractNumberField = QStringLiteral("НомерКонтракта");
const QString contractDateField = QStringLiteral("ДатаЗаключенияКонтракта");
const QString workTypeNameField = QStringLiteral("Наименование");

// The card's frames whose captions are shown.
const QString contractFrame = QStringLiteral("contractFrame");
const QString dogovorFrame = QStringLiteral("dogovorFrame");

template<typename... Values>
void trace(const char *text, const Values &...values)
{
    traceLine(nullptr, text, values...);
}

QVariant fieldValue(const DataItem &row, const QString &name)
{
    return row.values.value(name).value;
}

// Links are compared by their ids: an empty link editor gives an invalid value, which is 0.
quint64 linkId(const QVariant &value)
{
    return value.toULongLong();
}

QVariant linkValue(quint64 id)
{
    return QVariant::fromValue<qulonglong>(id);
}

// A dictionary's shared record set, given back when the work with it is done.
class TableSet
{
public:
    explicit TableSet(const QString &alias)
    {
        if (!objectHelper || !objectDataHelper)
            return;
        const ObjectInfo table = objectHelper->getObjectByAlias(
            alias, ObjectInfo(MetabaseConstants::dictTable, 0), ObjectInfo(MetabaseConstants::dictTables, 0));
        if (table.id != 0)
            unit = objectDataHelper->getContentDataUnit(table, ObjectInfo(), ObjectInfo());
        if (!unit)
            qWarning().noquote() << logLinePrefix(1) << "NiokrDictItemBusinessLogic: no record set of" << alias;
    }
    ~TableSet()
    {
        if (unit && objectDataHelper)
            objectDataHelper->deleteObjectDataUnit(unit);
    }
    TableSet(const TableSet &) = delete;
    TableSet &operator=(const TableSet &) = delete;

    explicit operator bool() const { return unit != nullptr; }

    // Reads the record of that id; the number of rows that came back.
    int read(quint64 id)
    {
        const DataUnitInfo info = unit->getDataUnit();
        const QString condition =
            QStringLiteral("%1.%2=%3").arg(info.tableName, info.keyFieldName, QString::number(id));
        if (!unit->refresh({condition}, {}, FieldConstants::fieldViews)) {
            qWarning().noquote() << logLinePrefix(1) << "NiokrDictItemBusinessLogic: record" << id << "of"
                                 << info.tableName << "not read:" << unit->lastError();
            return 0;
        }
        return unit->getDataItemsCount();
    }
    // The first row read; the empty row when none came back.
    DataItem first() const { return unit->getObjectDataItem(0, 100); }
    DataItem row(quint64 id)
    {
        read(id);
        return first();
    }

private:
    ObjectDataUnit *unit = nullptr;
};

// Two values of an editor that store alike: both empty, or the same text (a link's id held as
// another number type included), as an editor tells a change.
bool sameValue(const QVariant &a, const QVariant &b)
{
    const bool aEmpty = !a.isValid() || a.isNull() || (a.type() == QVariant::String && a.toString().isEmpty());
    const bool bEmpty = !b.isValid() || b.isNull() || (b.type() == QVariant::String && b.toString().isEmpty());
    if (aEmpty || bEmpty)
        return aEmpty == bEmpty;
    return a.toString() == b.toString();
}

QString workTypeName(const DataItem &record)
{
    const quint64 type = linkId(fieldValue(record, workTypeField));
    if (type == 0)
        return QString();
    TableSet workTypes(workTypesTable);
    if (!workTypes)
        return QString();
    return fieldValue(workTypes.row(type), workTypeNameField).toString();
}

// A work name is the work type's name, one blank and the cipher; with neither the editor keeps
// what it shows. It is derived, so the user never edits it.
void applyWorkName(FieldEdit *edit, const QString &typeName, const QString &cipher, const QString &current,
                   const char *emptyTrace, const char *settingTrace)
{
    if (typeName.isEmpty() && cipher.isEmpty()) {
        trace(emptyTrace);
    } else {
        const QString name = typeName + QLatin1Char(' ') + cipher;
        if (name != current) {
            trace(settingTrace, name);
            edit->setValue(name);
        }
    }
    edit->setReadOnly(true);
}

} // namespace

NiokrDictItemBusinessLogic::NiokrDictItemBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                                       const ObjectHelper::ObjectInfo &parentObjectInfo)
    : DictItemBusinessLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("NiokrDictItemBusinessLogic"));
}

void NiokrDictItemBusinessLogic::executeOperation(const QString &operation,
                                                  const QList<ObjectProperty *> &properties)
{
    trace("###executeOperation", operation);
    DictItemBusinessLogic::executeOperation(operation, properties);
    if (operation == MetabaseConstants::operationGET)
        fillCard(properties);
}

BaseItemDialog *NiokrDictItemBusinessLogic::findCard(bool openedFromLink) const
{
    const QString place = openedFromLink ? ObjectWidgetConstants::virtualPartTableFrame
                                         : ObjectWidgetConstants::baseTableWindow;
    if (BaseItemDialog *dialog = LogicPlugin::itemDialog(this, place))
        return dialog;
    // The window helper keeps one card per record, named after its template whichever place
    // opened it, so the card is the record's own one.
    return LogicPlugin::itemDialog(this);
}

void NiokrDictItemBusinessLogic::getHeaderContract(ObjectDataUnit::DataItem contractItem)
{
    TableSet contracts(contractsTable);
    if (!contracts)
        return;
    const auto parentOf = [](const DataItem &row) { return linkId(fieldValue(row, parentField)); };
    // The rows met on the way up; the first is the one given, not read again.
    QHash<quint64, DataItem> rows;
    rows.insert(contractItem.id, contractItem);
    const QList<quint64> chain = LogicPlugin::ancestors(contractItem.id, [&](quint64 id) {
        auto found = rows.constFind(id);
        if (found == rows.constEnd())
            found = rows.insert(id, contracts.row(id));
        return parentOf(*found);
    });
    const DataItem top = chain.isEmpty() ? contractItem : rows.value(chain.last());
    // A top that still has a parent closes a loop: such a chain has no head contract.
    headerContract = parentOf(top) == 0 ? top : DataItem();
}

void NiokrDictItemBusinessLogic::fillCard(const QList<ObjectProperty *> &properties)
{
    bool openedFromLink = false;
    for (ObjectProperty *p : properties)
        if (p && p->getName() == ObjectWidgetConstants::linkObjectId)
            openedFromLink = true;
    BaseItemDialog *dialog = findCard(openedFromLink);
    trace("!@#niokrDictItemDialog addr", static_cast<const void *>(dialog));
    if (!dialog)
        return;

    quint64 documentId = 0;
    for (const FieldInfo &field : dialog->getSystemFieldInfos()) {
        trace("###field", field.name, field.value);
        if (field.name == documentField) {
            documentId = linkId(field.value);
            break;
        }
    }

    // What every editor holds before the derived fields are filled: the card is stored only when
    // one of them changed.
    const QList<FieldEdit *> edits = dialog->getFieldEdits();
    QList<QVariant> before;
    before.reserve(edits.size());
    for (FieldEdit *edit : edits)
        before << edit->getValue();

    // What the editors show now; a later editor of a field overrides an earlier one.
    QString currentWorkName;
    QString currentHeadWorkName;
    QString currentHeadNumber;
    QVariant currentHeadDate;
    for (FieldEdit *edit : edits) {
        const QString name = edit->getFieldMetaAlias();
        const FieldInfo field = edit->getFieldInfo();
        trace("###field from edit", name, field.value);
        if (name == documentField)
            documentId = linkId(field.value);
        else if (name == workNameField)
            currentWorkName = edit->getValue().toString();
        else if (name == headWorkNameField)
            currentHeadWorkName = edit->getValue().toString();
        else if (name == headNumberField)
            currentHeadNumber = edit->getValue().toString();
        else if (name == headDateField)
            currentHeadDate = edit->getValue();
    }
    trace("###Niocr dogovor id", documentId);
    trace("###Niocr current dogovor name", currentWorkName);
    trace("###Niocr current contract name", currentHeadWorkName);
    trace("###Niocr current contract number", currentHeadNumber);
    trace("###Niocr current contract date", currentHeadDate);

    TableSet contracts(contractsTable);
    if (contracts) {
        const DataItem document = contracts.row(documentId);
        const QString typeName = workTypeName(document);
        const QString cipher = fieldValue(document, cipherField).toString();
        trace("!@# type", typeName, " shifr", cipher);
        for (FieldEdit *edit : edits) {
            const QString name = edit->getFieldMetaAlias();
            if (name == workNameField) {
                applyWorkName(edit, typeName, cipher, currentWorkName, "!@#shifr and type are empty",
                              "!@#SETTING WORKNAME FOR DOGOVOR");
            } else if (name == documentLinkField) {
                const quint64 held = linkId(edit->getValue());
                if (documentId != 0 && held != 0 && held != documentId)
                    edit->setValue(linkValue(documentId));
            }
        }

        getHeaderContract(document);
        trace("###Niocr head contract id", headerContract.id);
        const int count = contracts.read(headerContract.id);
        trace("!@#ITEMS COUNT", count);
        if (count == 1) {
            const DataItem head = contracts.first();
            const QString headTypeName = workTypeName(head);
            const QString headCipher = fieldValue(head, cipherField).toString();
            const QString headNumber = fieldValue(head, contractNumberField).toString();
            const QVariant headDate = fieldValue(head, contractDateField);
            for (FieldEdit *edit : edits) {
                const QString name = edit->getFieldMetaAlias();
                if (name == headWorkNameField) {
                    applyWorkName(edit, headTypeName, headCipher, currentHeadWorkName,
                                  "!@#HEADER CONTRACT SHIFR AND TYPE ARE EMPTY", "!@#SETTING WORKNAME FOR CONTRACT");
                } else if (name == headNumberField) {
                    if (!headNumber.isEmpty() && headNumber != currentHeadNumber)
                        edit->setValue(headNumber);
                    edit->setReadOnly(true);
                } else if (name == headDateField) {
                    if (!headDate.isNull() && headDate.toDate() != currentHeadDate.toDate())
                        edit->setValue(headDate);
                    edit->setReadOnly(true);
                } else if (name == headField) {
                    if (headerContract.id != 0) {
                        trace("!@#SET НомерКонтракта=", headerContract.id);
                        edit->setValue(linkValue(headerContract.id));
                    }
                } else if (name == headLinkField) {
                    if (headerContract.id != 0 && linkId(edit->getValue()) != 0)
                        edit->setValue(linkValue(headerContract.id));
                }
            }
        } else {
            trace("NO ITEMS");
            // Only a result that names no contract document has no head fields. A head that is
            // hidden from this user, or that a broken chain does not reach, is no reason to
            // lose what was stored: the card's save would write the emptied fields back.
            const bool noSource = documentId == 0;
            for (FieldEdit *edit : edits) {
                const QString name = edit->getFieldMetaAlias();
                if (name == headWorkNameField || name == headNumberField || name == headDateField) {
                    if (noSource)
                        edit->setValue(QString());
                    edit->setReadOnly(true);
                    if (name == headWorkNameField) {
                        trace("!@#HERE1");
                        trace("!@#НаименованиеРаботыГоловногоКонтрактаНиокр = ", edit->getValue());
                    } else if (name == headNumberField) {
                        trace("!@#HERE2");
                        trace("!@#НомерКонтрактаДляНиокр = ", edit->getValue());
                    } else {
                        trace("!@#HERE3");
                        trace("!@#ДатаКонтракта = ", edit->getValue());
                    }
                } else if (name == headField) {
                    if (headerContract.id != 0) {
                        trace("!@#SET НомерКонтракта=", headerContract.id);
                        edit->setValue(linkValue(headerContract.id));
                    }
                } else if (name == headLinkField) {
                    if (auto *link = qobject_cast<FieldDictTextEdit *>(edit)) {
                        // The editor's own description carries its id as the shown text; without
                        // it the editor reads its link's text again.
                        FieldInfo field = link->getFieldInfo();
                        field.secondValue = QVariant();
                        link->setTextShown(false);
                        link->setField(field);
                        trace("!@#SET TEXT");
                    }
                }
            }
        }
    }

    for (ObjectWidget *child : dialog->getObjectWidgets()) {
        const QString name = child->getObjectWidgetName();
        if (name == contractFrame || name == dogovorFrame)
            if (auto *frame = qobject_cast<BaseFrame *>(child))
                frame->showFrameCaption();
    }
    if (QAbstractButton *button = dialog->getTopFrameButton(ObjectWidgetNames::showNotificationToolButton))
        button->setEnabled(false);

    // The derived fields are stored at once; a new card waits for the user's save. When none of
    // them changed, nothing is written: a save would make the user who only opened the card its
    // last editor.
    bool derivedChanged = false;
    for (int i = 0; i < edits.size() && !derivedChanged; ++i)
        derivedChanged = !sameValue(before.at(i), edits.at(i)->getValue());
    if (objectInfo.id != 0 && derivedChanged && !dialog->save())
        qWarning().noquote() << logLinePrefix(1) << "NiokrDictItemBusinessLogic: card" << objectInfo.id
                             << "not saved:" << dialog->lastError();
}

#include "moc_niokrdictitembusinesslogic.cpp"
