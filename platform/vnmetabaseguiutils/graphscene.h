// The scene of the graph window: boxes for records, lines for the links between levels.
#ifndef GRAPHSCENE_H
#define GRAPHSCENE_H

#include <QGraphicsScene>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QVariant>

#include "objecthelper.h"

class GraphScene : public QGraphicsScene
{
    Q_OBJECT
public:
    // A field shown for a level: three texts (alias, caption, format), a value and a text.
    struct FieldItem {
        QString alias;
        QString caption;
        QString format;
        QVariant value;
        QString text;
    };
    // A filter of a level: field alias, operation, value text.
    struct FilterItem {
        QString alias;
        QString operation;
        QString value;
    };
    // One level of the graph (which table, tied to the level above by which field) or the
    // record the view was opened on.
    struct TaskInfo {
        QString name;
        ObjectHelper::ObjectInfo recordInfo;
        ObjectHelper::ObjectInfo tableInfo;
        ObjectHelper::ObjectInfo virtualTableInfo;
        ObjectHelper::ObjectInfo nestedTableInfo;
        QList<FieldItem> fields;
        QList<FilterItem> filters;
        QString text;
        QString linkField;
        QString nestedLinkField;
        bool firstFlag = false;   // the level's records may have parent records (linkField)
        bool secondFlag = false;
        bool thirdFlag = false;   // the level hangs below the level above by linkField
        bool fourthFlag = true;
        int number = 1;
        QList<TaskInfo> children;
        QList<TaskInfo> nestedChildren;
    };
    // A drawn record.
    struct Node {
        ObjectHelper::ObjectInfo tableInfo;
        quint64 id = 0;
        QString text;
        int depth = 0;
        int parentNode = -1;
    };

    explicit GraphScene(QObject *parent = nullptr);

    // Loads the records below the current record along the levels of root and draws them.
    // Walks stop at maxDepth and never visit a record twice.
    void setTaskInfos(const TaskInfo &root, const TaskInfo &current);
    QList<Node> nodes() const { return nodeList; }
    static const int maxDepth = 8;
    static const int maxRowsPerLevel = 200;

private:
    void loadLevel(const TaskInfo &level, quint64 parentId, int parentNode, int depth, bool nested);
    void draw();
    QString caption(const ObjectHelper::ObjectInfo &table, quint64 id) const;

    QList<Node> nodeList;
    QSet<QPair<quint64, quint64>> visited;
};

#endif
