// The query constructor inside a record's card: the query master's four tabs of trees, in which
// the user composes a meta-query that the card keeps in its "ТекстЗапроса" (stored as base64 of
// the UTF-8 text) and "ПсевдонимыПолейЗапроса" (the alias document) fields.
#ifndef QUERYCONSTRUCTORPANEL_H
#define QUERYCONSTRUCTORPANEL_H

#include <QList>
#include <QMap>
#include <QMimeData>
#include <QPointer>
#include <QString>

#include "changeschecker.h"
#include "objectstreewidget.h"
#include "objectwidget.h"
#include "querytreestext.h"

class ObjectDataUnit;
class QFrame;
class QueryConstructorPanelForm;

class QueryConstructorPanel : public ObjectWidget
{
    Q_OBJECT
    Q_PROPERTY(QString queryStr READ getQueryStr)
    Q_PROPERTY(QString mainTableName READ getMainTableName)
    Q_PROPERTY(QString mainTableAlias READ getMainTableAlias)
public:
    QueryConstructorPanel(const ObjectHelper::ObjectInfo &objectInfo, const ObjectHelper::ObjectInfo &parentObjectInfo,
                          const QString &widgetType, const QString &widgetName,
                          const QList<ObjectProperty *> &properties, QWidget *parentWidget);
    ~QueryConstructorPanel() override;

    // The query as the panel holds it: the stored form until it is shown, the plain text after.
    QString getQueryStr() const { return queryStr; }
    QMap<QString, QString> getQueryShowAliases() const { return queryShowAliases; }
    QString getMainTableName() const { return mainTableName; }
    QString getMainTableAlias() const { return mainTableAlias; }
    QList<SelectedObject> getSelectedObjects() const { return selectedObjects; }
    ChangesChecker *getChangesChecker() const { return changesChecker; }
    // The stored text as the trees show it: what they cannot show, and what is kept.
    const QueryTreesText::Shown &getShown() const { return shown; }

public slots:
    void setProperties(const QList<ObjectProperty *> &properties) override;
    void setObjectWidgets(const QList<ObjectWidget *> &widgets) override;
    void setParentWidget(QWidget *parent) override;
    QWidget *getWidget() override;
    void showWidget() override;
    void initWidget() override;
    void deleteWidget() override;
    bool prepareDataForSave() override;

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

private:
    void markChanged();
    // Tells what the trees do not show of the stored text, and locks them while it is kept whole.
    void showNotice();
    ObjectDataUnit *recordUnit() const;

    QPointer<QFrame> frame;
    QueryConstructorPanelForm *form = nullptr;
    QPointer<ChangesChecker> changesChecker;
    QList<SelectedObject> selectedObjects;
    QString mainTableAlias;
    QString mainTableName;
    QString queryStr;
    QMap<QString, QString> queryShowAliases;
    // queryStr holds the stored (base64) form that setObjectWidgets read and no showQuery has
    // decoded yet; a later show reads the plain text it holds as it is.
    bool queryStrStored = false;
    // Why the last prepareQuery built nothing although fields were selected.
    QString buildError;
    QueryTreesText::Shown shown;
    // The trees are being filled from the stored text.
    bool showing = false;
};

#endif
