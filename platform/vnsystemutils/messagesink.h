// Where the message boxes of SystemUtils go: a window in a GUI process, a log line without
// QApplication, or a recorder in tests. One sink serves the whole process.
#ifndef MESSAGESINK_H
#define MESSAGESINK_H

#include <QString>
#include <QStringList>

class MessageSink
{
public:
    enum Kind { Error, Info, Question };

    virtual ~MessageSink();

    virtual void showMessage(Kind kind, const QString &message, const QString &hint,
                             const QString &detail, const QString &caption) = 0;
    // 0 means the user declined; with an empty list of answers the sink offers yes and no
    // and returns 1 for yes. With answers given it returns the index of the chosen one: the
    // first declines, and of three or more the last cancels (Esc and closing the box choose it).
    virtual int showQuestion(const QString &question, const QStringList &answers) = 0;
};

#endif
