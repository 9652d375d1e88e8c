/*
 * Opens the graph window for a contract document, stage or R&D result record. The code first
 * builds a tree of TaskInfo levels: contracts hold agreements and stages, stages hold results and
 * their sub-stages, and results hold several dictionary and part tables. The level matching the
 * record's table becomes the root. Windows are created through objectGuiHelper and keyed to the
 * record, so an already open window is only raised. Only a new GraphDialog is given a title and
 * the levels, then shown.
 */
#include "contractsgraphprocedurebusinesslogic.h"

#include <QMessageBox>
#include <QtDebug>

#include "datahelper.h"
#include "graphdialog.h"
#include "graphscene.h"
#include "guihelper.h"
#include "logicplugin.h"
#include "metabaseconstants.h"
#include "objectguihelper.h"
#include "objectinfoproperty.h"
#include "objectwidgetnames.h"
#include "objectwidgettemplate.h"
#include "systemutils.h"

using ObjectInfo = ObjectHelper::ObjectInfo;
using TaskInfo = GraphScene::TaskInfo;

namespace {

ObjectInfo findTable(const char *alias, const QString &type, const QString &container)
{
    // Tables are looked up by alias alone: the type and container descriptors carry id 0, and only
    // their kind strings narrow the search.
    return objectHelper->getObjectByAlias(LogicPlugin::text(alias), ObjectInfo(type, 0), ObjectInfo(container, 0));
}

// One level of the graph: a table tied to the level above by linkField.
TaskInfo level(const char *table, const char *linkField, const QString &type = MetabaseConstants::dictTable,
               const QString &container = MetabaseConstants::dictTables)
{
    TaskInfo info;
    info.tableInfo = findTable(table, type, container);
    info.linkField = LogicPlugin::text(linkField);
    // Every level starts with thirdFlag set; buildLevels clears it only for the contracts root.
    info.thirdFlag = true;
    return info;
}

TaskInfo partLevel(const char *table)
{
    // Part-table levels always link to the level above through the Ссылка field and are sought
    // among part tables, not dictionaries.
    return level(table, "Ссылка", MetabaseConstants::partTable, MetabaseConstants::partTables);
}

TaskInfo withVirtualTable(TaskInfo info, const char *virtualTable)
{
    info.virtualTableInfo = findTable(virtualTable, MetabaseConstants::virtualPartTable,
                                      MetabaseConstants::virtualPartTables);
    return info;
}

// The sub-stages of a stage are described by the stage level itself, to any depth. A value
// cannot hold itself, so the self-reference is unrolled: each copy's nestedChildren holds the
// next copy, as deep as the scene ever walks (GraphScene::maxDepth), and the last copy has none.
// The tree stays finite and free of cycles; a walk ends where the data has no more sub-stages.
TaskInfo nestedInItself(const TaskInfo &stage)
{
    // If maxDepth were 2, this loop would produce stage{stage{stage}}: three copies, the innermost
    // with no nestedChildren.
    TaskInfo nested = stage;
    nested.nestedChildren.clear();
    for (int depth = 0; depth < GraphScene::maxDepth; ++depth) {
        TaskInfo outer = stage;
        outer.nestedChildren = {nested};
        nested = outer;
    }
    return nested;
}

// All three roots are kept so that executeOperation can start the graph at whichever table the
// opened record comes from.
struct Levels {
    TaskInfo contracts;
    TaskInfo stages;
    TaskInfo results;
};

Levels buildLevels()
{
    TaskInfo contracts = level("ДоговорныеДокументы", "ИдентификаторРодительскойЗаписи");
    contracts.firstFlag = true;
    contracts.thirdFlag = false;

    TaskInfo agreements = level("ДополнительныеСоглашения", "НомерКонтракта");
    agreements.number = 3;

    TaskInfo stages = level("Этапы", "НомерКонтракта");
    stages.nestedLinkField = LogicPlugin::text("РодительскийЭтап");
    // Sub-stages come from the same Этапы table, linked to their parent stage through
    // РодительскийЭтап.
    stages.nestedTableInfo = stages.tableInfo;

    TaskInfo results = level("РезультатыНиокр", "НомерЭтапа");
    results.children = {
        withVirtualTable(level("ДоговорыОРаспоряженииПравом", "РезультатНиокр"),
                         "ВиртуальныеСведенияОЗаключенныхДоговорахОРаспоряженииПравом"),
        level("СведенияОПлатежахЗаВыдачу", "НаименованиеОбъектаНиокр"),
        withVirtualTable(level("АвторыНиокр", "РезультатНиокр"), "АвторыНИОКР"),
        partLevel("ПравообладательРезультатыНИОКР"),
        partLevel("ПатентованиеЗаРубежомНИОКР"),
        partLevel("АмортизацияИОстаточнаяСтоимость"),
        withVirtualTable(level("Делопроизводство", "СсылкаНаРезультатНиокр"), "ВиртуальнаяДелопроизводство"),
        partLevel("ИнформацияОбИзделиях"),
        partLevel("СведенияОВнедренииРид"),
    };
    // Results are attached before the unrolling, so every nested stage copy also carries the
    // results level and its children.
    stages.children = {results};
    stages = nestedInItself(stages);
    // Contracts receive the unrolled stages, so a graph opened on a contract reaches sub-stages
    // just as a graph opened on a stage does.
    contracts.children = {agreements, stages};
    return {contracts, stages, results};
}

} // namespace

ContractsGraphProcedureBusinessLogic::ContractsGraphProcedureBusinessLogic(
    const ObjectHelper::ObjectInfo &objectInfo, const ObjectHelper::ObjectInfo &parentObjectInfo)
    : ProcedureBusinessLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("ContractsGraphProcedureBusinessLogic"));
}

void ContractsGraphProcedureBusinessLogic::executeOperation(const QString &operation,
                                                            const QList<ObjectProperty *> &properties)
{
    // Only GET opens the graph; every other operation is ignored.
    if (operation != MetabaseConstants::operationGET)
        return;
    auto *recordProperty = LogicPlugin::property<ObjectInfoProperty>(properties, MetabaseConstants::objectInfo);
    auto *tableProperty = LogicPlugin::property<ObjectInfoProperty>(properties, MetabaseConstants::parentObjectInfo);
    if (!recordProperty || !tableProperty)
        return;
    const ObjectInfo record = recordProperty->getObjectInfo();
    const ObjectInfo table = tableProperty->getObjectInfo();
    // An unsaved record has id 0. It has no rows below it to show, and no window can be keyed to
    // it.
    if (record.id == 0) {
        QMessageBox::information(nullptr, LogicPlugin::text("Внимание"),
                                 LogicPlugin::text("Договорной документ не сохранен! Невозможно отобразить "
                                                   "графический просмотр!"),
                                 QMessageBox::Ok, QMessageBox::NoButton);
        return;
    }

    // The window belongs to the record it shows: a graph opened on another record gets a
    // window of its own, and the same record brings its open window up unchanged.
    ObjectWidgetTemplate widgetTemplate(false);
    widgetTemplate.setObjectWidgetType(ObjectWidgetNames::graphDialog);
    bool existed = false;
    ObjectWidget *window = objectGuiHelper->createObjectWidget(record, table, widgetTemplate, properties, existed,
                                                               nullptr, nullptr, true);
    if (!window) {
        qWarning().noquote() << logLinePrefix(1) << "ContractsGraph: no graph window for" << record.alias
                             << record.id;
        return;
    }
    auto *graph = qobject_cast<GraphDialog *>(window);
    // A reused window keeps the levels it already has. A window that is not a GraphDialog cannot
    // take levels, so it is only shown.
    if (existed || !graph) {
        window->showWidget();
        return;
    }

    // The title uses the record's caption from its table's data unit, shortened by guiHelper with
    // 100 as the limit passed.
    const QString caption = dataHelper->fillDataCaption(objectHelper->getDataUnit(table, ObjectInfo()), record.id, false);
    graph->setDefaultWindowTitle(
        LogicPlugin::text("Договорной документ: %1").arg(guiHelper->getShortText(caption, QString(), 100)));

    const Levels levels = buildLevels();
    TaskInfo current;
    current.recordInfo = record;
    current.tableInfo = table;

    const QString tableName = objectHelper->fillObjectAlias(record, table, false);
    TaskInfo root;
    // A table outside these three leaves root as a default TaskInfo that carries only its name.
    if (tableName == LogicPlugin::text("ДоговорныеДокументы"))
        root = levels.contracts;
    else if (tableName == LogicPlugin::text("Этапы"))
        root = levels.stages;
    else if (tableName == LogicPlugin::text("РезультатыНиокр"))
        root = levels.results;
    root.name = tableName;

    // The graph receives both the level tree and the current record with its table, and loads the
    // records itself.
    graph->setTaskInfos(root, current);
    window->showWidget();
}

#include "moc_contractsgraphprocedurebusinesslogic.cpp"
