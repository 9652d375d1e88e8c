#include "qaxobject.h"

#include "automationnode.h"

#include <QEvent>

// An automation object has no use for being told of the objects made from it; a sheet written
// cell by cell would otherwise be sent two events for every cell object made and released.
QAxObject::QAxObject(QObject *parent) : QObject(parent)
{
    d_ptr->receiveChildEvents = false;
}

QAxObject::QAxObject(const QString &control, QObject *parent) : QObject(parent)
{
    d_ptr->receiveChildEvents = false;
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

// The objects the calls give carry, as the application's objects do, the properties their
// callers set as real properties of their meta-object: QObject::setProperty then reaches the
// model directly instead of storing a dynamic property and sending an event for it, which for
// a sheet written cell by cell cost more than the writing itself. Other names still take the
// dynamic-property way.
class AutomationObject : public QAxObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant Size READ getSize WRITE setSize)
    Q_PROPERTY(QVariant Bold READ getBold WRITE setBold)
    Q_PROPERTY(QVariant LineStyle READ getLineStyle WRITE setLineStyle)
    Q_PROPERTY(QVariant HorizontalAlignment READ getHorizontalAlignment WRITE setHorizontalAlignment)
    Q_PROPERTY(QVariant VerticalAlignment READ getVerticalAlignment WRITE setVerticalAlignment)
    Q_PROPERTY(QVariant NumberFormat READ getNumberFormat WRITE setNumberFormat)
    Q_PROPERTY(QVariant Value READ getValue WRITE setValue)
    Q_PROPERTY(QVariant Value2 READ getValue2 WRITE setValue2)
    Q_PROPERTY(QVariant WrapText READ getWrapText WRITE setWrapText)
    Q_PROPERTY(QVariant MergeCells READ getMergeCells WRITE setMergeCells)
    Q_PROPERTY(QVariant ColumnWidth READ getColumnWidth WRITE setColumnWidth)
    Q_PROPERTY(QVariant Visible READ getVisible WRITE setVisible)
public:
    explicit AutomationObject(QObject *parent) : QAxObject(parent) {}

private:
    // Each property is the call of its name, handed its value as it is.
#define VN_AUTOMATION_PROPERTY(name)                                                                            \
    QVariant get##name() { return readProperty(#name); }                                                        \
    void set##name(const QVariant &value) { writeProperty(#name, value); }
    VN_AUTOMATION_PROPERTY(Size)
    VN_AUTOMATION_PROPERTY(Bold)
    VN_AUTOMATION_PROPERTY(LineStyle)
    VN_AUTOMATION_PROPERTY(HorizontalAlignment)
    VN_AUTOMATION_PROPERTY(VerticalAlignment)
    VN_AUTOMATION_PROPERTY(NumberFormat)
    VN_AUTOMATION_PROPERTY(Value)
    VN_AUTOMATION_PROPERTY(Value2)
    VN_AUTOMATION_PROPERTY(WrapText)
    VN_AUTOMATION_PROPERTY(MergeCells)
    VN_AUTOMATION_PROPERTY(ColumnWidth)
    VN_AUTOMATION_PROPERTY(Visible)
#undef VN_AUTOMATION_PROPERTY

    void writeProperty(const char *name, const QVariant &value)
    {
        if (!value.isValid())
            return;   // as a removed dynamic property: nothing to set
        const QVariant *values[1] = {&value};
        invoke(name, values, 1);
    }
    QVariant readProperty(const char *name) { return invoke(name, nullptr, 0).value; }
};

QAxObject *newAutomationObject(QObject *parent)
{
    return new AutomationObject(parent);
}

#include "moc_qaxobject.cpp"
#include "qaxobject.moc"
