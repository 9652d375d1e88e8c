// What higher libraries give DataHelper: record captions, dialog titles and translated query
// texts. A provider answers a null text for what it does not know.
#ifndef DATAHELPERPROVIDER_H
#define DATAHELPERPROVIDER_H

#include <QString>

class DataHelperProvider
{
public:
    virtual ~DataHelperProvider();
    virtual QString fillDataCaption(const QString &dataUnitName, quint64 id, bool flag);
    virtual QString fillDataTitle(const QString &purpose, bool flag1, bool flag2);
    virtual QString fillQueryStr(const QString &key);
};

#endif
