// What the test plugins saw, kept in one shared library so that the plugins (loaded with local
// symbols) and the test program read and write the same record.
#ifndef PLUGINPROBE_H
#define PLUGINPROBE_H

#include <QStringList>
#include <QVariantMap>

namespace PluginProbe {

void clear();
void record(const QString &event);
QStringList events();
void setValue(const QString &key, const QVariant &value);
QVariant value(const QString &key);

} // namespace PluginProbe

#endif
