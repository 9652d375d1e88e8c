// The program's shared icons, compiled in as Qt resources under ":/icons/icons/" (tool bars,
// buttons and actions name them by these paths).
#ifndef ICONRESOURCES_H
#define ICONRESOURCES_H

#include <QString>
#include <QStringList>

class IconResources
{
public:
    // Registers the icons with Qt's resource system. Cheap and safe to call again; the GUI
    // helper calls it, so every program with windows has them.
    static void load();

    // ":/icons/icons/"
    static QString prefix();
    // The names of every icon held, e.g. "save.png".
    static QStringList names();

private:
    IconResources() = delete;
};

#endif
