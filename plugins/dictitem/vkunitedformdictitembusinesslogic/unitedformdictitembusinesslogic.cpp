/*
 * Proposes the current user's organisation on a united reporting form card whose record names
 * none. The stock operation runs first; only after a GET does the logic read the card's own record
 * through a content set held for that read alone. When its organisation field gives 0, the
 * register that maps users to organisations is read in privileged mode for the current user. The
 * found id, or nothing, is then written into the dialog's editor with the organisation alias.
 */
#include "unitedformdictitembusinesslogic.h"

#include <QDebug>

#include "baseitemdialog.h"
#include "dbutils.h"
#include "fieldedit.h"
#include "heldunit.h"
#include "logicplugin.h"
#include "metabaseconstants.h"
#include "systemutils.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

namespace {
// The same alias names the field read from the card record, the field read from the register row
// and the editor matched in the dialog.
const QString organisationField = QStringLiteral("Организация");
}

UnitedFormDictItemBusinessLogic::UnitedFormDictItemBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                                                 const ObjectHelper::ObjectInfo &parentObjectInfo)
    : DictItemBusinessLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("UnitedFormDictItemBusinessLogic"));
}

void UnitedFormDictItemBusinessLogic::executeOperation(const QString &operation,
                                                       const QList<ObjectProperty *> &properties)
{
    if (logLevel > 2)
        qDebug().noquote() << logLinePrefix(3) << "UnitedFormDictItemBusinessLogic::executeOperation" << operation;
    // The base handling runs for every operation; the proposal is added only after GET, so other
    // operations behave as the base does.
    DictItemBusinessLogic::executeOperation(operation, properties);
    if (operation == MetabaseConstants::operationGET)
        proposeOrganisation();
}

// The proposal goes into the editor only: the record changes when the user saves the card.
void UnitedFormDictItemBusinessLogic::proposeOrganisation()
{
    {
        // The inner block gives the content set back at its closing brace, before the register is
        // opened. Without a helper the held unit is null and nothing is proposed.
        HeldUnit own(objectDataHelper ? objectDataHelper->getContentDataUnit(objectInfo, parentObjectInfo, ObjectInfo())
                                      : nullptr);
        if (!own)
            return;
        own.loadOnce();
        // Row 0's value; an empty or non-numeric value converts to 0, which counts as no
        // organisation.
        organisationId = own->getObjectDataField(organisationField, 0).value.toULongLong();
    }
    // A card that already names an organisation keeps it, and the register is not read.
    if (organisationId != 0)
        return;

    // The user's own mapping is read whatever the user's access rules say of the register.
    HeldUnit mapping(HeldUnit::ofTable(QStringLiteral("СоответствиеПользователейОрганизациям"),
                                       MetabaseConstants::registerTable, MetabaseConstants::registerTables,
                                       ObjectInfo(QStringLiteral("WTOATR"), 0)));
    if (!mapping)
        return;
    // Privilege mode covers only the load and the field read, and is switched off before the value
    // is used.
    mapping->setPrivilegeMode(true);
    mapping.loadOnce();
    // Without dbUtils the filter names user 0.
    const quint64 user = dbUtils ? dbUtils->currentUser().id : 0;
    // For user 17 the condition reads "СоответствиеПользователейОрганизациям.Пользователь = 17";
    // row 0 of the result supplies the organisation.
    mapping.load({QStringLiteral("СоответствиеПользователейОрганизациям.Пользователь = %1").arg(user)});
    const QVariant organisation = mapping->getObjectDataField(organisationField, 0).value;
    mapping->setPrivilegeMode(false);
    // A missing row or field gives an invalid QVariant, which converts to 0.
    const quint64 userOrganisation = organisation.toULongLong();

    BaseItemDialog *dialog = LogicPlugin::itemDialog(this);
    if (!dialog)
        return;
    // Only the first editor with the organisation alias is set; the break stops the search there.
    for (FieldEdit *edit : dialog->getFieldEdits()) {
        if (edit->getFieldMetaAlias() == organisationField) {
            // A user without a mapping gets no organisation: the editor stays empty.
            edit->setValue(userOrganisation ? QVariant(qulonglong(userOrganisation)) : QVariant());
            break;
        }
    }
}

#include "moc_unitedformdictitembusinesslogic.cpp"
