// Shows one saved query (its name, its text, the SQL it runs as and its result) and runs it
// again, from the shown texts or with new condition values.
#ifndef QUERYFRAME_H
#define QUERYFRAME_H

#include <QFrame>

#include "querywheredialog.h"
#include "queryutilsglobal.h"

class ListWidget;
class QCheckBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpacerItem;
class QToolButton;
class QVBoxLayout;
class QueryUnit;

class VNQUERYUTILS_EXPORT QueryFrame : public QFrame
{
    Q_OBJECT
public:
    // The unit must outlive the frame. A read-only frame keeps the name and text from being
    // edited; it still runs the query and asks for condition values.
    QueryFrame(QueryUnit *unit, bool readOnly, QWidget *parent = nullptr);
    ~QueryFrame() override;

    // Makes the unit executable, shows its texts and a new result list.
    void showQuery();

public slots:
    void refreshQuery();
    void on_printToolButton_clicked();
    void on_queryStrCheckBox_toggled(bool checked);
    void on_queryParsedStrCheckBox_toggled(bool checked);
    void on_queryExecButton_clicked();
    void on_queryWhereButton_clicked();

private:
    struct Form;
    Form *ui;
    ListWidget *resultList = nullptr;
    QueryUnit *unit;
    // «Параметры запроса» works on the text as it was before any condition was switched off,
    // as long as the unit holds the text the dialog made of it last; its choices go with it.
    QString whereSource;
    QString whereApplied;
    QList<QueryWhereDialog::Choice> whereChoices;
};

#endif
