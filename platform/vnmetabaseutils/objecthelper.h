// The object model of the metabase: every object, field, option, window template and object
// unit of the metadata file, with the look-ups the rest of the system makes by alias and kind.
#ifndef OBJECTHELPER_H
#define OBJECTHELPER_H

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>

#include <functional>

#include "metafield.h"
#include "metaobject.h"
#include "metaoption.h"
#include "objectunit.h"
#include "windowtemplate.h"

class ObjectProperty;

class ObjectHelper : public QObject
{
    Q_OBJECT
public:
    // An object descriptor: a type or container text and an id (0 = none).
    class ObjectInfo
    {
    public:
        ObjectInfo() : id(0) {}
        ObjectInfo(const QString &alias, quint64 id) : alias(alias), id(id) {}

        QString alias;
        quint64 id;

        bool isEmpty() const { return alias.isEmpty() && id == 0; }
        bool operator==(const ObjectInfo &other) const { return alias == other.alias && id == other.id; }
        bool operator!=(const ObjectInfo &other) const { return !(*this == other); }
    };

    // Loads "<data dir>/metabase/<contentName>.json".
    explicit ObjectHelper(const QString &contentName, QObject *parent = nullptr);
    // Loads the given metadata file (tests, tools).
    ObjectHelper(const QString &contentName, const QString &filePath, QObject *parent = nullptr);
    ~ObjectHelper() override;

    // The program's data folder: env VN_DATA_DIR, else <exe dir>/../share/vespera.
    static QString dataDir();
    static QString metabaseDir();

    bool isLoaded() const { return m_loaded; }
    // Grows whenever any metadata of the process is read, added to or let go: what is made
    // from a table's metadata and kept can tell by it whether the table is still the same.
    static quint64 generation();
    // True when the generation moved since *seen, which then follows it: a keeper of things made
    // from metadata drops them then.
    static bool metadataChanged(quint64 *seen);
    // Why loading failed: the file, the place in it and what is wrong.
    QString errorString() const { return m_error; }
    QString contentName() const { return m_contentName; }

    // Start of the object model; loads the metadata when it is not loaded yet.
    bool init();
    // Reads the object units of "<metabase dir>/<name>.json"; later files add to earlier ones.
    bool loadObjectUnitsFromFile(const QString &name);
    void prepareCache();

    // Type alias of a type key: the key itself for the kinds this metabase knows.
    QString getObjectTypeAlias(const QString &key) const;
    // The object of that alias and kind, or id 0. When the kind finds nothing, a table of that
    // alias of the other table kind is taken (dictionary or part table), since the same table
    // is looked up under both.
    ObjectInfo getObjectByAlias(const QString &alias, const ObjectInfo &kind,
                                const ObjectInfo &container) const;
    // By full name: "Справочники.X", "Справочник.X", "ТабличныеЧасти.X", "Справочники.Owner.Part",
    // "ФункциональнаяЗадача.X" … or the bare alias.
    ObjectInfo getObjectByFullName(const QString &fullName) const;
    // The first property of that name, or null.
    ObjectProperty *findProperty(const QList<ObjectProperty *> &properties, const QString &name) const;

    QString fillObjectAlias(const ObjectInfo &info, const ObjectInfo &parent, bool flag = false) const;
    QString fillObjectTypeAlias(const ObjectInfo &info, bool flag = false) const;
    QString fillObjectCaption(const ObjectInfo &info, bool flag = false) const;
    // "%1.%2" of the type text and the alias; three parts for a part table.
    QString fillObjectFullName(const ObjectInfo &info, const ObjectInfo &parent = ObjectInfo()) const;
    // The data-unit name of an object: its full name (a record gives its table's).
    QString getDataUnit(const ObjectInfo &info, const ObjectInfo &parent) const;
    // The type text of a type: "Справочники" for "dict_table" …
    static QString typeText(const QString &type);
    static QString containerOf(const QString &type);

    QList<ObjectInfo> findObjectChilds(const ObjectInfo &object, const ObjectInfo &childKind) const;
    QList<ObjectInfo> getObjectChilds(const ObjectInfo &object) const;
    bool getObjectParent(const ObjectInfo &child, ObjectInfo &parent) const;
    ObjectUnit findObjectUnit(const QString &typeAlias) const;

    // Objects kept in the database rather than in the metadata (saved queries): the records
    // layer registers how to list them under their container type and how to caption them, so
    // the lists stay live.
    using ChildrenProvider = std::function<QList<ObjectInfo>()>;
    using CaptionProvider = std::function<QString(quint64 id)>;
    void registerDynamicObjects(const QString &containerType, const QString &type,
                                const ChildrenProvider &children, const CaptionProvider &caption);

    // Options: the current values in memory, the defaults from the metadata.
    // The options in metadata order, their defaults with "@appdata@" expanded.
    QList<MetaOption> getOptions() const;
    MetaOption getOption(const QString &key) const;
    // The current value, else the default; an empty QVariant for an unknown key.
    QVariant getOptionValue(const QString &key) const;
    void setOptionValue(const QString &key, const QVariant &value);
    // Forgets the values set, so every option reads its default again.
    void resetOptionValues();

    // The text with "@metaschema@" and "@package@" filled.
    QString setTemplatesToQuery(const QString &text) const;

    // The metadata itself, for the records, query and window layers.
    const MetaObject *metaObject(const ObjectInfo &info, const ObjectInfo &parent = ObjectInfo()) const;
    const MetaObject *metaObjectById(quint64 id) const;
    const MetaObject *metaObjectByAlias(const QString &alias, const QString &type = QString()) const;
    QList<const MetaObject *> metaObjects(const QString &type = QString()) const;
    QList<const MetaObject *> partTablesOf(quint64 ownerId) const;
    const MetaField *metaField(quint64 fieldId) const;
    const MetaField *metaField(const ObjectInfo &object, const QString &fieldAlias) const;
    QList<WindowTemplate> windowTemplates() const { return m_windows; }
    // The template of the object's window of that type; invalid when there is none.
    WindowTemplate getWindowTemplate(const QString &objectAlias, const QString &widgetType) const;
    // Every alias the metadata defines, objects and fields ("Object.Field").
    QStringList allAliases() const;

signals:
    void optionValueChanged(const QString &key, const QVariant &value);

private:
    bool load(const QString &filePath);
    void clear();
    bool fail(const QString &message);
    bool readObject(const QJsonObject &json, const QString &where, quint64 ownerId);
    bool readField(const QJsonObject &json, MetaObject &object, const QString &where);
    void addSystemFields(MetaObject &object);
    bool readOption(const QJsonObject &json, const QString &where);
    bool readWindow(const QJsonObject &json, const QString &where);
    bool validate();

    QString m_contentName;
    QString m_filePath;
    bool m_loaded = false;
    QString m_error;
    quint64 m_nextId = 1;
    QList<MetaObject *> m_objects;                 // in file order, owned
    QHash<quint64, MetaObject *> m_objectsById;
    QHash<QString, QVector<const MetaObject *>> m_objectsByAlias; // each alias's objects in file order
    QHash<quint64, QPair<MetaObject *, int>> m_fieldsById;
    QList<MetaOption> m_options;
    QHash<QString, QVariant> m_optionValues;
    QList<WindowTemplate> m_windows;
    QMap<QString, ObjectUnit> m_units;
    QString m_package;
    struct DynamicObjects {
        QString type;
        ChildrenProvider children;
        CaptionProvider caption;
    };
    QHash<QString, DynamicObjects> m_dynamic;   // by container type
};

Q_DECLARE_METATYPE(ObjectHelper::ObjectInfo)

// The process-wide object model, set up by the controller.
extern ObjectHelper *objectHelper;

#endif
