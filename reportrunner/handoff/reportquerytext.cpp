/*
 * Converts report query texts between the stored base64 form and plain text, and turns a decoded
 * text into SQL for one record: toSql first replaces the placeholder, then strips the native
 * prefix or passes the text to the caller's translator and simplifies the result.
 */
#include "reportquerytext.h"

#include "nativequerytext.h"

#include <QRegularExpression>

QString ReportQueryText::nativePrefix()
{
    return NativeQueryText::prefix;
}

QString ReportQueryText::objectPlaceholder()
{
    return QStringLiteral("#Объект.Код");
}

QString ReportQueryText::encode(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QString ReportQueryText::decode(const QByteArray &stored)
{
    QByteArray bytes = QByteArray::fromBase64(stored);
    // A zero byte ends the text, so bytes "a\0b" give "a".
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return QString::fromUtf8(bytes);
}

QString ReportQueryText::decode(const QString &stored)
{
    return decode(stored.toLatin1());
}

bool ReportQueryText::isNative(const QString &text)
{
    return NativeQueryText::isNative(text);
}

QString ReportQueryText::substituteObject(const QString &text, quint64 objectId)
{
    QString result = text;
    return result.replace(objectPlaceholder(), QString::number(objectId), Qt::CaseSensitive);
}

QString ReportQueryText::simplifyTranslated(const QString &sql)
{
    QString result = sql.simplified();
    return result.remove(QStringLiteral("::text"), Qt::CaseSensitive);
}

QString ReportQueryText::toSql(const QString &text, quint64 objectId, const Translator &translate, bool *native)
{
    const QString query = substituteObject(text, objectId);
    const bool isNativeText = isNative(query);
    if (native)
        *native = isNativeText;
    if (isNativeText)
        return query.mid(nativePrefix().size());
    // With no translator the result is empty, and simplifying an empty text keeps it empty.
    return simplifyTranslated(translate ? translate(query) : QString());
}
