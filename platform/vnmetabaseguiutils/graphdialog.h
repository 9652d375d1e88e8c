// The graph window of a record: the record with the records tied to it, level by level, as
// GraphScene draws them.
#ifndef GRAPHDIALOG_H
#define GRAPHDIALOG_H

#include "graphscene.h"
#include "objectwidget.h"

class QDialog;
class QGraphicsView;

class GraphDialog : public ObjectWidget
{
    Q_OBJECT
public:
    GraphDialog(const ObjectHelper::ObjectInfo &objectInfo, const ObjectHelper::ObjectInfo &parentObjectInfo,
                const QString &widgetName, const QList<ObjectProperty *> &properties,
                QWidget *parentWidget = nullptr);

    GraphScene *getScene() const { return scene; }
    GraphScene::TaskInfo getRootTaskInfo() const { return root; }
    GraphScene::TaskInfo getCurrentTaskInfo() const { return current; }

public slots:
    void setDefaultWindowTitle(const QString &title);
    void setTaskInfos(const GraphScene::TaskInfo &rootLevel, const GraphScene::TaskInfo &currentLevel);
    QWidget *getWidget() override;
    void initWidget() override;

private:
    QDialog *dialog;
    QGraphicsView *view;
    GraphScene *scene;
    GraphScene::TaskInfo root;
    GraphScene::TaskInfo current;
};

#endif
