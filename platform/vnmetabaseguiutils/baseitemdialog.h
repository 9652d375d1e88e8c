// The card of a dictionary record (or a procedure's dialog): a top frame with the save, print
// and notification buttons and the procedures offered, the named frames with field editors by
// field type, part-table frames, and a changes checker. Saving stores the record and its rows,
// then sends "POST" (new record) or "PUT" to the record's logics.
#ifndef BASEITEMDIALOG_H
#define BASEITEMDIALOG_H

#include <QMap>

#include "objectwidget.h"

class ChangesChecker;
class ObjectDataUnit;
class PartTableFrame;
class QAbstractButton;
class QToolBar;
class QVBoxLayout;

class BaseItemDialog : public ObjectWidget
{
    Q_OBJECT
public:
    BaseItemDialog(const ObjectHelper::ObjectInfo &objectInfo, const ObjectHelper::ObjectInfo &parentObjectInfo,
                   const QString &widgetName, const QList<ObjectProperty *> &properties,
                   QWidget *parentWidget = nullptr);
    ~BaseItemDialog() override;

    ChangesChecker *getChecker() const { return checker; }
    // A button of the top frame by object name ("saveButton", "printButton",
    // "showNotificationToolButton"), or null.
    QAbstractButton *getTopFrameButton(const QString &name) const;
    QToolBar *getTopToolBar() const { return topToolBar; }
    // A record card (object "dict_item"); false for a procedure's dialog.
    bool isRecordCard() const;
    bool isNewRecord() const { return isRecordCard() && objectInfo.id == 0; }
    // The card's own record set (null for a procedure's dialog or a new record).
    ObjectDataUnit *getDataUnit();
    // The part-table frame that last had the focus, else the first one; null when none.
    PartTableFrame *getCurrentPartTableFrame() const;
    QList<PartTableFrame *> getPartTableFrames() const;
    // The last save's failure, empty after a successful one.
    QString lastError() const { return error; }
    // Values a new card starts with (a copy of another record), by field alias.
    void setStartValues(const QMap<QString, QVariant> &values) { startValues = values; }

    void build(const ObjectWidgetTemplate &widgetTemplate) override;
    QList<ObjectProperty *> createLaunchProperties() const override;

public slots:
    // Stores the card: the field values, then the part-table rows, then "POST"/"PUT" to the
    // record's logics. A procedure's dialog only emits saved() and saveCompleted(). On failure
    // the user sees why and false is returned.
    bool save();
    // Checks the required fields, then saves; true when saved.
    bool checkAndSave();
    void setDefaultWindowTitle(const QString &title);
    QWidget *getWidget() override;
    void showWidget() override;
    // Reloads the record and its rows into the editors and frames.
    void initWidget() override;
    void setReadOnly(bool readOnly) override;
    QList<FieldInfo> getSystemFieldInfos() override;

signals:
    void saved();
    void saveCompleted();

private slots:
    void saveButtonClicked();
    void printButtonClicked();
    void refreshTitle();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildFrames(const WindowTemplate &window);
    ObjectWidget *addFieldFrame(ObjectWidget *frame, const FieldInfo &field);
    ObjectDataUnit *getTableUnit();
    const MetaObject *table() const;
    void buildFieldFrames(const ObjectWidgetTemplate &widgetTemplate);
    void loadValues();
    QList<FieldInfo> collectFields() const;

    ChangesChecker *checker;
    QToolBar *topToolBar = nullptr;
    QVBoxLayout *framesLayout = nullptr;
    QString defaultTitle;
    QString error;
    QMap<QString, QVariant> startValues;
    QList<FieldInfo> systemFields;
    QPointer<PartTableFrame> currentPartFrame;
    ObjectDataUnit *tableUnit = nullptr;    // the table's fields and write purpose
    ObjectDataUnit *unit = nullptr;         // the record's own set
    QWidget *window = nullptr;
    QWidget *framesContainer = nullptr;
    bool built = false;
};

#endif
