// The text of one double-quoted attribute of the command XML, written as UTF-8 straight from a
// QString and read back from it, each in one pass without an intermediate copy: commands carry
// payloads of megabytes, and the general XML writer and reader decode and copy them several times.
#ifndef XMLATTRIBUTECODEC_H
#define XMLATTRIBUTECODEC_H

#include <QByteArray>
#include <QChar>
#include <QString>

class XmlAttributeCodec
{
public:
    // Appends the text escaped for a double-quoted attribute value, in UTF-8: "&", "<", ">"
    // and '"' as entities, tab, line feed and carriage return as character references (the
    // reader would turn them into blanks otherwise). False, with `out` back at its old size,
    // when the text holds a character that XML 1.0 cannot carry (a control character, a lone
    // surrogate, U+FFFE or U+FFFF).
    static bool appendEscaped(QByteArray &out, const QString &text);

    // Reads a value between its quotes exactly in the form appendEscaped() writes it: UTF-8
    // of characters XML carries, and no reference but those appendEscaped() writes. False for
    // anything else (a literal "<", ">" or control character, another reference, bytes that
    // are not UTF-8, an empty value): such a text is left to a full XML reader.
    static bool readEscaped(const char *begin, const char *end, QString *value);
    // The same from the UTF-16 of an XML text held as a QString.
    static bool readEscaped(const QChar *begin, const QChar *end, QString *value);
};

#endif
