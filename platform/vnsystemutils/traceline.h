// One tracing line (log level 3) of any values QDebug prints, headed by its owner's name:
// the plugins' step-by-step traces share it.
#ifndef TRACELINE_H
#define TRACELINE_H

#include <QDebug>

#include "systemutils.h"

template<typename... Values>
void traceLine(const char *owner, const char *text, const Values &...values)
{
    if (logLevel < 3)
        return;
    QDebug line = qDebug().noquote();
    line << logLinePrefix(3);
    if (owner)
        line << owner;
    line << text;
    ((line << values), ...);
}

#endif
