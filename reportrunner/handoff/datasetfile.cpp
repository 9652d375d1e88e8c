/*
 * Writes and reads the hand-off file that lists data sets and their SQL texts. write puts a marker
 * line first, then for each data set a "#" line with its name followed by one "|" line for each
 * line of its SQL text. All of these are escaped, so backslashes, carriage returns, line feeds and
 * NUL characters survive. parse accepts both that escaped form and a plain form without the
 * marker. In the plain form a block's following lines are appended to its text with blanks between
 * them. In both forms a block opens at a line beginning with "#" or "@" and closes at an empty
 * line or the next block.
 */
#include "datasetfile.h"
#include "reportrunnerhandoff.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace {

// Begins every text line, so a blank SQL line or one beginning with "#" or "@" still neither
// closes nor opens a block.
const char textMark = '|';

bool opensBlock(const QString &line)
{
    return line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char('@'));
}

} // namespace

QString DataSetFile::escaped(const QString &text)
{
    // A backslash is doubled and CR, LF and NUL become two-character escapes. For example "C:\x"
    // followed by a line feed becomes the literal C:\\x\n.
    QString line;
    line.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            line += QLatin1String("\\\\");
            break;
        case '\r':
            line += QLatin1String("\\r");
            break;
        case '\n':
            line += QLatin1String("\\n");
            break;
        case 0:
            line += QLatin1String("\\0");
            break;
        default:
            line += c;
        }
    }
    return line;
}

QString DataSetFile::unescaped(const QString &line)
{
    QString text;
    text.reserve(line.size());
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        // A lone backslash at the very end is kept as it is.
        if (c != QLatin1Char('\\') || i + 1 == line.size()) {
            text += c;
            continue;
        }
        switch (line.at(i + 1).unicode()) {
        case '\\':
            text += QLatin1Char('\\');
            break;
        case 'r':
            text += QLatin1Char('\r');
            break;
        case 'n':
            text += QLatin1Char('\n');
            break;
        case '0':
            text += QChar(0);
            break;
        default:
            // An unknown escape such as \t stays as a backslash followed by t; continue skips the
            // ++i so the t is read as an ordinary character.
            text += c;
            continue;
        }
        ++i;
    }
    return text;
}

bool DataSetFile::write(const QString &path, const QList<DataSet> &dataSets, QString *error)
{
    // The marker line is written first so that parse recognises the escaped form.
    QByteArray content = escapedFormLine().toUtf8() + "\r\n";
    for (const DataSet &d : dataSets) {
        content += '#' + escaped(d.name).toUtf8() + "\r\n";
        // A data set with no SQL text gets only its name line.
        if (d.sql.isEmpty())
            continue;
        // Every line of the text, a blank one and one that begins with "#" or "@" too; a carriage
        // return inside a line is escaped, so it can end none.
        for (const QString &line : d.sql.split(QLatin1Char('\n')))
            content += textMark + escaped(line).toUtf8() + "\r\n";
    }
    return ReportRunnerHandoff::writeFile(path, content, error);
}

bool DataSetFile::read(const QString &path, QList<Block> *blocks, QString *message)
{
    if (blocks)
        blocks->clear();
    // Blocks are cleared first, so a caller sees no old blocks after a failure. The file is
    // refused when it is missing, is a folder or cannot be opened.
    if (!QFileInfo::exists(path)) {
        if (message)
            *message = QStringLiteral("Файл с SQL зпросами \r   \"%1\"\rне найден!").arg(path);
        return false;
    }
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        if (message)
            *message = QStringLiteral("Файл с SQL зпросами \r   \"%1\"\rне открылся, возможно он занят другим "
                                      "приложением!")
                           .arg(path);
        return false;
    }
    // parse never fails, so any readable file gives true, possibly with no blocks.
    const QList<Block> read = parse(file.readAll());
    if (blocks)
        *blocks = read;
    if (message)
        message->clear();
    return true;
}

QList<DataSetFile::Block> DataSetFile::parse(const QByteArray &content)
{
    QByteArray bytes = content;
    // Every CR byte is dropped. The escaped form loses nothing by this, because write turned each
    // CR into the \r escape.
    bytes.replace('\r', QByteArray());
    QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    // A final line end ends the last line; it opens no empty one.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    const bool escapedForm = !lines.isEmpty() && lines.first() == escapedFormLine();

    QList<Block> blocks;
    // Of the escaped form, the text lines of the open block.
    QStringList text;
    bool inBlock = false;
    // Only the escaped form stores the collected text when a block ends; the plain form has
    // already appended each line as it went.
    const auto close = [&] {
        if (escapedForm && inBlock)
            blocks.last().sqlView = text.join(QLatin1Char('\n'));
        text.clear();
        inBlock = false;
    };
    for (const QString &line : qAsConst(lines)) {
        if (line.isEmpty()) {
            // An empty line closes the block; plain lines that follow before the next "#" or "@"
            // line are ignored.
            close();
        } else if (opensBlock(line)) {
            close();
            // In the escaped form the marker character stays and the rest of the name is
            // unescaped. The result is cut to aliasLength characters.
            const QString alias = escapedForm ? line.left(1) + unescaped(line.mid(1)) : line;
            blocks.append(Block{alias.left(aliasLength), QString()});
            inBlock = true;
        } else if (inBlock && escapedForm) {
            // The "|" is removed; a line without it is still taken as text.
            text << unescaped(line.startsWith(QLatin1Char(textMark)) ? line.mid(1) : line);
        } else if (inBlock) {
            // Plain lines "#Q", "select *", "from t" give the text " select * from t", beginning
            // with a blank.
            blocks.last().sqlView += QLatin1Char(' ') + line;
        }
    }
    close();
    return blocks;
}
