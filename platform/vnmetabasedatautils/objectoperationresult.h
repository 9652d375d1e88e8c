// The result of a record write: three texts, the first "SUCCESS" on success, otherwise the
// message and its further text.
#ifndef OBJECTOPERATIONRESULT_H
#define OBJECTOPERATIONRESULT_H

#include <QStringList>

class ObjectOperationResult : public QStringList
{
public:
    ObjectOperationResult();
    static ObjectOperationResult success(const QString &message = QString());
    static ObjectOperationResult failure(const QString &message, const QString &further = QString());

    bool isSuccess() const;
    QString message() const { return value(1); }
    QString further() const { return value(2); }
};

#endif
