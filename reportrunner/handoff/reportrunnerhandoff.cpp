#include "reportrunnerhandoff.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString ReportRunnerHandoff::runnerPath(const QString &dataDir)
{
#ifdef Q_OS_WIN
    return dataDir + QStringLiteral("/bin/tablora.exe");
#else
    return dataDir + QStringLiteral("/bin/tablora");
#endif
}

QString ReportRunnerHandoff::sqliteExtensionPath(const QString &dataDir)
{
    return dataDir + QStringLiteral("/bin/vnsqlitelower.so");
}

QString ReportRunnerHandoff::templateFileName(quint64 formId)
{
    return QStringLiteral("MaketReport%1.FR3").arg(formId);
}

bool ReportRunnerHandoff::writeTemplate(const QString &path, const QString &text, QString *error)
{
    QString content = text;
    content.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    content.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return writeFile(path, content.toUtf8(), error);
}

bool ReportRunnerHandoff::writeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    file.close();
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

QString ReportRunnerHandoff::dataSourceOf(const QString &driver, const QString &databaseName)
{
    if (driver == QLatin1String("QSQLITE") && !databaseName.isEmpty())
        return QDir::cleanPath(QFileInfo(databaseName).absoluteFilePath());
    return databaseName;
}

bool ReportRunnerHandoff::isSqliteFile(const QString &dataSource)
{
    return QDir::isAbsolutePath(dataSource) && QFileInfo(dataSource).isFile();
}

QString ReportRunnerHandoff::odbcValue(const QString &value)
{
    const bool quote = value.contains(QLatin1Char(';')) || value.contains(QLatin1Char('{'))
        || value.contains(QLatin1Char('}')) || value.contains(QLatin1Char('='))
        || (!value.isEmpty() && (value.front().isSpace() || value.back().isSpace()));
    if (!quote)
        return value;
    QString inner = value;
    inner.replace(QLatin1Char('}'), QStringLiteral("}}"));
    return QLatin1Char('{') + inner + QLatin1Char('}');
}

QString ReportRunnerHandoff::odbcDatabaseName(const QString &dataSource, const QString &dataDir)
{
    if (isSqliteFile(dataSource))
        return QStringLiteral("DRIVER={SQLite3};Database=%1;LoadExt=%2")
            .arg(odbcValue(dataSource), odbcValue(sqliteExtensionPath(dataDir)));
    return odbcValue(dataSource);
}
