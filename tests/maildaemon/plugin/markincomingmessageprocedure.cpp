/*
 * Marks rows of the incoming-message journal when the procedure registered under the alias
 * ProcessIncomingMessage runs. A GET operation that carries a message identifier appends a fixed
 * mark to that row's system note, so each run adds one more mark that a caller can count. The
 * creator class is the plugin entry point: it reports the procedure's type alias and object alias
 * and hands out a new procedure object for each object pair it is given.
 */
#include "markincomingmessageprocedure.h"

#include <QSqlQuery>

#include "dbutils.h"
#include "metabaseconstants.h"
#include "objectproperty.h"
#include "objectqvariantproperty.h"

const QString MarkIncomingMessageProcedure::mark = QStringLiteral("обработано;");

MarkIncomingMessageProcedure::MarkIncomingMessageProcedure(const ObjectHelper::ObjectInfo &objectInfo,
                                                           const ObjectHelper::ObjectInfo &parentObjectInfo)
    : ProcedureBusinessLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("MarkIncomingMessageProcedure"));
}

void MarkIncomingMessageProcedure::executeOperation(const QString &operation,
                                                    const QList<ObjectProperty *> &properties)
{
    // Any operation other than GET, or a missing database helper, leaves the journal untouched.
    if (operation != MetabaseConstants::operationGET || !dbUtils)
        return;
    QString uuid;
    // Properties that are not QVariant properties are skipped; if several carry the identifier,
    // the last one wins.
    for (ObjectProperty *p : properties)
        if (auto *value = qobject_cast<ObjectQVariantProperty *>(p))
            if (p->getName() == QStringLiteral("УУИДСообщения"))
                uuid = value->getValue().toString();
    // Without an identifier no row could be matched, so nothing is written.
    if (uuid.isEmpty())
        return;
    QSqlQuery query;
    // COALESCE makes a null note start from the empty string, so the first run leaves exactly one
    // mark; an identifier that matches no row updates nothing.
    dbUtils->execQuery(QStringLiteral("UPDATE s_content.\"ЖурналВходящихСообщений\" SET \"ПримечаниеСистемное\" = "
                                      "COALESCE(\"ПримечаниеСистемное\", '') || :mark WHERE \"УУИДСообщения\" = :uuid"),
                       {DBUtils::QueryBindValue(QStringLiteral("mark"), mark),
                        DBUtils::QueryBindValue(QStringLiteral("uuid"), uuid)},
                       query);
}

QString MarkIncomingMessageProcedureCreator::getObjectTypeAlias()
{
    return objectHelper->getObjectTypeAlias(MetabaseConstants::procedure);
}

QString MarkIncomingMessageProcedureCreator::getObjectAlias()
{
    return QStringLiteral("ProcessIncomingMessage");
}

BaseBusinessLogic *MarkIncomingMessageProcedureCreator::create(const ObjectHelper::ObjectInfo &objectInfo,
                                                               const ObjectHelper::ObjectInfo &parentObjectInfo)
{
    return new MarkIncomingMessageProcedure(objectInfo, parentObjectInfo);
}

#include "moc_markincomingmessageprocedure.cpp"
