// The frame of one field, built from a "baseFieldFrame" template: the caption, the editor and
// a description (the options dialog shows every option so).
#ifndef BASEFIELDFRAME_H
#define BASEFIELDFRAME_H

#include "objectwidget.h"

class QFrame;

class BaseFieldFrame : public ObjectWidget
{
    Q_OBJECT
public:
    BaseFieldFrame(const ObjectHelper::ObjectInfo &objectInfo, const ObjectHelper::ObjectInfo &parentObjectInfo,
                   const QString &widgetName, const QList<ObjectProperty *> &properties,
                   QWidget *parentWidget = nullptr);

    // The description the frame was built with.
    FieldInfo getFieldInfo() const { return fieldInfo; }
    // The description with the value now in the editor.
    FieldInfo getFieldFromFieldEdit() const;
    QString getFieldMetaAlias() const;
    FieldEdit *getFieldEdit() const { return edit; }

    void build(const ObjectWidgetTemplate &widgetTemplate) override;
    QList<ObjectProperty *> createLaunchProperties() const override;

private:
    FieldInfo fieldInfo;
    FieldEdit *edit = nullptr;
    QFrame *frameWidget;
};

#endif
