// A captioned frame of a card that holds field editors in columns.
#ifndef BASEFRAME_H
#define BASEFRAME_H

#include "objectwidget.h"

class QFrame;
class QGridLayout;
class QLabel;

class BaseFrame : public ObjectWidget
{
    Q_OBJECT
public:
    BaseFrame(const ObjectHelper::ObjectInfo &objectInfo, const ObjectHelper::ObjectInfo &parentObjectInfo,
              const QString &widgetName, const QList<ObjectProperty *> &properties, QWidget *parentWidget = nullptr,
              const QString &widgetType = QStringLiteral("baseFrame"));

    QString getCaption() const { return caption; }
    void setCaption(const QString &caption);
    // Adds an editor with its caption in the next free cell of the frame's columns.
    void addFieldEdit(FieldEdit *edit);
    // Adds a field's frame (a child object widget) in the next free cell.
    void addFieldFrame(ObjectWidget *fieldFrame);
    // The layout below the caption, where part-table frames nested in this frame go.
    QGridLayout *bodyLayout() const { return body; }
    void setColumns(int count) { columns = qMax(1, count); }
    QFrame *frame() const { return frameWidget; }

    void build(const ObjectWidgetTemplate &widgetTemplate) override;

public slots:
    void showFrameCaption();
    void hideFrameCaption();

protected:
    QFrame *frameWidget;
    QLabel *captionLabel;
    QGridLayout *grid;   // editors
    QGridLayout *body;   // nested frames
    QString caption;
    int columns = 1;
    int cells = 0;
};

#endif
