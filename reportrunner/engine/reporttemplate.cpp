/*
 * Loads, holds and saves a report template as a generic tree of TemplateNode values, each element
 * kept with its attributes in file order and its children. loadFromFile checks that the file
 * exists, is not too large and opens, then hands the bytes to loadFromData. loadFromData accepts
 * exactly one root of the expected type and reads it recursively through readElement; toData
 * writes the tree back through writeElement. Every load starts with clear(), so a failed load
 * leaves a bare root. Variables are the "item" children of the variables node: variables()
 * flattens them into a list, and setVariable and addVariable turn a list position back into a
 * child position with childOfItem.
 */
#include "reporttemplate.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

// The only root element loadFromData accepts, and the one clear() creates.
const QString rootType = QStringLiteral("TfrxReport");
const QString variablesType = QStringLiteral("TfrxVariables");
const QString itemType = QStringLiteral("item");
// Templates are small; a file far beyond any real one is refused instead of read.
const qint64 maxTemplateSize = 64 * 1024 * 1024;
// Checked before each recursive call, so nesting more than 64 levels below the root ends the load
// with an error instead of recursing further.
const int maxDepth = 64;

// Called with the reader standing on a start element. It copies the element's name and attributes,
// skips text and comments, and reads child elements recursively until the matching end element,
// returning true. It returns false on an error or when input ends first.
bool readElement(QXmlStreamReader &xml, TemplateNode &node, int depth)
{
    node.type = xml.name().toString();
    for (const QXmlStreamAttribute &a : xml.attributes())
        node.attributes.append({a.qualifiedName().toString(), a.value().toString()});
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement)
            return true;
        if (token == QXmlStreamReader::StartElement) {
            if (depth >= maxDepth) {
                xml.raiseError(QStringLiteral("elements nested too deeply"));
                return false;
            }
            TemplateNode child;
            if (!readElement(xml, child, depth + 1))
                return false;
            node.children.append(child);
        }
    }
    // The input ended before this element's end tag.
    return false;
}

void writeElement(QXmlStreamWriter &xml, const TemplateNode &node)
{
    // Mirrors readElement: attributes go out in their stored order and children in list order, so
    // an unchanged tree loads and saves back the same.
    xml.writeStartElement(node.type);
    for (const auto &a : node.attributes)
        xml.writeAttribute(a.first, a.second);
    for (const TemplateNode &child : node.children)
        writeElement(xml, child);
    xml.writeEndElement();
}

QString valueText(const QVariant &value)
{
    // A null value becomes an empty string rather than whatever toString gives for it.
    return value.isNull() ? QString() : value.toString();
}

} // namespace

QString TemplateNode::attribute(const QString &name, const QString &fallback) const
{
    // A linear, case-sensitive search; the first attribute of that name wins.
    for (const auto &a : attributes)
        if (a.first == name)
            return a.second;
    return fallback;
}

bool TemplateNode::hasAttribute(const QString &name) const
{
    for (const auto &a : attributes)
        if (a.first == name)
            return true;
    return false;
}

void TemplateNode::setAttribute(const QString &name, const QString &value)
{
    // An existing attribute keeps its position and only its value changes; a new one goes at the
    // end.
    for (auto &a : attributes)
        if (a.first == name) {
            a.second = value;
            return;
        }
    attributes.append({name, value});
}

double TemplateNode::number(const QString &name, double fallback) const
{
    QString text = attribute(name).trimmed();
    if (text.isEmpty())
        return fallback;
    // "12,5" becomes "12.5" and reads as 12.5. An empty, unparsable or non-finite value gives the
    // fallback.
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && qIsFinite(value) ? value : fallback;
}

ReportTemplate::ReportTemplate()
{
    clear();
}

void ReportTemplate::clear()
{
    tree = TemplateNode();
    tree.type = rootType;
    // clear() also forgets the file name, so a failed load never leaves a stale name.
    tree.setAttribute(QStringLiteral("Version"), QStringLiteral("4.5"));
    file.clear();
}

bool ReportTemplate::loadFromFile(const QString &path, QString *error)
{
    clear();
    QFile f(path);
    // A missing file is no error here: false, with *error left untouched.
    if (!f.exists())
        return false;
    // The size is checked before anything is read, so an oversized file is never loaded into
    // memory.
    if (f.size() > maxTemplateSize) {
        if (error)
            *error = QStringLiteral("Файл шаблона отчета \"%1\" слишком велик.").arg(path);
        return false;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Файл шаблона отчета \"%1\" не открылся: %2").arg(path, f.errorString());
        return false;
    }
    QString reason;
    if (!loadFromData(f.readAll(), &reason)) {
        if (error)
            *error = QStringLiteral("Файл шаблона отчета \"%1\" не прочитан: %2").arg(path, reason);
        return false;
    }
    // The name is taken only after a successful parse.
    file = path;
    return true;
}

bool ReportTemplate::loadFromData(const QByteArray &data, QString *error)
{
    clear();
    QXmlStreamReader xml(data);
    TemplateNode parsed;
    bool haveRoot = false;
    // The loop stops at the first error, raised here or by the reader.
    while (!xml.atEnd() && !xml.hasError()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (haveRoot) {
                xml.raiseError(QStringLiteral("more than one root element"));
                break;
            }
            if (xml.name() != rootType) {
                xml.raiseError(QStringLiteral("the root element is \"%1\", not \"%2\"").arg(xml.name().toString(), rootType));
                break;
            }
            // readElement returns false without an error of its own only when the data ends inside
            // an element.
            if (!readElement(xml, parsed, 0) && !xml.hasError())
                xml.raiseError(QStringLiteral("the file ends inside an element"));
            haveRoot = true;
        }
    }
    // Empty data, or data with only a declaration or comments, has no root and is refused.
    if (!xml.hasError() && !haveRoot)
        xml.raiseError(QStringLiteral("no report in the file"));
    if (xml.hasError()) {
        if (error)
            *error = QStringLiteral("%1 (строка %2, позиция %3)")
                         .arg(xml.errorString())
                         .arg(xml.lineNumber())
                         .arg(xml.columnNumber());
        return false;
    }
    // The tree is replaced only on success; a failed parse leaves what clear() made.
    tree = parsed;
    return true;
}

QByteArray ReportTemplate::toData() const
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    // One-blank indentation with each element on its own line; the writer produces UTF-8 with an
    // XML declaration.
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(1);
    xml.writeStartDocument();
    writeElement(xml, tree);
    xml.writeEndDocument();
    return out;
}

bool ReportTemplate::saveToFile(const QString &path, QString *error) const
{
    QSaveFile f(path);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // save leaves an existing file as it was.
    if (!f.open(QIODevice::WriteOnly) || f.write(toData()) < 0 || !f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

QVector<const TemplateNode *> ReportTemplate::pages() const
{
    // The pointers point into the tree's children and stay valid only until the root's children
    // change.
    QVector<const TemplateNode *> result;
    for (const TemplateNode &child : tree.children)
        if (child.type == QLatin1String("TfrxReportPage"))
            result.append(&child);
    return result;
}

TemplateNode *ReportTemplate::variablesNode(bool create)
{
    // The first variables node is returned. A new one goes first among the root's children. The
    // returned pointer is invalidated by later changes to the root's children.
    for (TemplateNode &child : tree.children)
        if (child.type == variablesType)
            return &child;
    if (!create)
        return nullptr;
    TemplateNode node;
    node.type = variablesType;
    tree.children.prepend(node);
    return &tree.children.first();
}

QVector<ReportTemplate::Variable> ReportTemplate::variables() const
{
    QVector<Variable> result;
    // Every variables node is walked and children other than "item" are skipped. An item without a
    // Value attribute gets a null value, which is how categories appear.
    for (const TemplateNode &child : tree.children)
        if (child.type == variablesType)
            for (const TemplateNode &item : child.children) {
                if (item.type != itemType)
                    continue;
                Variable v;
                v.name = item.name();
                if (item.hasAttribute(QStringLiteral("Value")))
                    v.value = item.attribute(QStringLiteral("Value"));
                result.append(v);
            }
    return result;
}

int ReportTemplate::variableIndex(const QString &name) const
{
    // The list is rebuilt on each call; the result is a position in that flattened list, not a
    // child index.
    const QVector<Variable> list = variables();
    for (int i = 0; i < list.size(); ++i)
        if (list.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

namespace {

TemplateNode variableItem(const QString &name, const QVariant &value)
{
    TemplateNode item;
    item.type = itemType;
    item.setAttribute(QStringLiteral("Name"), name);
    // A null value writes no Value attribute at all, so the item reads back as null.
    if (!value.isNull())
        item.setAttribute(QStringLiteral("Value"), valueText(value));
    return item;
}

// The index among a variables node's children of the n-th "item".
int childOfItem(const TemplateNode &node, int n)
{
    // For children [item A, other, item B], n = 1 gives 2, and n = 2 gives -1.
    for (int i = 0; i < node.children.size(); ++i)
        if (node.children.at(i).type == itemType && n-- == 0)
            return i;
    return -1;
}

void setItemValue(TemplateNode &item, const QVariant &value)
{
    if (value.isNull()) {
        // Every Value attribute is removed; i-- makes the next pass look at the same position
        // again after a removal.
        for (int i = 0; i < item.attributes.size(); ++i)
            if (item.attributes.at(i).first == QLatin1String("Value"))
                item.attributes.remove(i--);
    } else {
        item.setAttribute(QStringLiteral("Value"), valueText(value));
    }
}

} // namespace

void ReportTemplate::setVariable(const QString &name, const QVariant &value)
{
    // The node is created first so that a new item has somewhere to go.
    TemplateNode *node = variablesNode(true);
    const int index = variableIndex(name);
    if (index >= 0)
        setItemValue(node->children[childOfItem(*node, index)], value);
    else
        node->children.append(variableItem(name, value));
}

void ReportTemplate::addVariable(const QString &category, const QString &name, const QVariant &value)
{
    const QVector<Variable> list = variables();
    // The category "Totals" is looked up as " Totals", compared without regard to case.
    const QString categoryName = QLatin1Char(' ') + category;
    int categoryIndex = -1;
    for (int i = 0; i < list.size() && categoryIndex < 0; ++i)
        if (list.at(i).isCategory() && list.at(i).name.compare(categoryName, Qt::CaseInsensitive) == 0)
            categoryIndex = i;
    if (categoryIndex < 0)
        return;
    TemplateNode *node = variablesNode(true);
    const int index = variableIndex(name);
    if (index >= 0) {
        // A variable that already exists gets the new value but stays where it is, even under
        // another category.
        setItemValue(node->children[childOfItem(*node, index)], value);
        return;
    }
    int last = categoryIndex;
    // For the list [" A", x, y, " B"] and category A, categoryIndex is 0 and last becomes 2, so
    // the new item goes right after y.
    while (last + 1 < list.size() && !list.at(last + 1).isCategory())
        ++last;
    node->children.insert(childOfItem(*node, last) + 1, variableItem(name, value));
}

TemplateNode ReportTemplate::newPage(const QString &name)
{
    TemplateNode page;
    page.type = QStringLiteral("TfrxReportPage");
    // Attributes in this order; widths, heights and margins are in millimetres.
    page.attributes = {{QStringLiteral("Name"), name},
                       {QStringLiteral("PaperWidth"), QStringLiteral("210")},
                       {QStringLiteral("PaperHeight"), QStringLiteral("297")},
                       {QStringLiteral("PaperSize"), QStringLiteral("9")},
                       {QStringLiteral("LeftMargin"), QStringLiteral("10")},
                       {QStringLiteral("RightMargin"), QStringLiteral("10")},
                       {QStringLiteral("TopMargin"), QStringLiteral("10")},
                       {QStringLiteral("BottomMargin"), QStringLiteral("10")}};
    return page;
}
