// For tests of code that opens Qt's own modal boxes and dialogs directly: while it lives it
// notes every modal window that comes up and closes it, answering message boxes and file
// dialogs from two scripts of their own.
#ifndef MODALWIDGETCLOSER_H
#define MODALWIDGETCLOSER_H

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <QTimer>
#include <QWidget>

class ModalWidgetCloser : public QObject
{
    Q_OBJECT
public:
    struct Closed {
        QString className;  // "QMessageBox", "QFileDialog" ...
        QString title;
        QString text;       // a message box's text
        QString answer;     // the button pressed or the file chosen; empty when rejected
    };

    explicit ModalWidgetCloser(QObject *parent = nullptr);
    ~ModalWidgetCloser() override;

    // The next message box is answered with the button of this text (ampersands ignored);
    // when the script runs out, or for other windows, the window is rejected (Escape).
    void addAnswer(const QString &buttonText);
    // The next file dialog chooses this path, as a user who typed it and pressed the dialog's
    // accept button (an open dialog refuses a missing file: its warning box is rejected and the
    // dialog comes up again for the next answer). An empty path cancels the dialog. A file
    // dialog with no answer left is rejected.
    void addFileAnswer(const QString &path);
    QList<Closed> closed() const { return windows; }
    int count() const { return windows.size(); }

private slots:
    void check();

private:
    QTimer timer;
    QQueue<QString> script;
    QQueue<QString> fileScript;
    QPointer<QWidget> answered;   // a file dialog whose answer is on its way
    QList<Closed> windows;
};

#endif
