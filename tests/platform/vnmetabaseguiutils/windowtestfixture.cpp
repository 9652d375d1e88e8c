#include "windowtestfixture.h"

#include <QApplication>

#include "guihelper.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectguihelper.h"
#include "objectproperty.h"
#include "objectqvariantproperty.h"
#include "recordcaptionprovider.h"

void RecordingRunner::executeOperation(const ObjectHelper::ObjectInfo &object, const ObjectHelper::ObjectInfo &parent,
                                       const QString &operation, const QList<ObjectProperty *> &properties)
{
    Call call{object, parent, operation, QStringList(), false, QVariantMap()};
    for (ObjectProperty *p : properties) {
        call.propertyNames << p->getName();
        if (auto *value = qobject_cast<ObjectQVariantProperty *>(p))
            call.values.insert(p->getName(), value->getValue());
    }
    calls << call;
    if (onOperation)
        onOperation(operation);
    if (operation == QStringLiteral("GET") && object.alias != MetabaseConstants::procedure)
        objectGuiHelper->openObjectWidget(object, parent, properties);
}

void RecordingRunner::executeChildOperation(const ObjectHelper::ObjectInfo &object,
                                            const ObjectHelper::ObjectInfo &parent, const QString &operation,
                                            const QList<ObjectProperty *> &properties)
{
    Call call{object, parent, operation, QStringList(), true, QVariantMap()};
    for (ObjectProperty *p : properties)
        call.propertyNames << p->getName();
    calls << call;
}

bool WindowTestFixture::setUp(const QString &testName)
{
    if (!database.setUp(testName))
        return false;
    objectDataHelper = new ObjectDataHelper();
    objectGuiHelper = new ObjectGuiHelper();
    guiHelper = new GuiHelper();
    RecordCaptionProvider::install();
    messages = new MessageRecorder();
    return true;
}

void WindowTestFixture::tearDown()
{
    delete objectGuiHelper;
    objectGuiHelper = nullptr;
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    RecordCaptionProvider::uninstall();
    delete guiHelper;
    guiHelper = nullptr;
    delete objectDataHelper;
    objectDataHelper = nullptr;
    delete messages;
    messages = nullptr;
    database.tearDown();
}

ObjectHelper::ObjectInfo WindowTestFixture::table(const QString &alias)
{
    return objectHelper->getObjectByAlias(alias, ObjectHelper::ObjectInfo(MetabaseConstants::dictTable, 0),
                                          ObjectHelper::ObjectInfo(MetabaseConstants::dictTables, 0));
}
