#include "waitdialog.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QWidget>

namespace {

struct WaitState {
    QPointer<QWidget> dialog;
    QPointer<QLabel> label;
    QPointer<QProgressBar> bar;
    QString text;
    unsigned long long maximum = WaitDialog::unknownMaximum;
    unsigned long long position = 0;
    bool shown = false;
    QStringList history;
};

WaitState &state()
{
    static WaitState s;
    return s;
}

bool haveGui()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

// The bar works in ints: large maxima are scaled down.
void updateBar()
{
    WaitState &s = state();
    if (!s.bar)
        return;
    if (s.maximum == WaitDialog::unknownMaximum || s.maximum == 0) {
        s.bar->setRange(0, 0);
        return;
    }
    const double scale = s.maximum > 1000000ULL ? double(s.maximum) / 1000000.0 : 1.0;
    s.bar->setRange(0, int(double(s.maximum) / scale));
    s.bar->setValue(int(double(qMin(s.position, s.maximum)) / scale));
}

} // namespace

void WaitDialog::createDialog(QWidget *parent, const QString &title)
{
    WaitState &s = state();
    if (!haveGui())
        return;
    if (!s.dialog) {
        auto *dialog = new QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        auto *layout = new QVBoxLayout(dialog);
        s.label = new QLabel(dialog);
        s.label->setMinimumWidth(320);
        s.bar = new QProgressBar(dialog);
        layout->addWidget(s.label);
        layout->addWidget(s.bar);
        s.dialog = dialog;
    }
    s.dialog->setWindowTitle(title.isEmpty() ? QStringLiteral("Подождите...") : title);
}

void WaitDialog::showDialog(bool modal)
{
    WaitState &s = state();
    s.shown = true;
    if (!s.dialog)
        createDialog(nullptr, QString());
    if (!s.dialog)
        return;
    s.dialog->setWindowModality(modal ? Qt::ApplicationModal : Qt::NonModal);
    s.dialog->show();
    s.dialog->raise();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void WaitDialog::setupProgress(const QString &text, unsigned long long maximum)
{
    WaitState &s = state();
    s.text = text;
    s.maximum = maximum;
    s.position = 0;
    s.history << text;
    if (s.label)
        s.label->setText(text);
    updateBar();
    if (s.dialog && s.dialog->isVisible())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void WaitDialog::refreshDialog(unsigned long long position)
{
    WaitState &s = state();
    s.position = position;
    updateBar();
    if (s.dialog && s.dialog->isVisible())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void WaitDialog::hideDialog()
{
    WaitState &s = state();
    s.shown = false;
    if (s.dialog)
        s.dialog->hide();
}

bool WaitDialog::isShown() { return state().shown; }
QString WaitDialog::currentText() { return state().text; }
unsigned long long WaitDialog::currentMaximum() { return state().maximum; }
unsigned long long WaitDialog::currentPosition() { return state().position; }
QStringList WaitDialog::history() { return state().history; }
void WaitDialog::clearHistory() { state().history.clear(); }
