// Answers DataHelper for records and data dialogs: a record's caption (its table's display
// field) and the title of a data dialog of a task.
#ifndef RECORDCAPTIONPROVIDER_H
#define RECORDCAPTIONPROVIDER_H

#include <QString>

#include "datahelperprovider.h"

class RecordCaptionProvider : public DataHelperProvider
{
public:
    // dataUnitName: a data unit's name ("Справочники.X") or a table alias.
    QString fillDataCaption(const QString &dataUnitName, quint64 id, bool flag) override;
    QString fillDataTitle(const QString &purpose, bool flag1, bool flag2) override;

    // The shown text of a record of a table (by alias): its display field (or the given one);
    // empty when the record is not found or not readable.
    static QString recordCaption(const QString &tableAlias, quint64 id, const QString &displayField = QString());

    // Registers one provider with the process-wide dataHelper (once).
    static void install();
    static void uninstall();
};

#endif
