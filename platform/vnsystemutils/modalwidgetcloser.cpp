#include "modalwidgetcloser.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>

ModalWidgetCloser::ModalWidgetCloser(QObject *parent) : QObject(parent)
{
    connect(&timer, &QTimer::timeout, this, &ModalWidgetCloser::check);
    timer.start(10);
}

ModalWidgetCloser::~ModalWidgetCloser() = default;

void ModalWidgetCloser::addAnswer(const QString &buttonText) { script.enqueue(buttonText); }

void ModalWidgetCloser::check()
{
    QWidget *widget = QApplication::activeModalWidget();
    if (!widget || !widget->isVisible())
        return;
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
    windows.append(note);
    if (auto *dialog = qobject_cast<QDialog *>(widget))
        dialog->reject();
    else
        widget->close();
}
