/*
 * Writes a Command as compact UTF-8 XML and reads it back. AppendXmlUtf8 writes the header
 * attributes and the nested Argument elements, escaping each text through XmlAttributeCodec; when
 * a text cannot be escaped, it writes a Base64 attribute instead. ParseXml first tries
 * QuickReader, a one-pass reader that accepts only that exact written form, and runs parseCommand
 * on QXmlStreamReader only when QuickReader gives up. Both readers fill a fresh Command and copy
 * it over the target only on success; the target's raw text and receipt fields are carried over.
 */
#include "command.h"

#include "xmlattributecodec.h"

#include <QXmlStreamReader>

#include <cstring>

namespace {

const QString elementCommand = QStringLiteral("Command");
const QString elementArgument = QStringLiteral("Argument");
const QString attrKey = QStringLiteral("Key");
const QString attrValue = QStringLiteral("Value");
// A text that XML 1.0 cannot hold (control characters, lone surrogates) travels as Base64
// of its UTF-16 code units under the attribute name with this suffix, so it arrives exactly.
const char encodedSuffix[] = ".b64";

// The attributes of the two elements, in the order they are written.
const char *const headerNames[] = {"Sender", "Receiver", "Index", "Type", "Cmd"};
const char *const argumentNames[] = {"Key", "Value"};
// Must match the lengths of headerNames and argumentNames. readAttributes sizes its flag arrays by
// headerCount, so argumentCount must not exceed it.
const int headerCount = 5;
const int argumentCount = 2;

// Deeper nesting is refused: a hostile frame must not exhaust the stack of the reader.
const int maxNesting = 32;

bool decodeEncoded(const QString &encoded, QString *text)
{
    const QByteArray raw = QByteArray::fromBase64(encoded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // An odd byte count cannot be whole UTF-16 code units.
    if (raw.size() % 2 != 0)
        return false;
    *text = QString(reinterpret_cast<const QChar *>(raw.constData()), raw.size() / 2);
    return true;
}

void writeText(QByteArray &out, const char *name, const QString &text)
{
    // An empty text writes no attribute at all. Both readers turn a missing attribute into an
    // empty string, so an empty text and an absent one read back the same.
    if (text.isEmpty())
        return;
    // Remembered so that a partly escaped attribute can be cut off again when escaping fails.
    const int start = out.size();
    out += ' ';
    out += name;
    out += "=\"";
    if (!XmlAttributeCodec::appendEscaped(out, text)) {
        out.resize(start);
        // The raw UTF-16 code units, two bytes each, so a text of n code units carries 2n bytes
        // before Base64.
        const QByteArray raw(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        out += ' ';
        out += name;
        out += encodedSuffix;
        out += "=\"";
        out += raw.toBase64();
    }
    // Closes the value in both branches, the escaped one and the Base64 one.
    out += '"';
}

void writeArguments(QByteArray &out, const QList<Argument> &arguments)
{
    for (const Argument &argument : arguments) {
        out += "<Argument";
        writeText(out, argumentNames[0], argument.Key());
        writeText(out, argumentNames[1], argument.Value());
        // A childless argument is written as an empty element, the form QuickReader accepts with
        // "/>".
        if (argument.ArgumentsCount() == 0) {
            out += "/>";
            continue;
        }
        out += '>';
        // Recurses into the children, the nesting that readChildren reads back level by level.
        writeArguments(out, argument.GetArgs());
        out += "</Argument>";
    }
}

// Reads a command written by Command::AppendXmlUtf8 in exactly that form: no declaration,
// whitespace, comment or other markup, one blank before each known attribute, no attribute
// twice, and values as XmlAttributeCodec writes them. The general XML reader takes several
// passes and copies over a payload; this one takes one. Anything else, well-formed or not,
// makes it give up without touching the command, and the general reader decides.
template <typename Unit>
class QuickReader
{
public:
    // p is the read position, which moves forward only on a successful take or read; end is one
    // past the last unit.
    QuickReader(const Unit *begin, const Unit *end) : p(begin), end(end) {}

    bool read(Command *command)
    {
        // Slots follow headerNames: sender, receiver, index, type, cmd.
        QString header[headerCount];
        if (!take("<Command") || !readAttributes(headerNames, headerCount, header))
            return false;
        Command parsed(header[0], header[1], header[2], header[3], header[4]);
        // Accepts either the empty element or children up to </Command>. A failed take leaves p
        // unchanged, so the second form is tried from the same spot.
        if (!take("/>") && !(take(">") && readChildren(&parsed, 0, "Command>")))
            return false;
        // Anything after the end tag, even whitespace, leaves the text to the general reader.
        if (p != end)
            return false;
        *command = parsed;
        return true;
    }

private:
    // Moves past the ASCII text when it comes next.
    bool take(const char *text)
    {
        const Unit *at = p;
        // The uchar cast keeps a byte above 127 from turning negative when it is widened to a code
        // unit.
        for (; *text; ++text, ++at) {
            if (at == end || *at != Unit(uchar(*text)))
                return false;
        }
        p = at;
        return true;
    }

    static bool sameName(const Unit *begin, const Unit *end, const char *name, const char *suffix)
    {
        // Matches name and then suffix as one run. For example, the span Key.b64 matches ("Key",
        // ".b64") but not ("Key", ""), because the span must end exactly where the parts do.
        for (const char *part : {name, suffix}) {
            for (; *part; ++part, ++begin) {
                if (begin == end || *begin != Unit(uchar(*part)))
                    return false;
            }
        }
        return begin == end;
    }

    const Unit *closingQuote() const
    {
        // For single bytes memchr does the search; wider units are scanned one by one.
        if constexpr (sizeof(Unit) == 1)
            return static_cast<const Unit *>(std::memchr(p, '"', size_t(end - p)));
        for (const Unit *at = p; at != end; ++at) {
            if (*at == Unit('"'))
                return at;
        }
        return nullptr;
    }

    static bool readValue(const Unit *begin, const Unit *end, QString *value)
    {
        // Picks the readEscaped overload for UTF-8 bytes or for UTF-16 units.
        if constexpr (sizeof(Unit) == 1)
            return XmlAttributeCodec::readEscaped(reinterpret_cast<const char *>(begin),
                                                  reinterpret_cast<const char *>(end), value);
        else
            return XmlAttributeCodec::readEscaped(reinterpret_cast<const QChar *>(begin),
                                                  reinterpret_cast<const QChar *>(end), value);
    }

    bool readAttributes(const char *const names[], int count, QString *values)
    {
        // Sized by headerCount, the larger of the two counts, so the Argument element can use the
        // same arrays.
        bool seen[headerCount] = {};
        bool encoded[headerCount] = {};
        while (take(" ")) {
            const Unit *const nameBegin = p;
            // The name runs up to '=' or a quote. A name followed by anything but =" fails the
            // take below.
            while (p != end && *p != Unit('=') && *p != Unit('"'))
                ++p;
            const Unit *const nameEnd = p;
            if (!take("=\""))
                return false;
            // The value is taken to end at the first quote after it, as in the written form.
            const Unit *const valueEnd = closingQuote();
            if (!valueEnd)
                return false;
            int slot = -1;
            // Stops at the first name that matches in either form. The encoded flag marks a slot
            // whose value is still Base64.
            for (int i = 0; i < count && slot < 0; ++i) {
                if (sameName(nameBegin, nameEnd, names[i], "")) {
                    slot = i;
                } else if (sameName(nameBegin, nameEnd, names[i], encodedSuffix)) {
                    slot = i;
                    encoded[i] = true;
                }
            }
            // An unknown attribute, or one given twice or in both forms.
            if (slot < 0 || seen[slot])
                return false;
            seen[slot] = true;
            if (!readValue(p, valueEnd, &values[slot]))
                return false;
            // Moves past the closing quote, so the next take(" ") sees what follows it.
            p = valueEnd + 1;
        }
        // Base64 decoding waits until every attribute is read. A slot in plain form keeps the text
        // readEscaped gave it.
        for (int i = 0; i < count; ++i) {
            if (encoded[i] && !decodeEncoded(values[i], &values[i]))
                return false;
        }
        return true;
    }

    // The arguments inside an element, up to its end tag.
    bool readChildren(Argument *parent, int depth, const char *endTag)
    {
        // Each pass reads one Argument child. "</" ends the list, and the end tag must then name
        // this element.
        while (!take("</")) {
            // Children of Command are at depth 0, so 32 levels of Argument are read, and a 33rd
            // makes the quick reader give up.
            if (depth >= maxNesting || !take("<Argument"))
                return false;
            QString texts[argumentCount];
            if (!readAttributes(argumentNames, argumentCount, texts))
                return false;
            Argument argument(texts[0], texts[1]);
            if (!take("/>") && !(take(">") && readChildren(&argument, depth + 1, "Argument>")))
                return false;
            // The argument is appended only after all of its own children are read, which keeps
            // document order.
            parent->AddArgument(argument);
        }
        return take(endTag);
    }

    const Unit *p;
    const Unit *const end;
};

// The plain attribute wins when both forms are present. The .b64 form is decoded otherwise, and
// when neither form is present the text is empty and the read succeeds.
bool readText(const QXmlStreamAttributes &attributes, const QString &name, QString *text)
{
    if (attributes.hasAttribute(name)) {
        *text = attributes.value(name).toString();
        return true;
    }
    const QString encodedName = name + QLatin1String(encodedSuffix);
    if (!attributes.hasAttribute(encodedName)) {
        text->clear();
        return true;
    }
    return decodeEncoded(attributes.value(encodedName).toString(), text);
}

// Reads the children of the current element up to its end tag.
bool readArguments(QXmlStreamReader &reader, Argument *parent, int depth, QString *error)
{
    // readNextStartElement returns false both at the parent's end tag and on an error; the
    // hasError check after the loop tells the two apart.
    while (reader.readNextStartElement()) {
        if (reader.name() != elementArgument) {
            *error = QStringLiteral("unexpected element <%1>").arg(reader.name().toString());
            return false;
        }
        // The same limit as in QuickReader, so both readers refuse the same nesting.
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
        // The recursive call also consumes this argument's end tag.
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
    // QXmlStreamReader takes either a QString or a QByteArray, hence the template.
    QXmlStreamReader reader(source);
    // A document type could declare entities; commands never carry one.
    while (!reader.atEnd() && reader.readNext() != QXmlStreamReader::StartElement) {
        if (reader.tokenType() == QXmlStreamReader::DTD) {
            *error = QStringLiteral("document type declarations are not accepted");
            return false;
        }
    }
    // The loop ended at the end of input or on an error before any element was found.
    if (reader.tokenType() != QXmlStreamReader::StartElement) {
        *error = reader.hasError() ? reader.errorString() : QStringLiteral("no root element");
        return false;
    }
    if (reader.name() != elementCommand) {
        *error = QStringLiteral("root element <%1> is not a command").arg(reader.name().toString());
        return false;
    }
    const QXmlStreamAttributes attributes = reader.attributes();
    QString header[headerCount];
    // An absent header attribute reads as an empty text, not as an error.
    for (int i = 0; i < headerCount; ++i) {
        if (!readText(attributes, QLatin1String(headerNames[i]), &header[i])) {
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
    // Runs the quick reader on the string's UTF-16 units.
    QuickReader<ushort> quick(xml.utf16(), xml.utf16() + xml.size());
    // The full parser runs only when the quick reader gives up, so any text the quick reader
    // refuses is still judged by general XML rules.
    if (!quick.read(&parsed) && !parseCommand(xml, &parsed, &error))
        return false;
    // The raw text and receipt fields are carried over, since assigning the default-built parsed
    // command would reset them.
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
    // The same quick path, here over the UTF-8 bytes of a frame.
    QuickReader<char> quick(utf8Xml.constData(), utf8Xml.constData() + utf8Xml.size());
    if (!quick.read(&parsed) && !parseCommand(utf8Xml, &parsed, &reason)) {
        // Error text comes only from the general reader; a failed quick read adds none.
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

void Command::AppendXmlUtf8(QByteArray &out) const
{
    out += "<Command";
    // Pointers, so that the loop writes the fields in headerNames order.
    const QString *header[headerCount] = {&sender, &receiver, &index, &type, &cmd};
    for (int i = 0; i < headerCount; ++i)
        writeText(out, headerNames[i], *header[i]);
    if (arguments.isEmpty()) {
        out += "/>";
        return;
    }
    out += '>';
    writeArguments(out, arguments);
    out += "</Command>";
}

QByteArray Command::ToXmlUtf8() const
{
    QByteArray xml;
    AppendXmlUtf8(xml);
    return xml;
}

QString Command::ToXml() const
{
    return QString::fromUtf8(ToXmlUtf8());
}

QString Command::CmdData() const
{
    // The UTF-8 form is decoded on every call when only it was set; each setter clears the other
    // form.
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
    // A null address means no receipt was recorded, so it never counts as loopback.
    return receivedEncrypted || (!receivedFrom.isNull() && receivedFrom.isLoopback());
}

void Command::SetReceivedInfo(const QHostAddress &from, bool encrypted)
{
    receivedFrom = from;
    receivedEncrypted = encrypted;
}

bool Command::operator==(const Command &other) const
{
    // Argument::operator== adds the base key, the value and the argument list in order.
    return sender == other.sender && receiver == other.receiver && index == other.index
        && type == other.type && cmd == other.cmd && Argument::operator==(other);
}
