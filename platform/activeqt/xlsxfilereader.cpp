#include "xlsxfilereader.h"

#include <QFile>
#include <QXmlStreamReader>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

namespace {

class Failure
{
public:
    explicit Failure(QString why) : text(std::move(why)) {}
    QString text;
};

// One read of one file: the open archive and what was taken from it so far.
class ReadSession
{
public:
    explicit ReadSession(QuaZip *zip) : m_zip(zip) {}

    bool hasEntry(const QString &name) { return m_zip->setCurrentFile(name, QuaZip::csInsensitive); }

    QByteArray entry(const QString &name)
    {
        if (!m_zip->setCurrentFile(name, QuaZip::csInsensitive))
            throw Failure(QStringLiteral("part \"%1\" is missing").arg(name));
        QuaZipFile file(m_zip);
        if (!file.open(QIODevice::ReadOnly))
            throw Failure(QStringLiteral("part \"%1\" cannot be opened (zip error %2)")
                              .arg(name).arg(file.getZipError()));
        QByteArray data;
        char buffer[65536];
        for (;;) {
            const qint64 n = file.read(buffer, sizeof buffer);
            if (n < 0)
                throw Failure(QStringLiteral("part \"%1\" is damaged (zip error %2)")
                                  .arg(name).arg(file.getZipError()));
            if (n == 0)
                break;
            m_total += n;
            if (data.size() + n > XlsxFileReader::maxEntrySize || m_total > XlsxFileReader::maxTotalSize)
                throw Failure(QStringLiteral("part \"%1\" unpacks to more than the limit").arg(name));
            data.append(buffer, int(n));
        }
        file.close();
        if (file.getZipError() != UNZ_OK)
            throw Failure(QStringLiteral("part \"%1\" is damaged (zip error %2)")
                              .arg(name).arg(file.getZipError()));
        return data;
    }

private:
    QuaZip *m_zip;
    qint64 m_total = 0;
};

// XML of a part, refusing document type declarations (entity tricks have no place here).
class PartXml : public QXmlStreamReader
{
public:
    PartXml(const QByteArray &data, const QString &part) : QXmlStreamReader(data), m_part(part) {}

    bool next()
    {
        const TokenType t = readNext();
        if (t == DTD)
            throw Failure(QStringLiteral("part \"%1\" has a document type declaration").arg(m_part));
        if (t == Invalid)
            throw Failure(QStringLiteral("part \"%1\" is not well-formed XML: %2 (line %3)")
                              .arg(m_part, errorString()).arg(lineNumber()));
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

private:
    QString m_part;
};

QString resolveTarget(const QString &baseFolder, const QString &target)
{
    if (target.startsWith(QLatin1Char('/')))
        return target.mid(1);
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
    if (!zip.hasEntry(part))
        return result;
    PartXml xml(zip.entry(part), part);
    while (xml.next()) {
        if (xml.isStartElement() && xml.name_() == QLatin1String("Relationship"))
            result.insert(xml.attr("Id"), {resolveTarget(baseFolder, xml.attr("Target")), xml.attr("Type")});
    }
    return result;
}

bool builtInDateFormat(int id)
{
    return (id >= 14 && id <= 22) || (id >= 45 && id <= 47);
}

// Which cell styles show dates.
QVector<bool> readDateStyles(ReadSession &zip, const QString &part)
{
    QVector<bool> dates;
    if (part.isEmpty() || !zip.hasEntry(part))
        return dates;
    PartXml xml(zip.entry(part), part);
    QHash<int, QString> customFormats;
    bool inCellXfs = false;
    while (xml.next()) {
        if (xml.isStartElement()) {
            const QStringRef name = xml.name_();
            if (name == QLatin1String("numFmt")) {
                customFormats.insert(xml.attr("numFmtId").toInt(), xml.attr("formatCode"));
            } else if (name == QLatin1String("cellXfs")) {
                inCellXfs = true;
            } else if (inCellXfs && name == QLatin1String("xf")) {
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
    PartXml xml(zip.entry(part), part);
    while (xml.next()) {
        if (xml.isStartElement() && xml.name_() == QLatin1String("si"))
            strings.append(xml.text());
    }
    return strings;
}

// "B12" into its row and column; false on anything else.
bool parseReference(const QStringRef &ref, int *row, int *column)
{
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
    PartXml xml(zip.entry(part), part);
    int row = 0;
    int column = 0;
    while (xml.next()) {
        if (!xml.isStartElement())
            continue;
        const QStringRef name = xml.name_();
        if (name == QLatin1String("dimension")) {
            sheet.setDeclaredDimension(SpreadsheetAddress::parse(xml.attr("ref")));
        } else if (name == QLatin1String("row")) {
            const QStringRef r = xml.attributes().value(QLatin1String("r"));
            bool ok = false;
            const int number = r.toInt(&ok);
            row = ok ? number : row + 1;
            column = 0;
        } else if (name == QLatin1String("c")) {
            const QXmlStreamAttributes attributes = xml.attributes();
            const QStringRef ref = attributes.value(QLatin1String("r"));
            int cellRow = row, cellColumn = column + 1;
            if (!ref.isEmpty() && !parseReference(ref, &cellRow, &cellColumn)) {
                ++report->badReferences;
                xml.skipCurrentElement();
                continue;
            }
            row = cellRow;
            column = cellColumn;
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
            while (depth > 0 && xml.next()) {
                if (xml.isStartElement()) {
                    if (xml.name_() == QLatin1String("v")) {
                        rawValue = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                        if (xml.hasError())
                            throw Failure(QStringLiteral("part \"%1\" is not well-formed XML: %2")
                                              .arg(part, xml.errorString()));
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
            if (value.isValid() || style != 0)
                sheet.cellRef(row, column).value = value;
        }
    }
}

std::shared_ptr<SpreadsheetWorkbook> readArchive(QuaZip &zip)
{
    if (zip.getEntriesCount() > XlsxFileReader::maxEntries)
        throw Failure(QStringLiteral("archive has %1 entries, more than a workbook has").arg(zip.getEntriesCount()));
    ReadSession session(&zip);

    QString workbookPart = QStringLiteral("xl/workbook.xml");
    const auto packageRels = readRelationships(session, QStringLiteral("_rels/.rels"), QString());
    for (const Relationship &r : packageRels)
        if (r.type.endsWith(QLatin1String("/officeDocument")))
            workbookPart = r.target;
    if (!session.hasEntry(workbookPart))
        throw Failure(QStringLiteral("no workbook part: not a spreadsheet file"));
    const int slash = workbookPart.lastIndexOf(QLatin1Char('/'));
    const QString folder = workbookPart.left(slash + 1);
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
        PartXml xml(session.entry(workbookPart), workbookPart);
        while (xml.next()) {
            if (!xml.isStartElement())
                continue;
            if (xml.name_() == QLatin1String("workbookPr")) {
                const QString v = xml.attr("date1904");
                book->date1904 = v == QLatin1String("1") || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
            } else if (xml.name_() == QLatin1String("sheet")) {
                if (sheetParts.size() >= XlsxFileReader::maxSheets)
                    throw Failure(QStringLiteral("more sheets than a workbook holds"));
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
    const QVector<bool> dateStyles = readDateStyles(session, stylesPart);
    const QVector<QString> strings = readSharedStrings(session, stringsPart);

    for (const auto &sheetPart : sheetParts) {
        auto sheet = std::make_shared<SpreadsheetSheet>(sheetPart.first);
        SheetReport report;
        readSheet(session, sheetPart.second, *sheet, strings, dateStyles, book->date1904, &report);
        if (report.badStringIndexes)
            qWarning("activeqt: sheet \"%s\": %d cells point past the %d shared strings; read as empty",
                     qPrintable(sheet->name()), report.badStringIndexes, strings.size());
        if (report.badReferences)
            qWarning("activeqt: sheet \"%s\": %d cells with an impossible address skipped",
                     qPrintable(sheet->name()), report.badReferences);
        book->sheets.append(sheet);
    }
    if (book->sheets.isEmpty())
        throw Failure(QStringLiteral("the workbook has no worksheet"));
    return book;
}

} // namespace

std::shared_ptr<SpreadsheetWorkbook> XlsxFileReader::read(QIODevice *device, QString *error)
{
    QuaZip zip(device);
    if (!zip.open(QuaZip::mdUnzip)) {
        if (error)
            *error = QStringLiteral("not a zip archive (zip error %1)").arg(zip.getZipError());
        return {};
    }
    try {
        auto book = readArchive(zip);
        zip.close();
        return book;
    } catch (const Failure &failure) {
        zip.close();
        if (error)
            *error = failure.text;
    } catch (const std::bad_alloc &) {
        zip.close();
        if (error)
            *error = QStringLiteral("out of memory");
    }
    return {};
}

std::shared_ptr<SpreadsheetWorkbook> XlsxFileReader::read(const QString &fileName, QString *error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot open \"%1\": %2").arg(fileName, file.errorString());
        return {};
    }
    auto book = read(&file, error);
    if (book)
        book->fileName = fileName;
    return book;
}
