/*
 * Creates an empty FoxPro 2.x register table and its memo file by writing their headers byte by
 * byte, then reads the table back through the QDbf library to confirm it. The create step checks
 * the path and the fields, writes the table before the memo, and removes both when the memo or the
 * read-back fails. The register's fixed field list is made at the path an option names when
 * nothing is there yet.
 */
#include "sdridregister.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextCodec>
#include <QtDebug>

#include "objecthelper.h"
#include "qdbftable.h"
#include "systemutils.h"

namespace {

const char tableVersion = char(0xF5);     // FoxPro 2.x with a memo file
// The memo header's 512 bytes fill blocks 0 to 7 of this size, so the first free block is 8.
const quint32 memoBlockSize = 64;

// Writes the low width bytes of value, least significant first: 1569 with width 2 gives 0x21 then
// 0x06.
void putLittle(QByteArray &bytes, int at, quint32 value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xFF);
}

// Writes all four bytes, most significant first: 64 gives 00 00 00 40.
void putBig(QByteArray &bytes, int at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + 3 - i] = char((value >> (8 * i)) & 0xFF);
}

// The code-page byte of a new table: the program's code page of files for outside programs.
// A code page that the table format cannot name is left unset, and readers take their own.
char codePageByte()
{
    QTextCodec *codec = SystemUtils::getFileCodec();
    if (codec == QTextCodec::codecForName("Windows-1251"))
        return char(0xC9);
    if (codec == QTextCodec::codecForName("IBM 866"))
        return char(0x65);
    qWarning().noquote() << "SdRidRegister: the code page" << SystemUtils::getFileCodecName()
                         << "has no mark in a DBF table; the new register leaves it unset";
    return 0;
}

// Logs the message, hands it to the caller when error is non-null, and returns false so callers
// can end with return fail(...).
bool fail(QString *error, const QString &message)
{
    qWarning().noquote() << "SdRidRegister:" << message;
    if (error)
        *error = message;
    return false;
}

bool writeNew(const QString &path, const QByteArray &bytes, QString *error)
{
    QFile file(path);
    // NewOnly refuses a file that already exists, so a file made after the existence check in
    // create is never overwritten.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return fail(error, QStringLiteral("%1 not created: %2").arg(path, file.errorString()));
    if (file.write(bytes) != bytes.size() || !file.flush())
        return fail(error, QStringLiteral("%1 not written: %2").arg(path, file.errorString()));
    return true;
}

} // namespace

// The register's 48 fields in table order; create gives them a header of 32 + 32 × 48 + 1 = 1569
// bytes.
QVector<SdRidRegister::Field> SdRidRegister::fields()
{
    return {
        {"DATESTAMP", 'D', 8, 0},  {"NA", 'C', 2, 0},         {"NCA", 'M', 10, 0},
        {"NCB", 'M', 10, 0},       {"NCJ", 'M', 10, 0},       {"NDB", 'M', 10, 0},
        {"NDA", 'C', 2, 0},        {"NDC", 'C', 50, 0},       {"NDDA", 'M', 10, 0},
        {"KODPATISL", 'C', 2, 0},  {"NDEA", 'M', 10, 0},      {"NDEB", 'C', 30, 0},
        {"NDEC", 'D', 8, 0},       {"NDED", 'C', 254, 0},     {"NDFA", 'M', 10, 0},
        {"NDFB", 'M', 10, 0},      {"NEAA", 'C', 254, 0},     {"NEAB", 'C', 100, 0},
        {"NEAC", 'C', 254, 0},     {"TELEFON", 'C', 30, 0},   {"NEAD", 'C', 10, 0},
        {"NEAE", 'C', 12, 0},      {"NEAF", 'C', 9, 0},       {"OGRN_ISP", 'C', 15, 0},
        {"NEBA", 'C', 254, 0},     {"NEBB", 'C', 100, 0},     {"NEBC", 'C', 254, 0},
        {"TELEFON29", 'C', 30, 0}, {"NEBD", 'C', 10, 0},      {"NEBE", 'C', 12, 0},
        {"NEBF", 'C', 9, 0},       {"OGRN_SISP", 'C', 15, 0}, {"NFAA", 'C', 254, 0},
        {"NFA", 'C', 100, 0},      {"NFC", 'C', 254, 0},      {"TELEFON32", 'C', 30, 0},
        {"NFD", 'C', 7, 0},        {"NFE", 'C', 10, 0},       {"NFF", 'C', 12, 0},
        {"NFG", 'C', 9, 0},        {"NGAA", 'C', 100, 0},     {"NGAB", 'D', 8, 0},
        {"NGB", 'M', 10, 0},       {"STOIM_RID", 'N', 15, 2}, {"GOD_BEG", 'N', 4, 0},
        {"GOD_END", 'N', 4, 0},    {"NOM_ETAP", 'C', 10, 0},  {"NAME_ETAP", 'M', 10, 0},
    };
}

QString SdRidRegister::memoPath(const QString &dbfPath)
{
    return QDbf::QDbfTable::memoFileName(dbfPath);
}

bool SdRidRegister::create(const QString &dbfPath, const QVector<Field> &fields, QString *error)
{
    const QString memo = memoPath(dbfPath);
    // An empty memo name from the library means no memo file can be paired with the table, so
    // nothing is created.
    if (memo.isEmpty())
        return fail(error, QStringLiteral("%1: the table file must end in \".DBF\" so its memo file can be found").arg(dbfPath));
    if (QFileInfo::exists(dbfPath) || QFileInfo::exists(memo))
        return fail(error, QStringLiteral("%1 or its memo file exists already; it is left as it is").arg(dbfPath));
    if (fields.isEmpty() || fields.size() > 255)
        return fail(error, QStringLiteral("a table takes 1 to 255 fields, not %1").arg(fields.size()));
    // Starts at 1 because each record's first byte comes before its fields, which is also why the
    // first field's offset is 1; at most 1 + 255 × 254 = 64771, which fits its two header bytes.
    int recordLength = 1;
    for (const Field &f : fields) {
        // A name longer than 10 bytes would reach the type byte at offset 11 of its 32-byte
        // descriptor.
        if (f.name.isEmpty() || f.name.size() > 10 || f.length < 1 || f.length > 254)
            return fail(error, QStringLiteral("field \"%1\" cannot be described").arg(QString::fromLatin1(f.name)));
        recordLength += f.length;
    }
    if (!QDir().mkpath(QFileInfo(dbfPath).absolutePath()))
        return fail(error, QStringLiteral("folder of %1 not created").arg(dbfPath));

    // The header of a table without records: 32 bytes, one descriptor per field, 0x0D.
    const int headerLength = 32 + 32 * fields.size() + 1;
    QByteArray table(headerLength, '\0');
    const QDate today = QDate::currentDate();
    table[0] = tableVersion;
    table[1] = char(today.year() % 100);
    table[2] = char(today.month());
    table[3] = char(today.day());
    putLittle(table, 8, quint32(headerLength), 2);
    putLittle(table, 10, quint32(recordLength), 2);
    table[29] = codePageByte();
    int offset = 1;
    for (int i = 0; i < fields.size(); ++i) {
        const Field &f = fields.at(i);
        const int at = 32 + 32 * i;
        for (int c = 0; c < f.name.size(); ++c)
            table[at + c] = f.name.at(c);
        table[at + 11] = f.type;
        putLittle(table, at + 12, quint32(offset), 4);
        table[at + 16] = char(f.length);
        table[at + 17] = char(f.decimals);
        offset += f.length;
    }
    // The byte after the last descriptor ends the header; the 0x1A appended after it makes the
    // file headerLength + 1 bytes long.
    table[headerLength - 1] = 0x0D;
    table.append(char(0x1A));

    QByteArray memoHeader(512, '\0');
    // Both values are big-endian: first the next free block, (512 + 63) / 64 = 8, then the block
    // size.
    putBig(memoHeader, 0, (512 + memoBlockSize - 1) / memoBlockSize);
    putBig(memoHeader, 4, memoBlockSize);

    if (!writeNew(dbfPath, table, error))
        return false;
    // The table is removed when its memo cannot be written, so no table is left without its memo.
    if (!writeNew(memo, memoHeader, error)) {
        QFile::remove(dbfPath);
        return false;
    }

    // What the register's users will see: the library must read it back as made.
    QDbf::QDbfTable check;
    // The table must read back with no records and with as many fields as were described; anything
    // else removes both files.
    bool ok = check.open(dbfPath, QDbf::QDbfTable::ReadWrite) && check.size() == 0
              && check.getEmptyRecord().count() == fields.size();
    check.close();
    if (!ok) {
        QFile::remove(dbfPath);
        QFile::remove(memo);
        return fail(error, QStringLiteral("%1 was made but does not read back as a table of %2 fields")
                               .arg(dbfPath).arg(fields.size()));
    }
    return true;
}

void SdRidRegister::createWhereTheOptionPoints(const ObjectHelper &helper)
{
    // Separators become forward slashes and the path is cleaned, so an empty option stays empty
    // and "./" becomes ".".
    const QString path = QDir::cleanPath(QDir::fromNativeSeparators(
        helper.getOptionValue(QStringLiteral("ПутьКСдРид")).toString()));
    // Nothing is made for an unset option or when any file or folder already exists at the path.
    if (path.isEmpty() || path == QLatin1String(".") || QFileInfo::exists(path))
        return;
    QString error;
    if (!create(path, fields(), &error))
        qWarning().noquote() << "SdRidRegister: no register made for the demo:" << error;
}
