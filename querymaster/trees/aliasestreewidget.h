// The fields of the query in SELECT order, each with the alias shown to the people who run it.
#ifndef ALIASESTREEWIDGET_H
#define ALIASESTREEWIDGET_H

#include <QList>
#include <QMap>
#include <QString>
#include <QTreeWidget>

class AliasesTreeWidget : public QTreeWidget
{
    Q_OBJECT
public:
    explicit AliasesTreeWidget(QWidget *parent = nullptr);

    // Stores a non-empty text as the row's shown alias; an empty one changes nothing.
    static void setItemAlias(QTreeWidgetItem *item, const QString &text);
    QTreeWidgetItem *addAlias(const QString &text, const QString &alias, const QString &fieldAlias);
    void setAliases(const QMap<QString, QString> &aliases);

public slots:
    void onFieldsChanged(QList<QTreeWidgetItem *> fields);
    void onItemChanged(QTreeWidgetItem *objectItem, int column);
};

#endif
