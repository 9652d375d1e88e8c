// Builds table and memo files byte by byte: the library never creates them, so tests make
// their own, exactly as another program would have left them.
#ifndef DBFFIXTURE_H
#define DBFFIXTURE_H

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVector>

namespace DbfFixture {

// One column of a table. The header keeps at most the first 11 bytes of the name and stores length
// and decimals in one byte each.
struct FieldDef
{
    QByteArray name;
    char type;
    int length;
    int decimals;
};

// Writes the low `width` bytes of v, least significant first, and drops higher bytes. For example,
// v = 0x0102 with width 2 at position 8 sets b[8] = 0x02 and b[9] = 0x01.
inline void putLittle(QByteArray &b, int at, quint32 v, int width)
{
    for (int i = 0; i < width; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

// Always writes four bytes, most significant first, as the memo file layout built below expects.
inline void putBig(QByteArray &b, int at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + 3 - i] = char((v >> (8 * i)) & 0xFF);
}

// One byte for the deletion flag that starts each record, plus every field's length. Fields of
// lengths 10 and 5 give 16.
inline int recordLength(const QVector<FieldDef> &fields)
{
    int length = 1;
    for (const FieldDef &f : fields)
        length += f.length;
    return length;
}

// Lays out a 32-byte fixed part, 32 bytes per field descriptor and one closing byte. For versions
// 0x30 and 0x31 it adds 263 zero bytes. Two fields give 97 bytes for version 0x03 and 360 for
// version 0x30.
inline QByteArray header(uchar version, const QVector<FieldDef> &fields, quint32 count,
                         uchar codepage = 0xC9)
{
    const bool foxPro = version == 0x30 || version == 0x31;
    const int headerLength = 32 + 32 * fields.size() + 1 + (foxPro ? 263 : 0);
    QByteArray b(headerLength, '\0');
    b[0] = char(version);
    b[1] = 126; b[2] = 12; b[3] = 14;
    putLittle(b, 4, count, 4);
    putLittle(b, 8, quint32(headerLength), 2);
    putLittle(b, 10, quint32(recordLength(fields)), 2);
    b[29] = char(codepage);
    // Starts at 1 because byte 0 of each record is the deletion flag, matching the layout record()
    // produces.
    int offset = 1;
    for (int i = 0; i < fields.size(); ++i) {
        const int at = 32 + 32 * i;
        const FieldDef &f = fields.at(i);
        // Shorter names stay zero-padded because the array starts zero-filled.
        for (int c = 0; c < f.name.size() && c < 11; ++c)
            b[at + c] = f.name.at(c);
        b[at + 11] = f.type;
        putLittle(b, at + 12, quint32(offset), 4);
        b[at + 16] = char(f.length);
        b[at + 17] = char(f.decimals);
        offset += f.length;
    }
    // The closing byte sits right after the last descriptor, before any 263-byte extra part.
    b[32 + 32 * fields.size()] = 0x0D;
    return b;
}

// A record's bytes: the flag, then each field's bytes padded with spaces to its length.
inline QByteArray record(const QVector<FieldDef> &fields, const QVector<QByteArray> &values,
                         bool deleted = false)
{
    // A missing value is an empty array, so that field becomes all spaces. Longer values are cut
    // to the field length.
    QByteArray b(1, deleted ? '*' : ' ');
    for (int i = 0; i < fields.size(); ++i)
        b += values.value(i).leftJustified(fields.at(i).length, ' ', true);
    return b;
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Fails if the file can't be opened or fewer bytes than given were written.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    // An unreadable file and an empty file both give an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeTable(const QString &path, uchar version, const QVector<FieldDef> &fields,
                       const QVector<QByteArray> &records, uchar codepage = 0xC9)
{
    // The record count written is records.size(), deleted records included. Records are appended
    // unchanged, so they must be built with record() from the same fields.
    QByteArray bytes = header(version, fields, quint32(records.size()), codepage);
    for (const QByteArray &r : records)
        bytes += r;
    bytes += char(0x1A);
    return writeFile(path, bytes);
}

// An empty FoxPro memo file: a 512-byte header with the next free block and the block size.
inline QByteArray memoHeader(quint32 blockSize)
{
    // The first free block is the number of blocks the 512-byte header fills, rounded up. Block
    // size 64 gives 8, block size 512 gives 1.
    QByteArray b(512, '\0');
    putBig(b, 0, (512 + blockSize - 1) / blockSize);
    putBig(b, 4, blockSize);
    return b;
}

inline QByteArray memoBlock(quint32 blockSize, const QByteArray &data)
{
    // An 8-byte block header holds type 1 and the data length, both big-endian. The data follows,
    // zero-padded to a whole number of blocks: 10 bytes of data with block size 64 gives 18,
    // padded to 64.
    QByteArray b(8, '\0');
    putBig(b, 0, 1);
    putBig(b, 4, quint32(data.size()));
    b += data;
    const int whole = int((b.size() + blockSize - 1) / blockSize * blockSize);
    b += QByteArray(whole - b.size(), '\0');
    return b;
}

// Reads back big-endian numbers from memo bytes, so tests can check what the library wrote.
// Positions at through at + 3 must exist.
inline quint32 big32At(const QByteArray &b, int at)
{
    return quint32(uchar(b.at(at))) << 24 | quint32(uchar(b.at(at + 1))) << 16
        | quint32(uchar(b.at(at + 2))) << 8 | quint32(uchar(b.at(at + 3)));
}

// Little-endian counterpart, for table header fields such as the record count at byte 4.
inline quint32 little32At(const QByteArray &b, int at)
{
    return quint32(uchar(b.at(at))) | quint32(uchar(b.at(at + 1))) << 8
        | quint32(uchar(b.at(at + 2))) << 16 | quint32(uchar(b.at(at + 3))) << 24;
}

} // namespace DbfFixture

#endif
