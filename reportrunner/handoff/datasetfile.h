// The data-set file "Tablora.ini" that hands a report's queries to the runner: blocks of lines,
// "#name" opening a data set whose rows the following SQL gives, "@name" a report variable whose
// value the following lines give; an empty line closes a block. Both sides use UTF-8.
#ifndef DATASETFILE_H
#define DATASETFILE_H

#include <QList>
#include <QString>

class DataSetFile
{
public:
    // One block as the runner reads it.
    struct Block {
        QString alias;    // the block's first line whole, "#" or "@" included, at most 500 characters
        QString sqlView;  // its text lines, each after a blank
        bool operator==(const Block &other) const { return alias == other.alias && sqlView == other.sqlView; }
    };
    // One report query as the executor writes it.
    struct DataSet {
        QString name;
        QString sql;
    };

    static QString fileName() { return QStringLiteral("Tablora.ini"); }
    static const int aliasLength = 500;

    // Creates or replaces the file: UTF-8 without a byte-order mark, lines ending in CR LF, for
    // every data set "#" and its name, then its SQL. The reader would cut an SQL text at an
    // empty line and open a block at a line that begins with "#" or "@", so blank lines of the
    // SQL are left out and such a line is written after a blank: the SQL means the same and
    // reaches the runner whole. False with the reason in *error.
    static bool write(const QString &path, const QList<DataSet> &dataSets, QString *error = nullptr);

    // The runner's reader: fills blocks from the file; false, with the message the runner
    // shows in *message, when the file is missing or cannot be opened. Lines end at LF or CR LF,
    // a lone CR is dropped and the last line needs no line end; lines outside a block are ignored.
    static bool read(const QString &path, QList<Block> *blocks, QString *message = nullptr);
    // The same over the file's bytes.
    static QList<Block> parse(const QByteArray &content);
};

#endif
