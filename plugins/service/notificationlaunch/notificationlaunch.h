// Where a reminder procedure was started from: the launching object, its parent, the root of
// the launch and the part-table row, read from the launch's properties. Both reminder
// procedures read them alike.
#ifndef NOTIFICATIONLAUNCH_H
#define NOTIFICATIONLAUNCH_H

#include <QDebug>
#include <QList>
#include <QString>

#include "metabaseconstants.h"
#include "objecthelper.h"
#include "objectinfoproperty.h"
#include "objectproperty.h"
#include "systemutils.h"

struct NotificationLaunch
{
    ObjectHelper::ObjectInfo objectInfo;
    ObjectHelper::ObjectInfo currentItemObjectInfo;
    ObjectHelper::ObjectInfo parentObjectInfo;
    ObjectHelper::ObjectInfo rootObjectInfo;
    // False when the launch names no record at all: the main window's menu runs it so.
    bool aboutRecord = false;

    // Reads the launch; `owner` heads the trace lines. A card's own launch names the card's
    // current part-table row as well; the procedure is then about the card's record. A row is
    // meant only when a part table runs the procedure.
    static NotificationLaunch read(const QList<ObjectProperty *> &properties, const char *owner)
    {
        NotificationLaunch launch;
        for (ObjectProperty *p : properties)
            if (p)
                qDebug().noquote() << logLinePrefix(3) << owner << "property" << p->getName();
        auto take = [&properties, owner](const QString &name, ObjectHelper::ObjectInfo &into) {
            auto *p = qobject_cast<ObjectInfoProperty *>(objectHelper->findProperty(properties, name));
            if (!p)
                return false;
            into = p->getObjectInfo();
            qDebug().noquote() << logLinePrefix(3) << owner << name << into.alias << into.id
                               << objectHelper->fillObjectCaption(into, false);
            return true;
        };
        const bool haveObject = take(MetabaseConstants::objectInfo, launch.objectInfo);
        launch.aboutRecord = haveObject;
        take(MetabaseConstants::currentItemObjectInfo, launch.currentItemObjectInfo);
        if (haveObject)
            take(MetabaseConstants::parentObjectInfo, launch.parentObjectInfo);
        take(MetabaseConstants::rootObjectInfo, launch.rootObjectInfo);
        if (launch.objectInfo.alias == MetabaseConstants::dictItem)
            launch.currentItemObjectInfo = ObjectHelper::ObjectInfo();
        return launch;
    }
};

#endif
