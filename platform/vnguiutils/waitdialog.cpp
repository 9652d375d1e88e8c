/*
 * Keeps one process-wide progress window behind the static WaitDialog calls, with all its state in
 * a single function-local WaitState. createDialog builds the widgets once, and later calls only
 * retitle them. setupProgress and refreshDialog update the state and, while the window is visible,
 * process pending events so that it repaints during work that blocks the event loop. The text,
 * range, position and cancel flags are kept even when no window can exist, so callers and tests
 * can read them under a QCoreApplication. A cancel only sets a flag, which the work polls through
 * wasCancelled.
 */
#include "waitdialog.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "windowfit.h"

namespace {

// Keeps the dialog from shrinking to fit a very short text.
const int minimumLabelWidth = 320;

struct WaitState {
    QPointer<QWidget> dialog;
    QPointer<QLabel> label;
    QPointer<QProgressBar> bar;
    QPointer<QPushButton> cancelButton;
    QString text;
    // unknownMaximum, like 0, shows the bar as busy with the range 0..0.
    unsigned long long maximum = WaitDialog::unknownMaximum;
    unsigned long long position = 0;
    bool shown = false;
    bool cancellable = false;
    bool cancelled = false;
    QStringList history;
};

WaitState &state()
{
    // Created on first use and shared by every WaitDialog call.
    static WaitState s;
    return s;
}

bool haveGui()
{
    // Widgets can exist only under a QApplication; under a plain QCoreApplication only the state
    // is kept.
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
    // Maxima above one million are mapped onto 0..1000000 so that they fit an int. A maximum of
    // 5000000000 gives a scale of 5000, and the position 2500000000 then shows as 500000; a
    // position beyond the maximum shows as full.
    const double scale = s.maximum > 1000000ULL ? double(s.maximum) / 1000000.0 : 1.0;
    s.bar->setRange(0, int(double(s.maximum) / scale));
    s.bar->setValue(int(double(qMin(s.position, s.maximum)) / scale));
}

// The dialog as wide as its text, up to the width of the screen: a longer text takes more lines.
// While it shows it grows for a longer text and keeps its width for a shorter one, so that it
// does not jump about; it starts afresh each time it is shown.
void fitText(bool fresh)
{
    WaitState &s = state();
    if (!s.dialog || !s.label)
        return;
    const QMargins margins = s.dialog->layout()->contentsMargins();
    // The screen room minus the layout margins bounds the label; each text line is measured on its
    // own, since a line wraps only when it is too wide.
    const int room = WindowFit::roomFor(s.dialog).width() - margins.left() - margins.right();
    int textWidth = 0;
    for (const QString &line : s.text.split(QLatin1Char('\n')))
        textWidth = qMax(textWidth, s.label->fontMetrics().horizontalAdvance(line));
    const int kept = fresh ? minimumLabelWidth : qMax(minimumLabelWidth, s.label->width());
    // A 900 px line with 700 px of room gives 700, and the rest wraps; a 100 px text gives 320
    // when fresh, or the current wider width otherwise. The height comes from heightForWidth, so
    // every wrapped line fits.
    const int width = qMax(qMin(textWidth + 2 * s.label->margin() + 1, room), kept);
    s.label->setMinimumSize(width, s.label->heightForWidth(width));
}

// While a cancel is offered the user's click on the button must get through; the dialog is
// modal then, so no other window takes input.
void pumpEvents()
{
    // Without a cancel, user input stays queued, so clicks made during the work do not reach other
    // windows.
    QCoreApplication::processEvents(state().cancellable ? QEventLoop::AllEvents
                                                        : QEventLoop::ExcludeUserInputEvents);
}

void applyCancellable()
{
    WaitState &s = state();
    if (!s.dialog)
        return;
    // Once cancelled, the button stays visible but disabled until setCancellable resets the flag.
    s.cancelButton->setVisible(s.cancellable);
    s.cancelButton->setEnabled(s.cancellable && !s.cancelled);
    const Qt::WindowModality wanted = s.cancellable ? Qt::ApplicationModal : Qt::NonModal;
    // Only turning a visible dialog modal re-shows it; withdrawing the offer leaves the modality
    // as it is until the next showDialog.
    if (s.dialog->isVisible() && s.cancellable && s.dialog->windowModality() != wanted) {
        // Modality takes effect on show.
        s.dialog->hide();
        s.dialog->setWindowModality(wanted);
        s.dialog->show();
    }
}

} // namespace

void WaitDialog::createDialog(QWidget *parent, const QString &title)
{
    WaitState &s = state();
    if (!haveGui())
        return;
    if (!s.dialog) {
        // CustomizeWindowHint with only the title hint asks for a title bar without the system
        // buttons.
        auto *dialog = new QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        // The widget survives hiding and is reused by every later show.
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        auto *layout = new QVBoxLayout(dialog);
        s.label = new QLabel(dialog);
        s.label->setWordWrap(true);
        s.label->setMinimumWidth(minimumLabelWidth);
        s.bar = new QProgressBar(dialog);
        s.cancelButton = new QPushButton(QStringLiteral("Отмена"), dialog);
        s.cancelButton->setObjectName(QStringLiteral("waitDialogCancelButton"));
        // The click goes through cancel(), so clicking and calling cancel() have the same effect.
        QObject::connect(s.cancelButton, &QPushButton::clicked, [] { WaitDialog::cancel(); });
        layout->addWidget(s.label);
        layout->addWidget(s.bar);
        layout->addWidget(s.cancelButton, 0, Qt::AlignRight);
        dialog->setObjectName(QStringLiteral("waitDialog"));
        s.dialog = dialog;
        applyCancellable();
    }
    // The title is set on every call, also for a dialog that already exists.
    s.dialog->setWindowTitle(title.isEmpty() ? QStringLiteral("Подождите...") : title);
}

void WaitDialog::showDialog(bool modal)
{
    WaitState &s = state();
    // shown is recorded even without a GUI, so isShown reflects the caller's request.
    s.shown = true;
    if (!s.dialog)
        createDialog(nullptr, QString());
    if (!s.dialog)
        return;
    // A cancellable dialog is modal whatever modal says.
    s.dialog->setWindowModality(modal || s.cancellable ? Qt::ApplicationModal : Qt::NonModal);
    // The size starts afresh only when the dialog was hidden; a visible one keeps its width.
    if (!s.dialog->isVisible()) {
        fitText(true);
        s.dialog->adjustSize();
    }
    s.dialog->show();
    s.dialog->raise();
    pumpEvents();
}

void WaitDialog::setupProgress(const QString &text, unsigned long long maximum)
{
    WaitState &s = state();
    s.text = text;
    s.maximum = maximum;
    s.position = 0;
    // Every text is appended, repeats included, and only clearHistory empties the list.
    s.history << text;
    if (s.label) {
        s.label->setText(text);
        // A hidden dialog refits from the minimum width; a visible one only grows.
        fitText(!s.dialog->isVisible());
    }
    updateBar();
    if (s.dialog && s.dialog->isVisible())
        pumpEvents();
}

void WaitDialog::refreshDialog(unsigned long long position)
{
    WaitState &s = state();
    s.position = position;
    updateBar();
    if (s.dialog && s.dialog->isVisible())
        pumpEvents();
}

void WaitDialog::hideDialog()
{
    WaitState &s = state();
    s.shown = false;
    // cancellable is reset but cancelled is kept, so wasCancelled can still be read after hiding.
    s.cancellable = false;
    if (s.dialog) {
        s.dialog->hide();
        applyCancellable();
    }
}

void WaitDialog::setCancellable(bool cancellable)
{
    WaitState &s = state();
    s.cancellable = cancellable;
    // Each new offer starts uncancelled.
    s.cancelled = false;
    applyCancellable();
}

bool WaitDialog::isCancellable() { return state().cancellable; }
bool WaitDialog::wasCancelled() { return state().cancelled; }

void WaitDialog::cancel()
{
    WaitState &s = state();
    s.cancelled = true;
    applyCancellable();
}

bool WaitDialog::isShown() { return state().shown; }
QString WaitDialog::currentText() { return state().text; }
unsigned long long WaitDialog::currentMaximum() { return state().maximum; }
unsigned long long WaitDialog::currentPosition() { return state().position; }
QStringList WaitDialog::history() { return state().history; }
void WaitDialog::clearHistory() { state().history.clear(); }
