#include "command.h"

#include <QXmlStreamReader>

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

// Appends text escaped for a double-quoted attribute value. Written by hand rather than with
// QXmlStreamWriter: one pass over the text, which matters for large payloads.
void appendEscaped(QString &out, const QString &text)
{
    const QChar *data = text.constData();
    const int size = text.size();
    int chunkStart = 0;
    for (int i = 0; i < size; ++i) {
        const char16_t u = data[i].unicode();
        const char *replacement = nullptr;
        switch (u) {
        case u'&': replacement = "&amp;"; break;
        case u'<': replacement = "&lt;"; break;
        case u'>': replacement = "&gt;"; break;
        case u'"': replacement = "&quot;"; break;
        // Kept as references: a literal one would be turned into a blank by the reader.
        case u'\t': replacement = "&#9;"; break;
        case u'\n': replacement = "&#10;"; break;
        case u'\r': replacement = "&#13;"; break;
        default: continue;
        }
        out.append(data + chunkStart, i - chunkStart);
        out.append(QLatin1String(replacement));
        chunkStart = i + 1;
    }
    out.append(data + chunkStart, size - chunkStart);
}

void writeText(QString &out, const QString &name, const QString &text)
{
    if (text.isEmpty())
        return;
    out += QLatin1Char(' ');
    if (fitsXml(text)) {
        out += name;
        out += QLatin1String("=\"");
        appendEscaped(out, text);
    } else {
        const QByteArray raw(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        out += name + encodedSuffix;
        out += QLatin1String("=\"");
        out += QString::fromLatin1(raw.toBase64());
    }
    out += QLatin1Char('"');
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

void writeArguments(QString &out, const QList<Argument> &arguments)
{
    for (const Argument &argument : arguments) {
        out += QLatin1Char('<');
        out += elementArgument;
        writeText(out, attrKey, argument.Key());
        writeText(out, attrValue, argument.Value());
        if (argument.ArgumentsCount() == 0) {
            out += QLatin1String("/>");
            continue;
        }
        out += QLatin1Char('>');
        writeArguments(out, argument.GetArgs());
        out += QLatin1String("</");
        out += elementArgument;
        out += QLatin1Char('>');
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
    parsed.cmdDataUtf8 = cmdDataUtf8;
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
    parsed.cmdDataUtf8 = cmdDataUtf8;
    parsed.receivedFrom = receivedFrom;
    parsed.receivedEncrypted = receivedEncrypted;
    *this = parsed;
    return true;
}

QString Command::ToXml() const
{
    QString xml;
    xml += QLatin1Char('<');
    xml += elementCommand;
    writeText(xml, attrSender, sender);
    writeText(xml, attrReceiver, receiver);
    writeText(xml, attrIndex, index);
    writeText(xml, attrType, type);
    writeText(xml, attrCmd, cmd);
    if (arguments.isEmpty()) {
        xml += QLatin1String("/>");
        return xml;
    }
    xml += QLatin1Char('>');
    writeArguments(xml, arguments);
    xml += QLatin1String("</");
    xml += elementCommand;
    xml += QLatin1Char('>');
    return xml;
}

QByteArray Command::ToXmlUtf8() const
{
    return ToXml().toUtf8();
}
QString Command::CmdData() const
{
    if (cmdData.isNull() && !cmdDataUtf8.isEmpty())
        return QString::fromUtf8(cmdDataUtf8);
    return cmdData;
}

void Command::SetCmdData(const QString &xml)
{
    cmdData = xml;
    cmdDataUtf8.clear();
}

void Command::SetCmdData(const QByteArray &utf8Xml)
{
    cmdDataUtf8 = utf8Xml;
    cmdData.clear();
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
