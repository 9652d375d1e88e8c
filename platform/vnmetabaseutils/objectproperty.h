// A named value in the argument list of an operation; its kinds are told apart by qobject_cast.
#ifndef OBJECTPROPERTY_H
#define OBJECTPROPERTY_H

#include <QObject>
#include <QString>

class ObjectProperty : public QObject
{
    Q_OBJECT
public:
    // The flag is the one callers always pass as true; it marks a property made for a call.
    explicit ObjectProperty(const QString &name, bool flag = true, QObject *parent = nullptr)
        : QObject(parent), m_name(name), m_flag(flag)
    {
        setObjectName(name);
    }

    QString getName() const { return m_name; }
    bool getFlag() const { return m_flag; }

private:
    QString m_name;
    bool m_flag;
};

#endif
