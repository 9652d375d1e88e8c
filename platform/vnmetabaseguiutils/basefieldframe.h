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
    // The part table the field fills (the launch property "objectInfo" of the frame's
    // procedures); empty when none.
    void setFilledPartTable(const ObjectHelper::ObjectInfo &partTable) { filledPartTable = partTable; }
    ObjectHelper::ObjectInfo getFilledPartTable() const { return filledPartTable; }
    // Adds a button that runs a procedure from this frame.
    void addProcedureButton(const QString &procedureAlias, const QString &caption);

    void build(const ObjectWidgetTemplate &widgetTemplate) override;
    QList<ObjectProperty *> createLaunchProperties() const override;

private:
    FieldInfo fieldInfo;
    FieldEdit *edit = nullptr;
    ObjectHelper::ObjectInfo filledPartTable;
    class QHBoxLayout *row = nullptr;
    QFrame *frameWidget;
};

#endif
