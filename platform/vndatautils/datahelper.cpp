/*
 * Implements the process-wide data helper. Captions, titles and query texts are asked of the
 * registered providers in turn. The dialog request is passed on as a signal to whatever window
 * layer listens. The list holds plain pointers, so a provider has to be removed before it is
 * destroyed.
 */
#include "datahelper.h"

#include <systemutils.h>

#include <QDebug>

DataHelper *dataHelper = nullptr;

DataHelper::DataHelper(QObject *parent) : QObject(parent)
{
    // Registering these types lets showDialog's values pass through queued connections.
    qRegisterMetaType<DBSerial>("DBSerial");
    qRegisterMetaType<DataHelper::TaskPurpose>("DataHelper::TaskPurpose");
}

DataHelper::~DataHelper()
{
    if (dataHelper == this)
        dataHelper = nullptr;
}

void DataHelper::addProvider(DataHelperProvider *provider)
{
    // Prepending puts the newest provider first; a null or already listed provider is ignored.
    if (provider && !providers.contains(provider))
        providers.prepend(provider);
}

void DataHelper::removeProvider(DataHelperProvider *provider) { providers.removeAll(provider); }

namespace {
void noProvider(const char *what, const QString &key)
{
    if (logLevel > 0)
        qDebug() << logLinePrefix(1) << what << key;
}
} // namespace

QString DataHelper::fillDataCaption(const QString &dataUnitName, DBSerial id, bool flag)
{
    for (DataHelperProvider *p : qAsConst(providers)) {
        const QString s = p->fillDataCaption(dataUnitName, id, flag);
        // Null, not empty, means no answer: a provider that returns an empty but non-null text
        // stops the search with that empty text.
        if (!s.isNull())
            return s;
    }
    noProvider("DataHelper::No provider gives the caption of", dataUnitName);
    return QString();
}

QString DataHelper::fillDataTitle(const TaskPurpose &purpose, bool flag1, bool flag2)
{
    for (DataHelperProvider *p : qAsConst(providers)) {
        const QString s = p->fillDataTitle(purpose, flag1, flag2);
        if (!s.isNull())
            return s;
    }
    noProvider("DataHelper::No provider gives the title of", purpose);
    return QString();
}

QString DataHelper::fillQueryStr(const QString &key)
{
    for (DataHelperProvider *p : qAsConst(providers)) {
        const QString s = p->fillQueryStr(key);
        if (!s.isNull())
            return s;
    }
    noProvider("DataHelper::No provider gives the query text of", key);
    return QString();
}

bool DataHelper::showDataInputDialog(DBSerial itemId, DBSerial parentId, DBSerial topId,
                                     const TaskPurpose &purpose, bool modal, const QObject *receiver,
                                     const char *method)
{
    // With no connection to showDialog the signal is not emitted, and the caller learns this from
    // the false result.
    if (receivers(SIGNAL(showDialog(DBSerial, DBSerial, DBSerial, DataHelper::TaskPurpose, bool, const QObject *, const char *))) == 0) {
        noProvider("DataHelper::No window answers the data dialog for", purpose);
        return false;
    }
    emit showDialog(itemId, parentId, topId, purpose, modal, receiver, method);
    return true;
}

#include "moc_datahelper.cpp"
