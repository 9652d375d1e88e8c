// The mail daemons' protocol: the message and confirmation commands and their argument keys.
#ifndef MAILCONSTANTS_H
#define MAILCONSTANTS_H

#include <QString>
#include <QStringList>

namespace MailConstants {

const QString cmdOutgoingMessage = QStringLiteral("cOM");
const QString cmdOutgoingConfirmation = QStringLiteral("cOC");
const QString paramUuid = QStringLiteral("pUuid");
const QString paramMessageName = QStringLiteral("pMN");
const QString paramMessageTableName = QStringLiteral("pMTN");
const QString paramMessageData = QStringLiteral("pMD");
const QString paramSender = QStringLiteral("pS");
const QString paramSenderAddress = QStringLiteral("pSA");
const QString paramReceiver = QStringLiteral("pR");
const QString paramReceiverAddress = QStringLiteral("pRA");

// Every text of the group, in its fixed order.
const QStringList allTexts = {
    cmdOutgoingMessage, cmdOutgoingConfirmation, paramUuid, paramMessageName,
    paramMessageTableName, paramMessageData, paramSender, paramSenderAddress,
    paramReceiver, paramReceiverAddress
};

} // namespace MailConstants

#endif
