// The metabase vocabulary: operations, results, events, placeholders, element and kind names, property keys.
#ifndef METABASECONSTANTS_H
#define METABASECONSTANTS_H

#include <QString>
#include <QStringList>

namespace MetabaseConstants {

// The first six texts are spelled as the HTTP request methods GET, POST, PUT and DELETE and the
// WebDAV methods COPY and UNLOCK, all in capitals. QString comparison is case-sensitive by
// default, so "get" equals none of them. allTexts lists all 131 texts of this group in the order
// they are declared here, so operationGET is at index 0 and operationUNLOCK at index 5.
const QString operationGET = QStringLiteral("GET");
const QString operationPOST = QStringLiteral("POST");
const QString operationPUT = QStringLiteral("PUT");
const QString operationCOPY = QStringLiteral("COPY");
const QString operationDELETE = QStringLiteral("DELETE");
const QString operationUNLOCK = QStringLiteral("UNLOCK");
const QString operationResult = QStringLiteral("operationResult");
const QString resultSuccess = QStringLiteral("SUCCESS");
const QString resultFail = QStringLiteral("FAIL");
const QString resultIgnore = QStringLiteral("IGNORE");
// "SHOW" is not an HTTP method. In allTexts it comes after the three result texts, at index 10, so
// indices 0 to 5 of that list hold the six request texts and nothing else.
const QString operationShow = QStringLiteral("SHOW");
const QString operationWithTransaction = QStringLiteral("operationWithTransaction");
const QString subOperation = QStringLiteral("subOperation");
const QString objectIdKey = QStringLiteral("objectId");
// The six event texts follow one pattern: event_, then before or after, then _insert, _update or
// _delete. Each of the six combinations occurs exactly once, so a text built from that pattern
// matches exactly one constant. None of the six is a prefix of another.
const QString eventBeforeInsert = QStringLiteral("event_before_insert");
const QString eventAfterInsert = QStringLiteral("event_after_insert");
const QString eventBeforeUpdate = QStringLiteral("event_before_update");
const QString eventAfterUpdate = QStringLiteral("event_after_update");
const QString eventBeforeDelete = QStringLiteral("event_before_delete");
const QString eventAfterDelete = QStringLiteral("event_after_delete");
// Each placeholder is a word between two '@' signs, and the closing sign keeps similar ones apart.
// "@objectId@" does not occur inside "@objectIds@", and "@parentObjectId@" has a capital O with no
// '@' before it. A case-sensitive QString::replace of placeholderObjectId therefore leaves both of
// the others intact in a text that holds all three.
const QString placeholderMetaschema = QStringLiteral("@metaschema@");
const QString placeholderPackage = QStringLiteral("@package@");
// This is the text of objectIdKey with an '@' on each side, so "@" + objectIdKey + "@" equals it.
const QString placeholderObjectId = QStringLiteral("@objectId@");
const QString placeholderObjectIds = QStringLiteral("@objectIds@");
const QString placeholderParentObjectId = QStringLiteral("@parentObjectId@");
const QString placeholderTableView = QStringLiteral("@tableView@");
const QString placeholderBs = QStringLiteral("@bs@");
const QString placeholderBe = QStringLiteral("@be@");
const QString contentSchema = QStringLiteral("s_content");
// A lone asterisk. NetConstants::argStar and NetConstants::separatorStar hold the same text, but
// each sits in its own namespace, so the names do not clash when both headers are included.
const QString allFields = QStringLiteral("*");
const QString objectItem = QStringLiteral("object_item");
const QString root = QStringLiteral("root");
// Many element names from here on come in pairs, the plural declared just before its singular, as
// with table_types then table_type. log then logs, below, is the one pair declared singular first.
const QString dataTypes = QStringLiteral("data_types");
const QString baseTypes = QStringLiteral("base_types");
const QString baseType = QStringLiteral("base_type");
const QString commonTypes = QStringLiteral("common_types");
const QString commonType = QStringLiteral("common_type");
const QString systemTypes = QStringLiteral("system_types");
const QString systemType = QStringLiteral("system_type");
const QString linkedTypes = QStringLiteral("linked_types");
const QString linkedType = QStringLiteral("linked_type");
const QString complexTypes = QStringLiteral("complex_types");
// complex_type is a prefix of complex_types, as each singular here is of its plural, so a
// startsWith test cannot tell a singular from its plural and only whole comparison can.
// complex_child_type shares neither prefix.
const QString complexType = QStringLiteral("complex_type");
const QString complexChildType = QStringLiteral("complex_child_type");
const QString tableTypes = QStringLiteral("table_types");
const QString tableType = QStringLiteral("table_type");
const QString fieldTypes = QStringLiteral("field_types");
const QString fieldType = QStringLiteral("field_type");
const QString subscriptionEventTypes = QStringLiteral("subscription_event_types");
const QString subscriptionEventType = QStringLiteral("subscription_event_type");
const QString dictTables = QStringLiteral("dict_tables");
const QString dictTable = QStringLiteral("dict_table");
const QString dictItem = QStringLiteral("dict_item");
const QString partTables = QStringLiteral("part_tables");
const QString partTable = QStringLiteral("part_table");
const QString partItem = QStringLiteral("part_item");
// virtual_part_tables ends with the whole text of partTables, and virtual_part_table and
// virtual_part_item end with partTable and partItem. endsWith or contains tests against the part
// texts therefore also hold for these three, and only whole comparison tells them apart.
const QString virtualPartTables = QStringLiteral("virtual_part_tables");
const QString virtualPartTable = QStringLiteral("virtual_part_table");
const QString virtualPartItem = QStringLiteral("virtual_part_item");
const QString registerTables = QStringLiteral("register_tables");
const QString registerTable = QStringLiteral("register_table");
const QString registerItem = QStringLiteral("register_item");
const QString functionTables = QStringLiteral("function_tables");
const QString functionTable = QStringLiteral("function_table");
const QString functionItem = QStringLiteral("function_item");
const QString tableFieldGroups = QStringLiteral("table_field_groups");
const QString tableFieldGroup = QStringLiteral("table_field_group");
const QString tableDefaultFields = QStringLiteral("table_default_fields");
const QString tableDefaultField = QStringLiteral("table_default_field");
const QString tableFieldsCommon = QStringLiteral("table_fields_common");
const QString tableFieldCommon = QStringLiteral("table_field_common");
const QString tableFields = QStringLiteral("table_fields");
// table_field is a prefix of eleven other texts of the group: table_fields, table_fields_common,
// table_field_common, table_field_code, table_field_uuid, table_field_groups, table_field_group,
// table_field_filters, table_field_filter, table_field_default_filters and
// table_field_default_filter. A startsWith(tableField) test matches all twelve.
const QString tableField = QStringLiteral("table_field");
const QString tableFieldCode = QStringLiteral("table_field_code");
const QString tableFieldUuid = QStringLiteral("table_field_uuid");
// part_table_field contains table_field. As a result, contains(tableField) is also true for the
// four part_table_field texts and for virtual_part_table_field.
const QString partTableField = QStringLiteral("part_table_field");
const QString partTableFieldCode = QStringLiteral("part_table_field_code");
const QString partTableFieldUuid = QStringLiteral("part_table_field_uuid");
const QString partTableFieldLink = QStringLiteral("part_table_field_link");
const QString virtualPartTableField = QStringLiteral("virtual_part_table_field");
const QString regiserDimensionFields = QStringLiteral("regiser_dimension_fields");
const QString registerValueFields = QStringLiteral("register_value_fields");
const QString tableFieldFilters = QStringLiteral("table_field_filters");
const QString tableFieldFilter = QStringLiteral("table_field_filter");
const QString tableFieldDefaultFilters = QStringLiteral("table_field_default_filters");
const QString tableFieldDefaultFilter = QStringLiteral("table_field_default_filter");
const QString tableFilters = QStringLiteral("table_filters");
const QString tableFilter = QStringLiteral("table_filter");
const QString procedures = QStringLiteral("procedures");
const QString procedure = QStringLiteral("procedure");
const QString reports = QStringLiteral("reports");
const QString report = QStringLiteral("report");
const QString subsystems = QStringLiteral("subsystems");
const QString subsystem = QStringLiteral("subsystem");
const QString subscriptions = QStringLiteral("subscriptions");
const QString subscription = QStringLiteral("subscription");
const QString roles = QStringLiteral("roles");
const QString role = QStringLiteral("role");
const QString interfaceTypes = QStringLiteral("interface_types");
const QString interfaceType = QStringLiteral("interface_type");
const QString colorSchemes = QStringLiteral("color_schemes");
const QString colorScheme = QStringLiteral("color_scheme");
const QString projectsSettings = QStringLiteral("projects_settings");
const QString projectSettings = QStringLiteral("project_settings");
const QString options = QStringLiteral("options");
const QString option = QStringLiteral("option");
const QString modules = QStringLiteral("modules");
const QString module = QStringLiteral("module");
const QString log = QStringLiteral("log");
const QString logs = QStringLiteral("logs");
// The kind texts are single lower-case words. virtualpart has no separator, unlike the
// virtual_part_ element names, and it ends with kindPart's text, so endsWith(kindPart) holds for
// both kinds.
const QString kindDict = QStringLiteral("dict");
const QString kindPart = QStringLiteral("part");
const QString kindVirtualPart = QStringLiteral("virtualpart");
// dict, part, register and function each begin element names above, such as dict_tables,
// part_table_field, register_item and function_table. A startsWith test with a kind text therefore
// also matches those element names.
const QString kindRegister = QStringLiteral("register");
const QString kindFunction = QStringLiteral("function");
const QString kindNone = QStringLiteral("");
const QString registerDimension = QStringLiteral("dimension");
const QString registerValue = QStringLiteral("value");
// objectInfo begins with a small o, while parentObjectInfo, rootObjectInfo and
// currentItemObjectInfo contain ObjectInfo with a capital. A case-sensitive contains(objectInfo)
// is false for those three; with Qt::CaseInsensitive it would be true.
const QString objectInfo = QStringLiteral("objectInfo");
const QString parentObjectInfo = QStringLiteral("parentObjectInfo");
const QString rootObjectInfo = QStringLiteral("rootObjectInfo");
const QString currentItemObjectInfo = QStringLiteral("currentItemObjectInfo");
const QString linkFieldInfo = QStringLiteral("linkFieldInfo");
const QString treeItemParentFieldInfo = QStringLiteral("treeItemParentFieldInfo");
const QString copyFieldValues = QStringLiteral("copyFieldValues");
// The six report keys all begin with report. reportDictID and reportListReports continue with
// other letters right after report, so startsWith(reportID) matches only reportID among them.
const QString reportName = QStringLiteral("reportName");
const QString reportAlias = QStringLiteral("reportAlias");
const QString reportID = QStringLiteral("reportID");
const QString reportDictID = QStringLiteral("reportDictID");
const QString reportListReports = QStringLiteral("reportListReports");
// reportParameters is the last entry of allTexts, at index 130. A text added to this group is
// found by lookups through that list only if it is also added there.
const QString reportParameters = QStringLiteral("reportParameters");

// Every text of the group, in its fixed order.
const QStringList allTexts = {
    operationGET, operationPOST, operationPUT, operationCOPY,
    operationDELETE, operationUNLOCK, operationResult, resultSuccess,
    resultFail, resultIgnore, operationShow, operationWithTransaction,
    subOperation, objectIdKey, eventBeforeInsert, eventAfterInsert,
    eventBeforeUpdate, eventAfterUpdate, eventBeforeDelete, eventAfterDelete,
    placeholderMetaschema, placeholderPackage, placeholderObjectId, placeholderObjectIds,
    placeholderParentObjectId, placeholderTableView, placeholderBs, placeholderBe,
    contentSchema, allFields, objectItem, root,
    dataTypes, baseTypes, baseType, commonTypes,
    commonType, systemTypes, systemType, linkedTypes,
    linkedType, complexTypes, complexType, complexChildType,
    tableTypes, tableType, fieldTypes, fieldType,
    subscriptionEventTypes, subscriptionEventType, dictTables, dictTable,
    dictItem, partTables, partTable, partItem,
    virtualPartTables, virtualPartTable, virtualPartItem, registerTables,
    registerTable, registerItem, functionTables, functionTable,
    functionItem, tableFieldGroups, tableFieldGroup, tableDefaultFields,
    tableDefaultField, tableFieldsCommon, tableFieldCommon, tableFields,
    tableField, tableFieldCode, tableFieldUuid, partTableField,
    partTableFieldCode, partTableFieldUuid, partTableFieldLink, virtualPartTableField,
    regiserDimensionFields, registerValueFields, tableFieldFilters, tableFieldFilter,
    tableFieldDefaultFilters, tableFieldDefaultFilter, tableFilters, tableFilter,
    procedures, procedure, reports, report,
    subsystems, subsystem, subscriptions, subscription,
    roles, role, interfaceTypes, interfaceType,
    colorSchemes, colorScheme, projectsSettings, projectSettings,
    options, option, modules, module,
    log, logs, kindDict, kindPart,
    kindVirtualPart, kindRegister, kindFunction, kindNone,
    registerDimension, registerValue, objectInfo, parentObjectInfo,
    rootObjectInfo, currentItemObjectInfo, linkFieldInfo, treeItemParentFieldInfo,
    copyFieldValues, reportName, reportAlias, reportID,
    reportDictID, reportListReports, reportParameters
};

} // namespace MetabaseConstants

#endif
