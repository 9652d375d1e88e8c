// What the field editors' tests share: pictures of what the user sees, writes behind the
// editors' backs, and the text an editor holds.
#ifndef FIELDEDITTEST_H
#define FIELDEDITTEST_H

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QVariant>
#include <QWidget>

#include "fieldedit.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "plugintestbed.h"

namespace FieldEditTest {

// The widget drawn offscreen into screenshots/<name> beside the test program; the path, or
// empty when it could not be written.
inline QString render(QWidget *widget, const QString &name)
{
    widget->show();
    QApplication::processEvents();
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name;
    return widget->grab().save(path, "PNG") ? path : QString();
}

// Writes one field of a stored record through the record services.
inline bool setStored(const QString &table, quint64 id, const QString &field, const QVariant &value)
{
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(
        PluginTestBed::item(id), PluginTestBed::table(table));
    bool done = unit && unit->refresh() && unit->getDataItemsCount() == 1;
    if (done) {
        unit->setObjectFieldValue(field, value, 0);
        done = objectDataHelper->updateObject(unit->getDataPurpose(), id, unit->getObjectFieldsWithValues(0))
                   .isSuccess();
    }
    objectDataHelper->deleteObjectDataUnit(unit);
    return done;
}

// The editor's value as text: a link's id, a date as yyyy-MM-dd, a flag as true or false.
inline QString valueText(FieldEdit *edit)
{
    return edit ? edit->getValue().toString() : QStringLiteral("<no editor>");
}

inline QVariant id(quint64 value)
{
    return QVariant::fromValue<qulonglong>(value);
}

} // namespace FieldEditTest

#endif
