// The client's main window: the metabase objects by container (dictionaries, function
// tables, registers) in a tree that opens them, and the procedures the metadata offers in the
// main menu.
#ifndef DBVIEWERMAINWINDOW_H
#define DBVIEWERMAINWINDOW_H

#include <QMainWindow>

#include "objecthelper.h"

class ObjectWidget;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

class DBViewerMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit DBViewerMainWindow(QWidget *parent = nullptr);
    ~DBViewerMainWindow() override;

    // Fills the tree and the menus from the metadata.
    void build();
    QTreeWidget *getObjectsTree() const { return objectsTree; }
    QMenu *getProceduresMenu() const { return proceduresMenu; }
    // The window as the framework's object (the launch place of main-menu procedures).
    ObjectWidget *getObjectWidget() const;
    void setUserText(const QString &text);

signals:
    // Application-wide actions for the controller: "Exit", "Close", "About", "ClearWindows",
    // "ChangeUser".
    void execAction(const QString &action, const QString &param, const QVariant &value);

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void openItem(QTreeWidgetItem *item);

private:
    QTreeWidget *objectsTree = nullptr;
    QMenu *proceduresMenu = nullptr;
    ObjectWidget *objectWidget = nullptr;
};

#endif
