// The text of an exported report read back as an outside reader reads it (pdftotext of
// poppler-utils, which the project's setup installs), and a check of the order of its texts.
#ifndef REPORTPDFTEXT_H
#define REPORTPDFTEXT_H

#include <QProcess>
#include <QString>
#include <QStringList>

// The PDF's text in its page layout, pages apart by form feeds; empty when it cannot be read.
inline QString pdfText(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The texts appear in the given order; *missing names the first that does not.
inline bool inOrder(const QString &text, const QStringList &parts, QString *missing)
{
    int from = 0;
    for (const QString &part : parts) {
        const int at = text.indexOf(part, from);
        if (at < 0) {
            *missing = part;
            return false;
        }
        from = at + part.size();
    }
    return true;
}

#endif
