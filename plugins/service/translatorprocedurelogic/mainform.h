// The translator console: a meta-query is translated to SQL with the translator's two switches,
// and a test run translates every stored test meta-query and lists the outcomes.
#ifndef MAINFORM_H
#define MAINFORM_H

#include <QWidget>

class Highlighter;
class QCheckBox;
class QTextEdit;
class QTreeWidget;

class MainForm : public QWidget
{
    Q_OBJECT
public:
    explicit MainForm(QWidget *parent = nullptr);

private slots:
    void on_toolButton_clicked();
    void on_toolButton_2_clicked();
    void on_btnTest_clicked();

private:
    QTextEdit *editMetaQuery;
    QTextEdit *editSQLQuery;
    QCheckBox *cbSimpleSQL;
    QCheckBox *cbPrivilegMode;
    QTreeWidget *treeQueries;
    Highlighter *metaHighlighter;
    Highlighter *sqlHighlighter;
};

#endif
