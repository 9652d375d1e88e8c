/*
 * Defines the shared pointer, which the destructor clears when it names this object.
 */
#include "scripthelper.h"

ScriptHelper *scriptHelper = nullptr;

ScriptHelper::ScriptHelper(QObject *parent) : QObject(parent) {}

ScriptHelper::~ScriptHelper()
{
    if (scriptHelper == this)
        scriptHelper = nullptr;
}

#include "moc_scripthelper.cpp"
