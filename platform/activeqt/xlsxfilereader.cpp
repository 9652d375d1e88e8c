/*
 * Reads an .xlsx archive into a SpreadsheetWorkbook, holding the read to the limits it is given.
 * readArchive finds the workbook part through the package relationships, and through that part's
 * own relationships finds the styles, the shared strings and the worksheets. It reads the sheet
 * list and date system, then the date styles and shared strings, and last each sheet's cells.
 * Every part streams through a PartDevice that counts unpacked bytes and unbroken text against one
 * Budget. PartXml turns device and XML problems into Failure, which read catches, together with
 * bad_alloc, to return an empty pointer and the reason.
 */
#include "xlsxfilereader.h"

#include <QFile>
#include <QXmlStreamReader>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

namespace {

// The one exception the helpers throw. Only read catches it, so any failure abandons the whole
// workbook.
class Failure
{
public:
    explicit Failure(QString why) : text(std::move(why)) {}
    QString text;
};

// Rounds up, so 1 byte reads "1" and one and a half megabytes read "2", never "0".
QString megabytes(qint64 bytes)
{
    return QString::number((bytes + 1024 * 1024 - 1) / (1024 * 1024));
}

// What one read has taken so far, against its limits.
struct Budget {
    // The limits are held by reference. They live as read's parameter for the whole read.
    explicit Budget(const XlsxFileReader::Limits &l) : limits(l) {}
    const XlsxFileReader::Limits &limits;
    qint64 unpackedBytes = 0;
    qint64 cells = 0;

    // Shared strings and newly created cells are charged against the same limit.
    void takeCells(qint64 count)
    {
        cells += count;
        if (cells > limits.cells)
            throw Failure(QString::fromUtf8("Книга слишком велика: в ней более %1 ячеек и строк текста")
                              .arg(limits.cells));
    }
};

// One part of the archive as it unpacks, read by the XML reader a chunk at a time and counted
// against the budget: nothing of it is held whole.
class PartDevice : public QIODevice
{
public:
    PartDevice(QuaZip *zip, const QString &name, Budget *budget)
        : m_file(zip), m_name(name), m_budget(budget)
    {
    }

    // The lookup ignores case, like ReadSession::hasEntry. The device is opened Unbuffered so that
    // QIODevice keeps no read-ahead of its own, and every byte passes through readData once.
    void openPart()
    {
        if (!m_file.getZip()->setCurrentFile(m_name, QuaZip::csInsensitive))
            throw Failure(QStringLiteral("part \"%1\" is missing").arg(m_name));
        if (!m_file.open(QIODevice::ReadOnly))
            throw Failure(QStringLiteral("part \"%1\" cannot be opened (zip error %2)")
                              .arg(m_name).arg(m_file.getZipError()));
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    // Why the part stopped before its end, when it was not the XML.
    QString failure() const { return m_failure; }

    // After the XML's end: the rest unpacked and its checksum checked.
    void finish()
    {
        // Draining also runs through readData, so the trailing bytes still count against the byte
        // budget and the text-run limit.
        char buffer[16384];
        while (m_failure.isEmpty() && readData(buffer, sizeof buffer) > 0) {
        }
        if (!m_failure.isEmpty())
            throw Failure(m_failure);
        m_file.close();
        if (m_file.getZipError() != UNZ_OK)
            throw Failure(QStringLiteral("part \"%1\" is damaged (zip error %2)").arg(m_name).arg(m_file.getZipError()));
        close();
    }

    // Sequential: the XML reader must not seek in or size an entry that is being unpacked.
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // After a failure the device keeps returning -1, so the XML reader stops with an error,
        // and PartXml reports m_failure instead of the reader's own message.
        if (!m_failure.isEmpty())
            return -1;
        const qint64 n = m_file.read(data, maxSize);
        if (n < 0) {
            m_failure = QStringLiteral("part \"%1\" is damaged (zip error %2)").arg(m_name).arg(m_file.getZipError());
            return -1;
        }
        const XlsxFileReader::Limits &limits = m_budget->limits;
        // The sum runs across every part of the read, since all devices share one Budget.
        m_budget->unpackedBytes += n;
        if (m_budget->unpackedBytes > limits.unpackedBytes) {
            m_failure = QString::fromUtf8("Книга слишком велика: её части занимают после распаковки более %1 МБ")
                            .arg(megabytes(limits.unpackedBytes));
            return -1;
        }
        // m_run counts every byte since the last '<' or '>', inside tags included, and survives
        // from one chunk to the next, so a long run split between reads is still measured whole.
        for (qint64 i = 0; i < n; ++i) {
            const char c = data[i];
            if (c == '<' || c == '>') {
                m_run = 0;
            } else if (++m_run > limits.textRun) {
                m_failure = QString::fromUtf8("Книга повреждена: в части «%1» текст без разметки длиннее %2 МБ")
                                .arg(m_name, megabytes(limits.textRun));
                return -1;
            }
        }
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QuaZipFile m_file;
    QString m_name;
    Budget *m_budget;
    qint64 m_run = 0;
    QString m_failure;
};

// One read of one file: the open archive and the budget of the read.
class ReadSession
{
public:
    ReadSession(QuaZip *zip, const XlsxFileReader::Limits &limits) : m_zip(zip), budget(limits) {}

    // Looks names up without regard to case, as openPart does, so a part found here also opens
    // there.
    bool hasEntry(const QString &name) { return m_zip->setCurrentFile(name, QuaZip::csInsensitive); }
    QuaZip *zip() const { return m_zip; }

private:
    QuaZip *m_zip;

public:
    Budget budget;
};

// XML of a part as it unpacks, refusing document type declarations (entity tricks have no
// place here).
class PartXml : public QXmlStreamReader
{
public:
    // The part is opened in the constructor, so a missing or damaged part throws before any XML is
    // read. Each PartXml lives only inside one function or block, so parts are read one after
    // another.
    PartXml(ReadSession &session, const QString &part) : m_device(session.zip(), part, &session.budget), m_part(part)
    {
        m_device.openPart();
        setDevice(&m_device);
    }

    // Any error throws, so callers can loop on next() without checking hasError. It returns false
    // only at the end of the document.
    bool next()
    {
        const TokenType t = readNext();
        if (t == DTD)
            throw Failure(QStringLiteral("part \"%1\" has a document type declaration").arg(m_part));
        // A device failure is reported first, because the XML reader would only see the data stop
        // early.
        if (t == Invalid) {
            if (!m_device.failure().isEmpty())
                throw Failure(m_device.failure());
            throw Failure(QStringLiteral("part \"%1\" is not well-formed XML: %2 (line %3)")
                              .arg(m_part, errorString()).arg(lineNumber()));
        }
        // The checksum is checked only for parts read to their end; a part left by an exception is
        // not drained.
        if (t == EndDocument)
            m_device.finish();
        return t != EndDocument;
    }
    QStringRef name_() const { return QXmlStreamReader::name(); }
    QString attr(const char *name) const { return attributes().value(QLatin1String(name)).toString(); }
    // The text of the current element and its children (skipping phonetic runs).
    QString text()
    {
        QString result;
        int depth = 1;
        int skipDepth = 0;
        while (depth > 0 && next()) {
            if (isStartElement()) {
                ++depth;
                if (skipDepth == 0 && name_() == QLatin1String("rPh"))
                    skipDepth = depth;
            } else if (isEndElement()) {
                if (depth == skipDepth)
                    skipDepth = 0;
                --depth;
            } else if (isCharacters() && skipDepth == 0) {
                result += QXmlStreamReader::text();
            }
        }
        return result;
    }
    // The text of a value element; the reader is left at its end.
    QString elementText()
    {
        // readElementText does not pass through next(), so its errors are checked here.
        const QString value = readElementText(QXmlStreamReader::IncludeChildElements);
        if (hasError()) {
            if (!m_device.failure().isEmpty())
                throw Failure(m_device.failure());
            throw Failure(QStringLiteral("part \"%1\" is not well-formed XML: %2").arg(m_part, errorString()));
        }
        return value;
    }

private:
    PartDevice m_device;
    QString m_part;
};

QString resolveTarget(const QString &baseFolder, const QString &target)
{
    // A leading slash means the archive root, so it is dropped.
    if (target.startsWith(QLatin1Char('/')))
        return target.mid(1);
    // Relative targets are joined to the folder of the owning part and normalised: "xl/" with
    // "../docProps/app.xml" gives "docProps/app.xml". A ".." above the root is dropped, so
    // "../../a" from the root gives "a".
    QStringList parts = (baseFolder + target).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QStringList out;
    for (const QString &p : parts) {
        if (p == QLatin1String(".."))
        {
            if (!out.isEmpty())
                out.removeLast();
        } else if (p != QLatin1String(".")) {
            out.append(p);
        }
    }
    return out.join(QLatin1Char('/'));
}

struct Relationship {
    QString target;
    QString type;
};

QHash<QString, Relationship> readRelationships(ReadSession &zip, const QString &part, const QString &baseFolder)
{
    QHash<QString, Relationship> result;
    // A missing relationships part is not an error; callers fall back to default part names.
    if (!zip.hasEntry(part))
        return result;
    PartXml xml(zip, part);
    while (xml.next()) {
        if (xml.isStartElement() && xml.name_() == QLatin1String("Relationship")) {
            // A repeated Id keeps the last relationship with that Id.
            result.insert(xml.attr("Id"), {resolveTarget(baseFolder, xml.attr("Target")), xml.attr("Type")});
            if (result.size() > zip.budget.limits.entries)
                throw Failure(QStringLiteral("part \"%1\" names more parts than an archive holds").arg(part));
        }
    }
    return result;
}

bool builtInDateFormat(int id)
{
    // Built-in format ids shown as dates. Any other id counts as not a date unless the part
    // defines it with numFmt.
    return (id >= 14 && id <= 22) || (id >= 45 && id <= 47);
}

// Which cell styles show dates.
QVector<bool> readDateStyles(ReadSession &zip, const QString &part)
{
    // The result is indexed by position among the cellXfs entries, which is what a cell's s
    // attribute names. Entries in cellStyleXfs are not counted, because inCellXfs is false there.
    QVector<bool> dates;
    if (part.isEmpty() || !zip.hasEntry(part))
        return dates;
    PartXml xml(zip, part);
    QHash<int, QString> customFormats;
    bool inCellXfs = false;
    // Custom formats and cell styles are each held to this limit.
    const int limit = zip.budget.limits.styles;
    const auto refuse = [limit] {
        throw Failure(QString::fromUtf8("Книга повреждена: в ней более %1 стилей ячеек или форматов чисел").arg(limit));
    };
    int formats = 0;
    while (xml.next()) {
        if (xml.isStartElement()) {
            const QStringRef name = xml.name_();
            if (name == QLatin1String("numFmt")) {
                if (++formats > limit)
                    refuse();
                customFormats.insert(xml.attr("numFmtId").toInt(), xml.attr("formatCode"));
            } else if (name == QLatin1String("cellXfs")) {
                inCellXfs = true;
            } else if (inCellXfs && name == QLatin1String("xf")) {
                if (dates.size() >= limit)
                    refuse();
                // A missing numFmtId reads as 0, which is neither custom nor a built-in date, so
                // it counts as not a date. Custom formats are looked up before built-in ids, so a
                // redefined id is judged by its code.
                const int id = xml.attr("numFmtId").toInt();
                const auto custom = customFormats.constFind(id);
                dates.append(custom != customFormats.constEnd() ? SpreadsheetDates::isDateFormat(*custom)
                                                                : builtInDateFormat(id));
            }
        } else if (xml.isEndElement() && xml.name_() == QLatin1String("cellXfs")) {
            inCellXfs = false;
        }
    }
    return dates;
}

QVector<QString> readSharedStrings(ReadSession &zip, const QString &part)
{
    QVector<QString> strings;
    if (part.isEmpty() || !zip.hasEntry(part))
        return strings;
    PartXml xml(zip, part);
    while (xml.next()) {
        if (xml.isStartElement() && xml.name_() == QLatin1String("si")) {
            // Each string is charged before its text is read. Its position in the vector is the
            // index cells use.
            zip.budget.takeCells(1);
            strings.append(xml.text());
        }
    }
    // Frees spare capacity, since the strings are kept until every sheet is read.
    strings.squeeze();
    return strings;
}

// "B12" into its row and column; false on anything else.
bool parseReference(const QStringRef &ref, int *row, int *column)
{
    // Uses the full address parser, then demands a single cell, so "A1:B2" is refused.
    const SpreadsheetRange r = SpreadsheetAddress::parse(ref.toString());
    if (!r.isValid() || !r.isSingleCell())
        return false;
    *row = r.top;
    *column = r.left;
    return true;
}

struct SheetReport {
    int badStringIndexes = 0;
    int badReferences = 0;
};

void readSheet(ReadSession &zip, const QString &part, SpreadsheetSheet &sheet,
               const QVector<QString> &strings, const QVector<bool> &dateStyles, bool date1904,
               SheetReport *report)
{
    PartXml xml(zip, part);
    // row and column carry the position when r attributes are missing: a row without r follows the
    // previous one, and a cell without r takes the next column. <row r="5"><c/><c
    // r="D5"/><c/></row> fills A5, D5 and E5.
    int row = 0;
    int column = 0;
    while (xml.next()) {
        if (!xml.isStartElement())
            continue;
        const QStringRef name = xml.name_();
        if (name == QLatin1String("dimension")) {
            // An unreadable ref gives an invalid range, which usedRange ignores.
            sheet.setDeclaredDimension(SpreadsheetAddress::parse(xml.attr("ref")));
        } else if (name == QLatin1String("row")) {
            const QStringRef r = xml.attributes().value(QLatin1String("r"));
            bool ok = false;
            const int number = r.toInt(&ok);
            // An r that is not a number, or is missing, counts as the next row.
            row = ok ? number : row + 1;
            column = 0;
        } else if (name == QLatin1String("c")) {
            const QXmlStreamAttributes attributes = xml.attributes();
            const QStringRef ref = attributes.value(QLatin1String("r"));
            int cellRow = row, cellColumn = column + 1;
            if (!ref.isEmpty() && !parseReference(ref, &cellRow, &cellColumn)) {
                ++report->badReferences;
                // The whole element is skipped, children included, and the position stays where it
                // was.
                xml.skipCurrentElement();
                continue;
            }
            row = cellRow;
            column = cellColumn;
            // A row number taken from a row's r attribute is checked only here, when a cell uses
            // it.
            if (row < 1 || row > SpreadsheetConstants::maxRows || column < 1
                || column > SpreadsheetConstants::maxColumns) {
                ++report->badReferences;
                xml.skipCurrentElement();
                continue;
            }
            const QString type = attributes.value(QLatin1String("t")).toString();
            const int style = attributes.value(QLatin1String("s")).toInt();
            QString rawValue;
            bool hasValue = false;
            QString inlineText;
            bool hasInline = false;
            int depth = 1;
            // Only elements other than v and is raise the depth; elementText and text read those
            // two through their own end tags, so the loop stops at the end of the cell.
            while (depth > 0 && xml.next()) {
                if (xml.isStartElement()) {
                    if (xml.name_() == QLatin1String("v")) {
                        rawValue = xml.elementText();
                        hasValue = true;
                    } else if (xml.name_() == QLatin1String("is")) {
                        inlineText = xml.text();
                        hasInline = true;
                    } else {
                        ++depth;
                    }
                } else if (xml.isEndElement()) {
                    --depth;
                }
            }
            QVariant value;
            if (type == QLatin1String("s")) {
                if (hasValue) {
                    bool ok = false;
                    const qlonglong index = rawValue.trimmed().toLongLong(&ok);
                    // An index that is not a number or points past the shared strings is counted,
                    // and the cell stays empty unless it has a style.
                    if (ok && index >= 0 && index < strings.size())
                        value = strings.at(int(index));
                    else
                        ++report->badStringIndexes;
                }
            } else if (type == QLatin1String("inlineStr")) {
                if (hasInline)
                    value = inlineText;
                else if (hasValue)
                    value = rawValue;
            } else if (type == QLatin1String("str") || type == QLatin1String("e")) {
                if (hasValue)
                    value = rawValue;   // a formula's text or an error such as "#N/A"
            } else if (type == QLatin1String("b")) {
                if (hasValue)
                    value = rawValue.trimmed() == QLatin1String("1")
                        || rawValue.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
            } else if (type == QLatin1String("d")) {
                if (hasValue) {
                    const QDateTime dt = QDateTime::fromString(rawValue.trimmed(), Qt::ISODateWithMs);
                    // Rebuilt from its date and time, so an offset in the text is dropped and the
                    // value carries no time zone, like values from serials.
                    value = dt.isValid() ? QVariant(QDateTime(dt.date(), dt.time())) : QVariant(rawValue);
                }
            } else if (hasValue) {
                bool ok = false;
                const double number = rawValue.trimmed().toDouble(&ok);
                if (!ok) {
                    value = rawValue;
                } else if (style >= 0 && style < dateStyles.size() && dateStyles.at(style)) {
                    const QDateTime dt = SpreadsheetDates::fromSerial(number, date1904);
                    value = dt.isValid() ? QVariant(dt) : QVariant(number);
                } else {
                    value = number;
                }
            }
            // Styled empty cells count for the used range, as in the application.
            if (value.isValid() || style != 0) {
                // The size is compared before and after, so a cell written twice under one address
                // is charged only once.
                const int held = sheet.cells().size();
                sheet.cellRef(row, column).value = value;
                if (sheet.cells().size() != held)
                    zip.budget.takeCells(1);
            }
        }
    }
}

std::shared_ptr<SpreadsheetWorkbook> readArchive(QuaZip &zip, const XlsxFileReader::Limits &limits)
{
    // The entry count is checked before any part is read.
    if (zip.getEntriesCount() > limits.entries)
        throw Failure(QStringLiteral("archive has %1 entries, more than a workbook has").arg(zip.getEntriesCount()));
    ReadSession session(&zip, limits);

    // The default name is used when the package relationships are missing or name no workbook.
    // Otherwise the last matching relationship wins.
    QString workbookPart = QStringLiteral("xl/workbook.xml");
    const auto packageRels = readRelationships(session, QStringLiteral("_rels/.rels"), QString());
    for (const Relationship &r : packageRels)
        if (r.type.endsWith(QLatin1String("/officeDocument")))
            workbookPart = r.target;
    if (!session.hasEntry(workbookPart))
        throw Failure(QStringLiteral("no workbook part: not a spreadsheet file"));
    const int slash = workbookPart.lastIndexOf(QLatin1Char('/'));
    const QString folder = workbookPart.left(slash + 1);
    // The relationships sit in _rels beside the workbook part: "xl/workbook.xml" gives
    // "xl/_rels/workbook.xml.rels". With no slash, the folder is empty.
    const QString relsPart = folder + QStringLiteral("_rels/") + workbookPart.mid(slash + 1) + QStringLiteral(".rels");
    const auto rels = readRelationships(session, relsPart, folder);

    QString stylesPart, stringsPart;
    for (const Relationship &r : rels) {
        if (r.type.endsWith(QLatin1String("/styles")))
            stylesPart = r.target;
        else if (r.type.endsWith(QLatin1String("/sharedStrings")))
            stringsPart = r.target;
    }
    if (stringsPart.isEmpty() && session.hasEntry(folder + QStringLiteral("sharedStrings.xml")))
        stringsPart = folder + QStringLiteral("sharedStrings.xml");
    if (stylesPart.isEmpty() && session.hasEntry(folder + QStringLiteral("styles.xml")))
        stylesPart = folder + QStringLiteral("styles.xml");

    auto book = std::make_shared<SpreadsheetWorkbook>();
    QVector<QPair<QString, QString>> sheetParts;   // name, part
    {
        // The block closes this part before the styles and strings parts are opened.
        PartXml xml(session, workbookPart);
        while (xml.next()) {
            if (!xml.isStartElement())
                continue;
            if (xml.name_() == QLatin1String("workbookPr")) {
                const QString v = xml.attr("date1904");
                book->date1904 = v == QLatin1String("1") || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
            } else if (xml.name_() == QLatin1String("sheet")) {
                // Only worksheets are appended, so chart and dialog sheets do not count toward
                // this limit.
                if (sheetParts.size() >= limits.sheets)
                    throw Failure(QString::fromUtf8("Книга повреждена: в ней более %1 листов").arg(limits.sheets));
                // The relationship id is looked up by its namespace first, then by the literal
                // attribute name.
                const QString id = xml.attributes().value(QLatin1String("http://schemas.openxmlformats.org/officeDocument/2006/relationships"),
                                                          QLatin1String("id")).toString();
                const QString rid = id.isEmpty() ? xml.attr("r:id") : id;
                const auto rel = rels.constFind(rid);
                // Chart sheets and dialog sheets have no cells; only worksheets are read.
                if (rel != rels.constEnd() && rel->type.endsWith(QLatin1String("/worksheet")))
                    sheetParts.append({xml.attr("name"), rel->target});
                else if (rel == rels.constEnd())
                    qWarning("activeqt: sheet \"%s\" has no part; skipped", qPrintable(xml.attr("name")));
            }
        }
    }
    // Both are read before any sheet, since every sheet's values depend on them.
    const QVector<bool> dateStyles = readDateStyles(session, stylesPart);
    const QVector<QString> strings = readSharedStrings(session, stringsPart);

    // A part that several sheets name is read once; those sheets share its cells until one of
    // them is written to.
    QHash<QString, std::shared_ptr<SpreadsheetSheet>> readParts;
    for (const auto &sheetPart : sheetParts) {
        // Keys are lower case, matching the case-insensitive lookup of parts.
        const QString key = sheetPart.second.toLower();
        const auto earlier = readParts.constFind(key);
        if (earlier != readParts.constEnd()) {
            // The copy carries the earlier sheet's name, hence setName. Its cells are not charged
            // to the budget again.
            auto sheet = std::make_shared<SpreadsheetSheet>(**earlier);
            sheet->setName(sheetPart.first);
            book->sheets.append(sheet);
            continue;
        }
        auto sheet = std::make_shared<SpreadsheetSheet>(sheetPart.first);
        SheetReport report;
        readSheet(session, sheetPart.second, *sheet, strings, dateStyles, book->date1904, &report);
        if (report.badStringIndexes)
            qWarning("activeqt: sheet \"%s\": %d cells point past the %d shared strings; read as empty",
                     qPrintable(sheet->name()), report.badStringIndexes, strings.size());
        if (report.badReferences)
            qWarning("activeqt: sheet \"%s\": %d cells with an impossible address skipped",
                     qPrintable(sheet->name()), report.badReferences);
        readParts.insert(key, sheet);
        book->sheets.append(sheet);
    }
    // Also fails when every sheet listed was a chart sheet or had no part.
    if (book->sheets.isEmpty())
        throw Failure(QStringLiteral("the workbook has no worksheet"));
    return book;
}

} // namespace

std::shared_ptr<SpreadsheetWorkbook> XlsxFileReader::read(QIODevice *device, QString *error, const Limits &limits)
{
    // The archive is closed on every path below. error is written only on failure. Exceptions
    // other than Failure and bad_alloc are not caught here.
    QuaZip zip(device);
    if (!zip.open(QuaZip::mdUnzip)) {
        if (error)
            *error = QStringLiteral("not a zip archive (zip error %1)").arg(zip.getZipError());
        return {};
    }
    try {
        auto book = readArchive(zip, limits);
        zip.close();
        return book;
    } catch (const Failure &failure) {
        zip.close();
        if (error)
            *error = failure.text;
    } catch (const std::bad_alloc &) {
        zip.close();
        if (error)
            *error = QString::fromUtf8("Книга слишком велика: для неё не хватило памяти");
    }
    return {};
}

std::shared_ptr<SpreadsheetWorkbook> XlsxFileReader::read(QIODevice *device, QString *error)
{
    // Uses the default Limits.
    return read(device, error, Limits());
}

std::shared_ptr<SpreadsheetWorkbook> XlsxFileReader::read(const QString &fileName, QString *error, const Limits &limits)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot open \"%1\": %2").arg(fileName, file.errorString());
        return {};
    }
    auto book = read(&file, error, limits);
    // fileName is set only when the read succeeds.
    if (book)
        book->fileName = fileName;
    return book;
}

std::shared_ptr<SpreadsheetWorkbook> XlsxFileReader::read(const QString &fileName, QString *error)
{
    return read(fileName, error, Limits());
}
