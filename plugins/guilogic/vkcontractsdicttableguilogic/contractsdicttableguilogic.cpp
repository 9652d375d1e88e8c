/*
 * Sets up the contract documents' tree table window and builds the SQL condition of its additional
 * filter. executeOperation opens the window and adds one filter action to it, placed before the
 * setup-filter action in the tool bar and in the file menu. It also hides the copy and
 * move-to-group actions, and keeps tableWindow for the action's slot. The slot loads the holders
 * part table and the contracts dictionary to offer three fields, and runs the filter dialog under
 * its own settings key. It then turns each filled field into a condition and hands the joined
 * result to the window's fields helper as a custom filter, then re-initialises the window.
 */
#include "contractsdicttableguilogic.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QToolBar>

#include "basetreetablewindow.h"
#include "fieldconstants.h"
#include "fieldinfo.h"
#include "fieldshelper.h"
#include "heldunit.h"
#include "logicplugin.h"
#include "querysyntax.h"
#include "metabaseconstants.h"
#include "objectguihelper.h"
#include "objectwidget.h"
#include "objectwidgetnames.h"
#include "selectfilterdialog.h"

namespace {

// Each name goes through LogicPlugin::text before use. Holder conditions are qualified with the
// holders table name, customer and head-executor conditions with the contracts table name, unless
// the dialog supplies an object alias.
const char *const contractsResults = "РезультатыНиокр";
const char *const contractsHolders = "ПравообладательРезультатыНИОКР";
const char *const contractsTable = "ДоговорныеДокументы";
const char *const holderField = "Правообладатель";
const char *const customerField = "Заказчик";
const char *const headExecutorField = "ГоловнойИсполнительСокращенноеНаименование";

} // namespace

ContractsDictTableGuiLogic::ContractsDictTableGuiLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                                       const ObjectHelper::ObjectInfo &parentObjectInfo)
    : DictTableGuiLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("ContractsDictTableGuiLogic"));
}

ObjectWidgetTemplate ContractsDictTableGuiLogic::getObjectWidgetTemplate(const QList<ObjectProperty *> &properties)
{
    return DictTableGuiLogic::getObjectWidgetTemplate(properties);
}

// parts is taken by value, so appending the group leaves the caller's list alone. Example: parts
// {"A","B"} with eitherOr {"C","D"} gives "A AND B AND (C OR D)"; empty parts with {"C"} gives
// "(C)"; both empty give an empty string.
QString ContractsDictTableGuiLogic::joinCondition(QStringList parts, const QStringList &eitherOr)
{
    if (!eitherOr.isEmpty())
        parts << QStringLiteral("(%1)").arg(eitherOr.join(QStringLiteral(" OR ")));
    return parts.join(QStringLiteral(" AND "));
}

void ContractsDictTableGuiLogic::executeOperation(const QString &operation, const QList<ObjectProperty *> &properties)
{
    if (operation != MetabaseConstants::operationShow || !objectGuiHelper)
        return;
    bool alreadyOpen = false;
    ObjectWidget *window = objectGuiHelper->createObjectWidget(
        objectInfo, parentObjectInfo, getObjectWidgetTemplate(properties), properties, alreadyOpen, nullptr, nullptr, true);
    // Returning here keeps a second filter action out of a window that got one when it was first
    // opened; such a window is not re-shown either.
    if (alreadyOpen)
        return;
    // tableWindow is a QPointer, so it becomes null once the window is destroyed, and the slot's
    // first check then ends it.
    tableWindow = qobject_cast<BaseTreeTableWindow *>(window);
    if (tableWindow) {
        // The action is owned by this logic, and the same action object goes into both the tool
        // bar and the menu, so one trigger path serves both.
        auto *action = new QAction(QIcon(QStringLiteral(":/icons/icons/filter_add.png")),
                                   LogicPlugin::text("Выбор дополнительного фильтра"), this);
        connect(action, SIGNAL(triggered()), this, SLOT(additionalFilterActionTriggered()));
        if (QToolBar *toolBar = tableWindow->getMainToolBar()) {
            bool inserted = false;
            // The loop runs past the insertion so that copy and move-to-group are hidden wherever
            // they stand. The action is inserted once, before the first setup-filter action;
            // without one it stays out of the tool bar.
            for (QAction *existing : toolBar->actions()) {
                const QString name = existing->objectName();
                if (!inserted && name == ObjectWidgetNames::setupFilterAction) {
                    toolBar->insertAction(existing, action);
                    inserted = true;
                }
                if (name == ObjectWidgetNames::copyAction || name == ObjectWidgetNames::moveToGroupAction)
                    existing->setVisible(false);
            }
        }
        if (QMenu *menu = tableWindow->getFileMenu()) {
            for (QAction *existing : menu->actions())
                if (existing->objectName() == ObjectWidgetNames::setupFilterAction) {
                    menu->insertAction(existing, action);
                    break;
                }
        }
    }
    // The window is shown even when it is not a tree table window and got no filter action.
    if (window)
        window->showWidget();
}

void ContractsDictTableGuiLogic::additionalFilterActionTriggered()
{
    if (!tableWindow || !tableWindow->getFieldsHelper())
        return;
    FieldsHelper *helper = tableWindow->getFieldsHelper();
    // Each unit is loaded only when it is not refreshed yet; if either unit cannot be had, the
    // slot ends without changing the window's filter.
    HeldUnit holders(HeldUnit::ofTable(LogicPlugin::text(contractsHolders), MetabaseConstants::partTable,
                                       MetabaseConstants::partTables));
    if (!holders)
        return;
    if (!holders->isRefreshed())
        holders.load();
    HeldUnit contracts(HeldUnit::ofTable(LogicPlugin::text(contractsTable), MetabaseConstants::dictTable,
                                         MetabaseConstants::dictTables));
    if (!contracts)
        return;
    if (!contracts->isRefreshed())
        contracts.load();

    QList<FieldInfo> offered;
    offered << holders->getObjectField(LogicPlugin::text(holderField))
            << contracts->getObjectField(LogicPlugin::text(customerField))
            << contracts->getObjectField(LogicPlugin::text(headExecutorField));
    // The key gets its own name so the dialog's choice is stored apart from the main filter; e.g.
    // "x.filter" becomes "x.additionalfilter", and every ".filter" in the key is replaced.
    QString key = helper->getFiltersSetting();
    key.replace(QStringLiteral(".filter"), QStringLiteral(".additionalfilter"));
    for (FieldInfo &field : offered)
        field.setUseDataUtilsClasses(true, helper);
    // A cancelled dialog returns here and leaves the current filter as it is.
    if (!SelectFilterDialog::setupFilter(key, offered, offered))
        return;

    QStringList parts;
    QStringList eitherOr;
    for (const FieldInfo &field : SelectFilterDialog::getFilter(key, offered)) {
        const QString conditionTemplate = field.value.toString();
        if (conditionTemplate.isEmpty())
            continue;   // the field is not filtered
        const bool onHolder = field.alias == LogicPlugin::text(holderField);
        const QString owner = !field.objectAlias.isEmpty()
            ? field.objectAlias
            : LogicPlugin::text(onHolder ? contractsHolders : contractsTable);
        const QString condition =
            SelectFilterDialog::applyCondition(conditionTemplate, QStringLiteral("%1.%2").arg(owner, field.alias));
        // Customer and head-executor conditions are ORed, so a contract matching either one
        // passes; the holder condition is ANDed with the rest.
        if (field.alias == LogicPlugin::text(customerField) || field.alias == LogicPlugin::text(headExecutorField)) {
            eitherOr << condition;
        } else if (onHolder) {
            // The contracts that the results (in "НомерДоговора") of the matching right holders
            // name, listed by their codes; past a list, the database finds them itself, each
            // table read as the user may see it.
            QList<quint64> resultCodes;
            // The holders part table is reloaded with the condition, and its "Ссылка" values are
            // the codes of the results. A failed load leaves the list empty.
            if (holders.load({condition})) {
                const QString ownerField = LogicPlugin::text("Ссылка");
                for (int row = 0; row < holders->getDataItemsCount(); ++row)
                    resultCodes << holders->getObjectFieldValue(ownerField, row).toULongLong();
            }
            const QString ofHolders = LogicPlugin::resultsOfHolders(resultCodes, owner, condition);
            const QString found = LogicPlugin::text("SELECT РезультатыНиокр.НомерДоговора FROM РезультатыНиокр WHERE ")
                + ofHolders;
            // With at least maxListItems codes, no list is built: the contracts are selected by
            // the results subquery, and the results table is not read here.
            if (resultCodes.size() >= QuerySyntax::maxListItems) {
                parts << LogicPlugin::text("ДоговорныеДокументы.Код IN (%1)").arg(found);
                continue;
            }
            QList<quint64> contractCodes;
            HeldUnit results(HeldUnit::ofTable(LogicPlugin::text(contractsResults), MetabaseConstants::dictTable,
                                               MetabaseConstants::dictTables));
            // Results are read only when there are result codes; a zero contract number names no
            // contract and is dropped.
            if (results && !resultCodes.isEmpty() && results.load({ofHolders})) {
                const QString contractField = LogicPlugin::text("НомерДоговора");
                for (int row = 0; row < results->getDataItemsCount(); ++row) {
                    const quint64 contract = results->getObjectFieldValue(contractField, row).toULongLong();
                    if (contract != 0)
                        contractCodes << contract;
                }
            }
            // Both the codes read and the subquery go to codesCondition.
            parts << LogicPlugin::codesCondition(LogicPlugin::text("ДоговорныеДокументы.Код"), contractCodes, found);
        }
    }
    // When no field is filled, the custom filter's value is an empty string; initWidget then
    // reloads the window with the new filter.
    FieldInfo filter(FieldConstants::customFilterFieldName, QVariant(), QString(), QString());
    filter.value = joinCondition(parts, eitherOr);
    helper->addFilter(filter, true);
    tableWindow->initWidget();
}

#include "moc_contractsdicttableguilogic.cpp"
