#include "form1dictitembusinesslogic.h"

#include <QDebug>

#include "baseitemdialog.h"
#include "fieldconstants.h"
#include "heldrows.h"
#include "logicplugin.h"
#include "metabaseconstants.h"
#include "metaobject.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "systemutils.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

namespace {

const QString resultLinkField = QStringLiteral("НаименованиеРезультатаНиокрДляФормы1");
const QString createdFlagField = QStringLiteral("СозданаФорма1");
const char form1Alias[] = "Форма1";
const char resultsAlias[] = "РезультатыНиокр";

ObjectInfo tableInfo(const char *alias)
{
    if (!objectHelper)
        return ObjectInfo();
    return objectHelper->getObjectByAlias(LogicPlugin::text(alias), ObjectInfo(MetabaseConstants::dictTable, 0),
                                          ObjectInfo(MetabaseConstants::dictTables, 0));
}

ObjectOperationResult flagNotStored(const QString &why)
{
    return ObjectOperationResult::failure(QStringLiteral("Отметка \"Создана форма 1\" результата НИОКР не записана"), why);
}

} // namespace

Form1DictItemBusinessLogic::Form1DictItemBusinessLogic(const ObjectInfo &objectInfo,
                                                       const ObjectInfo &parentObjectInfo)
    : DictItemBusinessLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("Form1DictItemBusinessLogic"));
}

void Form1DictItemBusinessLogic::executeOperation(const QString &operation,
                                                  const QList<ObjectProperty *> &properties)
{
    if (logLevel > 2)
        qDebug().noquote() << logLinePrefix(3) << "###executeOperation" << operation;
    // The base stores (or deletes) first: what follows reads the stored state.
    DictItemBusinessLogic::executeOperation(operation, properties);

    quint64 named = 0;
    if (operation == MetabaseConstants::operationGET) {
        if (readCardReference(named))
            rememberedResultId = named;
        // The card's saves move the result it named last; a save undone moves nothing.
        if (auto *card = qobject_cast<BaseItemDialog *>(getItemDialog()))
            connect(card, &BaseItemDialog::saved, this, [this] { rememberedResultId = savingResultId; },
                    Qt::UniqueConnection);
        return;
    }
    const bool deleting = operation == MetabaseConstants::operationDELETE;
    if (!deleting && operation != MetabaseConstants::operationPOST && operation != MetabaseConstants::operationPUT)
        return;
    // On "DELETE" the base has deleted the record; its own set still holds the deleted card's values.
    if (!readCardReference(named))
        return;
    savingResultId = named;
    const quint64 previous = operation == MetabaseConstants::operationPUT ? rememberedResultId : 0;
    if (named == 0 && previous == 0)
        return;
    writeInUnit(operation, properties, [&] { return keepFlags(operation, named, previous); });
}

bool Form1DictItemBusinessLogic::readCardReference(quint64 &resultId)
{
    resultId = 0;
    ObjectDataUnit *unit = getOwnDataUnit();
    if (!unit)
        return false;
    if (!unit->isRefreshed() && !unit->refresh(QStringList(), QStringList(), FieldConstants::fieldViews)) {
        qWarning().noquote() << logLinePrefix(1) << "Form1DictItemBusinessLogic: the card is not read:" << unit->lastError();
        return false;
    }
    bool ok = false;
    const quint64 id = unit->getObjectDataField(resultLinkField, 0).value.toULongLong(&ok);
    resultId = ok ? id : 0;
    return true;
}

ObjectOperationResult Form1DictItemBusinessLogic::keepFlags(const QString &operation, quint64 named, quint64 previous)
{
    const ObjectInfo results = tableInfo(resultsAlias);
    const MetaObject *resultsTable = objectHelper ? objectHelper->metaObject(results) : nullptr;
    if (!resultsTable)
        return flagNotStored(QStringLiteral("Нет таблицы результатов НИОКР"));
    // Both results are held before either is written, in the order of their keys: two cards moved
    // at once onto each other's result wait for one another instead of each holding what the
    // other needs. The cards naming a result are counted once it is held, so a card another save
    // moves onto it meanwhile is counted.
    HeldRows held;
    if (!held.hold(resultsTable, {named, previous}))
        return flagNotStored(held.error());
    const bool deleting = operation == MetabaseConstants::operationDELETE;
    auto clearUnlessNamed = [&](quint64 id) {
        if (!held.has(id))
            return ObjectOperationResult::success();
        // Every card counts, also those of organisations the user does not see.
        const ObjectInfo cardsInfo = tableInfo(form1Alias);
        const MetaObject *cardsTable = objectHelper->metaObject(cardsInfo);
        QVariantList cards;
        QString error = QStringLiteral("Нет таблицы карточек \"Форма1\"");
        if (!cardsTable
            || !LogicPlugin::fieldValues(cardsInfo, cardsTable->keyField(), {{resultLinkField, id}}, &cards, &error))
            return flagNotStored(error);
        return cards.isEmpty() ? held.write(id, {{createdFlagField, false}}) : ObjectOperationResult::success();
    };
    if (deleting)
        return clearUnlessNamed(named);
    // A card naming no stored result marks nothing, and the old result keeps its mark.
    if (named != 0) {
        if (!held.has(named))
            return ObjectOperationResult::success();
        const ObjectOperationResult marked = held.write(named, {{createdFlagField, true}});
        if (!marked.isSuccess())
            return marked;
    }
    return previous != 0 && previous != named ? clearUnlessNamed(previous) : ObjectOperationResult::success();
}

#include "moc_form1dictitembusinesslogic.cpp"
