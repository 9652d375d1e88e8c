#include "command.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

const QString elementCommand = QStringLiteral("Command");
const QString elementArgument = QStringLiteral("Argument");
const QString attrSender = QStringLiteral("Sender");
const QString attrReceiver = QStringLiteral("Receiver");
const QString attrIndex = QStringLiteral("Index");
const QString attrType = QStringLiteral("Type");
const QString attrCmd = QStringLiteral("Cmd");
const QString attrKey = QStringLiteral("Key");
const QString attrValue = QStringLiteral("Value");
// A text that XML 1.0 cannot hold (control characters, lone surrogates) travels as Base64
// of its UTF-16 code units under the attribute name with this suffix, so it arrives exactly.
const QString encodedSuffix = QStringLiteral(".b64");

// Deeper nesting is refused: a hostile frame must not exhaust the stack of the reader.
const int maxNesting = 32;

bool fitsXml(const QString &text)
{
    const int size = text.size();
    for (int i = 0; i < size; ++i) {
        const ushort u = text.at(i).unicode();
        if (u < 0x20) {
            if (u != 0x09 && u != 0x0A && u != 0x0D)
                return false;
        } else if (u == 0xFFFE || u == 0xFFFF) {
            return false;
        } else if (QChar::isHighSurrogate(u)) {
            if (i + 1 >= size || !QChar::isLowSurrogate(text.at(i + 1).unicode()))
                return false;
            ++i;
        } else if (QChar::isLowSurrogate(u)) {
            return false;
        }
    }
    return true;
}

void writeText(QXmlStreamWriter &writer, const QString &name, const QString &text)
{
    if (text.isEmpty())
        return;
    if (fitsXml(text)) {
        writer.writeAttribute(name, text);
    } else {
        const QByteArray raw(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        writer.writeAttribute(name + encodedSuffix, QString::fromLatin1(raw.toBase64()));
    }
}

bool readText(const QXmlStreamAttributes &attributes, const QString &name, QString *text)
{
    if (attributes.hasAttribute(name)) {
        *text = attributes.value(name).toString();
        return true;
    }
    const QString encodedName = name + encodedSuffix;
    if (!attributes.hasAttribute(encodedName)) {
        text->clear();
        return true;
    }
    const QByteArray raw = QByteArray::fromBase64(attributes.value(encodedName).toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (raw.size() % 2 != 0)
        return false;
    *text = QString(reinterpret_cast<const QChar *>(raw.constData()), raw.size() / 2);
    return true;
}

void writeArguments(QXmlStreamWriter &writer, const QList<Argument> &arguments)
{
    for (const Argument &argument : arguments) {
        writer.writeStartElement(elementArgument);
        writeText(writer, attrKey, argument.Key());
        writeText(writer, attrValue, argument.Value());
        writeArguments(writer, argument.GetArgs());
        writer.writeEndElement();
    }
}

// Reads the children of the current element up to its end tag.
bool readArguments(QXmlStreamReader &reader, Argument *parent, int depth, QString *error)
{
    while (reader.readNextStartElement()) {
        if (reader.name() != elementArgument) {
            *error = QStringLiteral("unexpected element <%1>").arg(reader.name().toString());
            return false;
        }
        if (depth >= maxNesting) {
            *error = QStringLiteral("arguments nested deeper than %1").arg(maxNesting);
            return false;
        }
        QString key;
        QString value;
        const QXmlStreamAttributes attributes = reader.attributes();
        if (!readText(attributes, attrKey, &key) || !readText(attributes, attrValue, &value)) {
            *error = QStringLiteral("bad encoded text in an argument");
            return false;
        }
        Argument argument(key, value);
        if (!readArguments(reader, &argument, depth + 1, error))
            return false;
        parent->AddArgument(argument);
    }
    if (reader.hasError()) {
        *error = reader.errorString();
        return false;
    }
    return true;
}

template <typename Source>
bool parseCommand(const Source &source, Command *command, QString *error)
{
    QXmlStreamReader reader(source);
    // A document type could declare entities; commands never carry one.
    while (!reader.atEnd() && reader.readNext() != QXmlStreamReader::StartElement) {
        if (reader.tokenType() == QXmlStreamReader::DTD) {
            *error = QStringLiteral("document type declarations are not accepted");
            return false;
        }
    }
    if (reader.tokenType() != QXmlStreamReader::StartElement) {
        *error = reader.hasError() ? reader.errorString() : QStringLiteral("no root element");
        return false;
    }
    if (reader.name() != elementCommand) {
        *error = QStringLiteral("root element <%1> is not a command").arg(reader.name().toString());
        return false;
    }
    const QXmlStreamAttributes attributes = reader.attributes();
    QString header[5];
    const QString names[5] = { attrSender, attrReceiver, attrIndex, attrType, attrCmd };
    for (int i = 0; i < 5; ++i) {
        if (!readText(attributes, names[i], &header[i])) {
            *error = QStringLiteral("bad encoded text in the header");
            return false;
        }
    }
    Command parsed(header[0], header[1], header[2], header[3], header[4]);
    if (!readArguments(reader, &parsed, 0, error))
        return false;
    // Nothing but whitespace and comments may follow the command.
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement || token == QXmlStreamReader::DTD
            || (token == QXmlStreamReader::Characters && !reader.isWhitespace())) {
            *error = QStringLiteral("data after the command");
            return false;
        }
    }
    if (reader.hasError()) {
        *error = reader.errorString();
        return false;
    }
    *command = parsed;
    return true;
}

} // namespace

Command::Command(const QString &sender, const QString &receiver, const QString &index,
                 const QString &type, const QString &cmd)
    : sender(sender), receiver(receiver), index(index), type(type), cmd(cmd)
{
}

bool Command::ParseXml(const QString &xml)
{
    Command parsed;
    QString error;
    if (!parseCommand(xml, &parsed, &error))
        return false;
    parsed.cmdData = cmdData;
    parsed.receivedFrom = receivedFrom;
    parsed.receivedEncrypted = receivedEncrypted;
    *this = parsed;
    return true;
}

bool Command::ParseXml(const QByteArray &utf8Xml, QString *error)
{
    Command parsed;
    QString reason;
    if (!parseCommand(utf8Xml, &parsed, &reason)) {
        if (error)
            *error = reason;
        return false;
    }
    parsed.cmdData = cmdData;
    parsed.receivedFrom = receivedFrom;
    parsed.receivedEncrypted = receivedEncrypted;
    *this = parsed;
    return true;
}

QByteArray Command::ToXmlUtf8() const
{
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.writeStartElement(elementCommand);
    writeText(writer, attrSender, sender);
    writeText(writer, attrReceiver, receiver);
    writeText(writer, attrIndex, index);
    writeText(writer, attrType, type);
    writeText(writer, attrCmd, cmd);
    writeArguments(writer, arguments);
    writer.writeEndElement();
    return xml;
}

QString Command::ToXml() const
{
    return QString::fromUtf8(ToXmlUtf8());
}

bool Command::ReceivedSecurely() const
{
    return receivedEncrypted || (!receivedFrom.isNull() && receivedFrom.isLoopback());
}

void Command::SetReceivedInfo(const QHostAddress &from, bool encrypted)
{
    receivedFrom = from;
    receivedEncrypted = encrypted;
}

bool Command::operator==(const Command &other) const
{
    return sender == other.sender && receiver == other.receiver && index == other.index
        && type == other.type && cmd == other.cmd && Argument::operator==(other);
}
