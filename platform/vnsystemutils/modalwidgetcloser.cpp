#include "modalwidgetcloser.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>

ModalWidgetCloser::ModalWidgetCloser(QObject *parent) : QObject(parent)
{
    connect(&timer, &QTimer::timeout, this, &ModalWidgetCloser::check);
    timer.start(10);
}

ModalWidgetCloser::~ModalWidgetCloser() = default;

void ModalWidgetCloser::addAnswer(const QString &buttonText) { script.enqueue(buttonText); }

void ModalWidgetCloser::addFileAnswer(const QString &path) { fileScript.enqueue(path); }

void ModalWidgetCloser::check()
{
    QWidget *widget = QApplication::activeModalWidget();
    if (!widget || !widget->isVisible())
        return;
    // The dialog just answered gets one tick to take its answer.
    if (widget == answered) {
        answered = nullptr;
        return;
    }
    answered = nullptr;
    Closed note;
    note.className = QString::fromLatin1(widget->metaObject()->className());
    note.title = widget->windowTitle();
    if (auto *box = qobject_cast<QMessageBox *>(widget)) {
        note.text = box->text();
        const QString wanted = script.isEmpty() ? QString() : script.dequeue();
        if (!wanted.isEmpty()) {
            for (QAbstractButton *button : box->buttons()) {
                if (button->text().remove(QLatin1Char('&')) == QString(wanted).remove(QLatin1Char('&'))) {
                    note.answer = wanted;
                    windows.append(note);
                    button->click();
                    return;
                }
            }
        }
    }
    if (auto *files = qobject_cast<QFileDialog *>(widget)) {
        const QString path = fileScript.isEmpty() ? QString() : fileScript.dequeue();
        if (!path.isEmpty()) {
            note.answer = path;
            windows.append(note);
            // Typed into the file-name line, as a user does: selecting the file instead depends
            // on where the focus is and on the folder model having loaded.
            if (auto *line = files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                line->setText(path);
            else
                files->selectFile(path);
            // Accepted from the event loop: a warning the dialog raises runs its own loop, in
            // which this closer must be free to close it.
            answered = files;
            QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
            return;
        }
    }
    windows.append(note);
    if (auto *dialog = qobject_cast<QDialog *>(widget))
        dialog->reject();
    else
        widget->close();
}

#include "moc_modalwidgetcloser.cpp"
