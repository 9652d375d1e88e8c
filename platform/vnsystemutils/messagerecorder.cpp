/*
 * Records each box and question, and answers questions from the `script` queue, falling back to
 * defaultAnswer. The constructor installs the recorder as the process's sink and keeps the sink it
 * replaced. The destructor puts that sink back only if the recorder is still the current one. The
 * watcher sees each message after it is recorded.
 */
#include "messagerecorder.h"

#include "systemutils.h"

MessageRecorder::MessageRecorder()
{
    previous = SystemUtils::setMessageSink(this);
}

MessageRecorder::~MessageRecorder()
{
    if (SystemUtils::messageSink() == this)
        SystemUtils::setMessageSink(previous);
}

void MessageRecorder::addAnswer(int answer) { script.enqueue(answer); }
void MessageRecorder::setDefaultAnswer(int answer) { defaultAnswer = answer; }
int MessageRecorder::pendingAnswers() const { return script.size(); }
QList<MessageRecorder::Message> MessageRecorder::messages() const { return recorded; }

QList<MessageRecorder::Message> MessageRecorder::messages(Kind kind) const
{
    QList<Message> result;
    for (const Message &m : recorded)
        if (m.kind == kind)
            result.append(m);
    return result;
}

int MessageRecorder::count(Kind kind) const { return messages(kind).size(); }
int MessageRecorder::count() const { return recorded.size(); }
// With nothing recorded, a default Message comes back: kind Error, with empty texts.
MessageRecorder::Message MessageRecorder::last() const { return recorded.isEmpty() ? Message() : recorded.last(); }

void MessageRecorder::clear()
{
    recorded.clear();
    script.clear();
    // The default answer is kept; only the script and the watcher go.
    messageWatcher = nullptr;
}

void MessageRecorder::showMessage(Kind kind, const QString &message, const QString &hint,
                                  const QString &detail, const QString &caption)
{
    Message m;
    m.kind = kind;
    m.message = message;
    m.hint = hint;
    m.detail = detail;
    m.caption = caption;
    recorded.append(m);
    if (messageWatcher)
        messageWatcher(m);
}

int MessageRecorder::showQuestion(const QString &question, const QStringList &answers)
{
    Message m;
    m.kind = Question;
    m.message = question;
    m.answers = answers;
    // The answer is chosen before the watcher runs, so the watcher sees the answer the caller will
    // get.
    m.answer = script.isEmpty() ? defaultAnswer : script.dequeue();
    recorded.append(m);
    if (messageWatcher)
        messageWatcher(m);
    return m.answer;
}
