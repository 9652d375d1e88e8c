/*
 * Registers the compiled-in icons with Qt's resource system once and lists their file names under
 * the shared prefix.
 */
#include "iconresources.h"

#include <QDir>
#include <QtGlobal>

// Q_INIT_RESOURCE must stand outside any namespace.
static void registerIcons()
{
    Q_INIT_RESOURCE(vnicons);
}

void IconResources::load()
{
    // The static initialiser runs once per process, so only the first load() registers the
    // resources.
    static const bool registered = (registerIcons(), true);
    Q_UNUSED(registered)
}

QString IconResources::prefix()
{
    return QStringLiteral(":/icons/icons/");
}

QStringList IconResources::names()
{
    load();
    return QDir(prefix()).entryList(QDir::Files, QDir::Name);
}
