// A report template in the stored report template format: an XML tree whose root is
// "TfrxReport", with pages ("TfrxReportPage"), bands and objects as elements and their
// properties as attributes ("Left", "Font.Name", "Text" …). The tree is kept whole, unknown
// elements and attributes included, so that a template saved again loses nothing. The report's
// variables are the items of "TfrxVariables": an item whose name begins with a blank is a
// category, and the items after it up to the next category belong to it.
#ifndef REPORTTEMPLATE_H
#define REPORTTEMPLATE_H

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVector>

struct TemplateNode
{
    QString type;                                   // the element's name, "TfrxMemoView" …
    QVector<QPair<QString, QString>> attributes;    // in file order
    QVector<TemplateNode> children;

    QString attribute(const QString &name, const QString &fallback = QString()) const;
    bool hasAttribute(const QString &name) const;
    void setAttribute(const QString &name, const QString &value);
    // A number attribute; a decimal comma is read as a point. The fallback when absent or bad.
    double number(const QString &name, double fallback = 0) const;
    QString name() const { return attribute(QStringLiteral("Name")); }
};

class ReportTemplate
{
public:
    struct Variable {
        QString name;
        QVariant value;     // a null value for a category
        bool isCategory() const { return name.startsWith(QLatin1Char(' ')); }
    };

    ReportTemplate();

    // Clears the report, then reads the file when it exists and takes its name. False when
    // the file is missing (the report stays empty, no error) or cannot be read (*error says
    // why and the report stays empty).
    bool loadFromFile(const QString &path, QString *error = nullptr);
    // Replaces the report by the template in the bytes; false with a message in *error (the
    // report is then empty) when they are not a template of this format.
    bool loadFromData(const QByteArray &data, QString *error = nullptr);
    void clear();
    QByteArray toData() const;
    // Creates or replaces the file; false with the reason in *error.
    bool saveToFile(const QString &path, QString *error = nullptr) const;

    QString fileName() const { return file; }
    void setFileName(const QString &path) { file = path; }

    TemplateNode &root() { return tree; }
    const TemplateNode &root() const { return tree; }
    // The report pages ("TfrxReportPage" children of the root), in order.
    QVector<const TemplateNode *> pages() const;

    // Variables, in list order.
    QVector<Variable> variables() const;
    // Position of the item of that name (compared without regard to case); -1 when none.
    int variableIndex(const QString &name) const;
    // Replaces the value of the item of that name, or appends an item at the end.
    void setVariable(const QString &name, const QVariant &value);
    // Finds the category " <category>"; when there is none does nothing. A variable of that
    // name anywhere gets the value; otherwise the variable goes after the category's last item.
    void addVariable(const QString &category, const QString &name, const QVariant &value);

    // A new report as the designer starts it: one A4 portrait page with 10 mm margins.
    static TemplateNode newPage(const QString &name);

private:
    TemplateNode *variablesNode(bool create);

    TemplateNode tree;
    QString file;
};

#endif
