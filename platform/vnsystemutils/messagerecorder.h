// A message sink that records every box and answers questions from a script, never blocking:
// for tests, and for a program without a desktop that notes what a helper would have shown.
// Installs itself for the process while it lives and puts the previous sink back.
#ifndef MESSAGERECORDER_H
#define MESSAGERECORDER_H

#include "messagesink.h"

#include <QList>
#include <QQueue>

#include <functional>

class MessageRecorder : public MessageSink
{
public:
    struct Message {
        Kind kind = Error;
        QString message;
        QString hint;
        QString detail;
        QString caption;
        QStringList answers;   // questions only
        int answer = 0;        // questions only: what the recorder answered
    };

    MessageRecorder();
    ~MessageRecorder() override;
    MessageRecorder(const MessageRecorder &) = delete;
    MessageRecorder &operator=(const MessageRecorder &) = delete;

    // Answers of the coming questions, in order; when the script runs out the default answer
    // is given (0, declined, unless set).
    void addAnswer(int answer);
    void setDefaultAnswer(int answer);
    int pendingAnswers() const;

    // Called as each box or question comes, before it is answered: what the program holds
    // (a transaction, a lock) while the user would be reading it can be looked at there.
    // clear() drops the watcher.
    void setMessageWatcher(std::function<void(const Message &)> watcher) { messageWatcher = std::move(watcher); }

    QList<Message> messages() const;
    QList<Message> messages(Kind kind) const;
    int count(Kind kind) const;
    int count() const;
    Message last() const;
    void clear();

    void showMessage(Kind kind, const QString &message, const QString &hint,
                     const QString &detail, const QString &caption) override;
    int showQuestion(const QString &question, const QStringList &answers) override;

private:
    MessageSink *previous = nullptr;
    QList<Message> recorded;
    QQueue<int> script;
    int defaultAnswer = 0;
    std::function<void(const Message &)> messageWatcher;
};

#endif
