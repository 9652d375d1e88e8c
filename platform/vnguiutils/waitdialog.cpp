#include "waitdialog.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include "windowfit.h"

namespace {

const int minimumLabelWidth = 320;

struct WaitState {
    QPointer<QWidget> dialog;
    QPointer<QLabel> label;
    QPointer<QScrollArea> scroll;
    QPointer<QProgressBar> bar;
    QPointer<QPushButton> cancelButton;
    QString text;
    unsigned long long maximum = WaitDialog::unknownMaximum;
    unsigned long long position = 0;
    bool shown = false;
    // Shown anew and no text set since: the next text sizes the box afresh.
    bool freshShow = false;
    bool cancellable = false;
    bool cancelled = false;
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

// A word wider than the room (a path, a name joined by "_") may break anywhere: the label only
// breaks between words.
QString breakable(const QString &text, const QFontMetrics &metrics, int room)
{
    static const QChar mayBreak(0x200B);
    QString shown;
    QString word;
    auto flush = [&]() {
        if (metrics.horizontalAdvance(word) > room)
            for (int i = 0; i < word.size(); ++i) {
                shown += word.at(i);
                if (i + 1 < word.size() && !word.at(i).isHighSurrogate() && !word.at(i + 1).isMark())
                    shown += mayBreak;
            }
        else
            shown += word;
        word.clear();
    };
    for (const QChar c : text) {
        if (c.isSpace()) {
            flush();
            shown += c;
        } else {
            word += c;
        }
    }
    flush();
    return shown;
}

// The dialog as wide as its text, up to the width of the screen: a longer text takes more lines,
// and one taller than the screen scrolls. While it shows it grows for a longer text and keeps its
// width for a shorter one, so that it does not jump about; it starts afresh each time it is shown.
void fitText(bool fresh)
{
    WaitState &s = state();
    if (!s.dialog || !s.label)
        return;
    const QMargins margins = s.dialog->layout()->contentsMargins();
    const QSize room = WindowFit::roomFor(s.dialog) - QSize(margins.left() + margins.right(), 0);
    const QFontMetrics metrics = s.label->fontMetrics();
    const int textRoom = room.width() - 2 * s.label->margin() - 1;
    s.label->setText(breakable(s.text, metrics, textRoom));
    int textWidth = 0;
    for (const QString &line : s.text.split(QLatin1Char('\n')))
        textWidth = qMax(textWidth, metrics.horizontalAdvance(line));
    const int kept = fresh ? minimumLabelWidth : qMax(minimumLabelWidth, s.scroll->width());
    const int width = qMax(qMin(textWidth + 2 * s.label->margin() + 1, room.width()), kept);
    const int height = qMax(s.label->heightForWidth(width), metrics.lineSpacing());
    // What the bar, the button and the spacing take below the text.
    const int others = s.dialog->layout()->sizeHint().height() - s.scroll->sizeHint().height();
    const int textHeight = qMin(height, qMax(metrics.lineSpacing(), room.height() - others));
    const int scrollBar = textHeight < height ? s.scroll->verticalScrollBar()->sizeHint().width() : 0;
    s.scroll->setMinimumSize(qMin(width + scrollBar, room.width()), textHeight);
    // As high as the text: what the scroll area would like is no concern of the box.
    s.scroll->setMaximumHeight(textHeight);
    // Grown where it shows, it stays wholly on the screen.
    if (s.dialog->isVisible()) {
        if (fresh)
            s.dialog->adjustSize();
        else
            s.dialog->layout()->activate();
        WindowFit::fit(s.dialog, WindowFit::areaFor(s.dialog));
    }
}

// While a cancel is offered the user's click on the button must get through; the dialog is
// modal then, so no other window takes input.
void pumpEvents()
{
    QCoreApplication::processEvents(state().cancellable ? QEventLoop::AllEvents
                                                        : QEventLoop::ExcludeUserInputEvents);
}

void applyCancellable()
{
    WaitState &s = state();
    if (!s.dialog)
        return;
    s.cancelButton->setVisible(s.cancellable);
    s.cancelButton->setEnabled(s.cancellable && !s.cancelled);
    const Qt::WindowModality wanted = s.cancellable ? Qt::ApplicationModal : Qt::NonModal;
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
        auto *dialog = new QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        auto *layout = new QVBoxLayout(dialog);
        s.label = new QLabel(dialog);
        s.label->setWordWrap(true);
        s.scroll = new QScrollArea(dialog);
        s.scroll->setFrameShape(QFrame::NoFrame);
        s.scroll->setWidgetResizable(true);
        s.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        s.scroll->setWidget(s.label);
        s.scroll->setMinimumWidth(minimumLabelWidth);
        s.bar = new QProgressBar(dialog);
        s.cancelButton = new QPushButton(QStringLiteral("Отмена"), dialog);
        s.cancelButton->setObjectName(QStringLiteral("waitDialogCancelButton"));
        QObject::connect(s.cancelButton, &QPushButton::clicked, [] { WaitDialog::cancel(); });
        layout->addWidget(s.scroll);
        layout->addWidget(s.bar);
        layout->addWidget(s.cancelButton, 0, Qt::AlignRight);
        dialog->setObjectName(QStringLiteral("waitDialog"));
        s.dialog = dialog;
        applyCancellable();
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
    s.dialog->setWindowModality(modal || s.cancellable ? Qt::ApplicationModal : Qt::NonModal);
    if (!s.dialog->isVisible()) {
        s.freshShow = true;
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
    s.history << text;
    if (s.label) {
        // The work's first text of a showing sizes the box afresh, not the last work's.
        fitText(!s.dialog->isVisible() || s.freshShow);
        s.freshShow = false;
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
