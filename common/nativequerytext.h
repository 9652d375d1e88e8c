// What makes a query text raw SQL, by one rule for every program that runs, checks, stores or
// prints one (the client's executor, the report-request editor's check, the report executor, the
// runner): a text whose first six characters are "NATIVE", in these capital letters, is SQL for
// the database after them; any other text ("native …", " NATIVE …" too) is a meta-query.
#ifndef NATIVEQUERYTEXT_H
#define NATIVEQUERYTEXT_H

#include <QString>

namespace NativeQueryText {

const QString prefix = QStringLiteral("NATIVE");

inline bool isNative(const QString &text)
{
    return text.startsWith(prefix, Qt::CaseSensitive);
}

} // namespace NativeQueryText

#endif
