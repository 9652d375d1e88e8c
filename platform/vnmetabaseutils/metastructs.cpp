// Small members of the metadata value types.
#include "metafield.h"
#include "metaobject.h"
#include "windowtemplate.h"

#include "fieldconstants.h"
#include "metabaseconstants.h"

bool MetaField::isLink() const
{
    return type == FieldConstants::fieldTypeLink || type == FieldConstants::fieldTypeLinkcombo;
}

QStringList MetaObject::storedColumns() const
{
    QStringList columns;
    for (const MetaField &f : fields)
        columns << f.storedName;
    return columns;
}

bool MetaObject::isTable() const
{
    return type == MetabaseConstants::dictTable || type == MetabaseConstants::partTable
        || type == MetabaseConstants::registerTable || type == MetabaseConstants::functionTable
        || type == QLatin1String("meta_table");
}

const MetaField *MetaObject::field(const QString &fieldAlias) const
{
    for (const MetaField &f : fields)
        if (f.alias == fieldAlias)
            return &f;
    return nullptr;
}

QString MetaObject::keyField() const
{
    for (const MetaField &f : fields)
        if (f.kind == MetabaseConstants::tableFieldCode || f.kind == MetabaseConstants::partTableFieldCode)
            return f.alias;
    return QString();
}

QString MetaObject::uuidField() const
{
    for (const MetaField &f : fields)
        if (f.kind == MetabaseConstants::tableFieldUuid || f.kind == MetabaseConstants::partTableFieldUuid)
            return f.alias;
    return QString();
}

bool MetaObject::holdsRecordUuid(const MetaField &f) const
{
    if (f.type != FieldConstants::fieldTypeString)
        return false;
    return f.recordUuid || f.alias == uuidField() || f.access == QLatin1String("follows");
}

QList<const MetaField *> MetaObject::ownValueFields() const
{
    // The exchange's register names a record by it: a load matches its rows by it. A part
    // table's rows name records of other tables and repeat it.
    QList<const MetaField *> own;
    if (type == MetabaseConstants::dictTable)
        if (const MetaField *identifier = field(QStringLiteral("Ууидгезо")))
            own << identifier;
    // The login server, the client's login and the server role made for a user all find the
    // user by the login as it is stored, letter for letter: a login held twice would let in
    // whichever of them a read came on first.
    if (type == MetabaseConstants::dictTable && alias == QStringLiteral("Пользователи"))
        if (const MetaField *login = field(QStringLiteral("Логин")))
            own << login;
    return own;
}

const QStringList WindowTemplate::launchPlaces = {
    QStringLiteral("card"), QStringLiteral("partTableFrame"), QStringLiteral("fieldFrame"),
    QStringLiteral("tableWindow"), QStringLiteral("mainMenu")};

const WindowTemplate::Frame *WindowTemplate::frame(const QString &frameName) const
{
    for (const Frame &f : frames)
        if (f.name == frameName)
            return &f;
    return nullptr;
}

const WindowTemplate::PartTableFrame *WindowTemplate::partTableFrame(const QString &frameName) const
{
    for (const PartTableFrame &f : partTableFrames)
        if (f.name == frameName)
            return &f;
    return nullptr;
}

QList<WindowTemplate::ProcedurePlace> WindowTemplate::proceduresAt(const QString &place,
                                                                  const QString &target) const
{
    QList<ProcedurePlace> result;
    for (const ProcedurePlace &p : procedures)
        if (p.place == place && (target.isEmpty() || p.target == target))
            result << p;
    return result;
}
