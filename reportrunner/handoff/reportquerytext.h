// The text of a report query as the database keeps it (base64 of the UTF-8 text) and the SQL it
// gives a report: a text that begins with "NATIVE" is SQL as it stands, any other text a
// meta-query for the query parser; "#Объект.Код" stands for the record the report is run for.
#ifndef REPORTQUERYTEXT_H
#define REPORTQUERYTEXT_H

#include <QByteArray>
#include <QString>

#include <functional>

class ReportQueryText
{
public:
    // The prefix of a native text, compared exactly.
    static QString nativePrefix();
    // The placeholder for the current record, compared exactly.
    static QString objectPlaceholder();

    // The stored form: base64 (standard alphabet, padded) of the UTF-8 bytes.
    static QString encode(const QString &text);
    // The text of a stored form: base64 back to bytes, read as UTF-8 up to the first zero byte.
    // What is not base64 is skipped, as the decoder does; an empty value gives an empty text.
    static QString decode(const QByteArray &stored);
    static QString decode(const QString &stored);

    static bool isNative(const QString &text);
    // Every placeholder replaced by the record's id in decimal.
    static QString substituteObject(const QString &text, quint64 objectId);
    // A translated meta-query as a report hands it on: white-space runs (line breaks included)
    // become one blank, the ends are trimmed, and every "::text" is removed.
    static QString simplifyTranslated(const QString &sql);

    // Gives the SQL of a meta-query text (empty when it does not translate).
    using Translator = std::function<QString(const QString &metaQuery)>;
    // The SQL of a decoded query text for the record: the placeholder is replaced first; a
    // native text loses its prefix and keeps its lines; a meta-query is translated and
    // simplified. *native, when given, tells which kind the text was.
    static QString toSql(const QString &text, quint64 objectId, const Translator &translate,
                         bool *native = nullptr);
};

#endif
