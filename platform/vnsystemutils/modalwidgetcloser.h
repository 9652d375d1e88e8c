// For tests of code that opens Qt's own modal boxes and dialogs directly: while it lives it
// notes every modal window that comes up and closes it, answering message boxes from a script.
#ifndef MODALWIDGETCLOSER_H
#define MODALWIDGETCLOSER_H

#include <QList>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QTimer>

class ModalWidgetCloser : public QObject
{
    Q_OBJECT
public:
    struct Closed {
        QString className;  // "QMessageBox", "QFileDialog" ...
        QString title;
        QString text;       // a message box's text
        QString answer;     // the button pressed; empty when the window was rejected
    };

    explicit ModalWidgetCloser(QObject *parent = nullptr);
    ~ModalWidgetCloser() override;

    // The next message box is answered with the button of this text (ampersands ignored);
    // when the script runs out, or for other windows, the window is rejected (Escape).
    void addAnswer(const QString &buttonText);
    QList<Closed> closed() const { return windows; }
    int count() const { return windows.size(); }

private slots:
    void check();

private:
    QTimer timer;
    QQueue<QString> script;
    QList<Closed> windows;
};

#endif
