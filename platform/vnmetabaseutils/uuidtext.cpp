#include "uuidtext.h"

#include <QChar>

QString UuidText::canonical(const QString &text)
{
    // QString::trimmed() trims exactly what QChar::isSpace() counts, the blanks() below.
    const QString trimmed = text.trimmed();
    QStringView uuid(trimmed);
    if (uuid.size() == 38 && uuid.front() == QLatin1Char('{') && uuid.back() == QLatin1Char('}'))
        uuid = uuid.mid(1, 36);
    if (uuid.size() != 36)
        return trimmed;
    for (int i = 0; i < 36; ++i) {
        const ushort c = uuid.at(i).unicode();
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (dash ? c != '-' : !hex)
            return trimmed;
    }
    return uuid.toString().toLower();
}

const QVector<uint> &UuidText::blanks()
{
    // Read off the character data Qt trims by, so that the two cannot differ.
    static const QVector<uint> list = [] {
        QVector<uint> found;
        for (uint c = 0; c <= 0x10FFFF; ++c)
            if (QChar::isSpace(c))
                found << c;
        return found;
    }();
    return list;
}
