/*
 * Puts the automation calls of QAxBase on a QWidget: dynamic property changes on the widget reach
 * the model as property sets, and failed calls come out through the widget's exception signal with
 * an empty help text.
 */
#include "qaxwidget.h"

#include <QEvent>

QAxWidget::QAxWidget(QWidget *parent, Qt::WindowFlags flags) : QWidget(parent, flags) {}

QAxWidget::QAxWidget(const QString &control, QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
{
    setControl(control);
}

QAxWidget::~QAxWidget() = default;

bool QAxWidget::event(QEvent *event)
{
    if (event->type() == QEvent::DynamicPropertyChange)
        return handlePropertyChange(static_cast<QDynamicPropertyChangeEvent *>(event));
    return QWidget::event(event);
}

QObject *QAxWidget::qObject() const
{
    return const_cast<QAxWidget *>(this);
}

void QAxWidget::emitException(int code, const QString &source, const QString &description)
{
    emit exception(code, source, description, QString());
}

#include "moc_qaxwidget.cpp"
