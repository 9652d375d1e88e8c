// The client's main window: the metabase objects by container (dictionaries, function
// tables, registers) in a tree that opens them, the procedures the metadata offers in the
// main menu, and the panels of its template's widget entries (the reminders' "calendarPanel")
// at the right of the menu bar, each made by the object-widget creator of its type.
#ifndef DBVIEWERMAINWINDOW_H
#define DBVIEWERMAINWINDOW_H

#include <QList>
#include <QMainWindow>
#include <QPointer>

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

    // Fills the tree, the menus and the panels from the metadata.
    void build();
    QTreeWidget *getObjectsTree() const { return objectsTree; }
    QMenu *getProceduresMenu() const { return proceduresMenu; }
    // The window as the framework's object (the launch place of main-menu procedures).
    ObjectWidget *getObjectWidget() const;
    // The panels placed by the last build, in template order.
    QList<ObjectWidget *> getPanels() const;
    // Where the panels sit; hidden while it holds none.
    QWidget *getPanelsArea() const { return panelsArea; }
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
    void buildPanels();
    void clearPanels();

    QTreeWidget *objectsTree = nullptr;
    QMenu *proceduresMenu = nullptr;
    ObjectWidget *objectWidget = nullptr;
    QWidget *panelsArea = nullptr;
    QList<QPointer<ObjectWidget>> panels;
};

#endif
