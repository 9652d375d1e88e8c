// The card of a dictionary record (or a procedure's dialog): a top frame with the save, print
// and notification buttons and the procedures offered, the named frames with field editors by
// field type, part-table frames, the panels that object-widget creators make for the template's
// widget entries, and a changes checker. Saving (the save button or Ctrl+S) stores the record,
// what its panels hand over and its rows, then sends "POST" (new record) or "PUT" to the
// record's logics, all in one unit of writes (WriteUnit): stored together or not at all.
// A stored record's save writes only the fields and the part-table rows the user changed, each
// held from its reading to the commit (HeldRows), and is refused when someone else changed one of
// them since the card read the record, or removed a row she changed.
#ifndef BASEITEMDIALOG_H
#define BASEITEMDIALOG_H

#include <functional>

#include <QHash>
#include <QMap>

#include "objectdataunit.h"
#include "objectwidget.h"

class ChangesChecker;
class FieldEdit;
class QLabel;
class PartTableFrame;
class ObjectProperty;
class QAbstractButton;
class QKeyEvent;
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
    // The panels made by object-widget creators for the template's widget entries, in template
    // order. A panel gets the card's changes checker as the property "changesChecker", loads
    // from the record's shared set (ObjectDataHelper::getContentDataUnit with the card's
    // descriptors and an empty key) in setObjectWidgets, and hands its values over by writing
    // them into row 0 of that set in prepareDataForSave, which every save calls.
    QList<ObjectWidget *> getPanels() const;
    // The last save's failure, empty after a successful one.
    QString lastError() const { return error; }
    // The record as its user knows it: its display field's text, else the texts of the records
    // its links name ("Кузнецова Мария Игоревна, Пользователь"); empty for a new record or when
    // neither tells it.
    QString recordCaption();
    // Values a new card starts with (a copy of another record), by field alias.
    void setStartValues(const QMap<QString, QVariant> &values) { startValues = values; }
    // A check the record's logic sets for the card's saves: given the fields about to be
    // stored, false keeps the save from storing anything (the check has told the user why).
    void setSaveCheck(std::function<bool(const QList<FieldInfo> &)> check) { saveCheck = std::move(check); }

    void build(const ObjectWidgetTemplate &widgetTemplate) override;
    QList<ObjectProperty *> createLaunchProperties() const override;

public slots:
    // Stores the card: the field values (a new record's all, a stored record's those the user
    // changed), then the part-table rows, then "POST"/"PUT" to the record's logics; committed
    // together once the logics are done. A procedure's dialog only emits saved() and
    // saveCompleted(). On failure nothing is stored, the card keeps what the user typed, she
    // sees why and false is returned.
    bool save();
    // Checks the required fields, then saves; true when saved.
    bool checkAndSave();
    void setDefaultWindowTitle(const QString &title);
    QWidget *getWidget() override;
    void showWidget() override;
    // Reads the record and its rows again into the editors and frames, and keeps beside them what
    // the user changed and has not stored: the fields she changed keep her values, her rows stay
    // as PartTableFrame::initWidget keeps them, and the card still counts as changed; the next
    // save stores them as changes over what she read, so it tells her where another stored the
    // same since. A record deleted meanwhile stays as the card read it (its set keeps the row);
    // one that reads as none (out of the reach of the user now logged in) drops her input only
    // when she says so; a read that fails leaves the card as it is, and she is told.
    void initWidget() override;
    void setReadOnly(bool readOnly) override;
    QList<FieldInfo> getSystemFieldInfos() override;

signals:
    void saved();
    void saveCompleted();
    // Inside a record's save, once the record, its rows and its logics are written and before
    // they are committed: what a GUI logic writes because of the stored record goes into the same
    // unit of writes, and a failure it notes (WriteUnit::noteFailure) fails the save.
    void storing();
    // A save was undone as a whole: nothing of it is stored, and a new record's card is again
    // that of an unsaved record (its logics serve no stored record either).
    void saveUndone();

private slots:
    void saveButtonClicked();
    void printButtonClicked();
    void refreshTitle();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildFrames(const WindowTemplate &window);
    void buildTemplateWidgets(const WindowTemplate &window);
    void showPanels();
    // The record's shared set the panels read and write; held as long as the card shows the record.
    ObjectDataUnit *getPanelUnit();
    void releasePanelUnit();
    // Loads the record into the panels' set (an empty row for a new record) and remembers it, so
    // that a save writes only what the panels changed.
    void reloadPanelUnit();
    void addPanelValues(QList<FieldInfo> &fields);
    // Ctrl+S (other modifiers may be held too) clicks the save button: one save per press.
    bool handleSaveKey(QKeyEvent *event);
    ObjectWidget *addFieldFrame(ObjectWidget *frame, const FieldInfo &field);
    ObjectDataUnit *getTableUnit();
    const MetaObject *table() const;
    void buildFieldFrames(const ObjectWidgetTemplate &widgetTemplate);
    // The read of the record: a row, none stored (or none she may see), or a failed read.
    enum class Read { Done, Missing, Failed };
    Read readRecord(ObjectDataUnit::DataItem &item);
    // initWidget, keepInput false: what she changed goes.
    void reread(bool keepInput);
    // Shows the record as stored, just after a save stored everything the card held. A record
    // that reads as no row (out of the user's reach since), or not at all, leaves the card as it
    // is; false then.
    bool loadStored();
    // Shows the read record in the editors and frames; the typed editors keep her values, and with
    // keepInput the frames keep her rows.
    void showValues(const ObjectDataUnit::DataItem &item, bool keepInput, const QList<FieldEdit *> &typed);
    QList<FieldInfo> collectFields() const;
    // The editors that hold another value than the card read into them, and their fields.
    QList<FieldEdit *> changedEditors() const;
    QList<FieldInfo> changedFields() const;
    struct HeldForSave;
    // Inside the save's unit: holds the stored record and the stored rows the save changes and
    // reads them as stored now. False, with the reason in failure, when they cannot be held.
    bool holdStored(HeldForSave &held, QString &failure);
    // Why the save would undo what someone else stored since the card read the record (fields
    // changed by both, rows she changed that were removed, rows she removed that were changed), as
    // the user reads it; empty when it would not.
    QString staleReason(const QList<FieldInfo> &fields, const HeldForSave &held);
    // She keeps her changes over a refused save: they count as made over what is stored now.
    void keepChangesOver(const QList<FieldInfo> &fields, const HeldForSave &held);
    // Tells that the record changed since the card read it and offers to read it again; keepMine
    // runs when she keeps her changes.
    void refuseStaleSave(const QString &reason, const std::function<void()> &keepMine);
    // The save waits for another's lock (true, again and again while it lasts) or no longer.
    void showLockWait(bool waiting);
    // The save's unit was rolled back: the card is again as before the save.
    void undoStore(bool wasNew, const QList<PartTableFrame *> &writtenFrames,
                   const QMap<QString, QVariant> &startValuesBefore);
    // A typed value that does not read would be stored empty: the user is told which field
    // holds it instead, and false is returned.
    bool checkInput();
    // Tells the user that the card was not stored and why (the reason is the message's text).
    void showSaveFailure(const QString &reason, const QString &detail, bool isNew);

    ChangesChecker *checker;
    QToolBar *topToolBar = nullptr;
    QVBoxLayout *framesLayout = nullptr;
    QString defaultTitle;
    QString error;
    QMap<QString, QVariant> startValues;
    std::function<bool(const QList<FieldInfo> &)> saveCheck;
    QList<FieldInfo> systemFields;
    // The stored record as the card read it, and each editor's value once loaded: what a save
    // compares with.
    ObjectDataUnit::DataItem readItem;
    QHash<const FieldEdit *, QVariant> shownValues;
    QPointer<PartTableFrame> currentPartFrame;
    ObjectDataUnit *tableUnit = nullptr;    // the table's fields and write purpose
    ObjectDataUnit *unit = nullptr;         // the record's own set
    QList<QPointer<ObjectWidget>> panels;
    ObjectProperty *checkerProperty = nullptr;
    ObjectDataUnit *panelUnit = nullptr;    // shared with the panels (and logics) of the record
    QMap<QString, QVariant> panelValues;    // row 0 of panelUnit as loaded
    bool panelsShown = false;
    QWidget *window = nullptr;
    QWidget *framesContainer = nullptr;
    QLabel *lockWaitLabel = nullptr;
    bool built = false;
};

#endif
