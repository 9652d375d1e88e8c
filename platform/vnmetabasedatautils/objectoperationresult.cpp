/*
 * Builds the three-text write result: the constructor fills a failing status and two empty texts,
 * so success and failure only overwrite slots by index, and isSuccess compares only the first.
 */
#include "objectoperationresult.h"

#include "metabaseconstants.h"

ObjectOperationResult::ObjectOperationResult()
{
    *this << MetabaseConstants::resultFail << QString() << QString();
}

ObjectOperationResult ObjectOperationResult::success(const QString &message)
{
    ObjectOperationResult r;
    r[0] = MetabaseConstants::resultSuccess;
    r[1] = message;
    return r;
}

ObjectOperationResult ObjectOperationResult::failure(const QString &message, const QString &further)
{
    ObjectOperationResult r;
    r[1] = message;
    r[2] = further;
    return r;
}

bool ObjectOperationResult::isSuccess() const
{
    return value(0) == MetabaseConstants::resultSuccess;
}
