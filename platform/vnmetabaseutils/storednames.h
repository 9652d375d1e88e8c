// The database names of aliases: PostgreSQL keeps only 63 bytes of a name, so a longer alias
// is stored as its first 54 bytes (whole letters), "_" and 8 hex digits of a hash of the alias.
#ifndef STOREDNAMES_H
#define STOREDNAMES_H

#include <QString>

class StoredNames
{
public:
    static constexpr int maxBytes = 63;
    static constexpr int keptBytes = 54;

    static QString forAlias(const QString &alias);
    // The name double-quoted for SQL, inner quotes doubled.
    static QString quoted(const QString &name);
    // schema."table"
    static QString qualified(const QString &schema, const QString &table);
};

#endif
