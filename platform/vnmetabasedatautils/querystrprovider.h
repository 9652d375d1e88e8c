// Answers DataHelper::fillQueryStr for the data units made of saved queries: the SQL the query
// runs as, in the self-contained form meant for display, or why the text does not translate.
#ifndef QUERYSTRPROVIDER_H
#define QUERYSTRPROVIDER_H

#include "datahelperprovider.h"

class QueryStrProvider : public DataHelperProvider
{
public:
    QString fillQueryStr(const QString &key) override;

    // Registers the one provider with the process-wide dataHelper (again after it was replaced).
    static void install();
};

#endif
