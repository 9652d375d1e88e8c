/*
 * Sets every "Организация" editor of a card to an organisation linked to the logged-in user.
 * executeOperation acts only on GET, finds the root window among the properties and calls
 * fillEditor for each matching editor. fillEditor reads the user's rows of the
 * user-to-organisation register. It looks each row's organisation up by code in the organisations
 * dictionary and writes the id of the one matching record into the editor.
 */
#include "fillorganisationprocedurebusinesslogic.h"

#include <QDebug>

#include "dbutils.h"
#include "fieldconstants.h"
#include "fieldedit.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectwidget.h"
#include "objectwidgetnames.h"
#include "objectwidgetproperty.h"
#include "systemutils.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

namespace {
const QString organisationField = QStringLiteral("Организация");
const QString userOrganisations = QStringLiteral("СоответствиеПользователейОрганизациям");
const QString organisations = QStringLiteral("Организации");
} // namespace

FillOrganisationProcedureBusinessLogic::FillOrganisationProcedureBusinessLogic(const ObjectInfo &objectInfo,
                                                                               const ObjectInfo &parentObjectInfo)
    : ProcedureBusinessLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("FillOrganisationProcedureBusinessLogic"));
}

void FillOrganisationProcedureBusinessLogic::executeOperation(const QString &operation,
                                                              const QList<ObjectProperty *> &properties)
{
    // Any other operation returns at once, with nothing read.
    if (operation != MetabaseConstants::operationGET)
        return;
    // All three services are needed; the current user comes from dbUtils.
    if (!objectHelper || !objectDataHelper || !dbUtils) {
        qWarning() << logLinePrefix(1) << "FillOrganisationProcedureBusinessLogic: the record services are not set up";
        return;
    }
    auto *root = qobject_cast<ObjectWidgetProperty *>(
        objectHelper->findProperty(properties, ObjectWidgetNames::rootObjectWidget));
    ObjectWidget *window = root ? root->getObjectWidget() : nullptr;
    // Without a root window there are no editors to fill.
    if (!window)
        return;
    // Every editor of the field is filled, each with its own look-up.
    for (FieldEdit *edit : window->getFieldEdits())
        if (edit->getFieldMetaAlias() == organisationField)
            fillEditor(edit);
}

void FillOrganisationProcedureBusinessLogic::fillEditor(FieldEdit *edit)
{
    // The register is looked up and read anew for each editor, so a card with two such editors
    // reads it twice.
    const ObjectInfo registerTable = objectHelper->getObjectByAlias(
        userOrganisations, ObjectInfo(MetabaseConstants::registerTable, 0),
        ObjectInfo(MetabaseConstants::registerTables, 0));
    ObjectDataUnit *userRows = objectDataHelper->getContentDataUnit(registerTable, ObjectInfo(), ObjectInfo());
    if (!userRows)
        return;
    const quint64 userId = dbUtils->currentUser().id;
    // For user 17 the condition is СоответствиеПользователейОрганизациям.Пользователь=17. A failed
    // read leaves the editor unchanged.
    if (!userRows->refresh(QStringList{QStringLiteral("%1.%2=%3")
                                           .arg(userOrganisations, QStringLiteral("Пользователь"))
                                           .arg(userId)},
                           QStringList(), FieldConstants::fieldViews)) {
        qWarning() << logLinePrefix(1) << "FillOrganisationProcedureBusinessLogic: organisations of user" << userId
                   << "not read:" << userRows->lastError();
        return;
    }
    const int count = userRows->getDataItemsCount();
    for (int row = 0; row < count; ++row) {
        const QVariant organisation =
            userRows->getObjectDataItem(row, count).values.value(organisationField).value;
        if (logLevel > 2)
            qDebug() << logLinePrefix(3) << "!@#user organisation" << organisation;

        const ObjectInfo dictionary = objectHelper->getObjectByAlias(
            organisations, ObjectInfo(MetabaseConstants::dictTable, 0), ObjectInfo(MetabaseConstants::dictTables, 0));
        // A dictionary data set is requested for each register row; when none comes back, that row
        // is skipped.
        ObjectDataUnit *found = objectDataHelper->getContentDataUnit(dictionary, ObjectInfo(), ObjectInfo());
        if (!found)
            continue;
        // An empty link gives 0, which names no organisation.
        const quint64 code = organisation.toULongLong();
        // The code is compared as quoted text: organisation 5 gives the condition
        // Организации.Код='5'.
        if (!found->refresh(QStringList{QStringLiteral("%1.%2='%3'").arg(organisations, QStringLiteral("Код")).arg(code)},
                            QStringList(), FieldConstants::fieldViews)) {
            qWarning() << logLinePrefix(1) << "FillOrganisationProcedureBusinessLogic: organisation" << code
                       << "not read:" << found->lastError();
            continue;
        }
        // No match, or several records sharing the code, leave the editor as it is for this row.
        if (found->getDataItemsCount() != 1)
            continue;
        const ObjectDataUnit::DataItem item = found->getObjectDataItem(0, 100);
        if (logLevel > 2)
            qDebug() << logLinePrefix(3) << "we found organisation"
                     << item.values.value(QStringLiteral("НаименованиеПолное")).value.toString();
        // Setting the value marks the card changed, so an editor that holds it already is left alone.
        if (edit->getValue().toULongLong() != item.id)
            edit->setValue(QVariant::fromValue<qulonglong>(item.id));
    }
}

#include "moc_fillorganisationprocedurebusinesslogic.cpp"
