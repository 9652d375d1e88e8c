// The names of window parts that logics and tests find by name: the widget types, the buttons
// of a card's top frame, the table window's tool-bar actions in their fixed order (named and
// unnamed), the values a part-table frame answers and the properties of a field frame. The
// words that templates share come from ObjectWidgetConstants.
#ifndef OBJECTWIDGETNAMES_H
#define OBJECTWIDGETNAMES_H

#include <QString>
#include <QStringList>

#include "metabaseconstants.h"
#include "objectwidgetconstants.h"

namespace ObjectWidgetNames {

// Widget types.
const QString mainWindow = QStringLiteral("mainWindow");
const QString baseItemDialog = ObjectWidgetConstants::baseItemDialog;
const QString baseTableWindow = ObjectWidgetConstants::baseTableWindow;
const QString baseTreeTableWindow = ObjectWidgetConstants::baseTreeTableWindow;
const QString graphDialog = ObjectWidgetConstants::graphDialog;
const QString baseFrame = ObjectWidgetConstants::baseFrame;
const QString baseFieldFrame = ObjectWidgetConstants::baseFieldFrame;
const QString partTableFrame = ObjectWidgetConstants::partTableFrame;
const QString virtualPartTableFrame = ObjectWidgetConstants::virtualPartTableFrame;

// A card's top-frame buttons (object names).
const QString saveButton = QStringLiteral("saveButton");
const QString printButton = QStringLiteral("printButton");
const QString showNotificationToolButton = QStringLiteral("showNotificationToolButton");
const QStringList topFrameButtons = {saveButton, printButton, showNotificationToolButton};

// A table window's actions (object names).
const QString addAction = QStringLiteral("addAction");
const QString copyAction = QStringLiteral("copyAction");
const QString moveToGroupAction = QStringLiteral("moveToGroupAction");
const QString setupFilterAction = QStringLiteral("setupFilterAction");
const QString printAction = QStringLiteral("printAction");
// The table window's tool bar from left to right; an empty name is an unnamed action (edit,
// preview, refresh, delete, in that order). Templates give the captions.
const QStringList tableToolBarOrder = {addAction, QString(), copyAction, moveToGroupAction,
                                       setupFilterAction, printAction, QString(), QString(), QString()};
// The unnamed actions in their order, told apart by their index among the unnamed ones.
enum UnnamedTableAction { EditAction = 0, PreviewAction = 1, RefreshAction = 2, DeleteAction = 3 };

// A part-table frame's values (ObjectWidget::getValue): the row count, and a cell as
// "<row>,<column>".
const QString itemsCount = QStringLiteral("itemsCount");
const QString itemValue = QStringLiteral("itemValue");

// A field frame's template properties.
const QString fieldFrameCaption = ObjectWidgetConstants::fieldFrameCaption;
const QString fieldFrameDescription = ObjectWidgetConstants::fieldFrameDescription;
const QString fieldFrameFieldInfo = ObjectWidgetConstants::fieldFrameFieldInfo;
const QString fieldFrameLabelSize = ObjectWidgetConstants::fieldFrameLabelSize;
const QString fieldFrameEditSize = ObjectWidgetConstants::fieldFrameEditSize;
const QString allSpace = ObjectWidgetConstants::allSpace;

// The property that hands a card's changes checker to the panels in it.
const QString changesChecker = ObjectWidgetConstants::changesChecker;

// Launch properties (see ObjectWidget::createLaunchProperties).
const QString objectInfo = MetabaseConstants::objectInfo;
const QString parentObjectInfo = MetabaseConstants::parentObjectInfo;
const QString rootObjectInfo = MetabaseConstants::rootObjectInfo;
const QString currentItemObjectInfo = MetabaseConstants::currentItemObjectInfo;
const QString rootObjectWidget = ObjectWidgetConstants::rootObjectWidget;
const QString objectWidget = ObjectWidgetConstants::objectWidget;
const QString lineEdit = ObjectWidgetConstants::lineEdit;
const QString uniqueParentWidget = ObjectWidgetConstants::uniqueParentWidget;
const QString additionalFilters = ObjectWidgetConstants::additionalFilters;
const QString objectId = MetabaseConstants::objectIdKey;
// Dynamic property of a link editor's line edit: the alias of the object whose card holds it.
const QString tableMetaAlias = QStringLiteral("tableMetaAlias");

// Launch places of procedures in window templates.
const QString placeCard = QStringLiteral("card");
const QString placePartTableFrame = QStringLiteral("partTableFrame");
const QString placeFieldFrame = QStringLiteral("fieldFrame");
const QString placeTableWindow = QStringLiteral("tableWindow");
const QString placeMainMenu = QStringLiteral("mainMenu");

} // namespace ObjectWidgetNames

#endif
