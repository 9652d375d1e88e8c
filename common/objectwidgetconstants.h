// Names of the parts of object-widget templates: template words, widget types with their property keys, general property keys.
#ifndef OBJECTWIDGETCONSTANTS_H
#define OBJECTWIDGETCONSTANTS_H

#include <QString>
#include <QStringList>

namespace ObjectWidgetConstants {

// Being namespace-scope const objects, these strings have internal linkage. Every source file that
// includes the header builds its own copies at start-up, so compare them by text, never by
// address. The word* texts that follow are lower-case single words.
const QString wordWidget = QStringLiteral("widget");
const QString wordContainer = QStringLiteral("container");
const QString wordProperty = QStringLiteral("property");
// wordBool, wordString and wordInt are three type words side by side. QString comparison is
// case-sensitive by default, so "Bool" or "INT" matches none of them.
const QString wordBool = QStringLiteral("bool");
const QString wordString = QStringLiteral("string");
const QString wordInt = QStringLiteral("int");
const QString wordSlot = QStringLiteral("slot");
const QString wordScript = QStringLiteral("script");
const QString wordName = QStringLiteral("name");
const QString wordCaption = QStringLiteral("caption");
const QString wordClass = QStringLiteral("class");
const QString wordTemplate = QStringLiteral("template");
// wordTrue is the one truth text here; with the default case-sensitive comparison, "True" or "1"
// is not equal to it.
const QString wordTrue = QStringLiteral("true");
const QString wordChangedclass = QStringLiteral("changedclass");
const QString wordParent = QStringLiteral("parent");
const QString wordChildname = QStringLiteral("childname");
const QString wordChildtype = QStringLiteral("childtype");
const QString wordSignal = QStringLiteral("signal");
// wordSlot2 holds the same text as wordSlot, "slot", so allTexts carries that text twice.
// indexOf("slot") on allTexts finds wordSlot's position, six, and never wordSlot2's.
const QString wordSlot2 = QStringLiteral("slot");
// From baseTableWindow on, each text is spelled exactly as its constant's name, e.g. modal holds
// "modal". Renaming a constant keeps the text that comparisons see, while editing a text changes
// what matches it.
const QString baseTableWindow = QStringLiteral("baseTableWindow");
const QString unique = QStringLiteral("unique");
const QString uniqueParentWidget = QStringLiteral("uniqueParentWidget");
const QString modal = QStringLiteral("modal");
const QString showPrintButton = QStringLiteral("showPrintButton");
const QString showWordButton = QStringLiteral("showWordButton");
const QString readOnly = QStringLiteral("readOnly");
const QString showEditButton = QStringLiteral("showEditButton");
const QString additionalFilters = QStringLiteral("additionalFilters");
const QString baseTreeTableWindow = QStringLiteral("baseTreeTableWindow");
const QString alwaysAddGroups = QStringLiteral("alwaysAddGroups");
const QString rootCaption = QStringLiteral("rootCaption");
// isCanAdd, isCanEdit and isCanDelete are three separate keys, so each can be set apart from the
// other two.
const QString isCanAdd = QStringLiteral("isCanAdd");
const QString isCanEdit = QStringLiteral("isCanEdit");
const QString isCanDelete = QStringLiteral("isCanDelete");
const QString baseItemDialog = QStringLiteral("baseItemDialog");
const QString needStretch = QStringLiteral("needStretch");
const QString parentDialogObjectInfo = QStringLiteral("parentDialogObjectInfo");
// parentDialogObjectInfo and parentDialogParentObjectInfo share the prefix "parentDialog", so a
// startsWith test on that prefix matches both; only whole-text comparison tells them apart.
const QString parentDialogParentObjectInfo = QStringLiteral("parentDialogParentObjectInfo");
const QString changesChecker = QStringLiteral("changesChecker");
const QString parentObjectWidget = QStringLiteral("parentObjectWidget");
const QString graphDialog = QStringLiteral("graphDialog");
const QString partTableFrame = QStringLiteral("partTableFrame");
const QString parentTable = QStringLiteral("parentTable");
// parentTable is a prefix of parentTableField, and neither is a prefix of parentLinkTableField, so
// a startsWith("parentTable") test would match the first two.
const QString parentTableField = QStringLiteral("parentTableField");
const QString parentLinkTableField = QStringLiteral("parentLinkTableField");
const QString virtualPartTableFrame = QStringLiteral("virtualPartTableFrame");
const QString virtualPartObjectInfo = QStringLiteral("virtualPartObjectInfo");
const QString baseCaptionLabel = QStringLiteral("baseCaptionLabel");
const QString labelCaption = QStringLiteral("labelCaption");
const QString fontSize = QStringLiteral("fontSize");
const QString baseToolButton = QStringLiteral("baseToolButton");
const QString buttonCaption = QStringLiteral("buttonCaption");
const QString buttonImage = QStringLiteral("buttonImage");
const QString baseFrame = QStringLiteral("baseFrame");
const QString frameCaption = QStringLiteral("frameCaption");
const QString columnsCount = QStringLiteral("columnsCount");
const QString canHide = QStringLiteral("canHide");
const QString isChildVisible = QStringLiteral("isChildVisible");
const QString baseTabWidget = QStringLiteral("baseTabWidget");
// The keys listed after baseFieldFrame begin with "fieldFrame", except allSpace, horizontal and
// vertical.
const QString baseFieldFrame = QStringLiteral("baseFieldFrame");
const QString fieldFrameCaption = QStringLiteral("fieldFrameCaption");
const QString fieldFrameDescription = QStringLiteral("fieldFrameDescription");
const QString fieldFrameFieldInfo = QStringLiteral("fieldFrameFieldInfo");
const QString fieldFrameLabelSize = QStringLiteral("fieldFrameLabelSize");
const QString fieldFrameEditSize = QStringLiteral("fieldFrameEditSize");
const QString allSpace = QStringLiteral("allSpace");
const QString fieldFrameOrientation = QStringLiteral("fieldFrameOrientation");
// horizontal and vertical are listed right after fieldFrameOrientation, each a plain word with no
// capital letter.
const QString horizontal = QStringLiteral("horizontal");
const QString vertical = QStringLiteral("vertical");
const QString baseMessageBox = QStringLiteral("baseMessageBox");
// The five keys after baseMessageBox all begin with "messageBox"; baseMessageBox itself does not,
// as it begins with "base".
const QString messageBoxTitle = QStringLiteral("messageBoxTitle");
const QString messageBoxText = QStringLiteral("messageBoxText");
const QString messageBoxInformativeText = QStringLiteral("messageBoxInformativeText");
const QString messageBoxDetailedText = QStringLiteral("messageBoxDetailedText");
const QString messageBoxIsCritical = QStringLiteral("messageBoxIsCritical");
// From linkObjectId to the end, no base* name comes first, so in the listing order these keys sit
// under no one widget type.
const QString linkObjectId = QStringLiteral("linkObjectId");
const QString treeRootObjectId = QStringLiteral("treeRootObjectId");
const QString treeItemParentObjectId = QStringLiteral("treeItemParentObjectId");
const QString treeItemGroupMark = QStringLiteral("treeItemGroupMark");
const QString movingObjectId = QStringLiteral("movingObjectId");
const QString refreshReceiver = QStringLiteral("refreshReceiver");
const QString refreshMethod = QStringLiteral("refreshMethod");
const QString parentObject = QStringLiteral("parentObject");
const QString additionalSelection = QStringLiteral("additionalSelection");
const QString lineEdit = QStringLiteral("lineEdit");
const QString objectWidget = QStringLiteral("objectWidget");
const QString rootObjectWidget = QStringLiteral("rootObjectWidget");
const QString subsystems = QStringLiteral("subsystems");
// entities is the 89th and last constant. allTexts, built next, lists all 89 in this declaration
// order, and since it is initialised after them in the same file it copies finished strings. A new
// constant is missing from allTexts until it is added there too.
const QString entities = QStringLiteral("entities");

// Every text of the group, in its fixed order.
const QStringList allTexts = {
    wordWidget, wordContainer, wordProperty, wordBool,
    wordString, wordInt, wordSlot, wordScript,
    wordName, wordCaption, wordClass, wordTemplate,
    wordTrue, wordChangedclass, wordParent, wordChildname,
    wordChildtype, wordSignal, wordSlot2, baseTableWindow,
    unique, uniqueParentWidget, modal, showPrintButton,
    showWordButton, readOnly, showEditButton, additionalFilters,
    baseTreeTableWindow, alwaysAddGroups, rootCaption, isCanAdd,
    isCanEdit, isCanDelete, baseItemDialog, needStretch,
    parentDialogObjectInfo, parentDialogParentObjectInfo, changesChecker, parentObjectWidget,
    graphDialog, partTableFrame, parentTable, parentTableField,
    parentLinkTableField, virtualPartTableFrame, virtualPartObjectInfo, baseCaptionLabel,
    labelCaption, fontSize, baseToolButton, buttonCaption,
    buttonImage, baseFrame, frameCaption, columnsCount,
    canHide, isChildVisible, baseTabWidget, baseFieldFrame,
    fieldFrameCaption, fieldFrameDescription, fieldFrameFieldInfo, fieldFrameLabelSize,
    fieldFrameEditSize, allSpace, fieldFrameOrientation, horizontal,
    vertical, baseMessageBox, messageBoxTitle, messageBoxText,
    messageBoxInformativeText, messageBoxDetailedText, messageBoxIsCritical, linkObjectId,
    treeRootObjectId, treeItemParentObjectId, treeItemGroupMark, movingObjectId,
    refreshReceiver, refreshMethod, parentObject, additionalSelection,
    lineEdit, objectWidget, rootObjectWidget, subsystems,
    entities
};

} // namespace ObjectWidgetConstants

#endif
