// The saved form as outside programs see it: openpyxl's view of a workbook as JSON (the dump
// script of the automation layer's tests), and a workbook saved again by LibreOffice.
#ifndef WORKBOOKDUMP_H
#define WORKBOOKDUMP_H

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include "testsupport.h"

namespace WorkbookDump {

inline QString python() { return QStringLiteral("/usr/bin/python3"); }
inline QString soffice() { return QStandardPaths::findExecutable(QStringLiteral("soffice")); }

inline bool run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning() << program << "failed:" << process.readAllStandardError();
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

// The first sheet of the workbook: {"cells": {"A1": {...}}, "merges": [...], "widths": {...}}.
inline QJsonObject firstSheet(const QString &file)
{
    QByteArray json;
    const QString script = TestSupport::sourceDir() + QStringLiteral("/tests/platform/activeqt/dump_workbook.py");
    if (!run(python(), {script, file}, &json))
        return {};
    const QJsonObject book = QJsonDocument::fromJson(json).object();
    return book.isEmpty() ? QJsonObject() : book.value(book.keys().first()).toObject();
}

// The workbook opened and saved again as .xlsx by LibreOffice; empty when that failed.
inline QString resavedByLibreOffice(const QString &file, const QString &workDir)
{
    const QString profile = QUrl::fromLocalFile(workDir + QStringLiteral("/lo-profile")).toString();
    const QString outDir = workDir + QStringLiteral("/lo-out");
    QDir().mkpath(outDir);
    if (!run(soffice(), {QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"),
                         QStringLiteral("--norestore"), QStringLiteral("--convert-to"), QStringLiteral("xlsx"),
                         QStringLiteral("--outdir"), outDir, file}))
        return QString();
    const QString result = outDir + QLatin1Char('/') + QFileInfo(file).fileName();
    return QFileInfo::exists(result) ? result : QString();
}

// A cell's text as shown in the file: a text as it stands, a number in its shortest form.
inline QString textOf(const QJsonObject &sheet, const QString &address)
{
    const QJsonValue value = sheet.value(QStringLiteral("cells")).toObject().value(address).toObject().value(
        QStringLiteral("value"));
    if (value.isNull() || value.isUndefined())
        return QString();
    const QJsonObject v = value.toObject();
    if (v.value(QStringLiteral("type")).toString() == QLatin1String("number"))
        return QString::number(v.value(QStringLiteral("value")).toDouble(), 'g', 15);
    return v.value(QStringLiteral("value")).toVariant().toString();
}

inline QJsonObject cellOf(const QJsonObject &sheet, const QString &address)
{
    return sheet.value(QStringLiteral("cells")).toObject().value(address).toObject();
}

inline QStringList mergesOf(const QJsonObject &sheet)
{
    QStringList merges;
    for (const QJsonValue &v : sheet.value(QStringLiteral("merges")).toArray())
        merges << v.toString();
    return merges;
}

// "A", "B" ... "CD" for columns 1, 2 ... 82.
inline QString columnName(int column)
{
    QString name;
    for (; column > 0; column = (column - 1) / 26)
        name.prepend(QChar('A' + (column - 1) % 26));
    return name;
}

inline QString address(int row, int column) { return columnName(column) + QString::number(row); }

inline QString rangeName(int top, int column, int bottom, int right)
{
    return address(top, column) + QLatin1Char(':') + address(bottom, right);
}

} // namespace WorkbookDump

#endif
