// The tab frame of the query master: lists of saved queries and one tab per query opened. It
// opens the query dialog when the framework is asked for a data dialog of a saved query.
#ifndef QUERYMAINFRAME_H
#define QUERYMAINFRAME_H

#include <QFrame>
#include <QPoint>
#include <QString>
#include <QVariant>

#include "datahelper.h"
#include "dbutils.h"

class QHBoxLayout;
class QLabel;
class QTabWidget;
class QToolButton;
class QVBoxLayout;

class QueryMainFrame : public QFrame
{
    Q_OBJECT
public:
    explicit QueryMainFrame(QWidget *parent = nullptr);
    ~QueryMainFrame() override;

    // Starts again from one list tab; a user without a name gets no tab.
    void setCurrentUser(const DBUtils::UserInfo &user);
    QTabWidget *pages() const;

signals:
    void execAction(QString action, QString purpose, QVariant param);

public slots:
    void dataHelper_showDialog(DBSerial item_id, DBSerial parent_id, DBSerial top_id, DataHelper::TaskPurpose purpose,
                               bool modal, const QObject *receiver = nullptr, const char *method = "");
    void viewQuery(int query_id, QString query_name);
    void addQueryListTab();
    void on_pagesWidget_customContextMenuRequested(QPoint pos);
    void on_pagesWidget_tabCloseRequested(int index);
    void on_exitButton_clicked();

private:
    struct Form {
        QVBoxLayout *verticalLayout;
        QFrame *topFrame;
        QHBoxLayout *topFrameLayout;
        QLabel *topLabel;
        QToolButton *changeUserButton;
        QToolButton *exitButton;
        QTabWidget *pagesWidget;
    };
    Form *ui;
    DBUtils::UserInfo currentUser;
};

#endif
