// A network command: five header texts (sender, receiver, index, type, command name) and
// ordered arguments, carried between peers as an XML text.
#ifndef COMMAND_H
#define COMMAND_H

#include "argument.h"

#include <QByteArray>
#include <QHostAddress>
#include <QMetaType>
#include <QString>

class Command : public Argument
{
public:
    Command() = default;
    Command(const QString &sender, const QString &receiver, const QString &index,
            const QString &type, const QString &cmd);

    QString Sender() const { return sender; }
    QString Receiver() const { return receiver; }
    QString Index() const { return index; }
    QString Type() const { return type; }
    QString Cmd() const { return cmd; }
    void SetSender(const QString &text) { sender = text; }
    void SetReceiver(const QString &text) { receiver = text; }
    void SetIndex(const QString &text) { index = text; }
    void SetType(const QString &text) { type = text; }
    void SetCmd(const QString &text) { cmd = text; }

    // The XML text a received command arrived as; empty for a command built in this process.
    QString CmdData() const;
    void SetCmdData(const QString &xml);
    // The same from the UTF-8 bytes of a frame; decoded only when asked for.
    void SetCmdData(const QByteArray &utf8Xml);

    // Replaces the header and the arguments with those of an XML text. On failure the
    // command is left unchanged and false is returned.
    bool ParseXml(const QString &xml);
    bool ParseXml(const QByteArray &utf8Xml, QString *error = nullptr);
    QString ToXml() const;
    QByteArray ToXmlUtf8() const;
    // Appends the UTF-8 XML text to `out`, so that a sender can reuse one buffer for its frames.
    void AppendXmlUtf8(QByteArray &out) const;

    // Where a received command came from; never sent. Empty for a command built here.
    QHostAddress ReceivedFrom() const { return receivedFrom; }
    bool ReceivedEncrypted() const { return receivedEncrypted; }
    // True when the command came over TLS or from this machine, so that nobody on the
    // network could read what is sent back.
    bool ReceivedSecurely() const;
    void SetReceivedInfo(const QHostAddress &from, bool encrypted);

    // Headers and arguments equal; CmdData and the receipt information do not count.
    bool operator==(const Command &other) const;
    bool operator!=(const Command &other) const { return !(*this == other); }

private:
    QString sender;
    QString receiver;
    QString index;
    QString type;
    QString cmd;
    QString cmdData;
    QByteArray cmdDataUtf8;
    QHostAddress receivedFrom;
    bool receivedEncrypted = false;
};

Q_DECLARE_METATYPE(Command)

#endif
