/*
 * Business logic of a contract's card and of its first save. On GET it finds the open card, writes
 * the parent chosen in the tree into the card unless that would close a loop, and shows the frames
 * for a head contract or a sub-contract. It then locks fields according to agreements and role,
 * keeps the customer equal to the superior's party as the user picks, and installs a save check.
 * The save check warns a non-administrator when a new contract would leave their reach. On POST
 * the stored contract gets its organisation and group access rows through two procedures.
 */
#include "contractsdictitembusinesslogic.h"

#include <QDebug>
#include <QRegularExpression>
#include <QWidget>

#include "basefieldframe.h"
#include "baseframe.h"
#include "baseitemdialog.h"
#include "dbutils.h"
#include "fieldedit.h"
#include "heldunit.h"
#include "logicplugin.h"
#include "metabaseconstants.h"
#include "objecthelper.h"
#include "objectqvariantproperty.h"
#include "objectwidgetconstants.h"
#include "objectdatahelper.h"
#include "recordaccesspolicy.h"
#include "systemutils.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

// The role that lockingRoleUuid tracks when the option is unset or blank.
const QString ContractsDictItemBusinessLogic::defaultLockingRoleUuid =
    QStringLiteral("3b9e7d20-6c41-4f8a-a5d2-7e1c9f0b4a68");

namespace {

// The option read through objectHelper that replaces defaultLockingRoleUuid when it holds a UUID.
const QString lockingRoleOption = QStringLiteral("УУИДОтслеживаемойРоли");

// These aliases are matched against the editors' getFieldMetaAlias and also serve as field names
// when contracts are read.
const QString parentField = QStringLiteral("ИдентификаторРодительскойЗаписи");
const QString termsDateField = QStringLiteral("ДатаОкончанияПоУсловиямКонтракта");
const QString customerField = QStringLiteral("Заказчик");
const QString superiorField = QStringLiteral("НаименованиеРаботыДоговорногоДокументаВышестоящего");
const QString superiorPartyField = QStringLiteral("СокращенноеНаименованиеВышестоящего");
const QString headExecutorField = QStringLiteral("ГоловнойИсполнительСокращенноеНаименование");

// A card can hold several editors of one field, so all of them are returned in the card's order.
// Callers that need one value take first() or last(). The result is empty when no editor has the
// alias.
QList<FieldEdit *> editorsOf(BaseItemDialog *dialog, const QString &alias)
{
    QList<FieldEdit *> found;
    for (FieldEdit *edit : dialog->getFieldEdits())
        if (edit->getFieldMetaAlias() == alias)
            found << edit;
    return found;
}

// Locks are only ever added: no method here makes an editor writable again, so a lock lasts as
// long as the card.
void lock(BaseItemDialog *dialog, const QStringList &aliases)
{
    for (FieldEdit *edit : dialog->getFieldEdits())
        if (aliases.contains(edit->getFieldMetaAlias()))
            edit->setReadOnly(true);
}

// Field frames sit inside the card's frames, so the search goes down the whole tree of frames.
BaseFieldFrame *firstFieldFrame(ObjectWidget *widget, const QString &alias)
{
    // The search is depth-first in widget order: each child is checked before its subtree, and the
    // first match wins. It returns nullptr when no frame in the tree has the alias.
    for (ObjectWidget *child : widget->getObjectWidgets()) {
        if (auto *frame = qobject_cast<BaseFieldFrame *>(child))
            if (frame->getFieldMetaAlias() == alias)
                return frame;
        if (BaseFieldFrame *frame = firstFieldFrame(child, alias))
            return frame;
    }
    return nullptr;
}

} // namespace

// There are three outcomes. It gives the default when the option is missing or blank, the option
// in lowercase when it is a UUID, and an empty string otherwise; an empty string makes
// lockForRoleAtHeadExecutor lock nothing.
QString ContractsDictItemBusinessLogic::lockingRoleUuid()
{
    const QString value =
        objectHelper ? objectHelper->getOptionValue(lockingRoleOption).toString().trimmed() : QString();
    if (value.isEmpty())
        return defaultLockingRoleUuid;
    // The value goes into a query's condition: only a UUID is taken.
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    // The option is lowercased before matching, so an upper-case UUID passes the lowercase-only
    // pattern and is returned in lowercase.
    const QString lower = value.toLower();
    if (uuid.match(lower).hasMatch())
        return lower;
    qWarning().noquote() << logLinePrefix(1) << "ContractsDictItemBusinessLogic: the option" << lockingRoleOption
                         << "is not a role's UUID:" << value;
    // An unusable option gives no role at all rather than the default, so a mistyped option
    // switches the role lock off.
    return QString();
}

ContractsDictItemBusinessLogic::ContractsDictItemBusinessLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                                               const ObjectHelper::ObjectInfo &parentObjectInfo)
    : DictItemBusinessLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("ContractsDictItemBusinessLogic"));
}

// The base acts first for every operation. POST then writes access rows and stops, only GET sets
// up the card, and every other operation ends after the base.
void ContractsDictItemBusinessLogic::executeOperation(const QString &operation,
                                                      const QList<ObjectProperty *> &properties)
{
    DictItemBusinessLogic::executeOperation(operation, properties);
    if (operation == MetabaseConstants::operationPOST) {
        writeAccessOfNewContract();
        return;
    }
    if (operation != MetabaseConstants::operationGET)
        return;
    // The card may be absent. Then the parent and the frames are left alone, and the later steps
    // return at once because they check dialog.
    dialog = LogicPlugin::itemDialog(this);
    if (logLevel > 2)
        qDebug().noquote() << logLinePrefix(3) << "ContractsDictItemBusinessLogic: card of" << objectInfo.id
                           << (dialog ? "found" : "not open");
    // The parent chosen in the tree arrives as a property of the GET. Without it, or without an
    // open card, the parent editor and the frames stay as they are.
    auto *parent = LogicPlugin::property<ObjectQVariantProperty>(properties, ObjectWidgetConstants::treeItemParentObjectId);
    if (parent && dialog) {
        const quint64 parentId = parent->getValue().toULongLong();
        if (logLevel > 2)
            qDebug().noquote() << logLinePrefix(3) << "ContractsDictItemBusinessLogic: parent chosen in the tree"
                               << parentId;
        // A parent of 0 means a head contract: the parent editor keeps its value, but the frames
        // are still switched to the head-contract set.
        if (parentId != 0 && !dialog->getFieldEdits().isEmpty())
            fillParent(parentId);
        showFramesFor(parentId);
    }
    checkFieldEditsStates();
    followSuperiorPicks();
    if (dialog) {
        // The save check can outlive this logic, so a QPointer guards it. Once the logic is gone,
        // the check lets every save through.
        QPointer<ContractsDictItemBusinessLogic> self(this);
        dialog->setSaveCheck([self](const QList<FieldInfo> &fields) { return !self || self->confirmSave(fields); });
    }
}

// It returns true to let the save go on. Existing contracts, missing helpers or policy,
// administrators and contracts that stay in reach pass without a question. Otherwise the user is
// asked, and any answer other than 0 saves.
bool ContractsDictItemBusinessLogic::confirmSave(const QList<FieldInfo> &fields)
{
    // Only the first save of a contract writes its access rows.
    if (objectInfo.id != 0 || !objectDataHelper || !systemUtils)
        return true;
    const RecordAccessPolicy *policy = objectDataHelper->getAccessPolicy();
    if (!policy || policy->isAdministrator() || staysInReach(fields))
        return true;
    return systemUtils->showQuestion(
               QStringLiteral("После записи договорной документ будет вам недоступен: доступ к нему получат только "
                              "его заказчик и головной исполнитель (и участники вышестоящих договорных документов), "
                              "а среди них нет вашей организации, и ни одна ваша группа не получит к нему доступа. "
                              "Вы не сможете ни открыть его, ни изменить.\n\nЗаписать договорной документ?"))
        != 0;
}

// It predicts from the card's fields, before anything is stored, whether the access rows of the
// first save will include the current user. That happens through an organisation of the contract
// chain the user is mapped to, or through a group the user belongs to.
bool ContractsDictItemBusinessLogic::staysInReach(const QList<FieldInfo> &fields) const
{
    // A field is matched by name or by alias. A missing field, or a value that is not a number,
    // counts as 0.
    auto given = [&fields](const QString &alias) -> quint64 {
        for (const FieldInfo &f : fields)
            if (f.name == alias || f.alias == alias)
                return f.value.toULongLong();
        return 0;
    };
    const ObjectInfo registerKind(MetabaseConstants::registerTable, 0), registers(MetabaseConstants::registerTables, 0);
    const ObjectInfo contractsTable = objectHelper->getObjectByAlias(
        QStringLiteral("ДоговорныеДокументы"), ObjectInfo(MetabaseConstants::dictTable, 0),
        ObjectInfo(MetabaseConstants::dictTables, 0));
    const quint64 user = dbUtils ? dbUtils->currentUser().id : 0;
    // It keeps the non-zero ids in first-seen order without duplicates; for example, {5, 0, 5, 7}
    // gives {5, 7}.
    auto ids = [](const QVariantList &values) {
        QList<quint64> list;
        for (const QVariant &v : values)
            if (v.toULongLong() != 0 && !list.contains(v.toULongLong()))
                list << v.toULongLong();
        return list;
    };
    // The organisations the save's rows will name: those of the contract and of the contracts
    // above it, as the organisations' procedure walks them.
    const quint64 parent = given(parentField);
    QList<quint64> organisations = ids({given(customerField), given(headExecutorField)});
    // For each contract above the new one, the lambda adds that contract's customer and head
    // executor. It then returns the contract's parentField value so that LogicPlugin::ancestors
    // can go on; a head contract has 0 there.
    LogicPlugin::ancestors(parent, [&](quint64 id) -> quint64 {
        QVariantList values;
        for (const QString &field : {customerField, headExecutorField}) {
            LogicPlugin::fieldValues(contractsTable, field, {{QStringLiteral("Код"), id}}, &values);
            for (quint64 o : ids(values))
                if (!organisations.contains(o))
                    organisations << o;
        }
        LogicPlugin::fieldValues(contractsTable, parentField, {{QStringLiteral("Код"), id}}, &values);
        return values.value(0).toULongLong();
    });
    QVariantList values;
    // These are the organisations the current user is mapped to, with user 0 when there is no
    // dbUtils. Sharing any of them with the chain keeps the contract in reach.
    LogicPlugin::fieldValues(objectHelper->getObjectByAlias(QStringLiteral("СоответствиеПользователейОрганизациям"),
                                                            registerKind, registers),
                             QStringLiteral("Организация"), {{QStringLiteral("Пользователь"), user}}, &values);
    for (quint64 own : ids(values))
        if (organisations.contains(own))
            return true;
    // The groups: a head contract gets the user's own, a sub-contract those of its parent.
    LogicPlugin::fieldValues(objectHelper->getObjectByAlias(QStringLiteral("ПользователиГруппы"),
                                                            ObjectInfo(MetabaseConstants::partTable, 0),
                                                            ObjectInfo(MetabaseConstants::partTables, 0)),
                             QStringLiteral("Ссылка"), {{QStringLiteral("Пользователь"), user}}, &values);
    const QList<quint64> ownGroups = ids(values);
    QList<quint64> groups = ownGroups;
    // A sub-contract takes the groups that the register gives its parent, and the user must be in
    // one of them. A head contract keeps the user's own groups, so any group the user has matches.
    if (parent != 0) {
        LogicPlugin::fieldValues(objectHelper->getObjectByAlias(QStringLiteral("ДоступГруппКДоговорам"), registerKind, registers),
                                 QStringLiteral("Группа"), {{QStringLiteral("Контракт"), parent}}, &values);
        groups = ids(values);
    }
    for (quint64 group : qAsConst(groups))
        if (ownGroups.contains(group))
            return true;
    // A contract without any access row is open to every user.
    return organisations.isEmpty() && groups.isEmpty();
}

// The card's customer of a sub-contract follows what the user picks, not only what was stored
// when the card opened: otherwise it is stored empty and the card reopens changed.
void ContractsDictItemBusinessLogic::followSuperiorPicks()
{
    // UniqueConnection keeps repeated GETs of the same card from connecting a slot twice, so each
    // change runs a slot only once.
    if (!dialog)
        return;
    for (FieldEdit *edit : editorsOf(dialog, superiorField))
        connect(edit, &FieldEdit::valueChanged, this, &ContractsDictItemBusinessLogic::superiorPicked,
                Qt::UniqueConnection);
    for (FieldEdit *edit : editorsOf(dialog, superiorPartyField))
        connect(edit, &FieldEdit::valueChanged, this, &ContractsDictItemBusinessLogic::superiorPartyChanged,
                Qt::UniqueConnection);
}

// When superiorField changes, the chosen contract's head executor is copied into every
// superiorPartyField editor, and then the customer follows the party.
void ContractsDictItemBusinessLogic::superiorPicked()
{
    if (!dialog)
        return;
    const QList<FieldEdit *> superiors = editorsOf(dialog, superiorField);
    // A value of 0, or one that is not a number, means no superior. The party editors keep their
    // value, and only the customer step runs.
    const quint64 superior = superiors.isEmpty() ? 0 : superiors.first()->getValue().toULongLong();
    if (superior != 0) {
        // The picker offers the contracts the user may see; one she may not see gives nothing.
        HeldUnit contracts(HeldUnit::ofTable(QStringLiteral("ДоговорныеДокументы"), MetabaseConstants::dictTable,
                                             MetabaseConstants::dictTables));
        // The superior contract is loaded by its key field. When it loads no row, the party
        // editors are left unchanged.
        if (contracts && contracts.load({QStringLiteral("%1.%2=%3")
                                             .arg(contracts.table(), contracts->getDataUnit().keyFieldName)
                                             .arg(superior)})
            && contracts.count() > 0) {
            const QVariant party = contracts->getObjectFieldValue(headExecutorField, 0);
            for (FieldEdit *edit : editorsOf(dialog, superiorPartyField))
                edit->setValue(party);
        }
    }
    // This runs even when nothing loaded, so the customer still takes whatever party the card now
    // shows.
    takeCustomerFromSuperior();
}

// Any change of the party, whether by hand or through superiorPicked, brings the customer in line
// again.
void ContractsDictItemBusinessLogic::superiorPartyChanged()
{
    if (dialog)
        takeCustomerFromSuperior();
}

// A contract stored for the first time gets the access rows that the import gives every contract
// it writes: the organisations of its chain and the groups of its parent or of its author.
// Without them a contract is open to every user: they are written inside the card's save, which
// commits the contract only with them, and a procedure that cannot write its rows fails the save.
void ContractsDictItemBusinessLogic::writeAccessOfNewContract()
{
    // An id of 0 means no contract has been stored, so there is nothing to write rows for.
    if (objectInfo.id == 0)
        return;
    // Organisation rows are written before group rows, and both procedures get this contract's
    // info and its parent object's info.
    LogicPlugin::runProcedure(QStringLiteral("WriteToOrganizationAccessToContracts"), objectInfo, parentObjectInfo);
    LogicPlugin::runProcedure(QStringLiteral("WriteToGroupAccessToContracts"), objectInfo, parentObjectInfo);
}

// It writes the chosen parent into every parentField editor. On a loop the card keeps its old
// parent, a warning is logged and, when systemUtils exists, the user sees an error.
void ContractsDictItemBusinessLogic::fillParent(quint64 parentId)
{
    // A contract put under itself or under one of its own sub-contracts would close a loop in
    // the contract tree, and every later walk up the tree would go round it.
    if (wouldLoop(parentId)) {
        qWarning().noquote() << logLinePrefix(1) << "ContractsDictItemBusinessLogic: contract" << objectInfo.id
                             << "is not put under" << parentId << ": it is that contract's own ancestor";
        if (systemUtils)
            systemUtils->showErrorMessage(
                QStringLiteral("Договорной документ не может быть подчинен самому себе или своему подчиненному документу."),
                QString(), QString(), QString(), true);
        return;
    }
    for (FieldEdit *edit : editorsOf(dialog, parentField))
        edit->setValue(QVariant(qulonglong(parentId)));
}

// For example, contract 7 has sub-contract 9. Choosing 9 as the parent walks up from 9, meets 7,
// and the move is refused. Choosing 7 itself is refused before any read.
bool ContractsDictItemBusinessLogic::wouldLoop(quint64 parentId) const
{
    const quint64 self = objectInfo.id;
    if (self == 0)
        return false;   // a new contract has no sub-contracts yet
    if (parentId == self)
        return true;
    // The tree is read whole: a parent hidden from this user still belongs to the chain.
    const ObjectInfo chainKey(QStringLiteral("ContractsParentChain"), 0);
    HeldUnit contracts(HeldUnit::ofTable(QStringLiteral("ДоговорныеДокументы"), MetabaseConstants::dictTable,
                                         MetabaseConstants::dictTables, chainKey));
    // Without a unit no chain can be read, and the parent is accepted.
    if (!contracts)
        return false;
    // Privilege mode is on only for the walk and is switched off right after it.
    contracts->setPrivilegeMode(true);
    const QString key = contracts->getDataUnit().keyFieldName;
    const QList<quint64> chain = LogicPlugin::ancestors(parentId, [&](quint64 id) {
        // Each step loads one contract by key and returns the parent stored in its row 0.
        contracts.load({QStringLiteral("%1.%2=%3").arg(contracts.table(), key).arg(id)});
        return contracts->getObjectFieldValue(parentField, 0).toULongLong();
    });
    contracts->setPrivilegeMode(false);
    return chain.contains(self);
}

// Only the card's top-level frames are looked at. parentContractFrame shows for a sub-contract,
// while protocolFrame and regFrame show for a head contract.
void ContractsDictItemBusinessLogic::showFramesFor(quint64 parentId)
{
    for (ObjectWidget *child : dialog->getObjectWidgets()) {
        auto *frame = qobject_cast<BaseFrame *>(child);
        if (!frame || !frame->getWidget())
            continue;
        const QString name = frame->getObjectWidgetName();
        if (name == QStringLiteral("parentContractFrame"))
            frame->getWidget()->setVisible(parentId != 0);
        else if (name == QStringLiteral("protocolFrame") || name == QStringLiteral("regFrame"))
            frame->getWidget()->setVisible(parentId == 0);
        else
            continue;
        // Only frames whose visibility was just set get their caption redrawn; all other frames
        // are skipped before this line.
        frame->showFrameCaption();
    }
}

// The steps only lock editors, show a frame or set the customer. None of them unlocks anything, so
// a later step cannot undo an earlier lock.
void ContractsDictItemBusinessLogic::checkFieldEditsStates()
{
    if (!dialog)
        return;
    lockByAgreements();
    showTermsDateFrame();
    takeCustomerFromSuperior();
    lockForRoleAtHeadExecutor();
}

// Dates and the counter that an additional agreement has already moved are the agreement's.
void ContractsDictItemBusinessLogic::lockByAgreements()
{
    // The agreements counted are those of this contract that have a work end date. A single one
    // locks the contract's start and end dates, its counter and its terms date.
    HeldUnit agreements(HeldUnit::ofTable(QStringLiteral("ДополнительныеСоглашения"), MetabaseConstants::dictTable,
                                          MetabaseConstants::dictTables));
    if (!agreements)
        return;
    agreements.loadOnce();
    const QString table = agreements.table();
    agreements.load({QStringLiteral("%1.%2 IS NOT NULL").arg(table, QStringLiteral("ДатаОкончанияВыполненияРаботы")),
                            QStringLiteral("%1.%2=%3").arg(table, QStringLiteral("НомерКонтракта")).arg(objectInfo.id)});
    if (agreements.count() > 0)
        lock(dialog, {QStringLiteral("ДатаНачалаВыполненияРабот"), QStringLiteral("ДатаОкончанияВыполненияРабот"),
                      QStringLiteral("СчетчикКонтракта"), termsDateField});
}

void ContractsDictItemBusinessLogic::showTermsDateFrame()
{
    // The frame is shown only when the first terms-date editor holds a valid date-time, and hidden
    // otherwise.
    const QList<FieldEdit *> edits = editorsOf(dialog, termsDateField);
    if (edits.isEmpty())
        return;
    BaseFieldFrame *frame = firstFieldFrame(dialog, termsDateField);
    if (frame && frame->getWidget())
        frame->getWidget()->setVisible(edits.first()->getValue().toDateTime().isValid());
}

// A sub-contract's customer is the party of its superior contract.
void ContractsDictItemBusinessLogic::takeCustomerFromSuperior()
{
    // A superior editor whose stored value is empty leaves the customer editable. Otherwise the
    // first customer editor takes the first party editor's value, or an empty value when there is
    // no party editor, and is locked.
    for (FieldEdit *superior : editorsOf(dialog, superiorField)) {
        if (superior->getFieldInfo().value.toString().isEmpty())
            continue;
        const QList<FieldEdit *> parties = editorsOf(dialog, superiorPartyField);
        const QVariant party = parties.isEmpty() ? QVariant() : parties.first()->getValue();
        const QList<FieldEdit *> customers = editorsOf(dialog, customerField);
        if (customers.isEmpty())
            continue;
        customers.first()->setValue(party);
        customers.first()->setReadOnly(true);
    }
}

// Holders of the role who work at the contract's head executor may not change what names the
// contract: its number, date, customer and head executor.
void ContractsDictItemBusinessLogic::lockForRoleAtHeadExecutor()
{
    // An empty id, which comes from a bad option, turns this lock off.
    const QString roleUuid = lockingRoleUuid();
    if (roleUuid.isEmpty())
        return;
    HeldUnit roles(HeldUnit::ofTable(QStringLiteral("Роли"), MetabaseConstants::dictTable, MetabaseConstants::dictTables));
    if (!roles)
        return;
    roles.loadOnce();
    // The UUID goes into the condition in quotes; lockingRoleUuid returns only the default or a
    // value that matched the UUID pattern.
    roles.load({QStringLiteral("%1.%2='%3'").arg(roles.table(), roles->getDataUnit().uuidFieldName, roleUuid)});
    const quint64 user = dbUtils ? dbUtils->currentUser().id : 0;
    const int roleCount = roles.count();
    for (int r = 0; r < roleCount; ++r) {
        const quint64 role = roles->getObjectDataItem(r, roleCount).id;
        bool holds = false;
        {
            // The user's role rows are read again for each role. The search stops at the first row
            // that names this role.
            HeldUnit userRoles(HeldUnit::ofTable(QStringLiteral("СоответствиеРолейИПользователей"),
                                                 MetabaseConstants::registerTable, MetabaseConstants::registerTables));
            if (userRoles) {
                userRoles.loadOnce();
                userRoles.load({QStringLiteral("%1.%2=%3").arg(userRoles.table(), QStringLiteral("Пользователь")).arg(user)});
                for (int i = 0; i < userRoles.count() && !holds; ++i)
                    holds = userRoles->getObjectFieldValue(QStringLiteral("Роль"), i).toULongLong() == role;
            }
        }
        if (logLevel > 2)
            qDebug().noquote() << logLinePrefix(3) << "ContractsDictItemBusinessLogic: user" << user
                               << (holds ? "holds" : "does not hold") << "role" << role;
        if (!holds)
            continue;
        HeldUnit userOrganisations(HeldUnit::ofTable(QStringLiteral("СоответствиеПользователейОрганизациям"),
                                                     MetabaseConstants::registerTable, MetabaseConstants::registerTables));
        if (!userOrganisations)
            continue;
        userOrganisations.loadOnce();
        userOrganisations.load(
            {QStringLiteral("%1.%2=%3").arg(userOrganisations.table(), QStringLiteral("Пользователь")).arg(user)});
        // For every organisation row of the user, the head executor is read from the stored value
        // of the last head-executor editor, or 0 when there is none. When the row's organisation
        // equals it, the four naming fields are locked.
        for (int i = 0; i < userOrganisations.count(); ++i) {
            const QList<FieldEdit *> heads = editorsOf(dialog, headExecutorField);
            const quint64 head = heads.isEmpty() ? 0 : heads.last()->getFieldInfo().value.toULongLong();
            if (userOrganisations->getObjectFieldValue(QStringLiteral("Организация"), i).toULongLong() == head)
                lock(dialog, {QStringLiteral("НомерКонтракта"), QStringLiteral("ДатаЗаключенияКонтракта"), customerField,
                              headExecutorField});
        }
    }
}

#include "moc_contractsdictitembusinesslogic.cpp"
