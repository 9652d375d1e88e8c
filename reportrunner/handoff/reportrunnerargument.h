// The one command-line argument the report runner is started with: six fields joined by "*" —
// template file, module code, data source, user, password and mode. The client leaves the
// password field empty and hands the password over in the runner's environment
// (ReportRunnerHandoff::passwordVariable), so it never shows on a command line.
#ifndef REPORTRUNNERARGUMENT_H
#define REPORTRUNNERARGUMENT_H

#include <QChar>
#include <QString>

class ReportRunnerArgument
{
public:
    static QChar separator() { return QLatin1Char('*'); }

    QString templateFile;
    QString moduleCode = QStringLiteral("0");
    QString dataSource;
    QString user;
    QString password;
    // "0" preview, "1" designer, anything else shows nothing; all after the fifth separator.
    QString mode = QStringLiteral("0");

    // The runner's split: each of the first five fields is the text before the next separator;
    // when no separator is left the field is empty and the rest stays whole. The mode is what
    // remains, as it is.
    static ReportRunnerArgument split(const QString &argument);
    // The mode the runner acts on: an empty mode is the preview.
    QString effectiveMode() const;

    // The fields joined by the separator. A field before the mode that holds the separator
    // would shift every field after it, so such an argument is refused: empty, with a message
    // for the user in *error naming the field (a password's value is never shown).
    QString join(QString *error = nullptr) const;
    // The joined fields with the password field empty, for log lines.
    QString traceText() const;
};

#endif
