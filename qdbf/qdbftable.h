#ifndef QDBFTABLE_H
#define QDBFTABLE_H

#include "qdbfrecord.h"

#include <QByteArray>
#include <QExplicitlySharedDataPointer>
#include <QString>
#include <QVariant>

namespace QDbf {

class QDbfTablePrivate;

// Handle of one existing dBASE or Visual FoxPro table file and its FoxPro memo file: reads
// records at a cursor, appends, rewrites and marks records deleted. Copies share one file,
// one cursor and one error code.
class QDBF_EXPORT QDbfTable
{
public:
    enum OpenMode { ReadOnly = 0, ReadWrite = 1 };
    enum Codepage { CodepageNotSet = 0, IBM866 = 1, Windows1251 = 2, UnsupportedCodepage = 3 };
    enum TableError {
        NoError = 0,
        OpenError = 1,
        PositionError = 2,
        WriteError = 3,
        HeaderError = 5,
        UnsupportedFormat = 6,
        RecordError = 7
    };

    QDbfTable();
    explicit QDbfTable(const QString &dbfFileName);
    QDbfTable(const QDbfTable &other);
    QDbfTable &operator=(const QDbfTable &other);
    ~QDbfTable();

    bool operator==(const QDbfTable &other) const;
    bool operator!=(const QDbfTable &other) const { return !operator==(other); }

    bool open(const QString &fileName, OpenMode openMode = ReadOnly);
    bool open(OpenMode openMode = ReadOnly);
    void close();
    bool isOpen() const;
    OpenMode openMode() const;
    QString fileName() const;
    TableError error() const;

    Codepage codepage() const;
    bool setCodepage(Codepage codepage);

    int size() const;
    int at() const;
    bool first() const;
    bool last() const;
    bool next() const;
    bool previous() const;
    bool seek(int index) const;

    QDbfRecord record() const;
    QVariant value(int index) const;
    QDbfRecord getEmptyRecord() const;

    bool addRecord(const QDbfRecord &record);
    bool addRecord();
    bool updateRecordInTable(const QDbfRecord &record);
    bool removeRecord(int index);

    QByteArray readFptFileMemoData(const QVariant &block) const;
    QString readFptFileMemoString(const QVariant &block) const;
    QVariant writeFptFileMemoData(const QByteArray &data);
    QVariant writeFptFileMemoString(const QString &text);
    // The outcome of the last memo call: NoError, OpenError (no memo file to open),
    // HeaderError (a memo header that is cut short or gives a block size no memo file has),
    // RecordError (a block header the file does not hold) or WriteError. Memo calls leave
    // error() as it was.
    TableError memoError() const;

    // The memo file of a table file: the table's name with its extension ".dbf", in any case,
    // made ".fpt" in the case of the memo file on disk (the extension's own case when there
    // is none yet); empty for a table file without that extension, which has no memo file.
    static QString memoFileName(const QString &tableFileName);

    // The 8-bit code page used for memo texts, and for character fields of tables whose
    // code-page byte is unset or unknown: the program's code page of files for outside
    // programs (SystemUtils::getFileCodecName, Windows-1251 unless set). Setting it here sets
    // that setting; an unknown name is refused and logged.
    static bool setLocal8BitCodecName(const QByteArray &codecName);
    static QByteArray local8BitCodecName();

private:
    QExplicitlySharedDataPointer<QDbfTablePrivate> d;
};

QDBF_EXPORT QDebug operator<<(QDebug debug, const QDbfTable &table);

} // namespace QDbf

#endif
