#include "unitedformworkbook.h"

#include <QAxObject>
#include <QDebug>
#include <QVariant>

#include "logicplugin.h"
#include "systemutils.h"
#include "waitdialog.h"

namespace {

const int titleLastColumn = 20;

// The application and what it was asked for, with the first failure it reported.
class Automation
{
public:
    explicit Automation(QObject *owner)
        : application(new QAxObject(QStringLiteral("Excel.Application"), owner))
    {
        QObject::connect(application, &QAxObject::exception,
                         [this](int, const QString &, const QString &description, const QString &) {
                             if (failure.isEmpty())
                                 failure = description;
                         });
    }

    // A sub-object, or null with the failure noted when the application gives none.
    QAxObject *sub(QAxObject *from, const char *name, const QVariant &a = QVariant(), const QVariant &b = QVariant())
    {
        QAxObject *object = from ? from->querySubObject(name, a, b) : nullptr;
        if (!object && failure.isEmpty())
            failure = QStringLiteral("no %1").arg(QString::fromLatin1(name));
        return object;
    }

    // Leaves nothing behind: the unsaved workbook is closed and the hidden application quits.
    void discard(QAxObject *workbook)
    {
        if (workbook)
            workbook->dynamicCall("Close(bool)", false);
        application->dynamicCall("Quit()");
        application->deleteLater();
    }

    QAxObject *application;
    QString failure;
};

} // namespace

bool SpreadsheetUnitedFormWorkbook::write(const QList<ContractStruct> &contracts, const QDate &periodBegin,
                                          const QDate &periodEnd, const QString &path, QObject *owner,
                                          QString *error)
{
    Automation excel(owner);
    auto fail = [&](QAxObject *workbook, const QString &why) {
        if (error)
            *error = why;
        excel.discard(workbook);
        return false;
    };
    if (excel.application->isNull())
        return fail(nullptr, LogicPlugin::text("Не удалось запустить приложение электронных таблиц"));

    QAxObject *workbook = excel.sub(excel.sub(excel.application, "Workbooks"), "Add()");
    QAxObject *sheet = excel.sub(excel.sub(workbook, "Sheets"), "Item(1)");
    if (!sheet)
        return fail(workbook, excel.failure);
    sheet->dynamicCall("Select()");

    QAxObject *title = excel.sub(sheet, "cells(1, 1)");
    QAxObject *titleFont = excel.sub(title, "Font");
    QAxObject *titleEnd = excel.sub(sheet, "cells(int, int)", 1, titleLastColumn);
    if (!titleFont || !titleEnd)
        return fail(workbook, excel.failure);
    title->dynamicCall("Select()");
    titleFont->setProperty("Size", 32);
    titleFont->setProperty("Bold", true);
    title->setProperty("Value", LogicPlugin::text("Единая форма отчетности за %1 - %2.")
                                    .arg(periodBegin.toString(QStringLiteral("dd.MM.yyyy")),
                                         periodEnd.toString(QStringLiteral("dd.MM.yyyy"))));
    QAxObject *titleRange = excel.sub(sheet, "Range(const QVariant&, const QVariant&)",
                                      title->dynamicCall("Address()"), titleEnd->dynamicCall("Address()"));
    if (!titleRange)
        return fail(workbook, excel.failure);
    titleRange->dynamicCall("Select()");
    titleRange->dynamicCall("MergeCells", true);

    // One step per contract: the position is the contract's index.
    WaitDialog::setupProgress(LogicPlugin::text("Загрузка контрактов"), quint64(contracts.size()));
    for (int index = 0; index < contracts.size(); ++index) {
        WaitDialog::refreshDialog(quint64(index));
        if (WaitDialog::wasCancelled())
            break;
    }
    if (WaitDialog::wasCancelled())
        return fail(workbook, LogicPlugin::text("Выгрузка отменена"));

    // The application tells whether the file was written; nothing else is taken for it.
    const QVariant saved = workbook->dynamicCall("SaveAs(const QString&)", path);
    if (!saved.toBool())
        return fail(workbook, excel.failure.isEmpty() ? LogicPlugin::text("Файл не записан") : excel.failure);
    excel.application->dynamicCall("SetVisible(bool)", true);
    return true;
}
