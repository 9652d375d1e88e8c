// What the text of a record's UUID is: the one form the system keeps it in (lower case, without
// braces or blanks around) and the blanks it may have had around it. A write stores every field
// that holds a record's UUID so (RecordAccessPolicy::canonicalUuid), and the schema builder
// rewrites a UUID stored in another spelling by the same rule, trimming the same blanks.
#ifndef UUIDTEXT_H
#define UUIDTEXT_H

#include <QString>
#include <QVector>

class UuidText
{
public:
    // The text in the one form when it is a UUID (the 8-4-4-4-12 hexadecimal digits, in braces
    // or not, with blanks around or not); any other text as it is, but for the blanks around it.
    static QString canonical(const QString &text);
    // The code points trimmed around a UUID, in ascending order: every one QChar::isSpace()
    // counts as a blank (the ASCII blanks and line breaks, U+0085, the no-break spaces U+00A0,
    // U+2007 and U+202F, the other Unicode space, line and paragraph separators).
    static const QVector<uint> &blanks();
};

#endif
