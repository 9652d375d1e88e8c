/*
 * Emulates the automation object model of a spreadsheet application on an in-memory workbook
 * model, which is read from and saved to xlsx files. Each QAxBase holds one AutomationNode that
 * says which object it stands for and shares the model objects with the object it came from
 * through shared_ptr. dynamicCall, querySubObject and dynamic property changes all lead into
 * invoke. invoke parses the call name once per thread, puts the passed values into the
 * placeholders, and dispatches on the node kind and the member. querySubObject wraps a returned
 * node in a new child object, and failures are logged and reported through emitException.
 */
#include "qaxbase.h"

#include "automationnode.h"
#include "qaxobject.h"
#include "xlsxfilereader.h"
#include "xlsxfilewriter.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QObject>
#include <QVarLengthArray>


Q_LOGGING_CATEGORY(lcActiveQt, "vn.activeqt")

namespace {

// Set to a non-empty value, the spreadsheet application counts as not installed, so that the
// callers' "application unavailable" branch can be run.
const char unavailableVariable[] = "VN_SPREADSHEET_UNAVAILABLE";
// Compared case-insensitively; this text followed by a dot and any suffix also names the
// application.
const QString applicationControl = QStringLiteral("Excel.Application");
// The most cells one property set may touch: whole-sheet formatting is not something the
// system does, and it would fill memory with empty styled cells.
constexpr qint64 maxCellsPerSet = 4 * 1024 * 1024;

// The members the model knows, by their lower-case names; any other name is unknown.
enum class Member {
    unknown,
    activate,
    add,
    address,
    application,
    bold,
    borders,
    cells,
    close,
    column,
    columns,
    columnwidth,
    count,
    font,
    fullname,
    horizontalalignment,
    item,
    linestyle,
    mergecells,
    name,
    numberformat,
    quit,
    range,
    row,
    rows,
    saveas,
    select,
    setvisible,
    sheets,
    size,
    usedrange,
    value,
    value2,
    verticalalignment,
    visible,
    workbooks,
    worksheets,
    wraptext,
};

// The name must already be lower case, because the look-up is exact; parseCall lowers it first.
Member memberOf(const QByteArray &lowerName)
{
    static const QHash<QByteArray, Member> members = {
        {QByteArrayLiteral("activate"), Member::activate},
        {QByteArrayLiteral("add"), Member::add},
        {QByteArrayLiteral("address"), Member::address},
        {QByteArrayLiteral("application"), Member::application},
        {QByteArrayLiteral("bold"), Member::bold},
        {QByteArrayLiteral("borders"), Member::borders},
        {QByteArrayLiteral("cells"), Member::cells},
        {QByteArrayLiteral("close"), Member::close},
        {QByteArrayLiteral("column"), Member::column},
        {QByteArrayLiteral("columns"), Member::columns},
        {QByteArrayLiteral("columnwidth"), Member::columnwidth},
        {QByteArrayLiteral("count"), Member::count},
        {QByteArrayLiteral("font"), Member::font},
        {QByteArrayLiteral("fullname"), Member::fullname},
        {QByteArrayLiteral("horizontalalignment"), Member::horizontalalignment},
        {QByteArrayLiteral("item"), Member::item},
        {QByteArrayLiteral("linestyle"), Member::linestyle},
        {QByteArrayLiteral("mergecells"), Member::mergecells},
        {QByteArrayLiteral("name"), Member::name},
        {QByteArrayLiteral("numberformat"), Member::numberformat},
        {QByteArrayLiteral("quit"), Member::quit},
        {QByteArrayLiteral("range"), Member::range},
        {QByteArrayLiteral("row"), Member::row},
        {QByteArrayLiteral("rows"), Member::rows},
        {QByteArrayLiteral("saveas"), Member::saveas},
        {QByteArrayLiteral("select"), Member::select},
        {QByteArrayLiteral("setvisible"), Member::setvisible},
        {QByteArrayLiteral("sheets"), Member::sheets},
        {QByteArrayLiteral("size"), Member::size},
        {QByteArrayLiteral("usedrange"), Member::usedrange},
        {QByteArrayLiteral("value"), Member::value},
        {QByteArrayLiteral("value2"), Member::value2},
        {QByteArrayLiteral("verticalalignment"), Member::verticalalignment},
        {QByteArrayLiteral("visible"), Member::visible},
        {QByteArrayLiteral("workbooks"), Member::workbooks},
        {QByteArrayLiteral("worksheets"), Member::worksheets},
        {QByteArrayLiteral("wraptext"), Member::wraptext},
    };
    return members.value(lowerName, Member::unknown);
}

// The arguments of one call, not copied: the literals of the parsed name (kept for the life of
// the thread) and the values the caller passed (alive for the call).
class CallArguments
{
public:
    void append(const QVariant *value) { m_values.append(value); }
    int size() const { return m_values.size(); }
    bool isEmpty() const { return m_values.isEmpty(); }
    // Only pointers are held, so every value must outlive this object; invoke builds one per call.
    const QVariant &at(int index) const { return *m_values.at(index); }

private:
    QVarLengthArray<const QVariant *, 8> m_values;
};
// An invalid value that fills a placeholder for which no value was passed; as a static, pointers
// to it stay valid.
const QVariant notPassed;

// A call name taken apart once: the member and its arguments, each either a literal or a
// placeholder that takes the next passed value.
struct ParsedCall {
    Member member = Member::unknown;
    // Tells "Visible" with one value, which is a property set, from "SetVisible(bool)" with one
    // value, which is a call.
    bool hasParentheses = false;
    QVector<QVariant> literals;   // invalid entries are placeholders
};

bool isPlaceholder(const QString &text)
{
    // Types as callers write them: "int", "const QVariant&", "QString", "bool" ...
    static const QStringList types = {QStringLiteral("int"), QStringLiteral("bool"), QStringLiteral("double"),
                                      QStringLiteral("uint"), QStringLiteral("qlonglong"), QStringLiteral("QString"),
                                      QStringLiteral("QVariant"), QStringLiteral("QByteArray"),
                                      QStringLiteral("QDate"), QStringLiteral("QDateTime")};
    // "const QVariant&" loses "&", then "const ", and leaves "QVariant", a placeholder; "Sheet1"
    // is no type and stays a bare word.
    QString t = text;
    t.remove(QLatin1Char('&')).remove(QLatin1Char('*'));
    t = t.trimmed();
    if (t.startsWith(QLatin1String("const ")))
        t = t.mid(6).trimmed();
    return types.contains(t);
}

const ParsedCall &parseCall(const char *function)
{
    // Callers pass literals, so the pointer finds the entry at once, mostly in a small table
    // of the pointers seen last; the text is compared as well, for a caller that reuses a buffer.
    struct Entry {
        QByteArray text;
        ParsedCall call;
    };
    struct Recent {
        const char *pointer;
        const Entry *entry;
    };
    // Per-thread slots that each remember the last pointer that hashed to them and its entry.
    thread_local Recent recent[256];
    // The pointer is multiplied by a fixed constant, and the top 8 bits of the 64-bit product pick
    // one of the 256 slots.
    Recent &slot = recent[(quint64(quintptr(function)) * Q_UINT64_C(0x9E3779B97F4A7C15)) >> 56];
    // Thread-local slots start zeroed and invoke never passes null, so entry is read only in a
    // slot that has been filled.
    if (slot.pointer == function && qstrcmp(slot.entry->text.constData(), function) == 0)
        return slot.entry->call;
    // Entries are never freed, so the references returned stay valid for the life of the thread.
    thread_local QHash<QByteArray, Entry *> cache;
    // A view over the caller's text with no copy, used only for the look-up.
    const QByteArray name = QByteArray::fromRawData(function, int(qstrlen(function)));
    auto it = cache.constFind(name);
    if (it != cache.constEnd()) {
        slot = {function, *it};
        return (*it)->call;
    }
    const QByteArray key(function);   // a deep copy: the caller's text may not live on
    ParsedCall call;
    // The text before the first "(" is the member, so Range("A1") gives range; without parentheses
    // the whole name is the member.
    const int open = key.indexOf('(');
    call.member = memberOf((open < 0 ? key : key.left(open)).trimmed().toLower());
    if (open >= 0) {
        call.hasParentheses = true;
        // The last ")" closes the list; if there is none, everything after "(" is taken.
        const int close = key.lastIndexOf(')');
        const QString inside = QString::fromUtf8(key.mid(open + 1, (close > open ? close : key.size()) - open - 1));
        // Split at top-level commas; quoted literals may hold commas.
        QStringList parts;
        QString current;
        bool quoted = false;
        // Quote characters are kept in the part, so the test for quoted literals below still sees
        // them.
        for (QChar c : inside) {
            if (c == QLatin1Char('"'))
                quoted = !quoted;
            if (c == QLatin1Char(',') && !quoted) {
                parts << current;
                current.clear();
            } else {
                current += c;
            }
        }
        // "()" gives no arguments, but "(a,)" keeps its empty last part; a single empty part alone
        // is dropped.
        if (!current.trimmed().isEmpty() || !parts.isEmpty())
            parts << current;
        // Each part is tried in this order: an integer, a quoted text (stored without its quotes),
        // true or false, a type name as a placeholder, and otherwise the bare text. So "Cells(1,
        // int)" gives the literal 1 and one placeholder.
        for (QString part : qAsConst(parts)) {
            part = part.trimmed();
            bool ok = false;
            const int number = part.toInt(&ok);
            if (ok)
                call.literals.append(number);
            else if (part.size() >= 2 && part.startsWith(QLatin1Char('"')) && part.endsWith(QLatin1Char('"')))
                call.literals.append(part.mid(1, part.size() - 2));
            else if (part == QLatin1String("true") || part == QLatin1String("false"))
                call.literals.append(part == QLatin1String("true"));
            else if (isPlaceholder(part))
                call.literals.append(QVariant());
            else
                call.literals.append(part);   // a bare word such as a sheet name
        }
    }
    // The deep copy is the cache key, so a later look-up by the caller's text matches it.
    auto *entry = new Entry{key, call};   // kept for the life of the thread
    cache.insert(key, entry);
    slot = {function, entry};
    return entry->call;
}

// A sheet reports itself as Worksheet; Null and any unlisted value give "null object".
QString kindName(AutomationNode::Kind kind)
{
    switch (kind) {
    case AutomationNode::Application: return QStringLiteral("Application");
    case AutomationNode::Workbooks: return QStringLiteral("Workbooks");
    case AutomationNode::Workbook: return QStringLiteral("Workbook");
    case AutomationNode::Sheets: return QStringLiteral("Sheets");
    case AutomationNode::Sheet: return QStringLiteral("Worksheet");
    case AutomationNode::Range: return QStringLiteral("Range");
    case AutomationNode::Font: return QStringLiteral("Font");
    case AutomationNode::Borders: return QStringLiteral("Borders");
    case AutomationNode::Null: break;
    }
    return QStringLiteral("null object");
}

// A text becomes a number the way the application takes typed input: in the system locale's
// notation, or in the file notation.
bool textAsNumber(const QString &text, double *number)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    bool ok = false;
    *number = QLocale::system().toDouble(t, &ok);
    if (!ok)
        *number = QLocale::c().toDouble(t, &ok);
    // An infinite or NaN result is refused, and the text stays text.
    return ok && qIsFinite(*number);
}

QVariant storedValue(const QVariant &value, const QString &numberFormat)
{
    // Every integer and floating type becomes double, a date becomes its midnight date-time, and a
    // byte array is decoded as local 8-bit text and then handled as text.
    switch (value.userType()) {
    case QMetaType::UnknownType:
        return {};
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::Long: case QMetaType::ULong:
        return value.toDouble();
    case QMetaType::QDate:
        return QDateTime(value.toDate(), QTime(0, 0));
    case QMetaType::QDateTime:
        return QDateTime(value.toDateTime().date(), value.toDateTime().time());
    case QMetaType::QByteArray: {
        return storedValue(QString::fromLocal8Bit(value.toByteArray()), numberFormat);
    }
    default:
        break;
    }
    // Any other type, such as QString, goes through its text; an empty text clears the cell.
    const QString text = value.toString();
    if (text.isEmpty())
        return {};
    // A text format keeps the text as typed; otherwise a number typed as text is a number.
    double number = 0;
    // "@" is the text format: "007" stays "007" there, but becomes 7 under any other format.
    if (numberFormat != QLatin1String("@") && textAsNumber(text, &number))
        return number;
    return text;
}

} // namespace

// ok marks success; object is set only when the call yields a sub-object for subObject to wrap.
struct QAxBase::CallResult {
    bool ok = false;
    QVariant value;
    std::unique_ptr<AutomationNode> object;
};

QAxBase::QAxBase() : d(new AutomationNode) {}

QAxBase::~QAxBase() = default;

QString QAxBase::control() const
{
    return d->control;
}

bool QAxBase::isNull() const
{
    return d->kind == AutomationNode::Null;
}

// Resets to a Null node and drops this object's references to the shared model.
void QAxBase::clear()
{
    *d = AutomationNode();
}

void QAxBase::setNode(AutomationNode &&node)
{
    *d = std::move(node);
    // Collections answer property("Count") as the application's objects do.
    if (d->kind == AutomationNode::Range && d->shape != AutomationNode::Cells) {
        // The flag makes handlePropertyChange ignore this write, so Count never reaches invoke as
        // a set.
        m_internalPropertyChange = true;
        // Columns of B2:C5 gives Count 2, and Rows of it gives 4.
        qObject()->setProperty("Count", d->shape == AutomationNode::Rows ? d->range.rowCount()
                                                                          : d->range.columnCount());
        m_internalPropertyChange = false;
    } else if (d->kind == AutomationNode::Sheets || d->kind == AutomationNode::Workbooks) {
        m_internalPropertyChange = true;
        qObject()->setProperty("Count", d->kind == AutomationNode::Sheets ? d->workbook->sheets.size()
                                                                          : d->application->workbooks.size());
        m_internalPropertyChange = false;
    }
}

bool QAxBase::setControl(const QString &control)
{
    // Cleared first, so a failed call leaves a null object.
    clear();
    const QString c = control.trimmed();
    if (c.isEmpty()) {
        fail(QStringLiteral("no control given"));
        return false;
    }
    if (c.compare(applicationControl, Qt::CaseInsensitive) == 0
        || c.startsWith(applicationControl + QLatin1Char('.'), Qt::CaseInsensitive)) {
        if (!qEnvironmentVariableIsEmpty(unavailableVariable)) {
            fail(QStringLiteral("the spreadsheet application is switched off (%1)").arg(unavailableVariable));
            return false;
        }
        AutomationNode node;
        node.kind = AutomationNode::Application;
        node.control = c;
        // Each application control gets a fresh model with no workbooks; two objects made this way
        // share nothing.
        node.application = std::make_shared<SpreadsheetApplication>();
        setNode(std::move(node));
        return true;
    }
    QFileInfo file(c);
    // Backslashes are turned into slashes and the path tried again only when the text as given
    // names no file.
    if (!file.isFile() && c.contains(QLatin1Char('\\')))
        file = QFileInfo(QString(c).replace(QLatin1Char('\\'), QLatin1Char('/')));   // the application's notation
    if (!file.isFile()) {
        fail(QStringLiteral("control \"%1\" is neither the spreadsheet application nor an existing file").arg(c));
        return false;
    }
    QString error;
    auto book = XlsxFileReader::read(file.absoluteFilePath(), &error);
    if (!book) {
        fail(QStringLiteral("\"%1\" cannot be opened as a workbook: %2").arg(file.absoluteFilePath(), error));
        return false;
    }
    AutomationNode node;
    node.kind = AutomationNode::Workbook;
    node.control = c;
    // A file opens as a workbook node inside a new application model that holds just that
    // workbook, so Application and Close work on it.
    node.application = std::make_shared<SpreadsheetApplication>();
    node.application->workbooks.append(book);
    node.workbook = book;
    setNode(std::move(node));
    return true;
}

void QAxBase::fail(const QString &description)
{
    // Sub-objects have a cleared control, so their kind name is the source; emitException gets the
    // code -1.
    const QString source = d->control.isEmpty() ? kindName(d->kind) : d->control;
    qCWarning(lcActiveQt).noquote() << QStringLiteral("%1 (%2): %3").arg(source, kindName(d->kind), description);
    emitException(-1, source, description);
}

std::shared_ptr<SpreadsheetApplication> QAxBase::applicationModel() const
{
    return d->application;
}

std::shared_ptr<SpreadsheetWorkbook> QAxBase::workbookModel() const
{
    // An application node has no workbook of its own and falls back to the one added last.
    if (d->workbook)
        return d->workbook;
    if (d->application && !d->application->workbooks.isEmpty())
        return d->application->workbooks.constLast();
    return {};
}

std::shared_ptr<SpreadsheetSheet> QAxBase::sheetModel() const
{
    return d->sheet;
}

namespace {
// The passed values up to the last valid one: a trailing invalid value means "not passed".
int passedCount(const QVariant *const *values)
{
    // Trailing invalid values are trimmed, but an invalid value before a valid one still counts as
    // passed.
    int count = 8;
    while (count > 0 && !values[count - 1]->isValid())
        --count;
    return count;
}
}

QVariant QAxBase::dynamicCall(const char *function, const QVariant &var1, const QVariant &var2,
                              const QVariant &var3, const QVariant &var4, const QVariant &var5,
                              const QVariant &var6, const QVariant &var7, const QVariant &var8)
{
    const QVariant *values[8] = {&var1, &var2, &var3, &var4, &var5, &var6, &var7, &var8};
    return invoke(function, values, passedCount(values)).value;
}

QVariant QAxBase::dynamicCall(const char *function, QList<QVariant> &vars)
{
    // Every element is passed, invalid ones included, because this overload does no trimming.
    QVarLengthArray<const QVariant *, 8> values;
    for (const QVariant &v : qAsConst(vars))
        values.append(&v);
    return invoke(function, values.constData(), values.size()).value;
}

QAxObject *QAxBase::querySubObject(const char *name, const QVariant &var1, const QVariant &var2,
                                   const QVariant &var3, const QVariant &var4, const QVariant &var5,
                                   const QVariant &var6, const QVariant &var7, const QVariant &var8)
{
    const QVariant *values[8] = {&var1, &var2, &var3, &var4, &var5, &var6, &var7, &var8};
    return subObject(invoke(name, values, passedCount(values)));
}

QAxObject *QAxBase::querySubObject(const char *name, QList<QVariant> &vars)
{
    QVarLengthArray<const QVariant *, 8> values;
    for (const QVariant &v : qAsConst(vars))
        values.append(&v);
    return subObject(invoke(name, values.constData(), values.size()));
}

QAxObject *QAxBase::subObject(CallResult &&result)
{
    // A failed call, or one that gave a plain value, yields nullptr.
    if (!result.object)
        return nullptr;
    // Parented to this object's QObject and so deleted with it; the node is moved in after it is
    // created.
    auto *object = newAutomationObject(qObject());
    object->setNode(std::move(*result.object));
    return object;
}

bool QAxBase::handlePropertyChange(QDynamicPropertyChangeEvent *event)
{
    if (m_internalPropertyChange)
        return true;
    const QByteArray name = event->propertyName();
    // Setting the dynamic property "Value" becomes the call "Value" with one argument, which
    // invoke treats as a property set.
    const QVariant value = qObject()->property(name.constData());
    if (!value.isValid())
        return true;   // the property was removed
    const QVariant *values[1] = {&value};
    invoke(name.constData(), values, 1);
    return true;
}

QAxBase::CallResult QAxBase::invoke(const char *function, const QVariant *const *values, int count)
{
    CallResult result;
    if (!function || !*function) {
        fail(QStringLiteral("empty call"));
        return result;
    }
    if (d->kind == AutomationNode::Null) {
        fail(QStringLiteral("\"%1\" called on a null object").arg(QString::fromUtf8(function)));
        return result;
    }
    // A reference into the thread's cache, valid for the rest of the call.
    const ParsedCall &call = parseCall(function);
    // The arguments: literals from the name with the passed values in the placeholders, then
    // any values left over (a bare property name with a value is a property set).
    CallArguments args;
    int next = 0;
    for (const QVariant &literal : call.literals)
        args.append(literal.isValid() ? &literal : next < count ? values[next++] : &notPassed);
    while (next < count)
        args.append(values[next++]);
    const Member m = call.member;
    // "Value" with one value is a set, while "Value" or "Count()" with none is a get;
    // "Range(QString)" with one value is neither, so members that need a get or a set refuse it.
    const bool isSet = !call.hasParentheses && args.size() == 1;
    const bool isGet = args.isEmpty();

    // A child node copies this node's model references, sheet and range, but gets the new kind, no
    // control and the Cells shape; the branches then replace whatever differs.
    auto object = [&](AutomationNode::Kind kind) {
        auto node = std::make_unique<AutomationNode>(*d);
        node->kind = kind;
        node->control.clear();
        node->shape = AutomationNode::Cells;
        return node;
    };
    // Only done sets ok; refuse returns the result with ok false and no object.
    auto done = [&](QVariant value = QVariant()) {
        result.ok = true;
        result.value = std::move(value);
        return std::move(result);
    };
    auto refuse = [&](const QString &why) {
        fail(QStringLiteral("\"%1\": %2").arg(QString::fromUtf8(function), why));
        return std::move(result);
    };
    auto unknown = [&] { return refuse(QStringLiteral("no such member of %1").arg(kindName(d->kind))); };

    switch (d->kind) {
    case AutomationNode::Application: {
        SpreadsheetApplication &app = *d->application;
        if (m == Member::workbooks && isGet) {
            result.object = object(AutomationNode::Workbooks);
            return done();
        }
        if (m == Member::application && isGet) {
            result.object = object(AutomationNode::Application);
            return done();
        }
        // SetVisible needs exactly one argument, and Visible must be a set.
        if ((m == Member::setvisible || (m == Member::visible && isSet)) && args.size() == 1) {
            app.visible = args.at(0).toBool();
            return done();
        }
        if (m == Member::visible && isGet)
            return done(app.visible);
        // Quit drops every workbook from the shared model without saving it.
        if (m == Member::quit && isGet) {
            app.workbooks.clear();
            app.quit = true;
            return done();
        }
        return unknown();
    }
    case AutomationNode::Workbooks: {
        SpreadsheetApplication &app = *d->application;
        if (m == Member::add && isGet) {
            auto book = std::make_shared<SpreadsheetWorkbook>();
            book->addSheet();
            app.workbooks.append(book);
            result.object = object(AutomationNode::Workbook);
            result.object->workbook = book;
            return done();
        }
        if (m == Member::item && args.size() == 1) {
            // Item is 1-based: Item(1) is the first workbook, and 0 or a number past the count is
            // refused.
            const int index = args.at(0).toInt();
            if (index < 1 || index > app.workbooks.size())
                return refuse(QStringLiteral("no workbook %1 of %2 open").arg(index).arg(app.workbooks.size()));
            result.object = object(AutomationNode::Workbook);
            result.object->workbook = app.workbooks.at(index - 1);
            return done();
        }
        if (m == Member::count && isGet)
            return done(app.workbooks.size());
        if (m == Member::close && isGet) {
            app.workbooks.clear();
            return done();
        }
        return unknown();
    }
    case AutomationNode::Workbook: {
        SpreadsheetWorkbook &book = *d->workbook;
        if ((m == Member::sheets || m == Member::worksheets) && isGet) {
            result.object = object(AutomationNode::Sheets);
            return done();
        }
        if (m == Member::application && isGet) {
            result.object = object(AutomationNode::Application);
            result.object->workbook.reset();
            return done();
        }
        if (m == Member::saveas && args.size() >= 1) {
            const QVariant &pathArg = args.at(0);
            QString path = pathArg.userType() == QMetaType::QByteArray
                ? QString::fromLocal8Bit(pathArg.toByteArray()) : pathArg.toString();
            // Callers hand over the application's notation with backslashes.
            path = QDir::fromNativeSeparators(path.replace(QLatin1Char('\\'), QLatin1Char('/')));
            QString error;
            if (!XlsxFileWriter::write(book, path, &error))
                return refuse(QStringLiteral("cannot save \"%1\": %2").arg(path, error));
            // The workbook's file name becomes the written path, which Name and FullName read
            // back.
            book.fileName = path;
            return done(true);
        }
        // Close takes any arguments and removes this workbook from the application; objects that
        // still hold it keep their shared reference.
        if (m == Member::close) {
            d->application->workbooks.removeAll(d->workbook);
            return done();
        }
        if ((m == Member::name || m == Member::fullname) && isGet)
            return done(m == Member::name ? QFileInfo(book.fileName).fileName() : book.fileName);
        return unknown();
    }
    case AutomationNode::Sheets: {
        SpreadsheetWorkbook &book = *d->workbook;
        if (m == Member::item && args.size() == 1) {
            const QVariant &key = args.at(0);
            std::shared_ptr<SpreadsheetSheet> sheet;
            bool isIndex = false;
            // A QString key is always a sheet name, even "2"; a key of any other type that
            // converts to int is a 1-based index.
            const int index = key.userType() == QMetaType::QString ? 0 : key.toInt(&isIndex);
            if (isIndex) {
                if (index >= 1 && index <= book.sheets.size())
                    sheet = book.sheets.at(index - 1);
            } else {
                // A key that is neither a string nor an integer is looked up by its text as a
                // name.
                sheet = book.sheet(key.toString());
            }
            if (!sheet)
                return refuse(QStringLiteral("no sheet \"%1\" in the workbook").arg(key.toString()));
            result.object = object(AutomationNode::Sheet);
            result.object->sheet = sheet;
            return done();
        }
        if (m == Member::count && isGet)
            return done(book.sheets.size());
        return unknown();
    }
    case AutomationNode::Sheet: {
        SpreadsheetSheet &sheet = *d->sheet;
        if ((m == Member::select || m == Member::activate) && isGet)
            return done(true);
        if (m == Member::name && isGet)
            return done(sheet.name());
        // Cells(row, column) is 1-based with the row first; both must convert to int and give a
        // valid range.
        if (m == Member::cells && args.size() == 2) {
            bool rowOk = false, columnOk = false;
            const int row = args.at(0).toInt(&rowOk), column = args.at(1).toInt(&columnOk);
            const SpreadsheetRange range{row, column, row, column};
            if (!rowOk || !columnOk || !range.isValid())
                return refuse(QStringLiteral("no cell at row %1, column %2")
                                  .arg(args.at(0).toString(), args.at(1).toString()));
            result.object = object(AutomationNode::Range);
            result.object->range = range;
            return done();
        }
        // Range("D4", "B2") joins its two addresses into the bounding box B2:D4; if either address
        // is invalid, the call is refused.
        if (m == Member::range && (args.size() == 1 || args.size() == 2)) {
            SpreadsheetRange range = SpreadsheetAddress::parse(args.at(0).toString());
            if (args.size() == 2) {
                const SpreadsheetRange other = SpreadsheetAddress::parse(args.at(1).toString());
                if (range.isValid() && other.isValid())
                    range = {std::min(range.top, other.top), std::min(range.left, other.left),
                             std::max(range.bottom, other.bottom), std::max(range.right, other.right)};
                else
                    range = {};
            }
            if (!range.isValid())
                return refuse(QStringLiteral("not a cell address"));
            result.object = object(AutomationNode::Range);
            result.object->range = range;
            return done();
        }
        // Without an argument this is the whole sheet; with n it is that one column or row, and
        // the shape makes Count count columns or rows.
        if ((m == Member::columns || m == Member::rows) && args.size() <= 1) {
            const bool columns = m == Member::columns;
            SpreadsheetRange range{1, 1, SpreadsheetConstants::maxRows, SpreadsheetConstants::maxColumns};
            if (args.size() == 1) {
                bool ok = false;
                const int n = args.at(0).toInt(&ok);
                if (!ok || n < 1 || n > (columns ? SpreadsheetConstants::maxColumns : SpreadsheetConstants::maxRows))
                    return refuse(QStringLiteral("no %1 %2").arg(columns ? "column" : "row", args.at(0).toString()));
                if (columns)
                    range.left = range.right = n;
                else
                    range.top = range.bottom = n;
            }
            result.object = object(AutomationNode::Range);
            result.object->range = range;
            result.object->shape = columns ? AutomationNode::Columns : AutomationNode::Rows;
            return done();
        }
        // An empty sheet gives success but no object, so querySubObject returns nullptr without a
        // warning.
        if (m == Member::usedrange && isGet) {
            const SpreadsheetRange range = sheet.usedRange();
            if (!range.isValid()) {
                qCDebug(lcActiveQt) << "sheet" << sheet.name() << "holds no cells: no used range";
                return done();
            }
            result.object = object(AutomationNode::Range);
            result.object->range = range;
            return done();
        }
        return unknown();
    }
    // Ranges are handled after the switch.
    case AutomationNode::Range:
        break;
    case AutomationNode::Font:
    case AutomationNode::Borders: {
        const bool font = d->kind == AutomationNode::Font;
        // Gets read the style of the range's top-left cell on behalf of the whole range.
        const SpreadsheetCellStyle style = d->workbook->styleAt(*d->sheet, d->range.top, d->range.left);
        const bool known = font ? (m == Member::size || m == Member::bold) : m == Member::linestyle;
        if (!known || !(isGet || isSet))
            return unknown();
        if (isGet) {
            // A size of 0 means unset and reads as 11; an unset border reads as lineNone.
            if (m == Member::size)
                return done(style.fontSize > 0 ? style.fontSize : 11.0);
            if (m == Member::bold)
                return done(style.bold);
            return done(style.borderLineStyle ? style.borderLineStyle : SpreadsheetConstants::lineNone);
        }
        bool ok = true;
        // Bold takes any value through toBool, so only sizes and line styles are checked as
        // numbers, and sizes must lie between 1 and 409.
        const double number = m == Member::bold ? 0 : args.at(0).toDouble(&ok);
        if (!ok || (m == Member::size && (number < 1 || number > 409)))
            return refuse(QStringLiteral("value \"%1\" not accepted").arg(args.at(0).toString()));
        // An accepted set falls through to the shared style code below.
        break;
    }
    case AutomationNode::Null:
        break;
    }

    // Ranges, and the style sets of fonts and borders, which apply to every cell of the range.
    SpreadsheetSheet &sheet = *d->sheet;
    SpreadsheetWorkbook &book = *d->workbook;
    const SpreadsheetRange range = d->range;
    // Maps each cell's style index to a changed one, row by row. Neighbouring cells with the same
    // old index reuse the last mapping, and the workbook's memo, keyed by old style, member and
    // value, is asked before a new style is built and interned. A uniform range therefore costs
    // one style change however many cells it has.
    auto changeStyle = [&](const auto &change) -> bool {
        if (qint64(range.rowCount()) * range.columnCount() > maxCellsPerSet) {
            refuse(QStringLiteral("range %1 is too large to format cell by cell")
                       .arg(SpreadsheetAddress::rangeAddress(range)));
            return false;
        }
        int lastFrom = -1, lastTo = -1;
        for (int row = range.top; row <= range.bottom; ++row)
            for (int column = range.left; column <= range.right; ++column) {
                SpreadsheetCell &cell = sheet.cellRef(row, column);
                if (cell.style != lastFrom) {
                    lastFrom = cell.style;
                    lastTo = book.changedStyle(lastFrom, int(m), args.at(0));
                    if (lastTo < 0) {
                        SpreadsheetCellStyle style = book.style(lastFrom);
                        change(style);
                        lastTo = book.internStyle(style);
                        book.noteChangedStyle(lastFrom, int(m), args.at(0), lastTo);
                    }
                }
                cell.style = lastTo;
            }
        return true;
    };

    // Font and Borders sets change every cell of the range they were taken from.
    if (d->kind == AutomationNode::Font || d->kind == AutomationNode::Borders) {
        const QVariant v = args.at(0);
        if (m == Member::size) {
            const double size = v.toDouble();
            if (changeStyle([size](SpreadsheetCellStyle &s) { s.fontSize = size; }))
                return done();
        } else if (m == Member::bold) {
            const bool bold = v.toBool();
            if (changeStyle([bold](SpreadsheetCellStyle &s) { s.bold = bold; }))
                return done();
        } else {
            const int line = v.toInt();
            if (changeStyle([line](SpreadsheetCellStyle &s) {
                    // Setting lineNone stores 0, the unset value that the getter reads back as
                    // lineNone.
                    s.borderLineStyle = line == SpreadsheetConstants::lineNone ? 0 : line;
                }))
                return done();
        }
        // changeStyle refused and has already reported it, so ok stays false.
        return result;
    }

    // A range (a cell is a one-cell range).
    if (m == Member::select && isGet)
        return done(true);
    if (m == Member::address && isGet)
        return done(SpreadsheetAddress::rangeAddress(range));
    // For B2:C5 this gives 8 as cells, 4 as rows and 2 as columns.
    if (m == Member::count && isGet)
        return done(d->shape == AutomationNode::Rows ? range.rowCount()
                    : d->shape == AutomationNode::Columns ? range.columnCount()
                    : range.rowCount() * range.columnCount());
    // Row and Column give the numbers of the top-left cell.
    if ((m == Member::row || m == Member::column) && isGet)
        return done(m == Member::row ? range.top : range.left);
    if ((m == Member::font || m == Member::borders) && isGet) {
        result.object = object(m == Member::font ? AutomationNode::Font : AutomationNode::Borders);
        return done();
    }
    // Rows or Columns of a range keep the same range; only the shape, and with it Count, changes.
    if ((m == Member::rows || m == Member::columns) && isGet) {
        result.object = object(AutomationNode::Range);
        result.object->shape = m == Member::rows ? AutomationNode::Rows : AutomationNode::Columns;
        return done();
    }
    if (m == Member::value || m == Member::value2) {
        if (isGet) {
            // A single cell gives its value; a larger range gives a list of rows, each a list of
            // values, so A1:B2 gives two lists of two.
            if (range.isSingleCell())
                return done(sheet.value(range.top, range.left));
            if (qint64(range.rowCount()) * range.columnCount() > maxCellsPerSet)
                return refuse(QStringLiteral("range too large to read at once"));
            QVariantList rows;
            for (int row = range.top; row <= range.bottom; ++row) {
                QVariantList line;
                for (int column = range.left; column <= range.right; ++column)
                    line.append(sheet.value(row, column));
                rows.append(QVariant(line));
            }
            return done(rows);
        }
        // One value fills every cell of the range, converted against each cell's own number
        // format.
        if (args.size() == 1) {
            if (qint64(range.rowCount()) * range.columnCount() > maxCellsPerSet)
                return refuse(QStringLiteral("range too large to fill"));
            for (int row = range.top; row <= range.bottom; ++row)
                for (int column = range.left; column <= range.right; ++column) {
                    SpreadsheetCell &cell = sheet.cellRef(row, column);
                    cell.value = storedValue(args.at(0), book.style(cell.style).numberFormat);
                }
            return done();
        }
        return unknown();
    }
    // Gets of the number format, the alignments and text wrapping read the top-left cell's style.
    auto first = [&] { return book.styleAt(sheet, range.top, range.left); };
    if (m == Member::numberformat) {
        // An empty code reads as "General", and setting "General" in any case stores an empty
        // code.
        if (isGet)
            return done(first().numberFormat.isEmpty() ? QStringLiteral("General") : first().numberFormat);
        if (args.size() != 1)
            return unknown();
        QString code = args.at(0).toString();
        if (code.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
            code.clear();
        if (changeStyle([&code](SpreadsheetCellStyle &s) { s.numberFormat = code; }))
            return done();
        return result;
    }
    if (m == Member::horizontalalignment || m == Member::verticalalignment) {
        const bool horizontal = m == Member::horizontalalignment;
        if (isGet)
            return done(horizontal ? first().horizontalAlignment : first().verticalAlignment);
        if (args.size() != 1)
            return unknown();
        bool ok = false;
        // Any integer is stored as the alignment; the value is not checked against a set of
        // alignments.
        const int alignment = args.at(0).toInt(&ok);
        if (!ok)
            return refuse(QStringLiteral("alignment \"%1\" not accepted").arg(args.at(0).toString()));
        if (changeStyle([&](SpreadsheetCellStyle &s) {
                (horizontal ? s.horizontalAlignment : s.verticalAlignment) = alignment;
            }))
            return done();
        return result;
    }
    if (m == Member::wraptext) {
        if (isGet)
            return done(first().wrapText);
        if (args.size() != 1)
            return unknown();
        const bool wrap = args.at(0).toBool();
        if (changeStyle([wrap](SpreadsheetCellStyle &s) { s.wrapText = wrap; }))
            return done();
        return result;
    }
    if (m == Member::mergecells) {
        if (isGet) {
            // True when the top-left cell lies in any merged area, even if the range covers only
            // part of it.
            for (const SpreadsheetRange &merged : sheet.merges())
                if (merged.contains(range.top, range.left))
                    return done(true);
            return done(false);
        }
        if (args.size() != 1)
            return unknown();
        // Any true value merges the whole range; a false one unmerges it.
        if (args.at(0).toBool())
            sheet.merge(range);
        else
            sheet.unmerge(range);
        return done();
    }
    if (m == Member::columnwidth) {
        if (isGet) {
            const double width = sheet.columnWidth(range.left);
            // An unset width of 0 or less reads as 8.43.
            return done(width > 0 ? width : 8.43);
        }
        if (args.size() != 1)
            return unknown();
        bool ok = false;
        const double width = args.at(0).toDouble(&ok);
        // Widths from 0 to 255 are accepted and set on each column of the range.
        if (!ok || width < 0 || width > 255)
            return refuse(QStringLiteral("column width \"%1\" not accepted").arg(args.at(0).toString()));
        for (int column = range.left; column <= range.right; ++column)
            sheet.setColumnWidth(column, width);
        return done();
    }
    // Any other member of a range is refused.
    return unknown();
}
