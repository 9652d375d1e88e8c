/*
 * Adds a filter by right holder to the R&D results table window and sets the window's starting
 * filter from where it was opened. executeOperation builds the window, clears or sets the filter
 * held by its FieldsHelper, re-reads the table with initWidget and adds an action wired to
 * additionalFilterActionTriggered. That slot asks for a condition on the holder field of the
 * holders part table and collects the "Ссылка" values of the matching holder rows. It turns them
 * into a custom filter on the table. Both methods share tableWindow, so the slot works only after
 * SHOW has set it and while that window still exists.
 */
#include "niokrdicttableguilogic.h"

#include <QAction>
#include <QDebug>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QStringList>
#include <QToolBar>

#include "basetablewindow.h"
#include "fieldconstants.h"
#include "fieldinfo.h"
#include "fieldshelper.h"
#include "heldunit.h"
#include "logicplugin.h"
#include "querysyntax.h"
#include "metabaseconstants.h"
#include "objectguihelper.h"
#include "objectqobjectproperty.h"
#include "objectwidget.h"
#include "objectwidgetnames.h"
#include "selectfilterdialog.h"

namespace {

// These names go through LogicPlugin::text before use: the results table, its holders part table
// and the holder field offered in the additional filter.
const char *const niokrResults = "РезультатыНиокр";
const char *const niokrHolders = "ПравообладательРезультатыНИОКР";
const char *const niokrHolderField = "Правообладатель";

// Puts the action before the first "setupFilterAction" of the widget; nowhere when it has none.
void insertBeforeSetupFilter(QWidget *widget, QAction *action)
{
    if (!widget)
        return;
    // Only the first matching action is used. A tool bar or menu with no setupFilterAction never
    // gets the new action.
    for (QAction *existing : widget->actions())
        if (existing->objectName() == ObjectWidgetNames::setupFilterAction) {
            widget->insertAction(existing, action);
            return;
        }
}

} // namespace

NiokrDictTableGuiLogic::NiokrDictTableGuiLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                               const ObjectHelper::ObjectInfo &parentObjectInfo)
    : DictTableGuiLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("NiokrDictTableGuiLogic"));
}

ObjectWidgetTemplate NiokrDictTableGuiLogic::getObjectWidgetTemplate(const QList<ObjectProperty *> &properties)
{
    return DictTableGuiLogic::getObjectWidgetTemplate(properties);
}

QString NiokrDictTableGuiLogic::additionalFilterKey(const QString &filtersSetting)
{
    // Each ".filter" in the key becomes ".additionalfilter", so "results.filter" gives
    // "results.additionalfilter". A key with no ".filter" comes back unchanged and so is the same
    // key as the window's own filter.
    QString key = filtersSetting;
    return key.replace(QStringLiteral(".filter"), QStringLiteral(".additionalfilter"));
}

void NiokrDictTableGuiLogic::executeOperation(const QString &operation, const QList<ObjectProperty *> &properties)
{
    if (operation != MetabaseConstants::operationShow || !objectGuiHelper)
        return;
    // createObjectWidget reports through alreadyOpen whether it found the window open rather than
    // building it.
    bool alreadyOpen = false;
    ObjectWidget *window = objectGuiHelper->createObjectWidget(
        objectInfo, parentObjectInfo, getObjectWidgetTemplate(properties), properties, alreadyOpen, nullptr, nullptr, true);
    tableWindow = qobject_cast<BaseTableWindow *>(window);
    // A window that was already open gets no second action. Its stored filter is dropped, the
    // table is read again, and the window is not shown from here.
    if (alreadyOpen) {
        if (!tableWindow)
            return;
        if (FieldsHelper *helper = tableWindow->getFieldsHelper())
            SelectFilterDialog::removeFilter(helper->getFiltersSetting(), false);
        tableWindow->initWidget();
        return;
    }
    if (tableWindow) {
        // The action is owned by this logic, and the same object goes into both the tool bar and
        // the File menu, so either place runs the same slot.
        auto *action = new QAction(QIcon(QStringLiteral(":/icons/icons/filter_add.png")),
                                   LogicPlugin::text("Выбор дополнительного фильтра"), this);
        connect(action, SIGNAL(triggered()), this, SLOT(additionalFilterActionTriggered()));
        insertBeforeSetupFilter(tableWindow->getMainToolBar(), action);
        insertBeforeSetupFilter(tableWindow->getFileMenu(), action);

        FieldsHelper *helper = tableWindow->getFieldsHelper();
        const QString filtersSetting = helper ? helper->getFiltersSetting() : QString();
        // With no line-edit property the stored filter is dropped. A property that holds no
        // QLineEdit leaves the filter as stored.
        auto *lineEditProperty = LogicPlugin::property<ObjectQObjectProperty>(properties, ObjectWidgetNames::lineEdit);
        QLineEdit *lineEdit = lineEditProperty ? qobject_cast<QLineEdit *>(lineEditProperty->getObject()) : nullptr;
        // The window has read its records while it was built: it reads them again when its
        // filter changes here.
        if (!lineEditProperty) {
            SelectFilterDialog::removeFilter(filtersSetting, false);
            tableWindow->initWidget();
        } else if (lineEdit) {
            // The field's tableMetaAlias property decides what happens: unless it equals
            // "ДоговорыОРаспоряженииПравом", the stored filter is dropped just as in the case
            // above.
            if (lineEdit->property(ObjectWidgetNames::tableMetaAlias.toUtf8().constData()).toString()
                != LogicPlugin::text("ДоговорыОРаспоряженииПравом")) {
                SelectFilterDialog::removeFilter(filtersSetting, false);
                tableWindow->initWidget();
            } else if (helper) {
                // Opened from a rights-contract card: only results of the kind "КРТ".
                QStringList conditions;
                HeldUnit results(HeldUnit::ofTable(LogicPlugin::text(niokrResults), MetabaseConstants::dictTable,
                                                   MetabaseConstants::dictTables));
                // If the results table cannot be taken, or the helper is missing, the window keeps
                // whatever filter it already had.
                if (results) {
                    results.load();
                    const QString kindField = LogicPlugin::text("ВидОбъекта");
                    // The kind condition is added only when the table returns a field whose alias
                    // is "ВидОбъекта". Otherwise conditions stays empty and the custom filter is
                    // set with an empty value.
                    if (results->getObjectField(kindField).alias == kindField)
                        conditions << LogicPlugin::text("РезультатыНиокр.ВидОбъекта = '%1'").arg(LogicPlugin::text("КРТ"));
                    FieldInfo filter(FieldConstants::customFilterFieldName, QVariant(), QString(), QString());
                    filter.value = conditions.join(QStringLiteral(" AND "));
                    helper->addFilter(filter, false);
                    tableWindow->initWidget();
                }
            }
        }
    }
    // Only a window built by this call reaches this point and is shown.
    if (window)
        window->showWidget();
}

void NiokrDictTableGuiLogic::additionalFilterActionTriggered()
{
    // This does nothing before SHOW has set tableWindow. It also does nothing once that window is
    // gone, because the QPointer then reads null.
    if (!tableWindow || !tableWindow->getFieldsHelper())
        return;
    FieldsHelper *helper = tableWindow->getFieldsHelper();
    HeldUnit results(HeldUnit::ofTable(LogicPlugin::text(niokrResults), MetabaseConstants::dictTable,
                                       MetabaseConstants::dictTables));
    if (!results)
        return;
    // Each table is loaded only when it does not report itself as refreshed already.
    if (!results->isRefreshed())
        results.load();
    HeldUnit holders(HeldUnit::ofTable(LogicPlugin::text(niokrHolders), MetabaseConstants::partTable,
                                       MetabaseConstants::partTables));
    if (!holders)
        return;
    if (!holders->isRefreshed())
        holders.load();
    QList<FieldInfo> offered;
    // Only the holder field is offered, and the same list serves as both lists passed to
    // setupFilter.
    offered << holders->getObjectField(LogicPlugin::text(niokrHolderField));

    const QString key = additionalFilterKey(helper->getFiltersSetting());
    for (FieldInfo &field : offered)
        field.setUseDataUtilsClasses(true, helper);
    // When setupFilter returns false, the table's filter is left as it was.
    if (!SelectFilterDialog::setupFilter(key, offered, offered))
        return;

    QStringList parts;
    // Each returned field carries its condition template in value. Only the holder field with a
    // non-empty template adds a part.
    for (const FieldInfo &field : SelectFilterDialog::getFilter(key, offered)) {
        const QString conditionTemplate = field.value.toString();
        if (conditionTemplate.isEmpty())
            continue;   // the field is not filtered
        if (field.alias != LogicPlugin::text(niokrHolderField))
            continue;
        // A field without an object alias is taken to belong to the holders part table, so the
        // condition is built on "ПравообладательРезультатыНИОКР.Правообладатель".
        const QString owner = field.objectAlias.isEmpty() ? LogicPlugin::text(niokrHolders) : field.objectAlias;
        const QString condition =
            SelectFilterDialog::applyCondition(conditionTemplate, QStringLiteral("%1.%2").arg(owner, field.alias));
        QList<quint64> codes;
        // Loading the holders with the condition fills codes with the "Ссылка" of each matching
        // row. If the load fails, codes stays empty and is still passed on.
        if (holders.load({condition})) {
            const QString ownerField = LogicPlugin::text("Ссылка");
            for (int row = 0; row < holders->getDataItemsCount(); ++row)
                codes << holders->getObjectFieldValue(ownerField, row).toULongLong();
        }
        // resultsOfHolders makes one part from the codes, owner and condition. The parts are
        // joined with AND, so every filtered field must match.
        parts << LogicPlugin::resultsOfHolders(codes, owner, condition);
    }
    // With no parts the joined value is empty. The filter is set and the table re-read either way.
    FieldInfo filter(FieldConstants::customFilterFieldName, QVariant(), QString(), QString());
    filter.value = parts.join(QStringLiteral(" AND "));
    helper->addFilter(filter, true);
    tableWindow->initWidget();
}

#include "moc_niokrdicttableguilogic.cpp"
