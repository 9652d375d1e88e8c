// The data-set file "Tablora.ini" that hands a report's queries to the runner: blocks of lines,
// "#name" opening a data set whose rows the following SQL gives, "@name" a report variable whose
// value the following lines give; an empty line closes a block. Both sides use UTF-8.
//
// A text read by those rules alone would not be the text written: its lines would be joined by
// blanks (a line comment would swallow the lines after it), its blank lines would end it, and a
// line of it that begins with "#" or "@" (a carriage return before either too) would open a block
// of its own. So the client writes the file in its escaped form, which its first line names
// (escapedFormLine()): each text line follows a "|", and "\" escapes a backslash ("\\"), a
// carriage return ("\r"), a line feed ("\n", in a name) and a zero character ("\0"); a block's
// text is its lines joined by line feeds, and so the runner reads exactly the text the client
// checked, whatever it holds. A file without that first line is read by the plain rules.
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
        QString sqlView;  // its text: in the escaped form as written, else its lines, each after a blank
        bool operator==(const Block &other) const { return alias == other.alias && sqlView == other.sqlView; }
    };
    // One report query as the executor writes it.
    struct DataSet {
        QString name;
        QString sql;
    };

    static QString fileName() { return QStringLiteral("Tablora.ini"); }
    static const int aliasLength = 500;
    // The first line of a file in the escaped form; a line outside any block, which the plain
    // rules pass over.
    static QString escapedFormLine() { return QStringLiteral("; Tablora.ini 2: text lines after \"|\", \"\\\" escapes"); }

    // Creates or replaces the file in the escaped form: UTF-8 without a byte-order mark, lines
    // ending in CR LF, for every data set "#" and its name, then its SQL's lines. False with the
    // reason in *error.
    static bool write(const QString &path, const QList<DataSet> &dataSets, QString *error = nullptr);

    // The runner's reader: fills blocks from the file; false, with the message the runner
    // shows in *message, when the file is missing or cannot be opened. Lines end at LF or CR LF,
    // a lone CR is dropped and the last line needs no line end; lines outside a block are ignored.
    static bool read(const QString &path, QList<Block> *blocks, QString *message = nullptr);
    // The same over the file's bytes.
    static QList<Block> parse(const QByteArray &content);

    // A text as one line of the escaped form, and back; a backslash before any other character
    // stands for itself.
    static QString escaped(const QString &text);
    static QString unescaped(const QString &line);
};

#endif
