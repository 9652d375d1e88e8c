// The query master's window: the tab frame in the middle and a menu bar that starts hidden.
// Every request that concerns the application leaves as execAction for the controller.
#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include <QMainWindow>
#include <QString>
#include <QVariant>

#include "dbutils.h"

class QAction;
class QMenu;
class QMenuBar;
class QVBoxLayout;
class QueryMainFrame;

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // The first part of the title; shown from the next setCurrentUser on.
    void setTitle(const QString &text);
    void setCurrentUser(const DBUtils::UserInfo &user);
    void toggleMenu();
    QueryMainFrame *getMainFrame() const { return mainFrame; }

signals:
    void execAction(QString action, QString purpose, QVariant param);

public slots:
    void on_exitAction_triggered();
    void on_aboutAction_triggered();
    void on_showMenuAction_triggered();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    struct Form {
        QAction *exitAction;
        QAction *aboutAction;
        QAction *showMenuAction;
        QWidget *centralwidget;
        QVBoxLayout *centralwidgetLayout;
        QMenuBar *menubar;
        QMenu *fileMenu;
        QMenu *helpMenu;
    };
    Form *ui;
    QueryMainFrame *mainFrame;
    QString titleText;
};

#endif
