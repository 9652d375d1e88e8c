/*
 * Reads one JSON metabase file into MetaObject, MetaField, MetaOption and WindowTemplate values,
 * checks it, and answers the metadata look-ups the rest of the program makes through ObjectInfo
 * descriptors (a type text plus an id). load() reads the objects first, then the options and the
 * windows, and only then runs validate(), since links, display fields and window references can
 * name anything in the file. Objects and their fields take their ids from one counter, m_nextId,
 * in read order, so within one load no object and no field share an id. A process-wide generation
 * counter moves on every load, clear and destruction, and MetadataCache compares against it to
 * drop what it built from older metadata. Objects are owned by m_objects; the id, alias and field
 * maps hold pointers into them and are emptied together with it.
 */
#include "objecthelper.h"
#include "aliascaption.h"
#include "virtualparttablesource.h"

#include <QCoreApplication>
#include <atomic>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QtDebug>

#include "applicationconstants.h"
#include "fieldconstants.h"
#include "metabaseconstants.h"
#include "objectproperty.h"
#include "storednames.h"
#include "systemutils.h"

// The process-wide instance; the destructor sets it back to null when it is the one being
// destroyed.
ObjectHelper *objectHelper = nullptr;

namespace {

// Aliases of the fields addSystemFields adds to every table, and of the two tables that validate()
// requires "reader" and "owner" links to point at.
const QString keyFieldAlias = QStringLiteral("Код");
const QString uuidFieldAlias = QStringLiteral("УУИД");
const QString ownerLinkAlias = QStringLiteral("Ссылка");
const QString usersAlias = QStringLiteral("Пользователи");
const QString organisationsAlias = QStringLiteral("Организации");
// The type text of the metadata's own tables; MetaObject::isTable counts it as a table too, but
// containerOf has no container for it.
const QString metaTableType = QStringLiteral("meta_table");
// Written into option values in place of the per-user data folder; expandPlaceholders swaps it for
// appDataDir() whenever a value is read out.
const QString appDataPlaceholder = QStringLiteral("@appdata@");

// The object types readObject accepts. getObjectChilds lists the containers under the root in this
// order, and getObjectByFullName compares a name's prefix with the typeText of each of them.
const QStringList &objectTypes()
{
    // A function-local static is built once, on the first call, so the constants it reads are
    // already initialised by then.
    static const QStringList types = {
        MetabaseConstants::dictTable, MetabaseConstants::partTable, MetabaseConstants::virtualPartTable,
        MetabaseConstants::registerTable, MetabaseConstants::functionTable, MetabaseConstants::procedure,
        metaTableType};
    return types;
}

// The types readField accepts for a field and readOption accepts for an option; anything else
// fails the load.
const QStringList &fieldTypes()
{
    static const QStringList types = {
        FieldConstants::fieldTypeString, FieldConstants::fieldTypeText, FieldConstants::fieldTypeBigtext,
        FieldConstants::fieldTypeHtml, FieldConstants::fieldTypeScript, FieldConstants::fieldTypeImage,
        FieldConstants::fieldTypeImageplus, FieldConstants::fieldTypeList, FieldConstants::fieldTypeRub,
        FieldConstants::fieldTypeInteger, FieldConstants::fieldTypeFloat, FieldConstants::fieldTypeTimestamp,
        FieldConstants::fieldTypeDate, FieldConstants::fieldTypeLink, FieldConstants::fieldTypeLinkcombo,
        FieldConstants::fieldTypeLinklist, FieldConstants::fieldTypeComplex, FieldConstants::fieldTypeMultyline,
        FieldConstants::fieldTypeBool, FieldConstants::fieldTypeFile, FieldConstants::fieldTypeQuery};
    return types;
}

// readWindow refuses a window whose widget type is not one of these.
const QStringList &widgetTypes()
{
    static const QStringList types = {
        QStringLiteral("mainWindow"), QStringLiteral("baseItemDialog"), QStringLiteral("baseTableWindow"),
        QStringLiteral("baseTreeTableWindow"), QStringLiteral("graphDialog"),
        QStringLiteral("virtualPartTableFrame")};
    return types;
}

// Item descriptors stand for a record of a table rather than the table: metaObject resolves them
// through the parent descriptor, and getObjectChilds gives them no children.
bool isItemType(const QString &type)
{
    return type == MetabaseConstants::dictItem || type == MetabaseConstants::functionItem
        || type == MetabaseConstants::partItem || type == MetabaseConstants::registerItem
        || type == MetabaseConstants::virtualPartItem;
}

// Descriptors of these kinds carry a field id, which is looked up in m_fieldsById rather than
// among the objects.
bool isFieldKind(const QString &type)
{
    return type == MetabaseConstants::tableField || type == MetabaseConstants::tableFieldCode
        || type == MetabaseConstants::tableFieldUuid || type == MetabaseConstants::partTableField
        || type == MetabaseConstants::partTableFieldCode || type == MetabaseConstants::partTableFieldUuid
        || type == MetabaseConstants::partTableFieldLink;
}

// The type a container descriptor stands for ("dict_tables" → "dict_table").
QString typeOfContainer(const QString &container)
{
    // A name that is no container gives an empty string, and callers take that to mean "not a
    // container".
    static const QHash<QString, QString> map = {
        {MetabaseConstants::dictTables, MetabaseConstants::dictTable},
        {MetabaseConstants::partTables, MetabaseConstants::partTable},
        {MetabaseConstants::virtualPartTables, MetabaseConstants::virtualPartTable},
        {MetabaseConstants::registerTables, MetabaseConstants::registerTable},
        {MetabaseConstants::functionTables, MetabaseConstants::functionTable},
        {MetabaseConstants::procedures, MetabaseConstants::procedure}};
    return map.value(container);
}

// The writable generic data location with the organisation and application names appended, e.g.
// "<data location>/<organisation>/<application>".
QString appDataDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/')
        + ApplicationConstants::organizationName + QLatin1Char('/') + ApplicationConstants::applicationName;
}

} // namespace

// The file sits in metabaseDir() and is named after the content: "content" is read from
// "<dataDir>/metabase/content.json".
ObjectHelper::ObjectHelper(const QString &contentName, QObject *parent)
    : ObjectHelper(contentName, metabaseDir() + QLatin1Char('/') + contentName + QStringLiteral(".json"), parent)
{
}

// m_loaded keeps the result so that init() can try the file again later; a failure is logged with
// the first error fail() recorded, and clear() removes whatever was read before the failing check.
ObjectHelper::ObjectHelper(const QString &contentName, const QString &filePath, QObject *parent)
    : QObject(parent), m_contentName(contentName), m_filePath(filePath)
{
    m_loaded = load(filePath);
    if (!m_loaded) {
        qWarning().noquote() << "ObjectHelper: metadata not loaded:" << m_error;
        clear();
    }
}

namespace {
// Starts at 1 while a new MetadataCache starts from 0, so a cache's first look-up always counts as
// a change. Atomic, so increments and reads made on different threads do not tear.
std::atomic<quint64> metadataGeneration{1};
}

quint64 ObjectHelper::generation() { return metadataGeneration.load(); }

// Compares the caller's last seen generation with the current one and stores the current one. With
// *seen at 0 and the counter at 3 it sets 3 and answers true; later calls answer false until the
// counter moves again.
bool ObjectHelper::metadataChanged(quint64 *seen)
{
    const quint64 now = generation();
    if (*seen == now)
        return false;
    *seen = now;
    return true;
}

// A file that fails its checks leaves nothing behind: a half-read model would answer look-ups.
void ObjectHelper::clear()
{
    // The counter moves before anything is freed, so a cache drops values made from objects that
    // are about to be deleted. Units, option values, dynamic providers and the package are left as
    // they are.
    ++metadataGeneration;
    // The maps hold raw pointers into these objects, so every one of them is emptied in the same
    // step.
    qDeleteAll(m_objects);
    m_objects.clear();
    m_objectsById.clear();
    m_objectsByAlias.clear();
    m_fieldsById.clear();
    m_options.clear();
    m_windows.clear();
    // A reload numbers objects and fields from 1 again.
    m_nextId = 1;
}

ObjectHelper::~ObjectHelper()
{
    // Caches must not keep anything made from this helper's objects once they are deleted.
    ++metadataGeneration;
    qDeleteAll(m_objects);
    if (objectHelper == this)
        objectHelper = nullptr;
}

QString ObjectHelper::dataDir()
{
    return SystemUtils::defaultDataDir();
}

QString ObjectHelper::metabaseDir()
{
    return dataDir() + QStringLiteral("/metabase");
}

// Keeps only the first message, prefixed with the file path, because a later check may fail only
// as a result of the first one. It always gives false, so a check can end with "return fail(...)".
bool ObjectHelper::fail(const QString &message)
{
    if (m_error.isEmpty())
        m_error = QStringLiteral("%1: %2").arg(m_filePath, message);
    return false;
}

// Does not empty the model first: the constructor runs it on a fresh helper, and init() calls
// clear() before it. The first failing step stops the load, leaving whatever was read so far for
// the caller to clear.
bool ObjectHelper::load(const QString &filePath)
{
    ++metadataGeneration;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot open: %1").arg(file.errorString()));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(QStringLiteral("not valid JSON at offset %1: %2")
                        .arg(parseError.offset).arg(parseError.errorString()));
    if (!doc.isObject())
        return fail(QStringLiteral("the top level must be an object"));
    const QJsonObject root = doc.object();
    // Both the format name and version 1 must match; a missing "version" reads as 0 and is
    // refused.
    if (root.value(QStringLiteral("format")).toString() != QLatin1String("vespera-metabase")
        || root.value(QStringLiteral("version")).toInt() != 1)
        return fail(QStringLiteral("not a metabase file of format \"vespera-metabase\" version 1"));
    // Defaults to the content schema; setTemplatesToQuery puts it where a query has the package
    // placeholder.
    m_package = root.value(QStringLiteral("package")).toString(MetabaseConstants::contentSchema);

    const QJsonArray objects = root.value(QStringLiteral("objects")).toArray();
    // Top-level objects are read with owner id 0; their part tables are read from inside
    // readObject with the owner's id.
    for (int i = 0; i < objects.size(); ++i) {
        if (!objects.at(i).isObject())
            return fail(QStringLiteral("objects[%1] is not an object").arg(i));
        if (!readObject(objects.at(i).toObject(), QStringLiteral("objects[%1]").arg(i), 0))
            return false;
    }
    const QJsonArray options = root.value(QStringLiteral("options")).toArray();
    // An entry that is not a JSON object reads as an empty object and fails as "key missing".
    for (int i = 0; i < options.size(); ++i)
        if (!readOption(options.at(i).toObject(), QStringLiteral("options[%1]").arg(i)))
            return false;
    const QJsonArray windows = root.value(QStringLiteral("windows")).toArray();
    for (int i = 0; i < windows.size(); ++i)
        if (!readWindow(windows.at(i).toObject(), QStringLiteral("windows[%1]").arg(i)))
            return false;
    // Cross-references are checked here, only once every object, option and window has been read.
    return validate();
}

// Takes the next id before any check, and hands the object to m_objects at once, so a failing
// check leaves it owned there and clear() frees it. Under an owner the type defaults to a part
// table; at the top level a missing type is empty and is refused as unknown.
bool ObjectHelper::readObject(const QJsonObject &json, const QString &where, quint64 ownerId)
{
    auto *object = new MetaObject;
    object->id = m_nextId++;
    object->type = json.value(QStringLiteral("type")).toString(
        ownerId ? MetabaseConstants::partTable : QString());
    object->alias = json.value(QStringLiteral("alias")).toString();
    object->caption = json.value(QStringLiteral("caption")).toString(AliasCaption::fromAlias(object->alias));
    object->description = json.value(QStringLiteral("description")).toString();
    object->image = json.value(QStringLiteral("image")).toString();
    object->ownerId = ownerId;
    object->displayField = json.value(QStringLiteral("display")).toString();
    object->treeField = json.value(QStringLiteral("tree")).toString();
    // The source of a virtual part table goes into VirtualPartTableSource's register under the
    // table's alias; validate() later checks that its table, link and columns exist.
    if (object->type == MetabaseConstants::virtualPartTable && json.contains(QStringLiteral("source"))) {
        VirtualPartTableSource source;
        source.table = json.value(QStringLiteral("source")).toString();
        source.link = json.value(QStringLiteral("link")).toString();
        for (const QJsonValue &c : json.value(QStringLiteral("columns")).toArray())
            source.columns << c.toString();
        VirtualPartTableSource::set(object->alias, source);
    }
    m_objects << object;
    m_objectsById.insert(object->id, object);
    // One alias may belong to objects of several types, so each alias keeps a list in read order,
    // and metaObjectByAlias takes the first one of the type asked for.
    m_objectsByAlias[object->alias] << object;

    // Labels messages by position and alias, e.g. objects[2] ("Alias").
    const QString here = QStringLiteral("%1 (\"%2\")").arg(where, object->alias);
    if (!objectTypes().contains(object->type))
        return fail(QStringLiteral("%1: unknown type \"%2\"").arg(here, object->type));
    if (object->alias.isEmpty())
        return fail(QStringLiteral("%1: alias missing").arg(where));
    // Part tables exist only under an owner's "parts", and nothing else may be listed there.
    if (ownerId && object->type != MetabaseConstants::partTable)
        return fail(QStringLiteral("%1: only part tables can be listed under \"parts\"").arg(here));
    if (!ownerId && object->type == MetabaseConstants::partTable)
        return fail(QStringLiteral("%1: a part table must be listed under its owner's \"parts\"").arg(here));

    if (object->isTable()) {
        // Accepts "s_content" but refuses "Content" or "s-content": only a lower-case letter or
        // underscore, followed by letters, digits or underscores.
        object->schema = json.value(QStringLiteral("schema")).toString(MetabaseConstants::contentSchema);
        // Schema names go into SQL unquoted, so only plain lower-case names are taken.
        static const QRegularExpression plainName(QStringLiteral("^[a-z_][a-z0-9_]*$"));
        if (!plainName.match(object->schema).hasMatch())
            return fail(QStringLiteral("%1: schema \"%2\" is not a plain lower-case name").arg(here, object->schema));
        object->storedName = json.value(QStringLiteral("stored")).toString(StoredNames::forAlias(object->alias));
        // Measured in UTF-8 bytes, in which a Cyrillic letter takes two, so a Cyrillic name
        // reaches the limit at half as many letters as a Latin one.
        if (object->storedName.toUtf8().size() > StoredNames::maxBytes)
            return fail(QStringLiteral("%1: stored name longer than 63 bytes").arg(here));
        // System fields come before any field from the file, so they lead the field list, and
        // readField refuses a file field that repeats one of their aliases.
        addSystemFields(*object);
        // Can only rename the framework's columns: it runs before the file's own fields are read,
        // so naming one of those fails as "no framework field".
        const QJsonObject storedColumns = json.value(QStringLiteral("storedColumns")).toObject();
        for (auto it = storedColumns.begin(); it != storedColumns.end(); ++it) {
            bool found = false;
            for (MetaField &f : object->fields)
                if (f.alias == it.key()) {
                    f.storedName = it.value().toString();
                    found = true;
                }
            if (!found)
                return fail(QStringLiteral("%1: storedColumns names \"%2\", which is no framework field")
                                .arg(here, it.key()));
        }
    } else if (json.contains(QStringLiteral("fields")) && object->type == MetabaseConstants::procedure) {
        return fail(QStringLiteral("%1: a procedure has no fields").arg(here));
    }

    const QJsonArray fields = json.value(QStringLiteral("fields")).toArray();
    for (int i = 0; i < fields.size(); ++i)
        if (!readField(fields.at(i).toObject(), *object, QStringLiteral("%1.fields[%2]").arg(here).arg(i)))
            return false;
    // Stored as the object plus the field's index, once the object's whole field list has been
    // read, so the indexes stay valid from then on.
    for (int i = 0; i < object->fields.size(); ++i)
        m_fieldsById.insert(object->fields.at(i).id, qMakePair(object, i));

    // Part tables are read after the owner is in m_objectsById, which lets addSystemFields aim
    // each part's owner link at the owner's alias.
    const QJsonArray parts = json.value(QStringLiteral("parts")).toArray();
    if (!parts.isEmpty() && object->type != MetabaseConstants::dictTable
        && object->type != MetabaseConstants::functionTable && object->type != MetabaseConstants::registerTable)
        return fail(QStringLiteral("%1: only dictionaries, registers and function tables own part tables").arg(here));
    for (int i = 0; i < parts.size(); ++i)
        if (!readObject(parts.at(i).toObject(), QStringLiteral("%1.parts[%2]").arg(here).arg(i), object->id))
            return false;
    return true;
}

// Every field gets the next id, is marked system and takes its stored name from its alias. The
// order is the key and the UUID for every table, then the owner link for a part table, then the
// five audit fields for a dictionary.
void ObjectHelper::addSystemFields(MetaObject &object)
{
    const bool part = object.type == MetabaseConstants::partTable;
    auto add = [&](const QString &kind, const QString &alias, const QString &caption, const QString &type,
                   const QString &link, const QString &view) {
        MetaField f;
        f.id = m_nextId++;
        f.objectId = object.id;
        f.kind = kind;
        f.alias = alias;
        f.caption = caption;
        f.type = type;
        f.linkTarget = link;
        f.storedName = StoredNames::forAlias(alias);
        f.view = view;
        f.system = true;
        object.fields << f;
    };
    add(part ? MetabaseConstants::partTableFieldCode : MetabaseConstants::tableFieldCode, keyFieldAlias,
        QStringLiteral("Код"), FieldConstants::fieldTypeInteger, QString(), FieldConstants::fieldViewSystem);
    add(part ? MetabaseConstants::partTableFieldUuid : MetabaseConstants::tableFieldUuid, uuidFieldAlias,
        QStringLiteral("УУИД"), FieldConstants::fieldTypeString, QString(), FieldConstants::fieldViewSystem);
    if (part) {
        // The owner is registered before its parts are read, so the link target is found; it would
        // stay empty only if the owner were not among the objects read.
        const MetaObject *owner = m_objectsById.value(object.ownerId);
        add(MetabaseConstants::partTableFieldLink, ownerLinkAlias, QStringLiteral("Ссылка"),
            FieldConstants::fieldTypeLink, owner ? owner->alias : QString(), FieldConstants::fieldViewHidden);
    }
    if (object.type == MetabaseConstants::dictTable) {
        const QString kind = MetabaseConstants::tableField;
        add(kind, QStringLiteral("ДатаСозданияДокумента"), QStringLiteral("Дата создания документа"),
            FieldConstants::fieldTypeTimestamp, QString(), FieldConstants::fieldViewSystem);
        add(kind, QStringLiteral("СозданПользователь"), QStringLiteral("Создан пользователь"),
            FieldConstants::fieldTypeLink, usersAlias, FieldConstants::fieldViewSystem);
        add(kind, QStringLiteral("ДатаИзмененияДокумента"), QStringLiteral("Дата изменения документа"),
            FieldConstants::fieldTypeTimestamp, QString(), FieldConstants::fieldViewSystem);
        add(kind, QStringLiteral("ИзмененПользователь"), QStringLiteral("Изменен пользователь"),
            FieldConstants::fieldTypeLink, usersAlias, FieldConstants::fieldViewSystem);
        add(kind, QStringLiteral("ПримечаниеСистемное"), QStringLiteral("Примечание системное"),
            FieldConstants::fieldTypeText, QString(), FieldConstants::fieldViewSystem);
    }
}

// Parsed with defaults: the type defaults to "string", the view to the ordinary field view, and
// the caption to one made from the alias. The field is appended only after every check passes.
bool ObjectHelper::readField(const QJsonObject &json, MetaObject &object, const QString &where)
{
    MetaField f;
    f.id = m_nextId++;
    f.objectId = object.id;
    f.kind = object.type == MetabaseConstants::partTable ? MetabaseConstants::partTableField
                                                         : MetabaseConstants::tableField;
    f.alias = json.value(QStringLiteral("alias")).toString();
    f.caption = json.value(QStringLiteral("caption")).toString(AliasCaption::fromAlias(f.alias));
    f.description = json.value(QStringLiteral("description")).toString();
    f.type = json.value(QStringLiteral("type")).toString(FieldConstants::fieldTypeString);
    f.linkTarget = json.value(QStringLiteral("link")).toString();
    f.displayField = json.value(QStringLiteral("display")).toString();
    f.storedName = json.value(QStringLiteral("stored")).toString(StoredNames::forAlias(f.alias));
    f.view = json.value(QStringLiteral("view")).toString(FieldConstants::fieldViewField);
    for (const QJsonValue &v : json.value(QStringLiteral("values")).toArray())
        f.values << v.toString();
    f.defaultValue = json.value(QStringLiteral("default")).toVariant();
    f.required = json.value(QStringLiteral("required")).toBool(false);
    f.access = json.value(QStringLiteral("access")).toString();
    f.recordUuid = json.value(QStringLiteral("uuid")).toBool(false);

    const QString here = QStringLiteral("%1 (\"%2\")").arg(where, f.alias);
    if (f.alias.isEmpty())
        return fail(QStringLiteral("%1: alias missing").arg(where));
    // Runs against every field the object has so far, framework fields included, so two fields
    // with one alias are refused.
    if (object.field(f.alias))
        return fail(QStringLiteral("%1: field defined twice (the key, UUID, owner link and audit fields "
                                   "are added by the framework)").arg(here));
    if (!fieldTypes().contains(f.type))
        return fail(QStringLiteral("%1: unknown field type \"%2\"").arg(here, f.type));
    if (!FieldConstants::fieldViews.contains(f.view))
        return fail(QStringLiteral("%1: unknown field view \"%2\"").arg(here, f.view));
    // A link type without a target fails, and so does a target on any other type: "link" without
    // "link", or "string" with "link".
    if (f.isLink() != !f.linkTarget.isEmpty())
        return fail(QStringLiteral("%1: a link field needs \"link\", and only a link field may have it").arg(here));
    if (f.storedName.toUtf8().size() > StoredNames::maxBytes)
        return fail(QStringLiteral("%1: stored name longer than 63 bytes").arg(here));
    if (f.recordUuid && f.type != FieldConstants::fieldTypeString)
        return fail(QStringLiteral("%1: only a text field may hold a record's UUID (\"uuid\")").arg(here));
    // Each access value allows only certain types. "follows" and "owner" each check the fields
    // read before them for the other one and for a second copy of themselves, so whichever comes
    // first, the second is refused.
    if (!f.access.isEmpty()) {
        if (f.access == QLatin1String("follows")) {
            // "follows" on a text field means it holds the followed record's UUID.
            if (!f.isLink() && f.type != FieldConstants::fieldTypeString)
                return fail(QStringLiteral("%1: only a link or a text field holding a UUID may be \"follows\"").arg(here));
            for (const MetaField &other : qAsConst(object.fields))
                if (other.access == f.access || other.access == QLatin1String("owner"))
                    return fail(QStringLiteral("%1: a table has at most one \"follows\" field, and none beside an "
                                               "\"owner\" field").arg(here));
        } else if (f.access == QLatin1String("holds")) {
            if (!f.isLink())
                return fail(QStringLiteral("%1: only a link may be \"holds\"").arg(here));
        } else if (f.access == QLatin1String("reader")) {
            if (!f.isLink())
                return fail(QStringLiteral("%1: only a link to a user may be \"reader\"").arg(here));
        } else if (f.access == QLatin1String("owner")) {
            if (!f.isLink())
                return fail(QStringLiteral("%1: only a link to an organisation may be \"owner\"").arg(here));
            for (const MetaField &other : qAsConst(object.fields))
                if (other.access == f.access || other.access == QLatin1String("follows"))
                    return fail(QStringLiteral("%1: a table has one \"owner\" field at most, and none beside a "
                                               "\"follows\" field").arg(here));
        } else {
            return fail(QStringLiteral("%1: unknown access \"%2\"").arg(here, f.access));
        }
    }
    object.fields << f;
    return true;
}

// Options are checked one at a time: they need a key that no earlier option has, and a type from
// the field types.
bool ObjectHelper::readOption(const QJsonObject &json, const QString &where)
{
    MetaOption o;
    o.key = json.value(QStringLiteral("key")).toString();
    o.caption = json.value(QStringLiteral("caption")).toString(AliasCaption::fromAlias(o.key));
    o.description = json.value(QStringLiteral("description")).toString();
    o.type = json.value(QStringLiteral("type")).toString(FieldConstants::fieldTypeString);
    for (const QJsonValue &v : json.value(QStringLiteral("values")).toArray())
        o.values << v.toString();
    o.further = json.value(QStringLiteral("further")).toString();
    o.defaultValue = json.value(QStringLiteral("default")).toVariant();
    o.systemOnly = json.value(QStringLiteral("system")).toBool();
    if (o.key.isEmpty())
        return fail(QStringLiteral("%1: key missing").arg(where));
    // getOption returns an empty option for an unknown key, so a non-empty key here means the key
    // was read before.
    if (!getOption(o.key).key.isEmpty())
        return fail(QStringLiteral("%1: option \"%2\" defined twice").arg(where, o.key));
    if (!fieldTypes().contains(o.type))
        return fail(QStringLiteral("%1: unknown option type \"%2\"").arg(where, o.type));
    // Keep integer defaults integers (JSON numbers read as double).
    if (o.type == FieldConstants::fieldTypeInteger && o.defaultValue.isValid())
        o.defaultValue = o.defaultValue.toLongLong();
    if (o.type == FieldConstants::fieldTypeBool && o.defaultValue.isValid())
        o.defaultValue = o.defaultValue.toBool();
    m_options << o;
    return true;
}

// Reads every part with defaults (a dictionary as the object type, one column per frame, the tool
// bar as an action's place) and checks only the widget type. Whether the object, fields, frames
// and procedures exist is left to validate().
bool ObjectHelper::readWindow(const QJsonObject &json, const QString &where)
{
    WindowTemplate w;
    w.objectAlias = json.value(QStringLiteral("object")).toString();
    w.objectType = json.value(QStringLiteral("objectType")).toString(MetabaseConstants::dictTable);
    w.widgetType = json.value(QStringLiteral("widget")).toString();
    w.caption = json.value(QStringLiteral("caption")).toString();
    for (const QJsonValue &v : json.value(QStringLiteral("frames")).toArray()) {
        const QJsonObject o = v.toObject();
        WindowTemplate::Frame f;
        f.name = o.value(QStringLiteral("name")).toString();
        f.caption = o.value(QStringLiteral("caption")).toString();
        f.columns = o.value(QStringLiteral("columns")).toInt(1);
        f.canHide = o.value(QStringLiteral("canHide")).toBool();
        for (const QJsonValue &field : o.value(QStringLiteral("fields")).toArray())
            f.fields << field.toString();
        w.frames << f;
    }
    for (const QJsonValue &v : json.value(QStringLiteral("partTableFrames")).toArray()) {
        const QJsonObject o = v.toObject();
        WindowTemplate::PartTableFrame f;
        f.name = o.value(QStringLiteral("name")).toString();
        f.caption = o.value(QStringLiteral("caption")).toString();
        f.partTable = o.value(QStringLiteral("partTable")).toString();
        f.parentFrame = o.value(QStringLiteral("parentFrame")).toString();
        for (const QJsonValue &c : o.value(QStringLiteral("columns")).toArray())
            f.columns << c.toString();
        w.partTableFrames << f;
    }
    for (const QJsonValue &v : json.value(QStringLiteral("widgets")).toArray()) {
        const QJsonObject o = v.toObject();
        WindowTemplate::Widget widget;
        widget.name = o.value(QStringLiteral("name")).toString();
        widget.type = o.value(QStringLiteral("type")).toString();
        widget.object = o.value(QStringLiteral("object")).toString();
        widget.parentFrame = o.value(QStringLiteral("parentFrame")).toString();
        w.widgets << widget;
    }
    for (const QJsonValue &v : json.value(QStringLiteral("actions")).toArray()) {
        const QJsonObject o = v.toObject();
        WindowTemplate::Action a;
        a.name = o.value(QStringLiteral("name")).toString();
        a.caption = o.value(QStringLiteral("caption")).toString();
        a.place = o.value(QStringLiteral("place")).toString(QStringLiteral("toolBar"));
        a.image = o.value(QStringLiteral("image")).toString();
        w.actions << a;
    }
    for (const QJsonValue &v : json.value(QStringLiteral("procedures")).toArray()) {
        const QJsonObject o = v.toObject();
        WindowTemplate::ProcedurePlace p;
        p.procedure = o.value(QStringLiteral("procedure")).toString();
        p.place = o.value(QStringLiteral("place")).toString();
        p.target = o.value(QStringLiteral("target")).toString();
        p.caption = o.value(QStringLiteral("caption")).toString();
        w.procedures << p;
    }
    if (!widgetTypes().contains(w.widgetType))
        return fail(QStringLiteral("%1: unknown widget type \"%2\"").arg(where, w.widgetType));
    m_windows << w;
    return true;
}

// Cross-references can only be checked once everything is read.
bool ObjectHelper::validate()
{
    // Table aliases are unique across every table kind, stored tables by "schema.storedName", and
    // stored columns within one table. Other objects are unique only per type and alias.
    QHash<QString, const MetaObject *> tablesByAlias;
    QSet<QString> storedTables;
    QSet<QString> otherAliases;
    for (const MetaObject *o : qAsConst(m_objects)) {
        if (o->isTable()) {
            if (tablesByAlias.contains(o->alias))
                return fail(QStringLiteral("table alias \"%1\" is defined twice").arg(o->alias));
            tablesByAlias.insert(o->alias, o);
            const QString stored = o->schema + QLatin1Char('.') + o->storedName;
            if (storedTables.contains(stored))
                return fail(QStringLiteral("stored table name %1 (of \"%2\") is not unique").arg(stored, o->alias));
            storedTables.insert(stored);
            QSet<QString> columns;
            for (const MetaField &f : o->fields) {
                if (columns.contains(f.storedName))
                    return fail(QStringLiteral("\"%1\": stored column name \"%2\" is not unique")
                                    .arg(o->alias, f.storedName));
                columns.insert(f.storedName);
            }
        } else {
            const QString key = o->type + QLatin1Char('/') + o->alias;
            if (otherAliases.contains(key))
                return fail(QStringLiteral("%1 \"%2\" is defined twice").arg(o->type, o->alias));
            otherAliases.insert(key);
        }
    }
    // Each link must point at a table. "reader" links must point at the users table and "owner"
    // links at the organisations table. A display field must be a field of the linked table.
    for (const MetaObject *o : qAsConst(m_objects)) {
        for (const MetaField &f : o->fields) {
            if (!f.isLink())
                continue;
            const MetaObject *target = tablesByAlias.value(f.linkTarget);
            if (!target)
                return fail(QStringLiteral("\"%1.%2\": link target \"%3\" is no table")
                                .arg(o->alias, f.alias, f.linkTarget));
            if (f.access == QLatin1String("reader") && f.linkTarget != usersAlias)
                return fail(QStringLiteral("\"%1.%2\": a \"reader\" field links to \"%3\"")
                                .arg(o->alias, f.alias, usersAlias));
            if (f.access == QLatin1String("owner") && f.linkTarget != organisationsAlias)
                return fail(QStringLiteral("\"%1.%2\": an \"owner\" field links to \"%3\"")
                                .arg(o->alias, f.alias, organisationsAlias));
            // A record held by another table's rows follows them: it follows nothing else.
            if (f.access == QLatin1String("holds"))
                for (const MetaField &other : target->fields)
                    if (other.access == QLatin1String("follows") || other.access == QLatin1String("owner"))
                        return fail(QStringLiteral("\"%1.%2\": a \"holds\" field links to \"%3\", which has a \"%4\" field")
                                        .arg(o->alias, f.alias, f.linkTarget, other.access));
            if (!f.displayField.isEmpty() && !target->field(f.displayField))
                return fail(QStringLiteral("\"%1.%2\": display field \"%3\" is not a field of \"%4\"")
                                .arg(o->alias, f.alias, f.displayField, f.linkTarget));
        }
        // Only virtual part tables registered with a source are checked: the source table must
        // have the named link field and every listed column.
        const VirtualPartTableSource virtualSource = o->type == MetabaseConstants::virtualPartTable
                                                         ? VirtualPartTableSource::of(o->alias)
                                                         : VirtualPartTableSource();
        if (virtualSource.isValid()) {
            const MetaObject *source = tablesByAlias.value(virtualSource.table);
            const MetaField *link = source ? source->field(virtualSource.link) : nullptr;
            if (!link || !link->isLink())
                return fail(QStringLiteral("\"%1\": source \"%2\" has no link field \"%3\"")
                                .arg(o->alias, virtualSource.table, virtualSource.link));
            for (const QString &column : virtualSource.columns)
                if (!source->field(column))
                    return fail(QStringLiteral("\"%1\": column \"%2\" is no field of \"%3\"")
                                    .arg(o->alias, column, virtualSource.table));
        }
        if (!o->displayField.isEmpty() && !o->field(o->displayField))
            return fail(QStringLiteral("\"%1\": display field \"%2\" is not one of its fields")
                            .arg(o->alias, o->displayField));
        // A tree field must be a link whose target is the table itself.
        if (!o->treeField.isEmpty()) {
            const MetaField *tree = o->field(o->treeField);
            if (!tree || !tree->isLink() || tree->linkTarget != o->alias)
                return fail(QStringLiteral("\"%1\": tree field \"%2\" must link the table to itself")
                                .arg(o->alias, o->treeField));
        }
    }
    // Each window's object is looked up by alias and its declared type. Frames, part-table frames
    // and widgets share one name set, so no two of them may have the same name.
    for (int i = 0; i < m_windows.size(); ++i) {
        const WindowTemplate &w = m_windows.at(i);
        const QString where = QStringLiteral("windows[%1] (\"%2\" %3)").arg(i).arg(w.objectAlias, w.widgetType);
        const MetaObject *object = nullptr;
        if (!w.objectAlias.isEmpty()) {
            object = metaObjectByAlias(w.objectAlias, w.objectType);
            if (!object)
                return fail(QStringLiteral("%1: no %2 of that alias").arg(where, w.objectType));
        }
        QSet<QString> names;
        for (const WindowTemplate::Frame &f : w.frames) {
            if (f.name.isEmpty() || names.contains(f.name))
                return fail(QStringLiteral("%1: frame name \"%2\" empty or not unique").arg(where, f.name));
            names.insert(f.name);
            // A window with no object cannot show fields: any field listed in a frame fails.
            for (const QString &field : f.fields)
                if (!object || !object->field(field))
                    return fail(QStringLiteral("%1: frame \"%2\" shows \"%3\", which is no field of the object")
                                    .arg(where, f.name, field));
        }
        for (const WindowTemplate::PartTableFrame &f : w.partTableFrames) {
            if (f.name.isEmpty() || names.contains(f.name))
                return fail(QStringLiteral("%1: frame name \"%2\" empty or not unique").arg(where, f.name));
            names.insert(f.name);
            const MetaObject *part = tablesByAlias.value(f.partTable);
            // The part table must be one that the window's own object owns.
            if (!part || part->type != MetabaseConstants::partTable || !object || part->ownerId != object->id)
                return fail(QStringLiteral("%1: frame \"%2\" shows \"%3\", which is no part table of the object")
                                .arg(where, f.name, f.partTable));
            // For "A.B", "A" must be a link field of the part table whose target table has the
            // field "B". Anything else is checked as a field of the part table itself, so a bad
            // "A.B" fails there.
            for (const QString &column : f.columns) {
                // "Link.Field": a field of the record the row's link names.
                const MetaField *link = part->field(column.section(QLatin1Char('.'), 0, 0));
                const MetaObject *linked = link && column.contains(QLatin1Char('.'))
                                               ? tablesByAlias.value(link->linkTarget) : nullptr;
                if (linked && linked->field(column.section(QLatin1Char('.'), 1)))
                    continue;
                if (!part->field(column))
                    return fail(QStringLiteral("%1: frame \"%2\" has column \"%3\", which is no field of \"%4\"")
                                    .arg(where, f.name, column, f.partTable));
            }
            // Only an ordinary frame can hold a part-table frame or a widget, not another
            // part-table frame.
            if (!f.parentFrame.isEmpty() && !w.frame(f.parentFrame))
                return fail(QStringLiteral("%1: frame \"%2\" sits in the unknown frame \"%3\"")
                                .arg(where, f.name, f.parentFrame));
        }
        for (const WindowTemplate::Widget &widget : w.widgets) {
            if (widget.name.isEmpty() || widget.type.isEmpty() || names.contains(widget.name))
                return fail(QStringLiteral("%1: widget \"%2\" needs a unique name and a type").arg(where, widget.name));
            names.insert(widget.name);
            if (!widget.parentFrame.isEmpty() && !w.frame(widget.parentFrame))
                return fail(QStringLiteral("%1: widget \"%2\" sits in the unknown frame \"%3\"")
                                .arg(where, widget.name, widget.parentFrame));
            // A widget's object, when it has one, must be a virtual part table.
            if (!widget.object.isEmpty() && !metaObjectByAlias(widget.object, MetabaseConstants::virtualPartTable))
                return fail(QStringLiteral("%1: widget \"%2\" shows \"%3\", which is no virtual part table")
                                .arg(where, widget.name, widget.object));
        }
        for (const WindowTemplate::ProcedurePlace &p : w.procedures) {
            if (!metaObjectByAlias(p.procedure, MetabaseConstants::procedure))
                return fail(QStringLiteral("%1: offers \"%2\", which is no procedure").arg(where, p.procedure));
            if (!WindowTemplate::launchPlaces.contains(p.place))
                return fail(QStringLiteral("%1: \"%2\" has the unknown launch place \"%3\"")
                                .arg(where, p.procedure, p.place));
            // A procedure offered in a part-table frame must name one of the window's part-table
            // frames.
            if (p.place == QLatin1String("partTableFrame") && !w.partTableFrame(p.target))
                return fail(QStringLiteral("%1: \"%2\" is offered in the unknown part-table frame \"%3\"")
                                .arg(where, p.procedure, p.target));
            if (p.place == QLatin1String("fieldFrame")) {
                // A field frame is named by the field it edits.
                bool shown = false;
                for (const WindowTemplate::Frame &f : w.frames)
                    shown = shown || f.fields.contains(p.target);
                if (!shown)
                    return fail(QStringLiteral("%1: \"%2\" is offered in the frame of \"%3\", a field no frame shows")
                                    .arg(where, p.procedure, p.target));
            }
        }
    }
    return true;
}

// Tries again only when the last load failed: it empties the error and the model first, so a retry
// starts from id 1 with no earlier message. When already loaded it does nothing and gives true.
bool ObjectHelper::init()
{
    if (!m_loaded) {
        m_error.clear();
        clear();
        m_loaded = load(m_filePath);
        if (!m_loaded)
            clear();
    }
    return m_loaded;
}

// Moves the generation too. A relative name is looked for in metabaseDir() and gets ".json" when
// it lacks it, so "units" reads "<metabaseDir>/units.json". Errors are logged but not kept in
// m_error.
bool ObjectHelper::loadObjectUnitsFromFile(const QString &name)
{
    ++metadataGeneration;
    QString path = name;
    if (!QFileInfo(path).isAbsolute())
        path = metabaseDir() + QLatin1Char('/') + name;
    if (!path.endsWith(QLatin1String(".json")))
        path += QStringLiteral(".json");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "ObjectHelper: object units" << path << "not read:" << file.errorString();
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        qWarning().noquote() << "ObjectHelper: object units" << path << "is not valid JSON:"
                             << parseError.errorString();
        return false;
    }
    const QJsonArray units = doc.object().value(QStringLiteral("units")).toArray();
    for (int i = 0; i < units.size(); ++i) {
        const QJsonObject o = units.at(i).toObject();
        ObjectUnit unit;
        unit.typeAlias = o.value(QStringLiteral("type")).toString();
        unit.image = o.value(QStringLiteral("image")).toString();
        unit.pick = o.value(QStringLiteral("pick")).toBool();
        for (const QJsonValue &c : o.value(QStringLiteral("children")).toArray()) {
            QStringList entry;
            for (const QJsonValue &t : c.toArray())
                entry << t.toString();
            // Each child entry is padded to four texts, so readers may index 0 to 3 without
            // checks.
            while (entry.size() < 4)
                entry << QString();
            unit.children << entry;
        }
        // Stops at the first unit with no type; the units read before it stay registered.
        if (unit.typeAlias.isEmpty()) {
            qWarning().noquote() << "ObjectHelper: object units" << path << QStringLiteral("units[%1]").arg(i)
                                 << "has no type";
            return false;
        }
        // A later unit of the same type replaces the earlier one.
        m_units.insert(unit.typeAlias, unit);
    }
    return true;
}

void ObjectHelper::prepareCache()
{
    // Look-ups walk the in-memory lists; nothing is frozen, so live children stay live.
}

QString ObjectHelper::getObjectTypeAlias(const QString &key) const
{
    return key;
}

// The type comes from the kind descriptor, or else from the container's contained type. A
// dictionary alias not found falls back to a part table with that alias, and the other way round.
// When nothing is found the id is 0.
ObjectHelper::ObjectInfo ObjectHelper::getObjectByAlias(const QString &alias, const ObjectInfo &kind,
                                                        const ObjectInfo &container) const
{
    QString type = kind.alias;
    if (type.isEmpty())
        type = typeOfContainer(container.alias);
    if (const MetaObject *o = metaObjectByAlias(alias, type))
        return ObjectInfo(o->type, o->id);
    if (type == MetabaseConstants::dictTable || type == MetabaseConstants::partTable) {
        const QString other = type == MetabaseConstants::dictTable ? MetabaseConstants::partTable
                                                                   : MetabaseConstants::dictTable;
        if (const MetaObject *o = metaObjectByAlias(alias, other))
            return ObjectInfo(o->type, o->id);
    }
    return ObjectInfo(kind.alias, 0);
}

// Takes "Alias" of any type, "Справочник.Alias" for any kind of table, "<typeText>.Alias", or
// "<typeText>.Owner.Part"; any other shape gives an empty descriptor. fillObjectFullName writes
// names in these shapes.
ObjectHelper::ObjectInfo ObjectHelper::getObjectByFullName(const QString &fullName) const
{
    const QStringList parts = fullName.split(QLatin1Char('.'));
    if (parts.size() == 1) {
        if (const MetaObject *o = metaObjectByAlias(fullName))
            return ObjectInfo(o->type, o->id);
        return ObjectInfo();
    }
    const QString prefix = parts.first();
    QString type;
    if (prefix == QStringLiteral("Справочник"))
        type = QString(); // any table kind: "Справочник.Правообладатель" names a part table
    else {
        // The prefix is compared with the typeText of each object type; those texts are all
        // different, so at most one type matches.
        for (const QString &t : objectTypes())
            if (typeText(t) == prefix)
                type = t;
        if (type.isEmpty())
            return ObjectInfo();
    }
    if (parts.size() == 2) {
        const MetaObject *o = metaObjectByAlias(parts.at(1), type);
        // A dictionary name can also name a part table with that alias.
        if (!o && type == MetabaseConstants::dictTable)
            o = metaObjectByAlias(parts.at(1), MetabaseConstants::partTable);
        return o ? ObjectInfo(o->type, o->id) : ObjectInfo();
    }
    if (parts.size() == 3) {
        const MetaObject *owner = metaObjectByAlias(parts.at(1), type);
        if (!owner)
            return ObjectInfo();
        for (const MetaObject *p : partTablesOf(owner->id))
            if (p->alias == parts.at(2))
                return ObjectInfo(p->type, p->id);
    }
    return ObjectInfo();
}

// Skips null entries and returns the first property of that name, or null.
ObjectProperty *ObjectHelper::findProperty(const QList<ObjectProperty *> &properties, const QString &name) const
{
    for (ObjectProperty *p : properties)
        if (p && p->getName() == name)
            return p;
    return nullptr;
}

// Field descriptors resolve through the field id; anything else goes through metaObject, so an
// item descriptor gives its parent table's alias.
QString ObjectHelper::fillObjectAlias(const ObjectInfo &info, const ObjectInfo &parent, bool) const
{
    if (isFieldKind(info.alias)) {
        const MetaField *f = metaField(info.id);
        return f ? f->alias : QString();
    }
    const MetaObject *o = metaObject(info, parent);
    return o ? o->alias : QString();
}

// Item descriptors map to their table types and containers to the type they hold before the text
// is looked up. Anything unknown gives an empty string.
QString ObjectHelper::fillObjectTypeAlias(const ObjectInfo &info, bool) const
{
    QString type = info.alias;
    if (type == MetabaseConstants::dictItem)
        type = MetabaseConstants::dictTable;
    else if (type == MetabaseConstants::functionItem)
        type = MetabaseConstants::functionTable;
    else if (type == MetabaseConstants::partItem)
        type = MetabaseConstants::partTable;
    else if (type == MetabaseConstants::registerItem)
        type = MetabaseConstants::registerTable;
    else if (!typeOfContainer(type).isEmpty())
        type = typeOfContainer(type);
    return typeText(type);
}

// Fields first, then dynamic objects: a descriptor whose type matches a registered provider's item
// type and whose id is non-zero is captioned by that provider. Then metabase objects; the root and
// the containers get fixed group captions; anything else gets an empty text.
QString ObjectHelper::fillObjectCaption(const ObjectInfo &info, bool) const
{
    if (isFieldKind(info.alias)) {
        const MetaField *f = metaField(info.id);
        return f ? f->caption : QString();
    }
    for (const DynamicObjects &d : m_dynamic)
        if (d.type == info.alias && info.id)
            return d.caption ? d.caption(info.id) : QString();
    if (const MetaObject *o = metaObject(info))
        return o->caption;
    static const QHash<QString, QString> groupCaptions = {
        {MetabaseConstants::root, QStringLiteral("Метаданные")},
        {MetabaseConstants::dictTables, QStringLiteral("Справочники")},
        {MetabaseConstants::partTables, QStringLiteral("Табличные части")},
        {MetabaseConstants::virtualPartTables, QStringLiteral("Виртуальные табличные части")},
        {MetabaseConstants::registerTables, QStringLiteral("Регистры")},
        {MetabaseConstants::functionTables, QStringLiteral("Функциональные задачи")},
        {MetabaseConstants::procedures, QStringLiteral("Процедуры")},
        {QStringLiteral("queries"), QStringLiteral("Запросы")}};
    return groupCaptions.value(info.alias);
}

QString ObjectHelper::fillObjectFullName(const ObjectInfo &info, const ObjectInfo &parent) const
{
    const MetaObject *o = metaObject(info, parent);
    if (!o)
        return QString();
    // A part table "P" of dictionary "D" becomes "Справочники.D.P", which getObjectByFullName
    // reads back through the owner.
    if (o->type == MetabaseConstants::partTable) {
        if (const MetaObject *owner = metaObjectById(o->ownerId))
            return QStringLiteral("%1.%2.%3").arg(typeText(owner->type), owner->alias, o->alias);
    }
    return QStringLiteral("%1.%2").arg(typeText(o->type), o->alias);
}

QString ObjectHelper::getDataUnit(const ObjectInfo &info, const ObjectInfo &parent) const
{
    return fillObjectFullName(info, parent);
}

// Gives an empty string for a type not in the table.
QString ObjectHelper::typeText(const QString &type)
{
    static const QHash<QString, QString> texts = {
        {MetabaseConstants::dictTable, QStringLiteral("Справочники")},
        {MetabaseConstants::functionTable, QStringLiteral("ФункциональнаяЗадача")},
        {MetabaseConstants::partTable, QStringLiteral("ТабличныеЧасти")},
        {MetabaseConstants::virtualPartTable, QStringLiteral("ВиртуальныеТабличныеЧасти")},
        {MetabaseConstants::registerTable, QStringLiteral("Регистры")},
        {MetabaseConstants::procedure, QStringLiteral("Процедуры")},
        {metaTableType, QStringLiteral("Метаданные")}};
    return texts.value(type);
}

// The meta-table type has no container, so the root lists six containers and never meta tables.
QString ObjectHelper::containerOf(const QString &type)
{
    static const QHash<QString, QString> map = {
        {MetabaseConstants::dictTable, MetabaseConstants::dictTables},
        {MetabaseConstants::partTable, MetabaseConstants::partTables},
        {MetabaseConstants::virtualPartTable, MetabaseConstants::virtualPartTables},
        {MetabaseConstants::registerTable, MetabaseConstants::registerTables},
        {MetabaseConstants::functionTable, MetabaseConstants::functionTables},
        {MetabaseConstants::procedure, MetabaseConstants::procedures}};
    return map.value(type);
}

// The root lists containers. A registered dynamic container asks its provider, or lists nothing
// when there is none. A static container lists its objects in load order. Fields, items and id 0
// have no children. A table lists its fields in table order, then its part tables.
QList<ObjectHelper::ObjectInfo> ObjectHelper::getObjectChilds(const ObjectInfo &object) const
{
    QList<ObjectInfo> result;
    if (object.alias == MetabaseConstants::root) {
        for (const QString &type : objectTypes())
            if (!containerOf(type).isEmpty())
                result << ObjectInfo(containerOf(type), 0);
        return result;
    }
    const auto dynamic = m_dynamic.constFind(object.alias);
    if (dynamic != m_dynamic.constEnd())
        return dynamic->children ? dynamic->children() : result;
    const QString containedType = typeOfContainer(object.alias);
    if (!containedType.isEmpty()) {
        for (const MetaObject *o : qAsConst(m_objects))
            if (o->type == containedType)
                result << ObjectInfo(o->type, o->id);
        return result;
    }
    if (isFieldKind(object.alias) || isItemType(object.alias) || object.id == 0)
        return result;
    const MetaObject *o = metaObjectById(object.id);
    // A descriptor whose type differs from the object found under its id has no children.
    if (!o || o->type != object.alias)
        return result;
    for (const MetaField &f : o->fields)
        result << ObjectInfo(f.kind, f.id);
    for (const MetaObject *p : partTablesOf(o->id))
        result << ObjectInfo(p->type, p->id);
    return result;
}

QList<ObjectHelper::ObjectInfo> ObjectHelper::findObjectChilds(const ObjectInfo &object,
                                                               const ObjectInfo &childKind) const
{
    QList<ObjectInfo> result;
    for (const ObjectInfo &child : getObjectChilds(object))
        if (child.alias == childKind.alias)
            result << child;
    return result;
}

// A field's parent is the object it belongs to; a part table's parent is its owner; any other
// object has no parent and the answer is false.
bool ObjectHelper::getObjectParent(const ObjectInfo &child, ObjectInfo &parent) const
{
    if (isFieldKind(child.alias)) {
        const MetaField *f = metaField(child.id);
        const MetaObject *o = f ? metaObjectById(f->objectId) : nullptr;
        if (!o)
            return false;
        parent = ObjectInfo(o->type, o->id);
        return true;
    }
    const MetaObject *o = child.id ? metaObjectById(child.id) : nullptr;
    if (!o || o->type != child.alias || !o->ownerId)
        return false;
    const MetaObject *owner = metaObjectById(o->ownerId);
    // A non-zero owner id is only ever set while reading that owner's parts, so the owner exists
    // here.
    parent = ObjectInfo(owner->type, owner->id);
    return true;
}

ObjectUnit ObjectHelper::findObjectUnit(const QString &typeAlias) const
{
    return m_units.value(typeAlias);
}

void ObjectHelper::registerDynamicObjects(const QString &containerType, const QString &type,
                                          const ChildrenProvider &children, const CaptionProvider &caption)
{
    // Keyed by container type: registering again for the same container replaces the earlier
    // providers.
    m_dynamic.insert(containerType, DynamicObjects{type, children, caption});
}

// A linear search that gives an empty, invalid option for an unknown key; readOption relies on
// this to spot duplicates.
MetaOption ObjectHelper::getOption(const QString &key) const
{
    for (const MetaOption &o : m_options)
        if (o.key == key)
            return o;
    return MetaOption();
}

// Paths into the user's application-data location are kept with a placeholder, since that
// location differs per user and machine.
static QVariant expandPlaceholders(const QVariant &value)
{
    // Only strings change, and every occurrence is replaced: "@appdata@/logs" becomes
    // "<appDataDir()>/logs".
    if (value.type() == QVariant::String && value.toString().contains(appDataPlaceholder))
        return value.toString().replace(appDataPlaceholder, appDataDir());
    return value;
}

// Gives copies; the stored defaults keep the placeholder, so a move of the data folder is seen on
// every read.
QList<MetaOption> ObjectHelper::getOptions() const
{
    QList<MetaOption> result = m_options;
    for (MetaOption &o : result)
        o.defaultValue = expandPlaceholders(o.defaultValue);
    return result;
}

QVariant ObjectHelper::getOptionValue(const QString &key) const
{
    // A value that was set wins over the default, and both are expanded. An unknown key with
    // nothing set gives an invalid QVariant.
    return expandPlaceholders(m_optionValues.contains(key) ? m_optionValues.value(key) : getOption(key).defaultValue);
}

void ObjectHelper::setOptionValue(const QString &key, const QVariant &value)
{
    // An unknown key is only warned about: the value is still stored and the change is still
    // signalled.
    if (getOption(key).key.isEmpty())
        qWarning().noquote() << "ObjectHelper: value set for the unknown option" << key;
    m_optionValues.insert(key, value);
    emit optionValueChanged(key, value);
}

void ObjectHelper::resetOptionValues()
{
    // Options fall back to their defaults, and no change signal is sent.
    m_optionValues.clear();
}

QString ObjectHelper::setTemplatesToQuery(const QString &text) const
{
    QString result = text;
    // The metaschema placeholder always becomes "s_meta"; the package placeholder becomes the
    // file's package.
    result.replace(MetabaseConstants::placeholderMetaschema, QStringLiteral("s_meta"));
    result.replace(MetabaseConstants::placeholderPackage, m_package);
    return result;
}

const MetaObject *ObjectHelper::metaObject(const ObjectInfo &info, const ObjectInfo &parent) const
{
    // An item stands for a record of its parent's table, so the parent's id decides the answer.
    if (isItemType(info.alias))
        return parent.id ? metaObjectById(parent.id) : nullptr;
    // Id 0 and field descriptors name no object here; field ids are looked up with metaField.
    if (info.id == 0 || isFieldKind(info.alias))
        return nullptr;
    const MetaObject *o = metaObjectById(info.id);
    // A descriptor of another kind with the same number names nothing here.
    if (o && !info.alias.isEmpty() && o->type != info.alias)
        return nullptr;
    return o;
}

const MetaObject *ObjectHelper::metaObjectById(quint64 id) const
{
    // Null for an id no object has.
    return m_objectsById.value(id);
}

const MetaObject *ObjectHelper::metaObjectByAlias(const QString &alias, const QString &type) const
{
    const auto found = m_objectsByAlias.constFind(alias);
    if (found == m_objectsByAlias.constEnd())
        return nullptr;
    // The first object of that alias in read order whose type matches; an empty type accepts any
    // type.
    for (const MetaObject *o : found.value())
        if (type.isEmpty() || o->type == type)
            return o;
    return nullptr;
}

// Objects of the type in load order, part tables right after the table that owns them; an empty
// type gives them all.
QList<const MetaObject *> ObjectHelper::metaObjects(const QString &type) const
{
    QList<const MetaObject *> result;
    for (const MetaObject *o : qAsConst(m_objects))
        if (type.isEmpty() || o->type == type)
            result << o;
    return result;
}

// Walks every object, so part tables come back in read order.
QList<const MetaObject *> ObjectHelper::partTablesOf(quint64 ownerId) const
{
    QList<const MetaObject *> result;
    for (const MetaObject *o : qAsConst(m_objects))
        if (o->ownerId == ownerId && o->type == MetabaseConstants::partTable)
            result << o;
    return result;
}

const MetaField *ObjectHelper::metaField(quint64 fieldId) const
{
    const auto it = m_fieldsById.constFind(fieldId);
    if (it == m_fieldsById.constEnd())
        return nullptr;
    // Points into the owning object's field list, and stays valid until the model is cleared or
    // read again.
    return &it->first->fields.at(it->second);
}

const MetaField *ObjectHelper::metaField(const ObjectInfo &object, const QString &fieldAlias) const
{
    const MetaObject *o = metaObject(object);
    return o ? o->field(fieldAlias) : nullptr;
}

// The first window whose object alias and widget type both match, or an empty template.
WindowTemplate ObjectHelper::getWindowTemplate(const QString &objectAlias, const QString &widgetType) const
{
    for (const WindowTemplate &w : m_windows)
        if (w.objectAlias == objectAlias && w.widgetType == widgetType)
            return w;
    return WindowTemplate();
}

// Each object's alias is followed by one "Alias.Field" entry per field. An alias used by objects
// of several types appears once for each of them.
QStringList ObjectHelper::allAliases() const
{
    QStringList result;
    for (const MetaObject *o : qAsConst(m_objects)) {
        result << o->alias;
        for (const MetaField &f : o->fields)
            result << o->alias + QLatin1Char('.') + f.alias;
    }
    return result;
}

#include "moc_objecthelper.cpp"
