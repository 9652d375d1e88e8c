// Process-wide data services below the metabase: record captions, dialog titles, query texts
// (answered by the providers that higher libraries register) and the request to open a data
// dialog, which the window layer answers.
#ifndef DATAHELPER_H
#define DATAHELPER_H

#include "datahelperprovider.h"

#include <QList>
#include <QObject>
#include <QString>

typedef quint64 DBSerial;

class DataHelper : public QObject
{
    Q_OBJECT
public:
    typedef QString TaskPurpose;

    explicit DataHelper(QObject *parent = nullptr);
    ~DataHelper() override;

    // Providers are asked newest first; the first non-null answer wins. Not owned.
    void addProvider(DataHelperProvider *provider);
    void removeProvider(DataHelperProvider *provider);

    // Empty, with a log line, when no provider answers.
    QString fillDataCaption(const QString &dataUnitName, DBSerial id, bool flag = false);
    QString fillDataTitle(const TaskPurpose &purpose, bool flag1, bool flag2);
    QString fillQueryStr(const QString &key);

    // Emits showDialog with the same values; false, with a log line, when nobody listens.
    bool showDataInputDialog(DBSerial itemId, DBSerial parentId, DBSerial topId,
                             const TaskPurpose &purpose, bool modal, const QObject *receiver,
                             const char *method);

signals:
    void showDialog(DBSerial itemId, DBSerial parentId, DBSerial topId,
                    DataHelper::TaskPurpose purpose, bool modal, const QObject *receiver,
                    const char *method);

private:
    QList<DataHelperProvider *> providers;
};

extern DataHelper *dataHelper;

#endif
