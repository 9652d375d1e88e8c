// The table window of a dictionary: the records of its set with filters and sorting, a tool
// bar and file menu of the template's actions, the procedures offered there, and opening
// cards. Opened with a "lineEdit" property it picks a record for a link editor.
#ifndef BASETABLEWINDOW_H
#define BASETABLEWINDOW_H

#include <QPointer>

#include "objectwidget.h"

class FieldsHelper;
class QLineEdit;
class QMainWindow;
class QMenu;
class QTableView;
class QToolBar;
class RecordSetModel;

class BaseTableWindow : public ObjectWidget
{
    Q_OBJECT
public:
    BaseTableWindow(const ObjectHelper::ObjectInfo &objectInfo, const ObjectHelper::ObjectInfo &parentObjectInfo,
                    const QString &widgetName, const QList<ObjectProperty *> &properties,
                    QWidget *parentWidget = nullptr,
                    const QString &widgetType = QStringLiteral("baseTableWindow"));
    ~BaseTableWindow() override;

    QToolBar *getMainToolBar() const { return toolBar; }
    QMenu *getFileMenu() const { return fileMenu; }
    FieldsHelper *getFieldsHelper() const { return fieldsHelper; }
    QTableView *getTableView() const { return view; }
    RecordSetModel *getModel() const { return model; }
    // The table the window shows ("dict_table", id).
    ObjectHelper::ObjectInfo getTableInfo() const { return objectInfo; }
    quint64 currentRecordId() const;
    bool selectRecord(quint64 id);
    // Picking for a link editor: set when opened with a "lineEdit" property.
    bool isPickMode() const { return !pickLineEdit.isNull(); }
    QLineEdit *getPickLineEdit() const;
    // The user may read the records but not add, change or delete them (a table that decides
    // rights, for anybody but an administrator): the window offers no such action.
    bool areRecordsReadOnly() const { return recordsReadOnly; }
    void setPickLineEdit(QLineEdit *lineEdit);

    void build(const ObjectWidgetTemplate &widgetTemplate) override;
    QList<ObjectProperty *> createLaunchProperties() const override;

public slots:
    QWidget *getWidget() override;
    void showWidget() override;
    // Reloads the records with the current filters and order.
    void initWidget() override;
    // Hands the record to the link editor that opened the window and closes it.
    bool pickRecord(quint64 id);
    void addRecord();
    void editRecord();
    void copyRecord();
    void deleteRecord();
    void setupFilter();
    void removeFilter();
    void printRecord();

signals:
    void recordPicked(quint64 id);

protected:
    // The launch properties of a new record's card: the window it was opened from, and what a
    // kind of window adds. startValues are a copied record's values, empty for a blank record.
    virtual QList<ObjectProperty *> newRecordProperties(const QMap<QString, QVariant> &startValues) const;

private slots:
    void onActivated();

private:
    void openCard(quint64 id, const QMap<QString, QVariant> &startValues = QMap<QString, QVariant>());
    void applyFilterProperties();
    // Puts the header's sort arrow where the rows' order is: the column of the field they are
    // sorted by (of the key when none), or nowhere when that column is not shown.
    void showSortOrder();
    // Column widths: the user's, kept per table in the settings; else wide enough for the
    // header and (up to a limit) the values.
    void fitColumns();
    void keepColumnWidth(int column, int width);
    QString columnsSettingsKey() const;

    QMainWindow *window;
    QToolBar *toolBar;
    QMenu *fileMenu;
    QTableView *view;
    FieldsHelper *fieldsHelper;
    RecordSetModel *model;
    QPointer<QLineEdit> pickLineEdit;
    bool recordsReadOnly = false;
    bool fittingColumns = false;
    bool refreshPending = false;
};

#endif
