// The parts of a small workbook written by hand, one cell of every kind, for the reading tests;
// and workbooks made at run time whose parts unpack far beyond their size (many sheets naming
// one part, huge style tables, zip bombs, large sheets), for the tests and the benchmark.
#ifndef WORKBOOKPARTS_H
#define WORKBOOKPARTS_H

#include "xlsxfilereader.h"

#include <QBuffer>

#include <functional>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

namespace WorkbookParts {

using Parts = QVector<QPair<QString, QByteArray>>;

// Only the workbook part gets its own content type; every other `.xml` entry falls back to the
// generic `application/xml` default, and `.rels` entries get the relationships type.
inline const char contentTypes[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/></Types>)";
// The package's root relationship points the office document at `xl/workbook.xml`, so a reader has
// to resolve this part before it can find any other.
inline const char packageRels[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)";
// The workbook's relationships: `rId1` to the one sheet part, `rId2` to the styles and `rId3` to
// the shared strings. Every `<sheet>` built below names `rId1`, so every sheet resolves to
// `worksheets/sheet1.xml`.
inline const char workbookRels[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/><Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>)";
// A cell's `s` attribute indexes `cellXfs` from 0: `s="1"` gives format 14, `s="2"` gives the
// custom 164, `s="3"` gives 4 and `s="4"` gives the custom 165. Only 164 and 165 are defined in
// `numFmts`, so the reader must know 14 and 4 itself. Format 165 starts with a quoted literal,
// written with `&quot;` entities.
inline const char styles[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><numFmts count="2"><numFmt numFmtId="164" formatCode="dd.mm.yyyy"/><numFmt numFmtId="165" formatCode="&quot;д.&quot;0.00"/></numFmts><cellStyleXfs count="1"><xf numFmtId="14"/></cellStyleXfs><cellXfs count="5"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="4"/><xf numFmtId="165"/></cellXfs></styleSheet>)";
// Index 0 is plain text. Index 1 is rich text in two runs whose values join. Its `rPh` phonetic
// text must not join them, and the second run keeps its trailing space under
// `xml:space="preserve"`. Index 2 is an empty `<t/>`.
inline const char sharedStrings[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="3" uniqueCount="3"><si><t>ИД</t></si><si><r><rPr><b/></rPr><t>Дата </t></r><r><t xml:space="preserve">окончания </t></r><rPh><t>ignored</t></rPh></si><si><t/></si></sst>)";
// Row 1 holds every text form: shared strings, an inline string whole and in runs, a formula with
// its cached `str` value, and an error. Row 2 holds a plain number, numbers under each style and a
// boolean. Row 3 has no `r` on the row or its cells, so positions follow from order; it holds a
// styled cell with no value and a number in exponent notation. Row 4 holds the empty shared string
// and small values under style 1.
inline const char sheet1[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><dimension ref="A1:F4"/><sheetData>
<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="inlineStr"><is><t>Сумма</t></is></c><c r="D1" t="inlineStr"><is><r><t>Рас</t></r><r><t>чёт</t></r></is></c><c r="E1" t="str"><f>A1</f><v>ИД</v></c><c r="F1" t="e"><v>#N/A</v></c></row>
<row r="2"><c r="A2"><v>123</v></c><c r="B2" s="1"><v>42434</v></c><c r="C2" s="2"><v>42434.5</v></c><c r="D2" s="3"><v>1500000.5</v></c><c r="E2" t="b"><v>1</v></c><c r="F2" s="4"><v>2.5</v></c></row>
<row><c t="b"><v>0</v></c><c s="3"/><c><v>1E10</v></c></row>
<row r="4"><c r="A4" t="s"><v>2</v></c><c r="B4" s="1"><v>60</v></c><c r="C4" s="1"><v>0.75</v></c></row>
</sheetData></worksheet>)";

// `date1904` becomes the `workbookPr` attribute `"1"` or `"0"`, which selects the date system that
// serial numbers in date-formatted cells count from. The one sheet is linked through `rId1`.
inline QByteArray workbookXml(bool date1904)
{
    return QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><workbookPr date1904=")")
        + (date1904 ? "1" : "0")
        + R"("/><sheets><sheet name="Контракт" sheetId="1" r:id="rId1"/></sheets></workbook>)";
}

// The seven parts of the small workbook, keyed by their paths inside the archive. `zipped` writes
// them in this order, and `date1904` goes through to `workbookXml` unchanged.
inline Parts baseParts(bool date1904 = false)
{
    return {{"[Content_Types].xml", contentTypes}, {"_rels/.rels", packageRels},
            {"xl/workbook.xml", workbookXml(date1904)}, {"xl/_rels/workbook.xml.rels", workbookRels},
            {"xl/styles.xml", styles}, {"xl/sharedStrings.xml", sharedStrings},
            {"xl/worksheets/sheet1.xml", sheet1}};
}

// Each name and content pair becomes one stored entry in an in-memory archive. An empty array
// means the archive or some entry could not be opened, so callers test for failure with
// `isEmpty()`.
inline QByteArray zipped(const Parts &parts)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdCreate))
        return {};
    for (const auto &part : parts) {
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(part.first)))
            return {};
        file.write(part.second);
        file.close();
    }
    // Closing the archive writes its central directory, so the buffer is read only after the
    // close.
    zip.close();
    return buffer.data();
}

// The buffer is destroyed when this returns, so whatever `read` needs from the device it must take
// during the call.
inline std::shared_ptr<SpreadsheetWorkbook> readBytes(const QByteArray &bytes, QString *error)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return XlsxFileReader::read(&buffer, error);
}

// This is the same as the overload above, with explicit limits so a test can make the reader
// refuse parts that unpack beyond them.
inline std::shared_ptr<SpreadsheetWorkbook> readBytes(const QByteArray &bytes, QString *error,
                                                      const XlsxFileReader::Limits &limits)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return XlsxFileReader::read(&buffer, error, limits);
}

// A part written chunk by chunk, so that parts of hundreds of megabytes never stand whole in
// memory: the writer is called with a function that takes each chunk.
struct StreamedPart {
    // The entry's path inside the archive.
    QString name;
    // Called with a sink, and calls it with every chunk of the part in order. `zipTo` calls it
    // once per archive built, and the captured state must allow it to run again for the next
    // archive.
    std::function<void(const std::function<void(const QByteArray &)> &)> write;
};

// The archive into the device, packed as hard as zlib packs (level 9) or as fast (level 1).
inline bool zipTo(QIODevice *device, const QVector<StreamedPart> &parts, int level = 9)
{
    // Each part becomes one deflated entry at the given level. Any failure to open an entry, any
    // short write or any zip error after closing makes the whole result `false`.
    QuaZip zip(device);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    for (const StreamedPart &part : parts) {
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(part.name), nullptr, 0, Z_DEFLATED, level))
            return false;
        bool ok = true;
        // `ok` latches `false` on the first short write; the `&&` then skips writing every later
        // chunk, although the writer still runs to its end.
        part.write([&](const QByteArray &chunk) { ok = ok && file.write(chunk) == chunk.size(); });
        // The entry is closed before its error is read, so a failure while flushing the last
        // compressed bytes counts as well.
        file.close();
        if (!ok || file.getZipError() != ZIP_OK)
            return false;
    }
    zip.close();
    // Closing the archive can itself fail while writing the directory, so its error decides the
    // result.
    return zip.getZipError() == ZIP_OK;
}

// The streamed form of `zipped`: an empty array means `zipTo` failed.
inline QByteArray zipped(const QVector<StreamedPart> &parts, int level = 9)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    return zipTo(&buffer, parts, level) ? buffer.data() : QByteArray();
}

// The bytes are captured by value, so the part outlives the caller's array. They reach the sink as
// one chunk.
inline StreamedPart wholePart(const QString &name, const QByteArray &bytes)
{
    return {name, [bytes](const std::function<void(const QByteArray &)> &put) { put(bytes); }};
}

// The same chunk over and over: what a zip bomb is made of.
inline StreamedPart repeatedPart(const QString &name, const QByteArray &head, const QByteArray &chunk,
                                 qint64 times, const QByteArray &tail)
{
    // Writes `head`, then `chunk` exactly `times` times, then `tail`, with memory bounded by about
    // one mebibyte whatever `times` is.
    return {name, [=](const std::function<void(const QByteArray &)> &put) {
                put(head);
                // `batch` is how many copies of `chunk` fit in 1 << 20 = 1048576 bytes, at least
                // 1. For a 25-byte chunk, `batch` = 41943; for `times` = 100000, two blocks hold
                // 83886 copies and the remainder is 16114. An empty chunk is counted as one byte
                // long.
                const int batch = int(qMax<qint64>(1, (1 << 20) / qMax(1, chunk.size())));
                const QByteArray block = chunk.repeated(batch);
                qint64 left = times;
                for (; left >= batch; left -= batch)
                    put(block);
                // The remainder is below `batch`, at most 1048576, so the cast to `int` cannot
                // overflow.
                if (left > 0)
                    put(chunk.repeated(int(left)));
                put(tail);
            }};
}

// Built once and returned by reference. It opens `<worksheet>` and `<sheetData>` with no
// `<dimension>`, so rows follow at once; `sheetTail` closes both.
inline const QByteArray &sheetHead()
{
    static const QByteArray head(R"(<?xml version="1.0" encoding="UTF-8"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)");
    return head;
}

inline const QByteArray &sheetTail()
{
    static const QByteArray tail("</sheetData></worksheet>");
    return tail;
}

// A workbook whose sheets, as many as given, all name the one sheet part; that part holds the
// given number of rows of one cell each.
inline QVector<StreamedPart> sheetsNamingOnePart(int sheets, qint64 rows)
{
    // Sheet `i` is named "S" followed by `i` and has sheetId `i`, but every sheet names `rId1`,
    // which `workbookRels` maps to the one sheet part. With 3 sheets and 1000 rows, the reader
    // meets three sheets that each resolve to the same 1000 rows. The archive has no styles or
    // shared strings entries, though `workbookRels` still names them.
    QByteArray workbook(R"(<?xml version="1.0" encoding="UTF-8"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)");
    for (int i = 1; i <= sheets; ++i)
        workbook += "<sheet name=\"S" + QByteArray::number(i) + "\" sheetId=\"" + QByteArray::number(i)
            + "\" r:id=\"rId1\"/>";
    workbook += "</sheets></workbook>";
    // Each repeated row is a single cell with no `r` attributes, so every row takes its position
    // from order.
    return {wholePart("[Content_Types].xml", contentTypes), wholePart("_rels/.rels", packageRels),
            wholePart("xl/workbook.xml", workbook), wholePart("xl/_rels/workbook.xml.rels", workbookRels),
            repeatedPart("xl/worksheets/sheet1.xml", sheetHead(), "<row><c><v>7</v></c></row>", rows, sheetTail())};
}

// The small workbook with its styles part replaced by one of that many number formats and
// that many cell styles.
inline QVector<StreamedPart> hugeStyles(qint64 count)
{
    // Every part of `baseParts` is kept except `xl/styles.xml`. That part is streamed with `count`
    // `numFmt` entries, all reusing id 164, and `count` `xf` entries all pointing at 164, with no
    // `count` attributes for the reader to check against.
    QVector<StreamedPart> parts;
    for (const auto &part : baseParts())
        parts << (part.first == QLatin1String("xl/styles.xml")
                      ? StreamedPart{part.first, [count](const std::function<void(const QByteArray &)> &put) {
                                         put(R"(<?xml version="1.0" encoding="UTF-8"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><numFmts>)");
                                         // `repeatedPart` is used here only for its writer, so its
                                         // name and its head and tail stay empty.
                                         repeatedPart(QString(), QByteArray(),
                                                      R"(<numFmt numFmtId="164" formatCode="dd.mm.yyyy hh:mm:ss"/>)",
                                                      count, QByteArray()).write(put);
                                         put("</numFmts><cellXfs>");
                                         repeatedPart(QString(), QByteArray(), R"(<xf numFmtId="164"/>)", count,
                                                      QByteArray()).write(put);
                                         put("</cellXfs></styleSheet>");
                                     }}
                      : wholePart(part.first, part.second));
    return parts;
}

// The small workbook with its sheet replaced by the given sheet part.
inline QVector<StreamedPart> withSheet(const StreamedPart &sheet)
{
    // Only the writer of the given part is taken; the entry keeps the name from `baseParts`, so
    // `sheet.name` plays no part.
    QVector<StreamedPart> parts;
    for (const auto &part : baseParts())
        parts << (part.first == QLatin1String("xl/worksheets/sheet1.xml") ? StreamedPart{part.first, sheet.write}
                                                                          : wholePart(part.first, part.second));
    return parts;
}

// A sheet of that many rows as a spreadsheet application writes them: a number, a shared
// string, a date and a text of its own in each row.
inline StreamedPart largeSheet(int rows)
{
    // Row `r` holds the number `r` in A, shared string `r % 2` (index 0 or 1, both present) in B,
    // 42000 + `r % 1000` under style 1 in C, and an inline text ending in `r` in D. For `r` = 1234
    // these are 1234, index 0 and 42234.
    return {QStringLiteral("xl/worksheets/sheet1.xml"), [rows](const std::function<void(const QByteArray &)> &put) {
                put(sheetHead());
                QByteArray block;
                for (int r = 1; r <= rows; ++r) {
                    const QByteArray n = QByteArray::number(r);
                    block += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n
                        + "\" t=\"s\"><v>" + QByteArray::number(r % 2) + "</v></c><c r=\"C" + n
                        + "\" s=\"1\"><v>" + QByteArray::number(42000 + r % 1000) + "</v></c><c r=\"D" + n
                        + "\" t=\"inlineStr\"><is><t>Строка " + n + "</t></is></c></row>";
                    // Rows gather until the block passes 1 MiB, so each chunk is just over that
                    // size. The final put sends whatever is left, which may be empty.
                    if (block.size() > (1 << 20)) {
                        put(block);
                        block.clear();
                    }
                }
                put(block);
                put(sheetTail());
            }};
}

} // namespace WorkbookParts

#endif
