// The process-wide script helper that every controller creates. No code of the system calls
// it beyond its creation.
#ifndef SCRIPTHELPER_H
#define SCRIPTHELPER_H

#include <QObject>

class ScriptHelper : public QObject
{
    Q_OBJECT
public:
    explicit ScriptHelper(QObject *parent = nullptr);
    ~ScriptHelper() override;
};

extern ScriptHelper *scriptHelper;

#endif
