// One saved query, read-only, with its result: a tab of the query master.
#ifndef QUERYVIEWFRAME_H
#define QUERYVIEWFRAME_H

#include <QFrame>

class QFrame;
class QueryFrame;
class QueryUnit;
class QVBoxLayout;

class QueryViewFrame : public QFrame
{
    Q_OBJECT
public:
    explicit QueryViewFrame(int queryId, QWidget *parent = nullptr);
    ~QueryViewFrame() override;

    QueryFrame *getQueryView() const { return queryView; }
    QueryUnit *getQueryUnit() const { return queryUnit; }

private:
    struct Form {
        QVBoxLayout *mainLayout;
        QFrame *queryFrame;
        QVBoxLayout *queryFrameLayout;
    };
    Form *ui;
    QueryUnit *queryUnit;
    QueryFrame *queryView;
};

#endif
