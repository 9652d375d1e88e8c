// The window in which a saved query is created or edited: its name, the objects it reads, the
// fields it returns with their aliases, the joins, the selection conditions and the names its
// fields are shown under. Saving builds the query text from the trees and stores it.
#ifndef QUERYDIALOG_H
#define QUERYDIALOG_H

#include <QList>
#include <QString>

#include "datainputdialog.h"
#include "objectstreewidget.h"
#include "querytreestext.h"

class AliasesTreeWidget;
class JoinsTreeWidget;
class QComboBox;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QTabWidget;
class QToolButton;
class QVBoxLayout;
class QueryUnit;
class SelectedFieldsTreeWidget;
class WheresTreeWidget;

class QueryDialog : public DataInputDialog
{
    Q_OBJECT
public:
    // The dialog of that saved query (0: a new one), registered and shown; null when a dialog of
    // that query is open already.
    static QueryDialog *openDialog(int queryId);

    explicit QueryDialog(int queryId, QWidget *parent = nullptr);
    ~QueryDialog() override;

    bool isDataInputDialogFor(DBSerial id, DBSerial parentId) override;
    void refreshData() override;
    void refreshTitle() override;
    // Builds and stores the query; true when it was stored. Closing with unsaved changes and
    // agreeing to save comes here too.
    bool save() override;

    // The alias of the object of that full name, and the reverse, as the rows of the selected
    // fields and the selected objects give them (the objects' rows win).
    QString findObjectAlias(const QString &fullName) const;
    QString findObjectName(const QString &alias) const;

    quint64 getQueryId() const { return queryId; }
    QueryUnit *getQueryUnit() const { return queryUnit; }
    QString getMainTableName() const { return mainTableName; }
    QString getMainTableAlias() const { return mainTableAlias; }
    QList<SelectedObject> getSelectedObjects() const { return selectedObjects; }
    // The stored text as the trees show it: what they cannot show, and what is kept.
    const QueryTreesText::Shown &getShown() const { return shown; }

public slots:
    void saveButton_clicked() override;
    void showQuery();
    bool prepareQuery();
    void onSelectedObjectsChanged(QList<SelectedObject> _selectedObjects);
    void on_mainTableNameComboBox_activated(int index);
    void on_mainTableNameComboBox_currentIndexChanged(int index);
    void on_addObjectToolButton_clicked();
    void on_removeObjectToolButton_clicked();
    void on_addFieldToolButton_clicked();
    void on_removeFieldToolButton_clicked();
    void on_addJoinToolButton_clicked();
    void on_deleteJoinToolButton_clicked();
    void on_addWhereToolButton_clicked();
    void on_deleteWhereToolButton_clicked();
    void on_execQueryToolButton_clicked();

private:
    struct Form;
    void setupForm();
    // The query as stored now, shown without marking a change.
    void showStored();
    QueryTreeSet treeSet() const;
    // Tells what the trees do not show of the stored text, and locks them while it is kept whole.
    void showNotice();

    Form *ui;
    quint64 queryId;
    QueryUnit *queryUnit;
    QList<SelectedObject> selectedObjects;
    QString mainTableAlias;
    QString mainTableName;
    QueryTreesText::Shown shown;
};

#endif
