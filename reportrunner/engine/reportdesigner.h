// The designer of a report template: the tree of pages, bands and objects, a drawing of the
// chosen page, and the properties of the chosen element as a table of names and values. It adds
// pages, bands and text objects, deletes elements and asks its save handler to store the
// template.
#ifndef REPORTDESIGNER_H
#define REPORTDESIGNER_H

#include "reporttemplate.h"

#include <QDialog>
#include <QVector>

#include <functional>

class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;
class DesignCanvas;

class ReportDesigner : public QDialog
{
    Q_OBJECT
public:
    // The handler stores the template; the designer keeps no file name of its own.
    using SaveHandler = std::function<void(ReportTemplate &report)>;

    ReportDesigner(ReportTemplate &report, SaveHandler save, QWidget *parent = nullptr);

    // The band kinds the designer adds, with their names shown in its menu.
    static QList<QPair<QString, QString>> bandKinds();

    // Chooses the element at the path of child positions from the root; false when none.
    bool select(const QVector<int> &path);
    QVector<int> selectedPath() const { return current; }
    // Sets a property of the chosen element, as an edit of its row in the table does.
    void setProperty(const QString &name, const QString &value);

public slots:
    void addPage();
    // Adds a band of the kind to the chosen page (or the page of the chosen element).
    void addBand(const QString &type);
    // Adds a text object to the chosen band (or the band of the chosen object).
    void addText();
    void removeSelected();
    void save();

private:
    TemplateNode *node(const QVector<int> &path);
    void rebuildTree();
    void fillProperties();
    void propertyEdited(int row, int column);
    QVector<int> pathOfKind(bool band) const;

    ReportTemplate &report;
    SaveHandler saveHandler;
    QVector<int> current;
    QTreeWidget *tree = nullptr;
    QTableWidget *properties = nullptr;
    DesignCanvas *canvas = nullptr;
    bool filling = false;
};

#endif
