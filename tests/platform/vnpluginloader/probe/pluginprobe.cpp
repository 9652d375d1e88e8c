/*
 * Keeps one event list and one key-value map in function-local statics built on first use; clear()
 * empties both, setValue replaces a key's value, and value() gives an invalid QVariant for unknown
 * keys.
 */
#include "pluginprobe.h"

namespace {
QStringList &eventList()
{
    static QStringList list;
    return list;
}
QVariantMap &valueMap()
{
    static QVariantMap map;
    return map;
}
} // namespace

namespace PluginProbe {

void clear()
{
    eventList().clear();
    valueMap().clear();
}

void record(const QString &event) { eventList() << event; }

QStringList events() { return eventList(); }

void setValue(const QString &key, const QVariant &value) { valueMap().insert(key, value); }

QVariant value(const QString &key) { return valueMap().value(key); }

} // namespace PluginProbe
