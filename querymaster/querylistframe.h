// The saved queries as tiles: one per query, then a tile to add a query and one to run a query
// typed in on the spot. Hovering a query's tile shows its edit and delete buttons, where the
// record services let the user change the query (her own, or any for an administrator).
#ifndef QUERYLISTFRAME_H
#define QUERYLISTFRAME_H

#include <QFrame>
#include <QList>
#include <QString>

class FlowLayout;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

class QueryListFrame : public QFrame
{
    Q_OBJECT
public:
    explicit QueryListFrame(QWidget *parent = nullptr);
    ~QueryListFrame() override;

    void addItem(const QString &text, const QString &imagePath, int queryId, const QString &queryName);
    // Asks the framework for the query dialog; 0 asks for a new query.
    void editQuery(int queryId);
    // A window in which a query is typed in and run.
    void execQuery();
    // Deletes the saved query once the user agrees; the tiles are rebuilt after the event that
    // asked for it is over. A query the record services would not let the user delete (another
    // user's, for anybody but an administrator) is not asked about: the user is told that only
    // its author deletes it.
    void deleteQuery(int queryId);

    QList<QFrame *> tiles() const { return items; }
    QToolButton *getEditButton() const { return editButton; }
    QToolButton *getDeleteButton() const { return deleteButton; }

signals:
    void viewQuery(int query_id, QString query_name);

public slots:
    void refreshQueries();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Form {
        QVBoxLayout *mainLayout;
        QScrollArea *scrollArea;
        QWidget *scrollAreaWidget;
    };
    Form *ui;
    FlowLayout *flowLayout;
    QList<QFrame *> items;
    QToolButton *editButton = nullptr;
    QToolButton *deleteButton = nullptr;
};

#endif
