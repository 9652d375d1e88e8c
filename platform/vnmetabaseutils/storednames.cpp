/*
 * Maps an alias to a name PostgreSQL keeps whole, and quotes names for SQL text. forAlias returns
 * a short alias unchanged, and cuts a longer one at a letter boundary, adding a hash of the whole
 * alias so that two long aliases with the same start still differ.
 */
#include "storednames.h"

#include <QCryptographicHash>

QString StoredNames::forAlias(const QString &alias)
{
    if (alias.toUtf8().size() <= maxBytes)
        return alias;
    QString head;
    int bytes = 0;
    for (int i = 0; i < alias.size(); ++i) {
        // Keep surrogate pairs together so no letter is cut.
        int len = (alias.at(i).isHighSurrogate() && i + 1 < alias.size()) ? 2 : 1;
        const QString letter = alias.mid(i, len);
        const int letterBytes = letter.toUtf8().size();
        // Example: a 70-byte ASCII alias keeps 54 letters, then "_" and 8 hex digits from 4 hash
        // bytes, 63 bytes in all.
        if (bytes + letterBytes > keptBytes)
            break;
        head += letter;
        bytes += letterBytes;
        i += len - 1;
    }
    const QByteArray digest = QCryptographicHash::hash(alias.toUtf8(), QCryptographicHash::Sha1);
    return head + QLatin1Char('_') + QString::fromLatin1(digest.left(4).toHex());
}

QString StoredNames::quoted(const QString &name)
{
    QString inner = name;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

QString StoredNames::qualified(const QString &schema, const QString &table)
{
    return schema + QLatin1Char('.') + quoted(table);
}
