/*
 * Provides the process-wide notifier, created on first call.
 */
#include "tablechangenotifier.h"

TableChangeNotifier *TableChangeNotifier::instance()
{
    static TableChangeNotifier notifier;
    return &notifier;
}

#include "moc_tablechangenotifier.cpp"
