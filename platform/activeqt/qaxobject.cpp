#include "qaxobject.h"

#include <QEvent>

QAxObject::QAxObject(QObject *parent) : QObject(parent) {}

QAxObject::QAxObject(const QString &control, QObject *parent) : QObject(parent)
{
    setControl(control);
}

QAxObject::~QAxObject() = default;

bool QAxObject::event(QEvent *event)
{
    if (event->type() == QEvent::DynamicPropertyChange)
        return handlePropertyChange(static_cast<QDynamicPropertyChangeEvent *>(event));
    return QObject::event(event);
}

QObject *QAxObject::qObject() const
{
    return const_cast<QAxObject *>(this);
}

void QAxObject::emitException(int code, const QString &source, const QString &description)
{
    emit exception(code, source, description, QString());
}

#include "moc_qaxobject.cpp"
