// The recording of a test script: while the option "ВестиЗаписьТеста" is on, every action of
// the user (a button pressed, a menu entry or list row chosen, text typed into a field, keys
// such as Ctrl+S) is added as one line to "testFile.txt" in the temporary folder, which the
// test log stores in the test journal. Typed passwords are never written.
#ifndef TESTRECORDER_H
#define TESTRECORDER_H

#include <QObject>
#include <QPointer>
#include <QString>

class QVariant;
class QWidget;

class TestRecorder : public QObject
{
    Q_OBJECT
public:
    // Follows the option from now on and records at once when it is on already.
    explicit TestRecorder(QObject *parent = nullptr);
    ~TestRecorder() override;

    bool isRecording() const { return recording; }

    // "ВестиЗаписьТеста"
    static const QString optionKey;
    // <temporary folder>/testFile.txt, empty without the system utilities.
    static QString scriptPath();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void optionChanged(const QString &key, const QVariant &value);

private:
    void start();
    void stop();
    void write(QWidget *where, const QString &action);
    // Writes what was typed into the field typed in last, once it is left.
    void writeTyped();
    // A key press or mouse release handed on to a parent is the same action: seen once.
    bool seenAlready(QEvent *event, QObject *receiver);

    bool recording = false;
    QPointer<QWidget> typedIn;
    QEvent *lastEvent = nullptr;
    ulong lastTime = 0;
    QPointer<QObject> lastReceiver;
};

#endif
