// What the load-journal procedure tests share: rows of the journal's loaded-entity table,
// entities that a load wrote, and a closer of message boxes that looks at the database while
// the box is up.
#ifndef JOURNALTESTSUPPORT_H
#define JOURNALTESTSUPPORT_H

#include <functional>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QUuid>

#include "accesstestsupport.h"
#include "objectinfoproperty.h"

namespace JournalTest {

using namespace AccessTest;

const QString journals = QStringLiteral("ЖурналЗагрузокИзЛемб");
const QString entities = QStringLiteral("ИнформацияПоЗагруженнымСущностям");

inline ObjectInfo entityTable()
{
    return objectHelper->getObjectByAlias(entities, ObjectInfo(MetabaseConstants::partTable, 0),
                                          ObjectInfo(MetabaseConstants::partTables, 0));
}

// A row of journal record 1 naming an entity of that kind and identifier.
inline quint64 journalRow(const QString &kind, const QString &uuid)
{
    return insertRow(entityTable(), {{QStringLiteral("Ссылка"), 1},
                                     {QStringLiteral("Сущность"), kind},
                                     {QStringLiteral("Ууидгезо"), uuid}});
}

// Names the organisations for journal record 1 in the record register, as a load by one of
// their users would: their users see the journal and its rows.
inline bool journalNamedFor(const QList<quint64> &organisations)
{
    bool ok = true;
    for (quint64 organisation : organisations)
        ok = ok && nameForOrganisation(journals, 1, organisation);
    return ok;
}

inline QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A record of the entity dictionary as a load leaves it, carrying that identifier.
inline quint64 loadedEntity(const QString &dictionary, const QString &uuid)
{
    QVariantMap values{{QStringLiteral("Ууидгезо"), uuid}};
    if (dictionary == QLatin1String("Этапы")) {
        values.insert(QStringLiteral("Номер"), QStringLiteral("9"));
        values.insert(QStringLiteral("НомерКонтракта"), 1);
    } else if (dictionary == QLatin1String("ДоговорныеДокументы")) {
        values.insert(QStringLiteral("НомерКонтракта"), QStringLiteral("Д-") + uuid.left(8));
    } else {
        values.insert(QStringLiteral("Наименование"), QStringLiteral("Загружено ") + uuid.left(8));
    }
    return PluginTestBed::insert(dictionary, values);
}

inline QList<ObjectProperty *> journalRun(quint64 row, quint64 journalRecord = 1)
{
    return {new ObjectInfoProperty(MetabaseConstants::objectInfo, PluginTestBed::item(journalRecord)),
            new ObjectInfoProperty(MetabaseConstants::parentObjectInfo, PluginTestBed::table(journals)),
            new ObjectInfoProperty(MetabaseConstants::currentItemObjectInfo,
                                   ObjectInfo(MetabaseConstants::partItem, row))};
}

// Answers every message box with OK, noting its text and what `look` says at that moment.
class BoxWatcher : public QObject
{
public:
    struct Seen {
        QString title;
        QString text;
        QVariant looked;
    };
    explicit BoxWatcher(std::function<QVariant()> look = nullptr) : look(std::move(look))
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            seen << Seen{box->windowTitle(), box->text(), this->look ? this->look() : QVariant()};
            box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->reject();
        });
        timer.start(20);
    }
    QList<Seen> seen;

private:
    QTimer timer;
    std::function<QVariant()> look;
};

} // namespace JournalTest

#endif
