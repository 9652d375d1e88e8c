/*
 * Gives the default provider answers: each method returns a null text, so a provider that
 * overrides nothing is passed over by DataHelper.
 */
#include "datahelperprovider.h"

DataHelperProvider::~DataHelperProvider() = default;

QString DataHelperProvider::fillDataCaption(const QString &, quint64, bool) { return QString(); }
QString DataHelperProvider::fillDataTitle(const QString &, bool, bool) { return QString(); }
QString DataHelperProvider::fillQueryStr(const QString &) { return QString(); }
