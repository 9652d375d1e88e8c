#include "qaxobject.h"

#include "automationnode.h"

#include <QEvent>
#include <QMetaObject>

#include <cstddef>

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
namespace {

struct AutomationStrings {
    QByteArrayData data[13];
    char text[134];
};

#define VN_AUTOMATION_LITERAL(index, offset, length)                                                           \
    Q_STATIC_BYTE_ARRAY_DATA_HEADER_INITIALIZER_WITH_OFFSET(                                                    \
        length, qptrdiff(offsetof(AutomationStrings, text) + offset - index * sizeof(QByteArrayData)))

const AutomationStrings automationStrings = {
    {
        VN_AUTOMATION_LITERAL(0, 0, 9),      // "QAxObject"
        VN_AUTOMATION_LITERAL(1, 10, 4),     // "Size"
        VN_AUTOMATION_LITERAL(2, 15, 4),     // "Bold"
        VN_AUTOMATION_LITERAL(3, 20, 9),     // "LineStyle"
        VN_AUTOMATION_LITERAL(4, 30, 19),    // "HorizontalAlignment"
        VN_AUTOMATION_LITERAL(5, 50, 17),    // "VerticalAlignment"
        VN_AUTOMATION_LITERAL(6, 68, 12),    // "NumberFormat"
        VN_AUTOMATION_LITERAL(7, 81, 5),     // "Value"
        VN_AUTOMATION_LITERAL(8, 87, 6),     // "Value2"
        VN_AUTOMATION_LITERAL(9, 94, 8),     // "WrapText"
        VN_AUTOMATION_LITERAL(10, 103, 10),  // "MergeCells"
        VN_AUTOMATION_LITERAL(11, 114, 11),  // "ColumnWidth"
        VN_AUTOMATION_LITERAL(12, 126, 7),   // "Visible"
    },
    "QAxObject\0Size\0Bold\0LineStyle\0HorizontalAlignment\0VerticalAlignment\0NumberFormat\0Value\0"
    "Value2\0WrapText\0MergeCells\0ColumnWidth\0Visible"};

#undef VN_AUTOMATION_LITERAL

// The property names as the calls know them, in the order of the table below.
const char *const automationProperties[] = {"Size", "Bold", "LineStyle", "HorizontalAlignment",
                                            "VerticalAlignment", "NumberFormat", "Value", "Value2",
                                            "WrapText", "MergeCells", "ColumnWidth", "Visible"};
constexpr int automationPropertyCount = int(sizeof(automationProperties) / sizeof(automationProperties[0]));

// Readable, writable, designable, scriptable, stored; of type QVariant, handed over as it is.
constexpr uint propertyFlags = 0x00015003;

const uint automationData[] = {
    8,       // revision
    0,       // class name
    0, 0,    // class info
    0, 0,    // methods
    12, 14,  // properties
    0, 0,    // enums
    0, 0,    // constructors
    0,       // flags
    0,       // signals
    1, QMetaType::QVariant, propertyFlags,
    2, QMetaType::QVariant, propertyFlags,
    3, QMetaType::QVariant, propertyFlags,
    4, QMetaType::QVariant, propertyFlags,
    5, QMetaType::QVariant, propertyFlags,
    6, QMetaType::QVariant, propertyFlags,
    7, QMetaType::QVariant, propertyFlags,
    8, QMetaType::QVariant, propertyFlags,
    9, QMetaType::QVariant, propertyFlags,
    10, QMetaType::QVariant, propertyFlags,
    11, QMetaType::QVariant, propertyFlags,
    12, QMetaType::QVariant, propertyFlags,
    0        // end
};
static_assert(automationPropertyCount == 12, "the property table and its names go together");

const QMetaObject automationMetaObject = {{QMetaObject::SuperData::link<QAxObject::staticMetaObject>(),
                                           automationStrings.data, automationData, nullptr, nullptr, nullptr}};

} // namespace

class AutomationObject : public QAxObject
{
public:
    explicit AutomationObject(QObject *parent) : QAxObject(parent) {}

    const QMetaObject *metaObject() const override { return &automationMetaObject; }

    int qt_metacall(QMetaObject::Call call, int id, void **argv) override
    {
        id = QAxObject::qt_metacall(call, id, argv);
        if (id < 0)
            return id;
        switch (call) {
        case QMetaObject::ReadProperty:
        case QMetaObject::WriteProperty:
        case QMetaObject::ResetProperty:
        case QMetaObject::QueryPropertyDesignable:
        case QMetaObject::QueryPropertyScriptable:
        case QMetaObject::QueryPropertyStored:
        case QMetaObject::QueryPropertyEditable:
        case QMetaObject::QueryPropertyUser:
        case QMetaObject::RegisterPropertyMetaType:
            if (id < automationPropertyCount) {
                if (call == QMetaObject::WriteProperty)
                    writeProperty(automationProperties[id], *static_cast<const QVariant *>(argv[0]));
                else if (call == QMetaObject::ReadProperty)
                    *static_cast<QVariant *>(argv[0]) = readProperty(automationProperties[id]);
                else if (call == QMetaObject::RegisterPropertyMetaType)
                    *static_cast<int *>(argv[0]) = -1;
            }
            id -= automationPropertyCount;
            break;
        default:
            break;
        }
        return id;
    }

private:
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
