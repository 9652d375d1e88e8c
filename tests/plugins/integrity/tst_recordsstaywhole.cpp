// Records stay whole on the demo database, as the administrator and as kuznetsova (one
// organisation, no group), read back from the database before and after: opening an R&D
// result's card keeps the head-contract values its user cannot read; a link field's picker
// opens its own window and picks whatever else is open; a new sub-contract is stored with its
// customer and access rows and reopens clean, an empty one is not stored; no delete leaves a row
// pointing at a deleted record; a second "Форма1" is made for a result that has one; the author
// card keeps its rewards; organisation access keeps the rows that are right; what a logic writes
// into a linked record because of a save keeps what another user stored there at the same moment,
// and fails the save when it cannot be written.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include "basetablewindow.h"
#include "baseitemdialog.h"
#include "changeschecker.h"
#include "fielddicttextedit.h"
#include "journaltestsupport.h"
#include "lockwaitlook.h"
#include "objectqvariantproperty.h"
#include "objectwidgetconstants.h"
#include "objectwidgetnames.h"
#include "metaobject.h"
#include "parttableframe.h"
#include "storednames.h"
#include "tablewidget.h"
#include "testsupport.h"
#include "writeunit.h"
#include "dbutils.h"
#include "objectdatahelper.h"
#include <QSqlQuery>

using namespace AccessTest;
using namespace JournalTest;

namespace {

// Aliases of the metabase tables that the tests read and write. The PluginTestBed helpers,
// openCard and the objectHelper lookups take these aliases, not stored table names; storedTable
// below maps an alias to its stored name.
const QString contracts = QStringLiteral("ДоговорныеДокументы");
const QString results = QStringLiteral("РезультатыНиокр");
const QString stages = QStringLiteral("Этапы");
const QString organisations = QStringLiteral("Организации");
const QString reminders = QStringLiteral("Уведомления");
const QString authors = QStringLiteral("АвторыНиокр");
const QString rewards = QStringLiteral("ВознагражденияАвторов");
const QString forms = QStringLiteral("Форма1");
// The link field of a Форма1 card that names its R&D result. The "link" case of the lock-wait test
// moves a card onto another result through this field.
const QString cardLink = QStringLiteral("НаименованиеРезультатаНиокрДляФормы1");
// Aliases of three access registers: rows per contract by organisation, rows per contract by
// group, and rows per record UUID by organisation. accessOf, registerRows and registerTable take
// these aliases.
const QString orgAccess = QStringLiteral("ДоступОрганизацийКДоговорам");
const QString groupAccess = QStringLiteral("ДоступГруппКДоговорам");
const QString recordAccess = QStringLiteral("ДоступОрганизацийКЗаписям");

// Field aliases of the contracts table used by several tests. parentField links a sub-contract to
// its parent. superior is the link to the superior contract, and superiorParty must end up as that
// contract's head executor (see the picker test).
const QString number = QStringLiteral("НомерКонтракта");
const QString parentField = QStringLiteral("ИдентификаторРодительскойЗаписи");
const QString customer = QStringLiteral("Заказчик");
const QString headExecutor = QStringLiteral("ГоловнойИсполнительСокращенноеНаименование");
const QString superior = QStringLiteral("НаименованиеРаботыДоговорногоДокументаВышестоящего");
const QString superiorParty = QStringLiteral("СокращенноеНаименованиеВышестоящего");

// The head-contract fields of an R&D result that its card derives.
const QStringList headFields = {QStringLiteral("НаименованиеРаботыГоловногоКонтрактаНиокр"),
                                QStringLiteral("НомерКонтрактаДляНиокр"), QStringLiteral("ДатаКонтракта")};

// Returns the key of the user row whose login matches. value(0) gives 0 when no row matches, so an
// unknown login compares as 0. The login goes into the condition text as it is, so callers pass
// plain logins.
quint64 userId(const QString &login)
{
    return PluginTestBed::ids(QStringLiteral("Пользователи"), QStringLiteral("Пользователи.Логин = '%1'").arg(login))
        .value(0);
}

// The list is taken by value, so sorting leaves the caller's copy alone. It is sorted ascending
// before joining, so it compares with comma-separated strings such as "1,2,3" in the data rows
// whatever order the register returns.
QString sortedIds(QList<quint64> ids)
{
    std::sort(ids.begin(), ids.end());
    return joined(ids);
}

// Returns the values of one field over the register rows of a single contract. For example,
// accessOf(orgAccess, "Организация", 7) gives every organisation with an access row for contract
// 7, with the condition built as "<register>.Контракт = 7".
QList<quint64> accessOf(const QString &accessRegister, const QString &field, quint64 contract)
{
    return registerNumbers(accessRegister, field, {QStringLiteral("%1.Контракт = %2").arg(accessRegister).arg(contract)});
}

// The stored values of the fields of one row.
QVariantMap storedFields(const QString &table, quint64 id, const QStringList &fields)
{
    // Each field is read from the database separately, so the map shows what is stored rather than
    // what a card holds. Two calls give maps that QCOMPARE checks field by field.
    QVariantMap values;
    for (const QString &field : fields)
        values.insert(field, PluginTestBed::field(table, id, field));
    return values;
}

// Resolves a part-table alias, such as rewards, to its ObjectInfo through the metabase, as the
// partTable kind inside the partTables folder. rows() and insertRow() need this object, not a
// dictionary table.
ObjectInfo partTable(const QString &alias)
{
    return objectHelper->getObjectByAlias(alias, ObjectInfo(MetabaseConstants::partTable, 0),
                                          ObjectInfo(MetabaseConstants::partTables, 0));
}

// Counts the rows that match one SQL condition. It is used before and after a deletion to check
// that the dependent rows stayed or are gone.
int rowCount(const ObjectInfo &table, const QString &condition)
{
    return rows(table, {condition}).size();
}

// The windows made while it lives.
class MadeWindows : public QObject
{
public:
    // Collection starts at construction, so only windows made after it are seen. Create it right
    // before the operation whose windows you want. The connection ends when the object is
    // destroyed.
    MadeWindows()
    {
        connect(objectGuiHelper, &ObjectGuiHelper::objectWidgetCreated, this,
                [this](ObjectWidget *made) { windows << made; });
    }
    // Filters the collected windows to one widget type in creation order, so last() is the newest.
    // A window that has already been deleted drops out, because its QPointer reads null and
    // qobject_cast of null gives null.
    template<typename T>
    QList<T *> of() const
    {
        QList<T *> found;
        for (const QPointer<ObjectWidget> &w : windows)
            if (auto *typed = qobject_cast<T *>(w.data()))
                found << typed;
        return found;
    }
    // QPointer, so windows that the framework closes and deletes in the meantime are never
    // dereferenced.
    QList<QPointer<ObjectWidget>> windows;
};

// Declared here because Boxes draws its first box, and defined after openNewContract. On
// PostgreSQL runs it returns true without drawing, so pictures are made only on the other back
// end.
bool renderTo(QWidget *widget, const QString &file, const QSize &size = QSize());

// Answers every message box with OK, noting its text and the text below it.
class Boxes : public QObject
{
public:
    // The first box is drawn into the render folder under that name, when one is given.
    explicit Boxes(const QString &picture = QString())
    {
        // Polls the active modal widget. A message box's exec() runs its own event loop, so the
        // test code is blocked; the timer still fires inside that loop and answers the box from
        // there.
        connect(&timer, &QTimer::timeout, this, [this, picture] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            // Only the first box seen is drawn, and only when a picture name was given. drawn
            // keeps whether saving that picture worked.
            if (seen.isEmpty() && !picture.isEmpty())
                drawn = renderTo(box, picture);
            // The main text and the informative text are joined with a newline, so a test can look
            // for words in either of them.
            seen << box->text() + QLatin1Char('\n') + box->informativeText();
            // A box with an OK button is answered through that button. Any other box is rejected,
            // so its modal loop ends either way.
            box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->reject();
        });
        // Every 20 ms. The timer fires only while an event loop runs, so a box shown outside
        // exec() is seen at the next processEvents.
        timer.start(20);
    }
    // Every box answered, in order. Tests check its size to prove that exactly one box, or none,
    // appeared.
    QStringList seen;
    // Stays false when no picture name was given or no box appeared.
    bool drawn = false;

private:
    // Owned by the object, so polling stops when a Boxes goes out of scope at the end of a test.
    QTimer timer;
};

// A new contract's card as the tree window's "Добавить" opens it under a parent.
BaseItemDialog *openNewContract(quint64 parent)
{
    // Windows are collected only from here on, so the card found below is the one this GET opens.
    MadeWindows made;
    // The parent's id travels as the tree-item parent property, the way the tree window's add
    // passes it. Parent 0 gives a card with no parent, which the incomplete-contract test uses.
    QList<ObjectProperty *> properties{new ObjectQVariantProperty(ObjectWidgetConstants::treeItemParentObjectId,
                                                                  QVariant::fromValue<qulonglong>(parent))};
    // GET on item 0 asks the framework for a new record of the contracts table.
    objectGuiHelper->executeOperation(PluginTestBed::item(0), PluginTestBed::table(contracts),
                                      MetabaseConstants::operationGET, properties);
    // Properties that the operation took over now have a parent and are left to it. Those without
    // a parent are still ours and are deleted here.
    for (ObjectProperty *p : properties)
        if (!p->parent())
            delete p;
    const QList<BaseItemDialog *> cards = made.of<BaseItemDialog>();
    // The newest item dialog, or null when the operation opened none, for example because it was
    // refused.
    return cards.isEmpty() ? nullptr : cards.last();
}

void clickSave(BaseItemDialog *card)
{
    // Goes through the top frame's save button, as a user does, so validation goes through the
    // card and its messages reach the recorder. processEvents then lets work queued by the click
    // run before the test reads the database.
    card->getTopFrameButton(ObjectWidgetNames::saveButton)->click();
    QCoreApplication::processEvents();
}

bool renderTo(QWidget *widget, const QString &file, const QSize &size)
{
    // On PostgreSQL runs nothing is drawn and true is returned, so callers can QVERIFY the result
    // on both back ends.
    if (TestSupport::isPostgresRun())
        return true;
    // A default, invalid size keeps the widget's own size, so a message box is drawn as it is
    // shown.
    if (size.isValid())
        widget->resize(size);
    // Lets layout and painting settle after a resize, before the grab.
    QApplication::processEvents();
    const QString folder = TestSupport::buildPath(VN_RENDER_DIR);
    // Fails when the folder cannot be made or the PNG cannot be written. The file goes into
    // VN_RENDER_DIR under the build path.
    return QDir().mkpath(folder) && widget->grab().save(folder + QLatin1Char('/') + file, "PNG");
}

bool renderTo(ObjectWidget *window, const QString &file)
{
    // Cards are drawn at 860 x 1100, so pictures of different cards share one size.
    return renderTo(window->getWidget(), file, QSize(860, 1100));
}

} // namespace

class RecordsStayWholeTest : public QObject
{
    Q_OBJECT
private:
    // Holds the demo database, the user connections and the message recorder. It is set up once in
    // initTestCase and torn down in cleanupTestCase.
    PluginTestBed bed;

    // Switches the database connection to the given login. When the connection fails, the demo's
    // error text is shown.
    void login(const QString &user)
    {
        QVERIFY2(bed.demo.connectUser(user), qPrintable(bed.demo.errorString()));
    }

    // A reminder inserted while another session deletes the record it names and holds the
    // deletion a moment: what the lock-wait loop told meanwhile, how long the insert took, what
    // it gave, whether the deletion committed. With endHolder the deleting session is ended at
    // the first notice.
    struct InsertDuringDeletion {
        // Each change between "waits" and "over", with repeats collapsed. For example, handler
        // calls of waiting, waiting, done give {"waits", "over"}.
        QStringList heard;
        // Milliseconds from just before the insert until it returned, so any wait behind the
        // deletion is included.
        qint64 elapsed = 0;
        // The insert's outcome. When the other session never started, it is a failure saying so.
        ObjectOperationResult result;
        // The key of the inserted reminder. It stays 0 when nothing was stored.
        quint64 id = 0;
        // Read only after the insert has returned, when the other session has either committed or
        // been ended.
        bool deletionCommitted = false;
        // The count that endSessions returned for the holder. It stays 0 unless endHolder is set
        // and a waiting notice came.
        int ended = 0;
    };
    static InsertDuringDeletion insertWhileDeleting(const QList<FieldInfo> &fields, const MetaObject &deleted, quint64 key,
                                                    bool endHolder = false)
    {
        InsertDuringDeletion d;
        // Selects sessions on the same database, other than this connection's own backend, that
        // hold a transaction id. In this test that is the session running the deletion.
        const QString holder = QStringLiteral("datname = '%1' AND pid <> %2 AND backend_xid IS NOT NULL")
                                   .arg(dbUtils->getDb().databaseName())
                                   .arg(TestSupport::backendPid(dbUtils->getDb()));
        // The previous handler is kept and put back on both return paths, so later tests do not
        // hear this one.
        const WriteUnit::LockWaitHandler before = WriteUnit::setLockWaitHandler([&](bool waiting) {
            const QString word = waiting ? QStringLiteral("waits") : QStringLiteral("over");
            // Only a change of state is noted, so repeated notices of the same state add nothing.
            if (d.heard.isEmpty() || d.heard.last() != word)
                d.heard << word;
            // The holder is ended once, at the first waiting notice. d.ended then becomes nonzero,
            // so later notices end nothing more.
            if (waiting && endHolder && !d.ended)
                d.ended = TestSupport::endSessions(holder);
        });
        // Runs the deletion in another connection and keeps its transaction open for 3000 ms, so
        // the insert below has to wait on the row being deleted.
        ConcurrentWrite other({QStringLiteral("DELETE FROM %1 WHERE %2 = %3")
                                   .arg(StoredNames::qualified(deleted.schema, deleted.storedName),
                                        StoredNames::quoted(deleted.field(deleted.keyField())->storedName))
                                   .arg(key)},
                              // Long enough that her write starts while it holds, on a busy machine too.
                              3000);
        // When the other session could not start, the insert is not tried. The handler is still
        // restored and the result tells why.
        if (!other.ok) {
            WriteUnit::setLockWaitHandler(before);
            d.result = ObjectOperationResult::failure(QStringLiteral("the deletion did not run"));
            return d;
        }
        const MetaObject *reminderTable = objectHelper->metaObjectByAlias(reminders, MetabaseConstants::dictTable);
        QElapsedTimer waited;
        waited.start();
        // The insert runs under the handler set above. It returns once the deletion commits or its
        // session ends, and then either refuses the missing record or stores the reminder.
        d.result = objectDataHelper->insertObject(objectDataHelper->purposeOf(reminderTable), d.id, fields);
        d.elapsed = waited.elapsed();
        WriteUnit::setLockWaitHandler(before);
        // Committed only when the holder ran to its end; an ended holder's deletion is undone.
        d.deletionCommitted = other.committed();
        return d;
    }
    // The session's own lock limit is back: a wait inside the server lasts it again.
    static bool lockLimitIsBack()
    {
        // Reads this session's PostgreSQL lock_timeout back and compares it with the configured
        // limit in seconds. For example, a limit of 30 must read "30s".
        QSqlQuery q;
        return dbUtils->execQuery(QStringLiteral("SELECT pg_catalog.current_setting('lock_timeout')"), q) && q.next()
            && q.value(0).toString() == QStringLiteral("%1s").arg(dbUtils->getLockTimeLimit());
    }
    static quint64 newContract(const QVariantMap &values)
    {
        // The defaults fill the three fields a contract cannot be stored without: a number made
        // unique by six UUID characters, customer 2 and head executor 3. QMap::insert of a map
        // replaces equal keys, so the caller's values override these defaults.
        QVariantMap all{{number, QStringLiteral("Ц-") + newUuid().left(6)}, {customer, 2}, {headExecutor, 3}};
        all.insert(values);
        return PluginTestBed::insert(contracts, all);
    }
    static void deleteRecord(const QString &table, quint64 id)
    {
        // Deletes through the GUI helper's DELETE operation, as a window or card does, so refusals
        // go to the recorder. Nothing is returned; callers read the table afterwards.
        objectGuiHelper->executeOperation(PluginTestBed::item(id), PluginTestBed::table(table),
                                          MetabaseConstants::operationDELETE, {});
    }

private slots:
    void initTestCase()
    {
        // VN_REQUIRE_POSTGRES is run only on PostgreSQL runs. Other runs go straight to setting up
        // the bed.
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        // Sets up the bed under this test's name and shows the bed's error text when that fails.
        QVERIFY2(bed.setUp(QStringLiteral("recordsstaywhole")), qPrintable(bed.errorString()));
    }
    void cleanupTestCase() { bed.tearDown(); }
    // Each test starts with an empty recorder, so every message count refers to that test alone.
    void init() { bed.recorder->clear(); }
    // Closes every window, runs pending deleteLater so no stale window outlives the test, and logs
    // back in as the administrator, since most tests switch users.
    void cleanup()
    {
        objectGuiHelper->clearWindows();
        PluginTestBed::closeAllWindows();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        login(QStringLiteral("demo"));
    }

    // The card of a result fills the head contract's values from the top of its contract's
    // chain and stores them at once; what its user cannot read is left as stored. A result of a
    // contract hidden from its user does not open: it goes with its contract.
    void openingAResultKeepsWhatItsUserCannotRead_data()
    {
        // Each row opens one result under the given contract as the given user and compares the
        // stored head values afterwards.
        QTest::addColumn<QString>("user");
        QTest::addColumn<quint64>("document");
        QTest::addColumn<QStringList>("expected");   // work name, number, date; empty: as stored
                                                     // ("hidden": the card does not open)
        QTest::addColumn<bool>("stores");            // something derived changed: the card is stored
        // The values the head contract of each chain holds in the demo data. Opening as the
        // administrator must store exactly these.
        const QStringList ofContract1{QStringLiteral("ОКР Прибор-21"), QStringLiteral("ГК-14.101.21.0007"),
                                      QStringLiteral("2021-03-01")};
        const QStringList ofContract4{QStringLiteral("НИР Орион-22"), QStringLiteral("ГК-02.512.22.0031"),
                                      QStringLiteral("2022-04-20")};
        QTest::newRow("demo: a sub-contract below head 1") << "demo" << quint64(2) << ofContract1 << true;
        // The result sits under contract 2, which this user cannot see, so openCard yields null
        // and the data row marks that with "hidden".
        QTest::newRow("kuznetsova: the contract is hidden from her")
            << "kuznetsova" << quint64(2) << QStringList{QStringLiteral("hidden")} << false;
        QTest::newRow("demo: a sub-contract below head 4") << "demo" << quint64(5) << ofContract4 << true;
        // Her contract's own work name is derived and stored.
        QTest::newRow("kuznetsova: the contract is hers, its head hidden") << "kuznetsova" << quint64(5)
                                                                          << QStringList() << true;
    }
    void openingAResultKeepsWhatItsUserCannotRead()
    {
        QFETCH(QString, user);
        QFETCH(quint64, document);
        QFETCH(QStringList, expected);
        QFETCH(bool, stores);
        // Inserted as the administrator with placeholder head values, so any change the card makes
        // is visible. The date 2000-01-01 differs from both expected dates.
        const quint64 result = PluginTestBed::insert(
            results, {{QStringLiteral("НаименованиеОбъекта"), QStringLiteral("Результат для открытия")},
                      {QStringLiteral("НомерДоговора"), document},
                      {headFields.at(0), QStringLiteral("прежнее головное наименование")},
                      {headFields.at(1), QStringLiteral("прежний номер")},
                      {headFields.at(2), QDate(2000, 1, 1)}});
        QVERIFY(result);
        // Snapshots are taken before switching login. beforeAll also holds the last editor, to
        // prove that the hidden case writes nothing at all.
        const QVariantMap before = storedFields(results, result, headFields);
        const quint64 editorBefore =
            PluginTestBed::field(results, result, QStringLiteral("ИзмененПользователь")).toULongLong();
        const QVariantMap beforeAll =
            storedFields(results, result, headFields + QStringList{QStringLiteral("ИзмененПользователь")});
        login(user);

        BaseItemDialog *card = PluginTestBed::openCard(results, result);
        // A single-element list holding "hidden" is the data-row marker for a card that must not
        // open.
        const bool hidden = expected == QStringList{QStringLiteral("hidden")};
        QCOMPARE(card != nullptr, !hidden);
        if (hidden) {
            const QStringList stored = headFields + QStringList{QStringLiteral("ИзмененПользователь")};
            QCOMPARE(storedFields(results, result, stored), beforeAll);
            // Exactly one message: the framework's notice that the record cannot be opened.
            QCOMPARE(bed.recorder->count(), 1);
            QCOMPARE(bed.recorder->last().message, QStringLiteral("Запись недоступна."));
            return;
        }
        // The card is closed before reading, so the database read sees whatever opening it stored.
        PluginTestBed::closeWindow(card);

        const QVariantMap after = storedFields(results, result, headFields);
        // An empty expected list means the head values must stay exactly as stored, because this
        // user cannot read the head contract.
        if (expected.isEmpty()) {
            QCOMPARE(after, before);
        } else {
            QCOMPARE(after.value(headFields.at(0)).toString(), expected.at(0));
            QCOMPARE(after.value(headFields.at(1)).toString(), expected.at(1));
            // Dates are compared as QDate values, with the expected date given in ISO form, e.g.
            // "2021-03-01".
            QCOMPARE(after.value(headFields.at(2)).toDate(), QDate::fromString(expected.at(2), Qt::ISODate));
        }
        // The card's save on opening stays where it stores what it derived, and it is the user's;
        // an opening that derives nothing new writes nothing, its user's name included.
        QCOMPARE(PluginTestBed::field(results, result, QStringLiteral("ИзмененПользователь")).toULongLong(),
                 stores ? userId(user) : editorBefore);
        // No message at all: neither the derivation nor its save told the user anything.
        QCOMPARE(bed.recorder->count(), 0);
    }

    // "…" of a link field opens a window of the dictionary that picks for the field, whatever
    // window of that dictionary is open; a double-click there picks and opens no card.
    void aPickerOpensItsOwnWindowAndPicks_data()
    {
        // card is the table whose card is opened, field its link field, and dictionary the table
        // whose window picks. open says how a window of that dictionary is already open, if at
        // all.
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("dictionary");
        QTest::addColumn<QString>("open");   // "", "plain", "minimised"
        QTest::addColumn<quint64>("picked");   // 0: a result of her contract Д-2022/118 made here
        const QString resultField = QStringLiteral("НаименованиеРезультатаНиокрДляФормы1");
        // Contract 4 is picked as superior: with a contracts window open, and with none.
        QTest::newRow("superior contract, contracts window open")
            << "demo" << contracts << superior << contracts << "plain" << quint64(4);
        QTest::newRow("superior contract, nothing open") << "demo" << contracts << superior << contracts << ""
                                                         << quint64(4);
        QTest::newRow("form 1 result, results window minimised")
            << "demo" << forms << resultField << results << "minimised" << quint64(1);
        // picked 0 asks for a result made by the test under contract 5, so the picked record is
        // one this user can see.
        QTest::newRow("kuznetsova: form 1 result, results window open")
            << "kuznetsova" << forms << resultField << results << "plain" << quint64(0);
    }
    void aPickerOpensItsOwnWindowAndPicks()
    {
        QFETCH(QString, user);
        QFETCH(QString, card);
        QFETCH(QString, field);
        QFETCH(QString, dictionary);
        QFETCH(QString, open);
        QFETCH(quint64, picked);
        // Either a contract whose superior link already points at contract 1, or a Форма1 card
        // with only its text name. The picker then has to change the link to picked.
        const quint64 record = card == contracts
            ? newContract({{parentField, 1}, {superior, 1}, {superiorParty, 2}})
            : PluginTestBed::insert(forms, {{QStringLiteral("НаименованиеРезультатаНиокрТекстовое"),
                                             QStringLiteral("Карточка для выбора")}});
        QVERIFY(record);
        // The new result is made as the administrator, before switching login.
        if (picked == 0)
            picked = PluginTestBed::insert(results, {{QStringLiteral("НаименованиеОбъекта"), QStringLiteral("Её результат")},
                                                     {QStringLiteral("НомерДоговора"), 5}});
        QVERIFY(picked);
        login(user);
        Boxes boxes;

        // QPointer, because the framework may close the plain window. It stays null when no window
        // is opened first.
        QPointer<BaseTableWindow> plain;
        if (!open.isEmpty()) {
            MadeWindows made;
            // GET with an empty item opens the dictionary's table window, as the menu does.
            objectGuiHelper->executeOperation(PluginTestBed::table(dictionary), ObjectInfo(),
                                              MetabaseConstants::operationGET, {});
            QVERIFY(!made.of<BaseTableWindow>().isEmpty());
            plain = made.of<BaseTableWindow>().first();
            // The window is minimised to check afterwards that the picker neither reuses nor
            // restores it.
            if (open == QLatin1String("minimised"))
                plain->getWidget()->showMinimized();
        }
        BaseItemDialog *dialog = PluginTestBed::openCard(card, record);
        QVERIFY(dialog);
        // The link field's editor must be a FieldDictTextEdit, whose child selectButton opens the
        // picker.
        auto *edit = qobject_cast<FieldDictTextEdit *>(PluginTestBed::editorOf(dialog, field));
        QVERIFY(edit);

        // Collects only the windows that the click below opens.
        MadeWindows made;
        auto *select = edit->widget()->findChild<QToolButton *>(QStringLiteral("selectButton"));
        QVERIFY(select && select->isEnabled());
        select->click();
        // Exactly one new table window is expected, even while a window of the same dictionary is
        // already open.
        QCOMPARE(made.of<BaseTableWindow>().size(), 1);
        QPointer<BaseTableWindow> picker = made.of<BaseTableWindow>().first();
        // The picker must be a window of its own, not the plain one switched into pick mode.
        QVERIFY(picker != plain);
        QVERIFY(picker->isPickMode());
        QVERIFY(picker->getWidget()->windowTitle().endsWith(QStringLiteral(" (выбор)")));
        if (plain) {
            QVERIFY(!plain->isPickMode());
            QCOMPARE(plain->getWidget()->isMinimized(), open == QLatin1String("minimised"));
        }

        // selectRecord fails when picked is not in the picker's list, for example when it is
        // hidden from the user.
        QVERIFY(picker->selectRecord(picked));
        // In pick mode, editing the current record hands it to the field instead of opening a
        // card.
        picker->editRecord();   // what a double-click does
        // Runs deleteLater so that a picker which deletes itself after picking is gone. The check
        // below accepts either a deleted picker or a hidden one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!picker || !picker->getWidget()->isVisible());
        // made is still collecting, so a card opened by the double-click would show up here.
        QCOMPARE(made.of<BaseItemDialog>().size(), 0);
        QCOMPARE(edit->getValue().toULongLong(), picked);

        // The save stores the picked link. For a contract it also stores the superior party and
        // the customer taken from the picked superior.
        clickSave(dialog);
        QCOMPARE(PluginTestBed::field(card, record, field).toULongLong(), picked);
        if (card == contracts) {
            // The picked superior's head executor is the party and the customer.
            const quint64 party = PluginTestBed::field(contracts, picked, headExecutor).toULongLong();
            QCOMPARE(PluginTestBed::field(contracts, record, superiorParty).toULongLong(), party);
            QCOMPARE(PluginTestBed::field(contracts, record, customer).toULongLong(), party);
        }
        // No framework message, and no message box at any point of the pick.
        QCOMPARE(bed.recorder->count(), 0);
        QCOMPARE(boxes.seen.size(), 0);
    }

    // A sub-contract made under a parent: the superior picked in its card brings the customer
    // at once; once stored it has the access rows of its chain's organisations and of its
    // parent's groups, and it reopens unchanged.
    void aNewSubContractIsStoredWhole_data()
    {
        // parent is the contract the new card is made under, and executor the head executor typed
        // into it. The expected columns give what the save must store and which access rows it
        // must create.
        QTest::addColumn<QString>("user");
        QTest::addColumn<quint64>("parent");
        QTest::addColumn<quint64>("executor");
        QTest::addColumn<quint64>("expectedCustomer");
        QTest::addColumn<QString>("expectedOrganisations");
        QTest::addColumn<QString>("expectedGroups");
        // Contract 1: customer 1, head executor 2, group 1. Contract 5: customer 3, head
        // executor 5, no group; above it contract 4: customer 1, head executor 3.
        QTest::newRow("demo below contract 1") << "demo" << quint64(1) << quint64(3) << quint64(2) << "1,2,3" << "1";
        // Parent 5 has customer 3 and head executor 5, and contract 4 above it has customer 1 and
        // head executor 3. The new contract gets customer 5 and executor 5, so the organisations
        // are {5,3,1}, sorted "1,3,5". There are no groups.
        QTest::newRow("kuznetsova below contract 5") << "kuznetsova" << quint64(5) << quint64(5) << quint64(5)
                                                     << "1,3,5" << "";
    }
    void aNewSubContractIsStoredWhole()
    {
        QFETCH(QString, user);
        QFETCH(quint64, parent);
        QFETCH(quint64, executor);
        QFETCH(quint64, expectedCustomer);
        QFETCH(QString, expectedOrganisations);
        QFETCH(QString, expectedGroups);
        login(user);
        // Counted beforehand, so exactly one new contract is expected after the save.
        const QList<quint64> before = PluginTestBed::ids(contracts);

        BaseItemDialog *card = openNewContract(parent);
        QVERIFY(card);
        // The parent property arrives as the value of the parent field.
        QCOMPARE(PluginTestBed::editorOf(card, parentField)->getValue().toULongLong(), parent);
        // The number is built from the login, so the two rows store different numbers.
        PluginTestBed::editorOf(card, number)->setValue(QStringLiteral("СД-") + user);
        PluginTestBed::editorOf(card, headExecutor)->setValue(QVariant::fromValue<qulonglong>(executor));
        auto *superiorEdit = qobject_cast<FieldDictTextEdit *>(PluginTestBed::editorOf(card, superior));
        QVERIFY(superiorEdit);
        // Picking the parent as superior makes the card fill customer and superior party at once,
        // before any save. For example, parent 1 with head executor 2 gives customer 2.
        superiorEdit->pickRecord(parent);
        FieldEdit *customerEdit = PluginTestBed::editorOf(card, customer);
        QCOMPARE(customerEdit->getValue().toULongLong(), expectedCustomer);
        // The customer is read-only once it comes from the superior.
        QVERIFY(customerEdit->getReadOnly());
        QCOMPARE(PluginTestBed::editorOf(card, superiorParty)->getValue().toULongLong(), expectedCustomer);
        // Drawn only on runs that draw; otherwise renderTo returns true.
        QVERIFY(renderTo(card, QStringLiteral("new-sub-contract-%1.png").arg(user)));

        clickSave(card);
        QCOMPARE(bed.recorder->count(), 0);
        // After a successful save the card's object info holds the new key. A key of 0 would mean
        // the card was not stored.
        const quint64 id = card->getObjectInfo().id;
        QVERIFY(id != 0);
        QCOMPARE(PluginTestBed::ids(contracts).size(), before.size() + 1);
        QCOMPARE(PluginTestBed::field(contracts, id, customer).toULongLong(), expectedCustomer);
        QCOMPARE(PluginTestBed::field(contracts, id, superiorParty).toULongLong(), expectedCustomer);
        QCOMPARE(PluginTestBed::field(contracts, id, parentField).toULongLong(), parent);
        // Sorted, so the order the register returns does not matter; the groups string is empty
        // when no group row exists.
        QCOMPARE(sortedIds(accessOf(orgAccess, QStringLiteral("Организация"), id)), expectedOrganisations);
        QCOMPARE(sortedIds(accessOf(groupAccess, QStringLiteral("Группа"), id)), expectedGroups);
        // The user still sees what she stored.
        QVERIFY(visibleIds(contracts).contains(id));

        PluginTestBed::closeWindow(card);
        BaseItemDialog *again = PluginTestBed::openCard(contracts, id);
        QVERIFY(again);
        // The reopened card must show no pending change, so nothing it derives on opening differs
        // from what was stored.
        QVERIFY(!again->getChecker()->haveChanged());
        // The " *" suffix of the title marks unsaved changes.
        QVERIFY(!again->getWidget()->windowTitle().endsWith(QStringLiteral(" *")));
        QCOMPARE(bed.recorder->count(), 0);
    }

    // A contract card is not stored while its number, customer or head executor is empty.
    void anIncompleteContractIsNotStored_data()
    {
        QTest::addColumn<QString>("user");
        // The values typed into the new card. missing is the field label that the refusal message
        // must name.
        QTest::addColumn<QVariantMap>("filled");
        QTest::addColumn<QString>("missing");
        // With nothing filled in, the message names only the number field.
        QTest::newRow("empty") << "demo" << QVariantMap() << "Номер контракта";
        QTest::newRow("no customer") << "demo" << QVariantMap{{number, QStringLiteral("Н-1")}, {headExecutor, 3}}
                                     << "Заказчик";
        QTest::newRow("kuznetsova: no head executor")
            << "kuznetsova" << QVariantMap{{number, QStringLiteral("Н-2")}, {customer, 5}}
            << "Головной исполнитель сокращенное наименование";
    }
    void anIncompleteContractIsNotStored()
    {
        QFETCH(QString, user);
        QFETCH(QVariantMap, filled);
        QFETCH(QString, missing);
        login(user);
        const QList<quint64> before = PluginTestBed::ids(contracts);
        // Access rows are counted first, to prove that a refused save adds none.
        const int accessBefore = registerRows(orgAccess).size();
        // Parent 0 gives a contract card with no parent.
        BaseItemDialog *card = openNewContract(0);
        QVERIFY(card);
        // Integers from the data rows are passed on as unsigned 64-bit values, the form in which
        // the other tests hand record keys to link editors. Strings go through unchanged.
        for (auto it = filled.cbegin(); it != filled.cend(); ++it)
            PluginTestBed::editorOf(card, it.key())->setValue(
                it.value().type() == QVariant::Int ? QVariant(it.value().toULongLong()) : it.value());
        clickSave(card);
        // The id stays 0, so the card was not stored.
        QCOMPARE(card->getObjectInfo().id, quint64(0));
        // Exactly one message, naming the label of the field that was left empty.
        QCOMPARE(bed.recorder->count(), 1);
        QCOMPARE(bed.recorder->last().message, QStringLiteral("Не заполнено обязательное поле \"%1\".").arg(missing));
        QCOMPARE(PluginTestBed::ids(contracts), before);
        QCOMPARE(registerRows(orgAccess).size(), accessBefore);
    }

    // Deleting, through a card and through the load journal: a record others link to stays and
    // the refusal names what links to it; the rows that belong to a record go with it.
    void noDeleteLeavesARowPointingAtADeletedOne_data()
    {
        // shape picks the record to delete and how to delete it. refused says whether the deletion
        // must fail, and named is text the refusal must contain.
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("shape");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("named");   // a table the refusal names
        // Contract 1 has a sub-contract, stages and access rows. Its journal deletion is refused,
        // and the refusal must contain the stages table, its field and ": 2".
        QTest::newRow("head contract with a sub-contract and stages, through the journal")
            << "demo" << "head contract" << true << "«Этапы», поле «Номер контракта»: 2";
        QTest::newRow("contract with access rows only, through the journal")
            << "demo" << "contract with access rows" << false << "";
        QTest::newRow("organisation a contract names, through the journal")
            << "demo" << "organisation" << true << "«Договорные документы», поле «Заказчик»";
        // A load journal is deleted through deleteRecord, since throughJournal is set only for the
        // contract and organisation shapes.
        QTest::newRow("load journal with its status rows") << "demo" << "journal" << false << "";
        QTest::newRow("kuznetsova: load journal with its status rows") << "kuznetsova" << "journal" << false << "";
        QTest::newRow("reminder with its access row") << "demo" << "reminder" << false << "";
        QTest::newRow("kuznetsova: reminder with its access row") << "kuznetsova" << "reminder" << false << "";
        QTest::newRow("kuznetsova: author with rewards") << "kuznetsova" << "author" << false << "";
        QTest::newRow("R&D result a reminder names") << "demo" << "result with a reminder" << true
                                                     << "«Уведомления», поле «Ссылка на документ»";
        QTest::newRow("form 1 with its access row") << "demo" << "form 1" << false << "";
    }
    void noDeleteLeavesARowPointingAtADeletedOne()
    {
        QFETCH(QString, user);
        QFETCH(QString, shape);
        QFETCH(bool, refused);
        QFETCH(QString, named);
        // What is deleted, and the conditions of the rows that point at it or belong to it.
        QString table;
        quint64 id = 0;
        // Each pair is a table and a condition selecting the rows that point at the deleted record
        // or belong to it. Every pair must match at least one row beforehand.
        QList<QPair<ObjectInfo, QString>> dependents;
        // Set for shapes deleted by running deleteJournalInfo on the journal row found by
        // journalKind and journalUuid. Every other shape goes through deleteRecord.
        bool throughJournal = false;
        QString journalKind;
        QString journalUuid;
        // A fresh UUID for records made here, so their journal rows or names are unique to this
        // run.
        const QString uuid = newUuid();
        if (shape == QLatin1String("head contract")) {
            table = contracts;
            id = 1;
            throughJournal = true;
            journalKind = QStringLiteral("Контракт");
            // Contract 1 is in the demo data, so its journal UUID is read from the stored record.
            journalUuid = PluginTestBed::field(contracts, 1, QStringLiteral("Ууидгезо")).toString();
            dependents << qMakePair(PluginTestBed::table(contracts), QStringLiteral("%1.%2 = 1").arg(contracts, parentField))
                       << qMakePair(PluginTestBed::table(stages), QStringLiteral("Этапы.НомерКонтракта = 1"))
                       << qMakePair(registerTable(orgAccess), QStringLiteral("%1.Контракт = 1").arg(orgAccess))
                       << qMakePair(registerTable(groupAccess), QStringLiteral("%1.Контракт = 1").arg(groupAccess));
        } else if (shape == QLatin1String("contract with access rows")) {
            table = contracts;
            // A contract made with the fresh UUID and given one organisation row and one group
            // row. Nothing else points at it, so its deletion must take both rows with it.
            id = newContract({{QStringLiteral("Ууидгезо"), uuid}});
            throughJournal = true;
            journalKind = QStringLiteral("Контракт");
            journalUuid = uuid;
            QVERIFY(insertRow(registerTable(orgAccess), {{QStringLiteral("Контракт"), id}, {QStringLiteral("Организация"), 2}}));
            QVERIFY(insertRow(registerTable(groupAccess), {{QStringLiteral("Контракт"), id}, {QStringLiteral("Группа"), 1}}));
            dependents << qMakePair(registerTable(orgAccess), QStringLiteral("%1.Контракт = %2").arg(orgAccess).arg(id))
                       << qMakePair(registerTable(groupAccess), QStringLiteral("%1.Контракт = %2").arg(groupAccess).arg(id));
        } else if (shape == QLatin1String("organisation")) {
            table = organisations;
            // An organisation with a unique name and the fresh UUID. The contract made below names
            // it as customer, so its deletion is refused.
            id = PluginTestBed::insert(organisations, {{QStringLiteral("Наименование"), QStringLiteral("Заказчик-") + uuid.left(4)},
                                                       {QStringLiteral("Ууидгезо"), uuid}});
            throughJournal = true;
            journalKind = QStringLiteral("Организация");
            journalUuid = uuid;
            QVERIFY(newContract({{customer, id}}));
            dependents << qMakePair(PluginTestBed::table(contracts), QStringLiteral("%1.Заказчик = %2").arg(contracts).arg(id));
        } else if (shape == QLatin1String("journal")) {
            // A load journal with two entity rows that belong to it; both must go with the
            // journal.
            table = journals;
            id = PluginTestBed::insert(journals, {{QStringLiteral("Наименование"), QStringLiteral("Загрузка для удаления")}});
            QVERIFY(insertRow(entityTable(), {{QStringLiteral("Ссылка"), id}, {QStringLiteral("Сущность"), QStringLiteral("Этап")}}));
            QVERIFY(insertRow(entityTable(), {{QStringLiteral("Ссылка"), id}, {QStringLiteral("Сущность"), QStringLiteral("Контракт")}}));
            dependents << qMakePair(entityTable(), QStringLiteral("%1.Ссылка = %2").arg(entities).arg(id));
        } else if (shape == QLatin1String("reminder")) {
            table = reminders;
            // The reminder's access row is keyed by the object name and the reminder's UUID, not
            // by its id, so the UUID is read back from the stored row first.
            id = PluginTestBed::insert(reminders, {{QStringLiteral("Наименование"), QStringLiteral("Напоминание для удаления")},
                                                   {QStringLiteral("ПолучательУведомления"), 5}});
            const QString reminderUuid = rows(PluginTestBed::table(reminders), {QStringLiteral("Уведомления.Код = %1").arg(id)})
                                             .value(0).value(QStringLiteral("УУИД")).toString();
            QVERIFY(!reminderUuid.isEmpty());
            QVERIFY(insertRow(registerTable(recordAccess), {{QStringLiteral("Организация"), 5},
                                                            {QStringLiteral("ИмяОбъекта"), QStringLiteral("Справочники.Уведомления")},
                                                            {QStringLiteral("UuidОбъекта"), reminderUuid}}));
            dependents << qMakePair(registerTable(recordAccess),
                                    QStringLiteral("%1.UuidОбъекта = '%2'").arg(recordAccess, reminderUuid));
        } else if (shape == QLatin1String("author")) {
            table = authors;
            // Without a result: an author of a result hidden from her is hidden with it.
            id = PluginTestBed::insert(authors, {{QStringLiteral("Фио"), QStringLiteral("Автор для удаления")}});
            // One reward row in the part table, which belongs to the author and must go with it.
            QVERIFY(insertRow(partTable(rewards), {{QStringLiteral("Ссылка"), id},
                                                   {QStringLiteral("СуммаВознаграждения"), 1000.0}}));
            dependents << qMakePair(partTable(rewards), QStringLiteral("%1.Ссылка = %2").arg(rewards).arg(id));
        } else if (shape == QLatin1String("result with a reminder")) {
            table = results;
            // The reminder made below names the result by UUID in СсылкаНаДокумент, so the
            // result's deletion is refused and the refusal names that field.
            id = PluginTestBed::insert(results, {{QStringLiteral("НаименованиеОбъекта"), QStringLiteral("Результат с напоминанием")}});
            const QString resultUuid = rows(PluginTestBed::table(results), {QStringLiteral("РезультатыНиокр.Код = %1").arg(id)})
                                           .value(0).value(QStringLiteral("УУИД")).toString();
            QVERIFY(PluginTestBed::insert(reminders, {{QStringLiteral("Наименование"), QStringLiteral("О результате")},
                                                      {QStringLiteral("СсылкаНаДокумент"), resultUuid}}));
            dependents << qMakePair(PluginTestBed::table(reminders),
                                    QStringLiteral("Уведомления.СсылкаНаДокумент = '%1'").arg(resultUuid));
        } else if (shape == QLatin1String("form 1")) {
            table = forms;
            // A Форма1 with an organisation access row keyed by its UUID, which must go with it.
            id = PluginTestBed::insert(forms, {{QStringLiteral("НаименованиеРезультатаНиокрТекстовое"),
                                                QStringLiteral("Форма для удаления")}});
            const QString formUuid = rows(PluginTestBed::table(forms), {QStringLiteral("Форма1.Код = %1").arg(id)})
                                         .value(0).value(QStringLiteral("УУИД")).toString();
            QVERIFY(insertRow(registerTable(recordAccess), {{QStringLiteral("Организация"), 3},
                                                            {QStringLiteral("ИмяОбъекта"), QStringLiteral("Справочники.Форма1")},
                                                            {QStringLiteral("UuidОбъекта"), formUuid}}));
            dependents << qMakePair(registerTable(recordAccess),
                                    QStringLiteral("%1.UuidОбъекта = '%2'").arg(recordAccess, formUuid));
        }
        // Every branch must have made or chosen its record.
        QVERIFY(id);
        QList<int> counts;
        // Counts are kept before the deletion. Each must be positive, or the check afterwards
        // would prove nothing; a failure shows the condition.
        for (const auto &dependent : qAsConst(dependents)) {
            counts << rowCount(dependent.first, dependent.second);
            QVERIFY2(counts.last() > 0, qPrintable(dependent.second));
        }
        // The login changes only after the setup, which ran as the administrator.
        login(user);

        // Only refused journal deletions draw their box. The picture name is the shape with spaces
        // turned into dashes, e.g. "journal-refusal-head-contract.png".
        Boxes boxes(throughJournal && refused
                        ? QStringLiteral("journal-refusal-%1.png").arg(QString(shape).replace(QLatin1Char(' '), QLatin1Char('-')))
                        : QString());
        if (throughJournal) {
            // The journal row for this kind and UUID. deleteJournalInfo runs on it as a GET
            // procedure, and answers through a message box that Boxes closes.
            const quint64 row = journalRow(journalKind, journalUuid);
            QVERIFY(row);
            runProcedure(QStringLiteral("deleteJournalInfo"), MetabaseConstants::operationGET, journalRun(row));
        } else {
            deleteRecord(table, id);
        }

        // A refused deletion leaves the record in place; an accepted one removes it.
        QCOMPARE(PluginTestBed::ids(table).contains(id), refused);
        // When refused, every dependent keeps its earlier count; otherwise each one has no rows
        // left.
        for (int i = 0; i < dependents.size(); ++i)
            QCOMPARE(rowCount(dependents.at(i).first, dependents.at(i).second), refused ? counts.at(i) : 0);
        // The load journal tells in its box, a card through the framework's error message.
        QString told;
        if (throughJournal) {
            QCOMPARE(boxes.seen.size(), 1);
            QCOMPARE(bed.recorder->count(), 0);
            // The journal's box is checked by its opening word, and by whether it carries the
            // failure wording, which must match refused.
            QCOMPARE(boxes.seen.first().startsWith(QStringLiteral("Выбран")), true);
            QCOMPARE(boxes.seen.first().contains(QStringLiteral("удалить не удалось")), refused);
            told = boxes.seen.first();
        } else {
            QCOMPARE(boxes.seen.size(), 0);
            // Card deletions report through the recorder: one message on refusal, none otherwise.
            QCOMPARE(bed.recorder->count(), refused ? 1 : 0);
            if (refused)
                told = bed.recorder->last().message + QLatin1Char('\n') + bed.recorder->last().hint;
        }
        if (refused) {
            // A refused journal deletion must have had its box drawn.
            QVERIFY(!throughJournal || TestSupport::isPostgresRun() || boxes.drawn);
            // Both the common refusal wording and the named table must appear; the full text is
            // shown when either is missing.
            QVERIFY2(told.contains(QStringLiteral("На запись ссылаются другие записи")), qPrintable(told));
            QVERIFY2(told.contains(named), qPrintable(told));
        }
    }

private:
    // A record that a logic writes because of a user's save (a field or two of it): the field
    // another user changes in it at the same moment, and the user's action, which tells whether
    // it was stored.
    struct LinkedWrite {
        // The linked record's table and key.
        QString table;
        quint64 id = 0;
        // The field another session changes in the linked record, which the logic itself does not
        // set.
        QString theirField;
        // Runs the user's action and returns whether it succeeded.
        std::function<bool()> act;
        // Whether the linked record holds what the logic sets.
        std::function<bool()> written;
    };
    // Builds each place's data as the administrator and returns the record, the other session's
    // field and the action. The action runs later, after another session has started holding the
    // record.
    LinkedWrite linkedWrite(const QString &place)
    {
        LinkedWrite w;
        // Returns a closure that opens the card, sets one field when a field is given, and saves.
        // It returns false when the card does not open or the save fails.
        auto saveCard = [](const QString &table, quint64 id, const QString &field = QString(),
                           const QVariant &value = QVariant()) {
            return [=] {
                BaseItemDialog *card = PluginTestBed::openCard(table, id);
                if (!card)
                    return false;
                if (!field.isEmpty())
                    PluginTestBed::editorOf(card, field)->setValue(value);
                return card->save();
            };
        };
        // Parses ISO text such as "2020-06-01" into a QDate, keeping the literals below short.
        auto date = [](const char *text) { return QDate::fromString(QLatin1String(text), Qt::ISODate); };
        // Six UUID characters that keep names and numbers made here unique across runs.
        const QString uniq = newUuid().left(6);
        // A result whose mark is false, and a Форма1 card that names it. Saving the card must set
        // the result's mark.
        if (place == QStringLiteral("form1")) {
            w.table = results;
            w.theirField = QStringLiteral("НаименованиеОбъекта");
            w.id = PluginTestBed::insert(results, {{w.theirField, QStringLiteral("Результат ") + uniq},
                                                   {QStringLiteral("СозданаФорма1"), false}});
            const quint64 card = PluginTestBed::insert(
                forms, {{QStringLiteral("НаименованиеРезультатаНиокрДляФормы1"), w.id},
                        {QStringLiteral("НаименованиеРезультатаНиокрТекстовое"), QStringLiteral("Карточка ") + uniq}});
            w.act = saveCard(forms, card);
            w.written = [id = w.id] { return PluginTestBed::field(results, id, QStringLiteral("СозданаФорма1")).toBool(); };
        } else if (place == QStringLiteral("agreement") || place == QStringLiteral("rightsAgreement")) {
            // One branch serves both contract kinds, which differ only in aliases. An agreement
            // dated inside a 2020 contract sets a new end of 2021-09-30, and saving it must move
            // the contract's end to that date.
            const bool rights = place == QStringLiteral("rightsAgreement");
            w.table = rights ? QStringLiteral("ДоговорыОРаспоряженииПравом") : contracts;
            const QString start = rights ? QStringLiteral("ДатаНачалаДействияПрав") : QStringLiteral("ДатаНачалаВыполненияРабот");
            const QString end = rights ? QStringLiteral("ДатаОкончанияДействияПрав") : QStringLiteral("ДатаОкончанияВыполненияРабот");
            // The other session changes the number of a rights contract, or the basis of a plain
            // contract.
            w.theirField = rights ? number : QStringLiteral("Основание");
            w.id = rights ? PluginTestBed::insert(w.table, {{number, QStringLiteral("ЛД-") + uniq},
                                                            {start, date("2020-01-01")}, {end, date("2020-12-31")}})
                          : newContract({{start, date("2020-01-01")}, {end, date("2020-12-31")}});
            const quint64 agreement = PluginTestBed::insert(
                rights ? QStringLiteral("ДополнительныеСоглашенияПоДоговорамОРаспоряженииПравом")
                       : QStringLiteral("ДополнительныеСоглашения"),
                {{QStringLiteral("Номер"), QStringLiteral("ДС-") + uniq},
                 {rights ? QStringLiteral("НомерКонтрактаОРаспоряженииПравом") : number, w.id},
                 {QStringLiteral("Дата"), date("2020-06-01")},
                 {rights ? end : QStringLiteral("ДатаОкончанияВыполненияРаботы"), date("2021-09-30")}});
            w.act = saveCard(rights ? QStringLiteral("ДополнительныеСоглашенияПоДоговорамОРаспоряженииПравом")
                                    : QStringLiteral("ДополнительныеСоглашения"),
                             agreement);
            // True once the linked contract's end reads 2021-09-30.
            w.written = [table = w.table, id = w.id, end, date] {
                return PluginTestBed::field(table, id, end).toDate() == date("2021-09-30");
            };
        } else if (place == QStringLiteral("subContract")) {
            // Saving the head contract with a new basis must copy the basis into the sub-contract
            // below it, while the other session changes the sub-contract's work code.
            w.table = contracts;
            w.theirField = QStringLiteral("ШифрРаботы");
            const quint64 head = newContract({});
            w.id = newContract({{parentField, head}});
            const QString basis = QStringLiteral("Основание ") + uniq;
            w.act = saveCard(contracts, head, QStringLiteral("Основание"), basis);
            w.written = [id = w.id, basis] { return PluginTestBed::field(contracts, id, QStringLiteral("Основание")) == basis; };
        } else if (place == QStringLiteral("contractResult")) {
            // Saving the contract with a new work code must bring the code into the computed work
            // name of the result under it, which must then end with that code.
            w.table = results;
            w.theirField = QStringLiteral("НаименованиеОбъекта");
            const quint64 contract = newContract({});
            w.id = PluginTestBed::insert(results, {{w.theirField, QStringLiteral("Результат ") + uniq},
                                                   {QStringLiteral("НомерДоговора"), contract}});
            const QString code = QStringLiteral("Шифр-") + uniq;
            w.act = saveCard(contracts, contract, QStringLiteral("ШифрРаботы"), code);
            w.written = [id = w.id, code] {
                return PluginTestBed::field(results, id, QStringLiteral("НаименованиеРаботыВычислимое")).toString().endsWith(code);
            };
        } else if (place == QStringLiteral("act")) {
            // A result listed in act 1's part table. Running act1Form1Create on that row must
            // create a Форма1 and mark the result.
            w.table = results;
            w.theirField = QStringLiteral("НаименованиеОбъекта");
            w.id = PluginTestBed::insert(results, {{w.theirField, QStringLiteral("Результат ") + uniq},
                                                   {QStringLiteral("НомерДоговора"), 1}});
            const quint64 listRow = PluginTestBed::insert(QStringLiteral("ПереченьРидДляАкта1"),
                                                          {{QStringLiteral("Ссылка"), 1},
                                                           {QStringLiteral("НаименованиеРидАктаИнвентаризаци"), w.id}});
            // Opens act 1's card and finds the list frame; it returns false when either is
            // missing.
            w.act = [id = w.id, listRow] {
                BaseItemDialog *act = PluginTestBed::openCard(QStringLiteral("ИнвентаризацияПрав"), 1);
                auto *list = act ? qobject_cast<PartTableFrame *>(act->findChildObjectWidget(QStringLiteral("ПереченьРидДляАкта1")))
                                 : nullptr;
                if (!list)
                    return false;
                QTableWidget *view = list->getFieldsWidget()->tableWidget();
                // Makes the list row made here the current one, since the procedure acts on the
                // current row.
                for (int row = 0; row < view->rowCount(); ++row)
                    if (list->getFieldsWidget()->rowId(row) == listRow)
                        view->setCurrentCell(row, 0);
                list->launchProcedure(QStringLiteral("act1Form1Create"));
                // Success means a Форма1 that names the result exists; the mark itself is checked
                // by written.
                return !PluginTestBed::ids(forms, QStringLiteral("Форма1.НаименованиеРезультатаНиокрДляФормы1 = %1").arg(id))
                            .isEmpty();
            };
            w.written = [id = w.id] { return PluginTestBed::field(results, id, QStringLiteral("СозданаФорма1")).toBool(); };
        }
        return w;
    }
    // Every place where a logic writes a record because of a save: the record it reads, sets a
    // field or two of and writes (the results a "Форма1" card or an inventory act's "Форма1" marks,
    // the contracts whose end an agreement moves, the sub-contracts and results a contract's save
    // brings in step).
    static void linkedWritePlaces()
    {
        // Shared by both linked-write tests through their _data functions, so each place is
        // checked once with a concurrent save and once with a refused write.
        QTest::addColumn<QString>("place");
        QTest::newRow("a Форма1 card marks its result") << "form1";
        QTest::newRow("an agreement moves its contract's end") << "agreement";
        QTest::newRow("a rights agreement moves its rights contract's end") << "rightsAgreement";
        QTest::newRow("a contract passes its basis to its sub-contract") << "subContract";
        QTest::newRow("a contract names the results made under it") << "contractResult";
        QTest::newRow("an inventory act's Форма1 marks its result") << "act";
    }
    // Falls back to the alias itself when the metabase has no dictionary table of that alias.
    static QString storedTable(const QString &alias)
    {
        const MetaObject *table = objectHelper->metaObjectByAlias(alias, MetabaseConstants::dictTable);
        return table ? table->storedName : alias;
    }

private slots:
    // Creating a "Форма1" from an act's row whose result has one already makes a second card,
    // as for any row: the creation asks nothing of the result's mark.
    void aSecondFormOneIsMadeForAResultThatHasOne()
    {
        // Result 2 of the demo data is already marked and has exactly one Форма1; the two checks
        // below guard that premise.
        const QString resultField = QStringLiteral("НаименованиеРезультатаНиокрДляФормы1");
        const QString ofResult2 = QStringLiteral("%1.%2 = 2").arg(forms, resultField);
        QVERIFY(PluginTestBed::field(results, 2, QStringLiteral("СозданаФорма1")).toBool());
        const QList<quint64> before = PluginTestBed::ids(forms, ofResult2);
        QCOMPARE(before.size(), 1);

        BaseItemDialog *act = PluginTestBed::openCard(QStringLiteral("ИнвентаризацияПрав"), 1);
        QVERIFY(act);
        auto *list = qobject_cast<PartTableFrame *>(act->findChildObjectWidget(QStringLiteral("ПереченьРидДляАкта1")));
        QVERIFY(list);
        QTableWidget *view = list->getFieldsWidget()->tableWidget();
        // Selects the list row whose id is 2, the row of result 2 in act 1.
        for (int row = 0; row < view->rowCount(); ++row)
            if (list->getFieldsWidget()->rowId(row) == 2)
                view->setCurrentCell(row, 0);
        // The frame must report row 2 as current before the procedure runs.
        QCOMPARE(list->currentItemId(), quint64(2));
        list->launchProcedure(QStringLiteral("act1Form1Create"));

        const QList<quint64> after = PluginTestBed::ids(forms, ofResult2);
        QCOMPARE(after.size(), 2);
        // The new card is the last id found, and it must not be the one that existed before.
        const quint64 made = after.last();
        QVERIFY(!before.contains(made));
        // One info message, the creation's success notice.
        QCOMPARE(bed.recorder->count(MessageRecorder::Info), 1);
        QCOMPARE(bed.recorder->last().message, QStringLiteral("Форма №1 для выбранного вами результата успешно создана"));
        const QString madeUuid = rows(PluginTestBed::table(forms), {QStringLiteral("Форма1.Код = %1").arg(made)})
                                     .value(0).value(QStringLiteral("УУИД")).toString();
        // The new card gets exactly one record access row, keyed by its UUID.
        QCOMPARE(rowCount(registerTable(recordAccess), QStringLiteral("%1.UuidОбъекта = '%2'").arg(recordAccess, madeUuid)), 1);
        // The mark stays set after the second creation.
        QVERIFY(PluginTestBed::field(results, 2, QStringLiteral("СозданаФорма1")).toBool());
    }

    void linkedRecordSavedMeanwhileKeepsBoth_data() { linkedWritePlaces(); }
    // Another user saves a field of the linked record at the same moment: the logic, which holds
    // the record from its reading to its write and writes only what it sets, keeps his change,
    // and both are stored.
    void linkedRecordSavedMeanwhileKeepsBoth()
    {
        QFETCH(QString, place);
        // Built as the administrator, before the other session starts holding the record.
        const LinkedWrite w = linkedWrite(place);
        QVERIFY(w.id && w.act);
        const MetaObject *table = objectHelper->metaObjectByAlias(w.table, MetabaseConstants::dictTable);
        QVERIFY(table);
        const QString theirs = QStringLiteral("Сохранено другим: %1").arg(place);
        // The other session sets theirField to a text naming the place and holds its transaction.
        // The logic's read-and-write of the same row therefore meets a row held by someone else.
        ConcurrentWrite other({QStringLiteral("UPDATE %1 SET %2 = '%3' WHERE %4 = %5")
                                   .arg(StoredNames::qualified(table->schema, table->storedName),
                                        StoredNames::quoted(table->field(w.theirField)->storedName), theirs,
                                        StoredNames::quoted(table->field(table->keyField())->storedName))
                                   .arg(w.id)});
        QVERIFY(other.ok);
        // The action must succeed even though the row is held while it runs.
        QVERIFY(w.act());
        QVERIFY(other.committed());
        // The other session's value survives, so the logic wrote only the fields it sets.
        QCOMPARE(PluginTestBed::field(w.table, w.id, w.theirField).toString(), theirs);
        // The logic's own change is stored as well.
        QVERIFY(w.written());
        // Only errors are counted, so info messages such as the Форма1 notice are allowed.
        QCOMPARE(bed.recorder->count(MessageRecorder::Error), 0);
    }
    void linkedWriteThatFailsFailsTheSave_data() { linkedWritePlaces(); }
    // The logic's write is refused by the database: the save (the act's "Форма1") fails, stores
    // nothing of it, and says why once.
    void linkedWriteThatFailsFailsTheSave()
    {
        QFETCH(QString, place);
        const LinkedWrite w = linkedWrite(place);
        QVERIFY(w.id && w.act);
        // The linked table's key field. It goes into the refusal condition NEW."<key>" = id, so
        // only updates of this one row are refused.
        const QString key = objectHelper->metaObjectByAlias(w.table, MetabaseConstants::dictTable)->keyField();
        {
            // Scoped to this block, so the refusal exists only while the action runs.
            FailingWrites failing(storedTable(w.table), QStringLiteral("UPDATE"),
                                  QStringLiteral("NEW.\"%1\" = %2").arg(key).arg(w.id), QStringLiteral("запись запрещена"));
            QVERIFY(failing.ok);
            // The action must report failure.
            QVERIFY(!w.act());
        }
        // No transaction may stay open after the failed save.
        QVERIFY(!dbUtils->haveTransaction());
        // None of the logic's change is stored.
        QVERIFY(!w.written());
        // Exactly one error, whose hint carries the database's refusal text.
        QCOMPARE(bed.recorder->count(MessageRecorder::Error), 1);
        QVERIFY2(bed.recorder->last().hint.contains(QStringLiteral("запись запрещена")), qPrintable(bed.recorder->last().hint));
    }

    // The author card shows the author's rewards, and a reward added there is stored.
    void theAuthorCardKeepsItsRewards_data()
    {
        QTest::addColumn<QString>("user");
        QTest::newRow("demo") << "demo";
        QTest::newRow("kuznetsova") << "kuznetsova";
    }
    void theAuthorCardKeepsItsRewards()
    {
        QFETCH(QString, user);
        // demo's author is one of result 1, which is hidden from kuznetsova, and so would be hers.
        const quint64 author = PluginTestBed::insert(
            authors, {{QStringLiteral("Фио"), QStringLiteral("Автор ") + user},
                      {QStringLiteral("РезультатНиокр"), user == QLatin1String("demo") ? QVariant(1) : QVariant()},
                      {QStringLiteral("Организация"), 2}});
        QVERIFY(author);
        // One reward, dated 2023-06-30, of 45000, stored directly in the part table before the
        // card opens.
        QVERIFY(insertRow(partTable(rewards), {{QStringLiteral("Ссылка"), author},
                                               {QStringLiteral("ДатаВознаграждения"), QDate(2023, 6, 30)},
                                               {QStringLiteral("СуммаВознаграждения"), 45000.0},
                                               {QStringLiteral("ОснованиеДляВознаграждения"), QStringLiteral("Приказ № 1")}}));
        // Selects this author's reward rows, for reading back after the save.
        const QString ofAuthor = QStringLiteral("%1.Ссылка = %2").arg(rewards).arg(author);
        login(user);

        BaseItemDialog *card = PluginTestBed::openCard(authors, author);
        QVERIFY(card);
        PartTableFrame *frame = nullptr;
        // Finds the rewards frame among the card's part tables by alias; the last match wins.
        for (PartTableFrame *f : card->getPartTableFrames())
            if (f->getPartTableAlias() == rewards)
                frame = f;
        QVERIFY(frame);
        // The frame shows exactly the stored reward. itemValue "0,1" reads row 0, column 1, the
        // amount, the same column that setValue(row, 1, …) fills below.
        QCOMPARE(frame->getValue(QStringLiteral("itemsCount")).toInt(), 1);
        QCOMPARE(frame->getValue(QStringLiteral("itemValue"), QStringLiteral("0,1")).toDouble(), 45000.0);
        QVERIFY(renderTo(card, QStringLiteral("author-card-%1.png").arg(user)));

        // A new row is added and its three columns filled, each with a value and its display text:
        // date, amount and basis.
        const int row = frame->addItem();
        frame->getFieldsWidget()->setValue(row, 0, QDate(2024, 3, 1), QStringLiteral("01.03.2024"));
        frame->getFieldsWidget()->setValue(row, 1, 5000.0, QStringLiteral("5000"));
        frame->getFieldsWidget()->setValue(row, 2, QStringLiteral("Приказ № 2"), QStringLiteral("Приказ № 2"));
        clickSave(card);
        QCOMPARE(bed.recorder->count(), 0);
        const QList<QVariantMap> stored = rows(partTable(rewards), {ofAuthor});
        // Both rows are stored, and the test expects the earlier reward to come first.
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored.at(0).value(QStringLiteral("СуммаВознаграждения")).toDouble(), 45000.0);
        QCOMPARE(stored.at(1).value(QStringLiteral("СуммаВознаграждения")).toDouble(), 5000.0);
        QCOMPARE(stored.at(1).value(QStringLiteral("ОснованиеДляВознаграждения")).toString(), QStringLiteral("Приказ № 2"));
    }

    void writeWaitingForAnotherUserSaysSoAndStaysPainted_data()
    {
        // write picks the action and the window it starts from; waits is the word for that action
        // in the notice.
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("write");
        QTest::addColumn<QString>("waits");   // what the notice says waits
        QTest::addColumn<bool>("cut");        // its own session ends while it waits (PostgreSQL)
        QTest::newRow("a deletion from the contracts window, demo") << "demo" << "deletion" << "удаление" << false;
        QTest::newRow("a deletion from the contracts window, kuznetsova") << "kuznetsova" << "deletion" << "удаление" << false;
        // The act's Форма1 creation marks a result that the other session holds.
        QTest::newRow("«Создать Форму 1» marks the act's result") << "demo" << "form1" << "сохранение" << false;
        QTest::newRow("organisation access run from a contract's card") << "kuznetsova" << "access" << "сохранение" << false;
        QTest::newRow("a card naming a result another user is deleting, demo") << "demo" << "link" << "сохранение" << false;
        QTest::newRow("a card naming a result another user is deleting, ivanov") << "ivanov" << "link" << "сохранение" << false;
        QTest::newRow("a deletion whose session ends while it waits, demo") << "demo" << "deletion" << "удаление" << true;
        QTest::newRow("a deletion whose session ends while it waits, kuznetsova")
            << "kuznetsova" << "deletion" << "удаление" << true;
        QTest::newRow("a card's save whose session ends while it waits, ivanov") << "ivanov" << "link" << "сохранение" << true;
    }
    // Another user's save holds the record the write changes (on SQLite, the file): the write
    // waits until he is done, its window saying so under a wait cursor and painted meanwhile,
    // and then does its work.
    void writeWaitingForAnotherUserSaysSoAndStaysPainted()
    {
        QFETCH(QString, user);
        QFETCH(QString, write);
        QFETCH(QString, waits);
        QFETCH(bool, cut);
        // Ending a session of its own is done only on PostgreSQL; on other runs those rows are
        // skipped.
        if (cut && !TestSupport::isPostgresRun())
            QSKIP("a session of its own that ends: PostgreSQL");
        const QString uniq = newUuid().left(6);
        // The record another user holds, the window the write starts from, and the write.
        QString heldTable = contracts;
        // The key of the record that the other session holds, in heldTable.
        quint64 held = 0;
        ObjectWidget *window = nullptr;
        // act runs the write from its window, and done tells whether the write's effect is in the
        // database.
        std::function<void()> act;
        std::function<bool()> done;
        // A write refused once the other is done: the word it is refused with.
        QString refusal, told;
        if (write == QLatin1String("deletion")) {
            // A contract made here, to be deleted from a contracts window where it is selected.
            held = newContract({});
            QVERIFY(held);
            login(user);
            MadeWindows made;
            objectGuiHelper->executeOperation(PluginTestBed::table(contracts), ObjectInfo(), MetabaseConstants::operationGET,
                                              {});
            QVERIFY(!made.of<BaseTableWindow>().isEmpty());
            BaseTableWindow *table = made.of<BaseTableWindow>().first();
            QVERIFY(table->selectRecord(held));
            window = table;
            // Queues the answer to the confirmation question the deletion asks, so deleteRecord
            // does not stop at it.
            bed.recorder->addAnswer(1);
            act = [table] { table->deleteRecord(); };
            // Done once no contract row has that key any more.
            done = [held] { return PluginTestBed::ids(contracts, QStringLiteral("ДоговорныеДокументы.Код = %1").arg(held)).isEmpty(); };
        } else if (write == QLatin1String("form1")) {
            heldTable = results;
            // A result under contract 1 and a row of act 1's list naming it. The procedure on that
            // row must mark the result.
            held = PluginTestBed::insert(results, {{QStringLiteral("НаименованиеОбъекта"), QStringLiteral("Ждущий ") + uniq},
                                                   {QStringLiteral("НомерДоговора"), 1}});
            const quint64 listRow = PluginTestBed::insert(QStringLiteral("ПереченьРидДляАкта1"),
                                                          {{QStringLiteral("Ссылка"), 1},
                                                           {QStringLiteral("НаименованиеРидАктаИнвентаризаци"), held}});
            QVERIFY(held && listRow);
            login(user);
            BaseItemDialog *act1 = PluginTestBed::openCard(QStringLiteral("ИнвентаризацияПрав"), 1);
            QVERIFY(act1);
            auto *list = qobject_cast<PartTableFrame *>(act1->findChildObjectWidget(QStringLiteral("ПереченьРидДляАкта1")));
            QVERIFY(list);
            QTableWidget *view = list->getFieldsWidget()->tableWidget();
            // The procedure acts on the current row, so the list row made here is selected.
            for (int row = 0; row < view->rowCount(); ++row)
                if (list->getFieldsWidget()->rowId(row) == listRow)
                    view->setCurrentCell(row, 0);
            window = act1;
            act = [list] { list->launchProcedure(QStringLiteral("act1Form1Create")); };
            // Done once the held result carries the mark.
            done = [held] { return PluginTestBed::field(results, held, QStringLiteral("СозданаФорма1")).toBool(); };
        } else if (write == QLatin1String("link")) {
            // The other user deletes the result the card is moved onto: the save waits for him,
            // saying so, and is then refused naming the result.
            heldTable = results;
            // Two results under contract 5 and a Форма1 naming the kept one. The card is moved
            // onto held, which the other session deletes.
            held = PluginTestBed::insert(results, {{QStringLiteral("НаименованиеОбъекта"), QStringLiteral("Удаляемый ") + uniq},
                                                   {QStringLiteral("НомерДоговора"), 5}});
            const quint64 kept = PluginTestBed::insert(results, {{QStringLiteral("НаименованиеОбъекта"), QStringLiteral("Прежний ") + uniq},
                                                                 {QStringLiteral("НомерДоговора"), 5}});
            const quint64 form = PluginTestBed::insert(forms, {{cardLink, kept}});
            QVERIFY(held && kept && form);
            login(user);
            BaseItemDialog *card = PluginTestBed::openCard(forms, form);
            QVERIFY(card);
            PluginTestBed::editorOf(card, cardLink)->setValue(QVariant::fromValue<qulonglong>(held));
            window = card;
            // After the wait the save must be refused with text naming held's key.
            refusal = QStringLiteral("Нет записи с кодом %1 таблицы").arg(held);
            // told is captured by reference and filled with the card's last error when the save
            // fails, so it can be checked after the wait.
            act = [card, &told] {
                if (!card->save())
                    told = card->lastError();
            };
            // Here done means the card still names kept, i.e. the move onto held was not stored.
            done = [form, kept] { return PluginTestBed::field(forms, form, cardLink).toULongLong() == kept; };
        } else {
            // A contract of organisation 5 whose organisation access is written from its card.
            held = newContract({{customer, 5}, {headExecutor, 5}});
            QVERIFY(held);
            login(user);
            BaseItemDialog *card = PluginTestBed::openCard(contracts, held);
            QVERIFY(card);
            window = card;
            act = [card] { card->launchProcedure(QStringLiteral("WriteToOrganizationAccessToContracts")); };
            // Done when the contract's organisation access is exactly organisation 5, its customer
            // and head executor.
            done = [held] { return accessOf(orgAccess, QStringLiteral("Организация"), held) == QList<quint64>{5}; };
        }
        window->getWidget()->show();
        QApplication::processEvents();
        const MetaObject *table = objectHelper->metaObjectByAlias(heldTable, MetabaseConstants::dictTable);
        QVERIFY(table);
        // The column the other session writes: a result's name or a contract's number.
        const QString name = table->field(heldTable == results ? QStringLiteral("НаименованиеОбъекта") : number)->storedName;
        const QString tableSql = StoredNames::qualified(table->schema, table->storedName);
        const QString keySql = StoredNames::quoted(table->field(table->keyField())->storedName);
        // Without a refusal, the other session rewrites a column to its own value, which takes the
        // row's lock without changing any data. With a refusal it deletes held. The hold is 4000
        // ms when this session is to be ended and 1500 ms otherwise.
        ConcurrentWrite other({refusal.isEmpty() ? QStringLiteral("UPDATE %1 SET %2 = %2 WHERE %3 = %4")
                                                       .arg(tableSql, StoredNames::quoted(name), keySql)
                                                       .arg(held)
                                                 : QStringLiteral("DELETE FROM %1 WHERE %2 = %3").arg(tableSql, keySql).arg(held)},
                              cut ? 4000 : 1500);
        QVERIFY(other.ok);
        const QString folder = TestSupport::buildPath(VN_RENDER_DIR);
        QVERIFY(QDir().mkpath(folder));
        // Watches the window while the write waits: the notice text, the wait cursor, a picture
        // saved to this path, the gap below the notice and the repaints. The picture name is made
        // from the write, the user and the back end.
        LockWaitLook look(window->getWidget(),
                          folder + QStringLiteral("/waiting-%1-%2-%3.png")
                                       .arg(write, user, TestSupport::isPostgresRun() ? QStringLiteral("pg") : QStringLiteral("sqlite")));
        // Its own session is ended while the notice shows.
        std::atomic<int> ended{-1};
        std::thread ender;
        if (cut) {
            // This test's own backend, which the thread below ends.
            const int pid = TestSupport::backendPid(dbUtils->getDb());
            // Once the write waits for the other user, however long a loaded machine takes to
            // get there.
            ender = std::thread([pid, &ended, &look] {
                QElapsedTimer looked;
                looked.start();
                // Polls for the notice for up to 3500 ms, then waits 100 ms more so the write is
                // inside its wait when its session ends.
                while (!look.shown && looked.elapsed() < 3500)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                // Ends this test's own connection from another thread. The count is stored
                // atomically and read only after the join; it stays -1 until then.
                ended = TestSupport::endSessions(QStringLiteral("pid = %1").arg(pid));
            });
        }
        QElapsedTimer waited;
        waited.start();
        // Runs until the write is over. The test later checks that the window was repainted
        // meanwhile.
        act();
        // Joined before any check, so the thread never outlives ended and look.
        if (ender.joinable())
            ender.join();
        if (cut) {
            // The other session still commits, since only this connection was ended.
            QVERIFY(other.committed());
            // Exactly one session was ended.
            QCOMPARE(ended, 1);
            QVERIFY(!look.text.isEmpty());
            // Both the cursor and the notice are gone, even after a lost connection.
            QVERIFY(!QApplication::overrideCursor());
            QVERIFY(!window->getWidget()->findChild<QLabel *>(QStringLiteral("lockWaitLabel"))->isVisible());
            for (const MessageRecorder::Message &m : bed.recorder->messages())
                told += QLatin1Char('\n') + m.message + QLatin1Char('\n') + m.hint;
            // The lost connection, not a refusal nor a success; nothing half-stored.
            QVERIFY2(told.contains(QStringLiteral("Соединение с базой данных")), qPrintable(told));
            QVERIFY2(refusal.isEmpty() || !told.contains(refusal), qPrintable(told));
            // The record not deleted; the card still naming the result it named.
            QCOMPARE(done(), write == QLatin1String("link"));
            // No transaction is left open on the new connection.
            QVERIFY(!dbUtils->haveTransaction());
            // Only the deletion is tried again, from the same window, once the connection is gone.
            if (write == QLatin1String("deletion")) {
                // The next action works.
                bed.recorder->clear();
                // A new answer is queued, because clear() emptied the recorder.
                bed.recorder->addAnswer(1);
                act();
                QVERIFY(done());
            }
            return;
        }
        QVERIFY(other.committed());
        // At least 1000 of the 1500 ms hold, so the write really waited for the other session.
        QVERIFY2(waited.elapsed() >= 1000, qPrintable(QString::number(waited.elapsed())));
        // The notice names the waiting action (the data row's word) and the lock limit in seconds.
        QCOMPARE(look.text, QStringLiteral("Запись сейчас изменяет другой пользователь: %1 ждёт, пока он закончит (не дольше "
                                           "%2 с).").arg(waits).arg(dbUtils->getLockTimeLimit()));
        // A wait cursor was set while the notice showed.
        QVERIFY(look.waitCursor);
        QVERIFY(!look.picture.isEmpty());
        // A table window's strip sits right on the table, no separator between them.
        if (look.gapBelowNotice >= 0 || write == QLatin1String("deletion"))
            QCOMPARE(look.gapBelowNotice, 0);
        // The window must have been painted at least once during the wait.
        QVERIFY2(look.repaints() > 0, "the window was not painted while the write waited");
        // Over: no notice, no wait cursor, and the work is done.
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(!window->getWidget()->findChild<QLabel *>(QStringLiteral("lockWaitLabel"))->isVisible());
        QVERIFY(done());
        // In the link case the save is refused once the deletion commits, and the saved error text
        // must name held's key.
        if (!refusal.isEmpty()) {
            QVERIFY2(told.contains(refusal), qPrintable(told));
            return;
        }
        // The other writes end without any error message.
        QCOMPARE(bed.recorder->count(MessageRecorder::Error), 0);
    }

    // Her role may not lock a user's record (only an administrator changes the users), so her
    // write cannot hold the user it names before it writes: while the administrator deletes
    // that user, or another session holds the users' whole table (a change of the table, a
    // psql's LOCK TABLE), the wait inside the server comes back to the lock-wait loop all the
    // same, told as any wait and lasting up to the lock limit, not just the server's first
    // short wait. The write is then refused naming the deleted user, or stored once the table
    // is let go.
    void aWriteNamingARecordHerRoleMayNotChangeWaitsSayingSo_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("deleted");
        // Two logins, each with the named user deleted and with the users' table held.
        for (const char *user : {"ivanov", "kuznetsova"}) {
            QTest::addRow("%s, user deleted", user) << QString::fromLatin1(user) << true;
            QTest::addRow("%s, users' table held", user) << QString::fromLatin1(user) << false;
        }
    }
    void aWriteNamingARecordHerRoleMayNotChangeWaitsSayingSo()
    {
        if (!TestSupport::isPostgresRun())
            QSKIP("SQLite's unit holds the whole file before it writes");
        QFETCH(QString, user);
        QFETCH(bool, deleted);
        const QString users = QStringLiteral("Пользователи");
        // A user made as the administrator, whom the reminder names as its recipient.
        const quint64 named = PluginTestBed::insert(users, {{QStringLiteral("Логин"), QStringLiteral("named_") + newUuid().left(6)}});
        QVERIFY(named);
        login(user);
        const MetaObject *userTable = objectHelper->metaObjectByAlias(users, MetabaseConstants::dictTable);
        const MetaObject *reminderTable = objectHelper->metaObjectByAlias(reminders, MetabaseConstants::dictTable);
        QVERIFY(reminderTable && userTable);
        // The reminder's name and its recipient, the user that the other session deletes or whose
        // table it holds.
        const QList<FieldInfo> fields{
            FieldInfo(QStringLiteral("Наименование"), QStringLiteral("Напоминание уходящему"), QString(), QString()),
            FieldInfo(QStringLiteral("ПолучательУведомления"), QVariant::fromValue<qulonglong>(named), QString(), QString())};
        QStringList heard;
        // The same collapse of repeated notices as in insertWhileDeleting. Exactly one "waits"
        // followed by one "over" is expected.
        const WriteUnit::LockWaitHandler before = WriteUnit::setLockWaitHandler([&heard](bool waiting) {
            if (heard.isEmpty() || heard.last() != (waiting ? QStringLiteral("waits") : QStringLiteral("over")))
                heard << (waiting ? QStringLiteral("waits") : QStringLiteral("over"));
        });
        const QString usersSql = StoredNames::qualified(userTable->schema, userTable->storedName);
        // Held whole, the users' table is still read; only the link's check of the user waits.
        ConcurrentWrite other({deleted ? QStringLiteral("DELETE FROM %1 WHERE %2 = %3")
                                             .arg(usersSql, StoredNames::quoted(userTable->field(userTable->keyField())->storedName))
                                             .arg(named)
                                       : QStringLiteral("LOCK TABLE %1 IN EXCLUSIVE MODE").arg(usersSql)},
                              1500);
        // The other session holds either the user row, through its deletion, or the whole users'
        // table, for 1500 ms.
        QVERIFY(other.ok);
        quint64 id = 0;
        QElapsedTimer waited;
        waited.start();
        // The insert returns only once the other session has committed, or once a wait has run
        // out.
        const ObjectOperationResult result =
            objectDataHelper->insertObject(objectDataHelper->purposeOf(reminderTable), id, fields);
        // Restored before any check, so a failing check cannot return with this handler still set.
        WriteUnit::setLockWaitHandler(before);
        QVERIFY(other.committed());
        // At least 1000 of the 1500 ms hold.
        QVERIFY2(waited.elapsed() >= 1000, qPrintable(QString::number(waited.elapsed())));
        QCOMPARE(heard, (QStringList{QStringLiteral("waits"), QStringLiteral("over")}));
        const QList<quint64> stored =
            PluginTestBed::ids(reminders, QStringLiteral("Уведомления.ПолучательУведомления = %1").arg(named));
        // With the user deleted, the insert is refused with text naming the user's key, and no
        // reminder is stored.
        if (deleted) {
            QVERIFY(!result.isSuccess());
            QVERIFY2(result.further().contains(QStringLiteral("Нет записи с кодом %1 таблицы").arg(named)),
                     qPrintable(result.message() + QLatin1Char('|') + result.further()));
            QVERIFY(stored.isEmpty());
        } else {
            QVERIFY2(result.isSuccess(), qPrintable(result.message() + QLatin1Char('|') + result.further()));
            QCOMPARE(stored, QList<quint64>{id});
        }
        // The session's own lock limit is back: a wait inside the server lasts it again.
        QSqlQuery q;
        // The lock_timeout read back must again be the configured limit in seconds.
        QVERIFY(dbUtils->execQuery(QStringLiteral("SELECT pg_catalog.current_setting('lock_timeout')"), q) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("%1s").arg(dbUtils->getLockTimeLimit()));
    }

    // A reminder names its document by UUID, held by the database's own check of the write, which
    // her role could not take before: while the administrator deletes the document, that wait
    // too comes back to the lock-wait loop, told as any wait, and the reminder is then refused
    // naming its field.
    void aReminderAboutADocumentBeingDeletedWaitsSayingSo_data()
    {
        QTest::addColumn<QString>("user");
        // The deleting session ended while she is told she waits: its deletion undone, her
        // reminder goes on and is stored.
        QTest::addColumn<bool>("holderEnds");
        // Three logins, each once with the deleting session left alone and once with it ended.
        for (const char *user : {"demo", "ivanov", "kuznetsova"}) {
            QTest::newRow(user) << QString::fromLatin1(user) << false;
            // The row name is the login followed by a suffix.
            QTest::newRow(qPrintable(QStringLiteral("%1, the deleting session ended").arg(QLatin1String(user))))
                << QString::fromLatin1(user) << true;
        }
    }
    void aReminderAboutADocumentBeingDeletedWaitsSayingSo()
    {
        if (!TestSupport::isPostgresRun())
            QSKIP("SQLite's unit holds the whole file before it writes");
        QFETCH(QString, user);
        QFETCH(bool, holderEnds);
        // Under a contract every demo user sees.
        const quint64 document = PluginTestBed::insert(
            results, {{QStringLiteral("НаименованиеОбъекта"), QStringLiteral("Уходящий ") + newUuid().left(6)},
                      {QStringLiteral("НомерДоговора"), 5}});
        QVERIFY(document);
        // The result's UUID, which the reminder stores in СсылкаНаДокумент.
        const QString uuid = PluginTestBed::field(results, document, QStringLiteral("УУИД")).toString();
        QVERIFY(!uuid.isEmpty());
        login(user);
        const MetaObject *resultTable = objectHelper->metaObjectByAlias(results, MetabaseConstants::dictTable);
        QVERIFY(resultTable);
        const QString name = QStringLiteral("Напоминание об уходящем ") + newUuid().left(6);
        const QList<FieldInfo> fields{FieldInfo(QStringLiteral("Наименование"), name, QString(), QString()),
                                      FieldInfo(QStringLiteral("СсылкаНаДокумент"), uuid, QString(), QString())};
        // With holderEnds, the deleting session is ended at the first waiting notice. Its deletion
        // then does not commit, and the reminder goes on to be stored.
        const InsertDuringDeletion d = insertWhileDeleting(fields, *resultTable, document, holderEnds);
        // Committed only when the holder was left to finish.
        QCOMPARE(d.deletionCommitted, !holderEnds);
        QCOMPARE(d.heard, (QStringList{QStringLiteral("waits"), QStringLiteral("over")}));
        QVERIFY(lockLimitIsBack());
        // One session ended, the result still there, and exactly the new reminder stored under its
        // unique name.
        if (holderEnds) {
            QCOMPARE(d.ended, 1);
            QVERIFY2(d.result.isSuccess(), qPrintable(d.result.message() + QLatin1Char('|') + d.result.further()));
            QCOMPARE(PluginTestBed::ids(results, QStringLiteral("РезультатыНиокр.Код = %1").arg(document)).size(), 1);
            QCOMPARE(PluginTestBed::ids(reminders, QStringLiteral("Уведомления.Наименование = '%1'").arg(name)),
                     (QList<quint64>{d.id}));
            return;
        }
        // Otherwise the insert waited at least 1000 of the 3000 ms hold.
        QVERIFY2(d.elapsed >= 1000, qPrintable(QString::number(d.elapsed)));
        QVERIFY(!d.result.isSuccess());
        // Refused with the text naming the field whose record is missing.
        QVERIFY2(d.result.further().contains(QStringLiteral("Нет записи, которую называет поле")),
                 qPrintable(d.result.message() + QLatin1Char('|') + d.result.further()));
        // No reminder with this name was stored.
        QVERIFY(PluginTestBed::ids(reminders, QStringLiteral("Уведомления.Наименование = '%1'").arg(name)).isEmpty());
    }

    // The same write behind the users' table held past the lock limit: it is refused naming the
    // table and who holds it, and the wait asks the server who holds it once, not over a new
    // connection at each of its short waits.
    void aWriteHeldPastTheLimitLooksUpTheHolderOnce_data()
    {
        QTest::addColumn<QString>("user");
        QTest::newRow("ivanov") << "ivanov";
        QTest::newRow("kuznetsova") << "kuznetsova";
    }
    void aWriteHeldPastTheLimitLooksUpTheHolderOnce()
    {
        if (!TestSupport::isPostgresRun())
            QSKIP("SQLite's unit holds the whole file before it writes");
        QFETCH(QString, user);
        const QString users = QStringLiteral("Пользователи");
        // A user that stays; here the wait is on the table lock, not on a deletion.
        const quint64 staying = PluginTestBed::insert(users, {{QStringLiteral("Логин"), QStringLiteral("held_") + newUuid().left(6)}});
        QVERIFY(staying);
        login(user);
        const MetaObject *reminderTable = objectHelper->metaObjectByAlias(reminders, MetabaseConstants::dictTable);
        const MetaObject *userTable = objectHelper->metaObjectByAlias(users, MetabaseConstants::dictTable);
        QVERIFY(reminderTable && userTable);
        const QList<FieldInfo> fields{
            FieldInfo(QStringLiteral("Наименование"), QStringLiteral("Напоминание за долго занятой таблицей"), QString(), QString()),
            FieldInfo(QStringLiteral("ПолучательУведомления"), QVariant::fromValue<qulonglong>(staying), QString(), QString())};
        // The limit is lowered to 2 s, so the 3500 ms table lock outlasts it. The former limit is
        // put back right after the insert.
        const int limit = dbUtils->getLockTimeLimit();
        dbUtils->setLockTimeLimit(2);
        // The number of sessions PostgreSQL has started on this database. Clearing the statistics
        // snapshot first makes each call read fresh numbers. It returns -1 when the query fails.
        const auto sessionsMade = [] {
            QSqlQuery q;
            dbUtils->execQuery(QStringLiteral("SELECT pg_catalog.pg_stat_clear_snapshot()"), q);
            if (!dbUtils->execQuery(QStringLiteral("SELECT sessions FROM pg_catalog.pg_stat_database "
                                                   "WHERE datname = pg_catalog.current_database()"), q)
                || !q.next())
                return qlonglong(-1);
            return q.value(0).toLongLong();
        };
        // Holds the users' whole table for 3500 ms, past the 2 s limit.
        ConcurrentWrite other({QStringLiteral("LOCK TABLE %1 IN EXCLUSIVE MODE")
                                   .arg(StoredNames::qualified(userTable->schema, userTable->storedName))},
                              3500);
        QVERIFY(other.ok);
        // Counted after the other session is running, so only sessions started during the insert
        // add to the difference.
        const qlonglong before = sessionsMade();
        QVERIFY(before >= 0);
        quint64 id = 0;
        const ObjectOperationResult result =
            objectDataHelper->insertObject(objectDataHelper->purposeOf(reminderTable), id, fields);
        dbUtils->setLockTimeLimit(limit);
        QVERIFY(other.committed());
        // The insert fails once the limit runs out.
        QVERIFY(!result.isSuccess());
        // The refusal names the table's holder.
        QVERIFY2(result.further().contains(QStringLiteral("занята: её держит")), qPrintable(result.further()));
        // A session ended is counted once its server process is gone.
        QTest::qWait(500);
        const qlonglong made = sessionsMade() - before;
        // The bound of 3 allows a holder lookup, but not a new session for each short wait within
        // the 2 s limit.
        QVERIFY2(made <= 3, qPrintable(QString::number(made)));
    }

    // "Доступ организаций к договорам" from a contract card: rows that are right keep their
    // keys, the others go, the missing come; nothing is shown.
    void organisationAccessFromACardKeepsTheRowsThatAreRight_data()
    {
        // demoContract picks contract 3 of the demo data, or a contract made here; expected is the
        // sorted organisations afterwards.
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("demoContract");
        QTest::addColumn<QString>("expected");
        // Contract 3 holds rows for 2, 3 and 4; its chain gives 3, 4, 2 and 1.
        QTest::newRow("demo on contract 3") << "demo" << true << "1,2,3,4";
        // A contract of kuznetsova's organisation with a row left from a former customer.
        QTest::newRow("kuznetsova on her own contract") << "kuznetsova" << false << "5";
    }
    void organisationAccessFromACardKeepsTheRowsThatAreRight()
    {
        QFETCH(QString, user);
        QFETCH(bool, demoContract);
        QFETCH(QString, expected);
        // Contract 3 of the demo data by default. Otherwise a contract of organisation 5 is made
        // with two rows: 5, which is right, and 2, which is left over from before.
        quint64 contract = 3;
        if (!demoContract) {
            contract = newContract({{customer, 5}, {headExecutor, 5}});
            QVERIFY(contract);
            QVERIFY(insertRow(registerTable(orgAccess), {{QStringLiteral("Контракт"), contract}, {QStringLiteral("Организация"), 5}}));
            QVERIFY(insertRow(registerTable(orgAccess), {{QStringLiteral("Контракт"), contract}, {QStringLiteral("Организация"), 2}}));
        }
        // Maps organisation to row key over the contract's access rows, so it can be checked that
        // the rows kept also keep their keys.
        auto keys = [&] {
            QMap<quint64, quint64> found;
            for (const QVariantMap &row : registerRows(orgAccess, {QStringLiteral("%1.Контракт = %2").arg(orgAccess).arg(contract)}))
                found.insert(row.value(QStringLiteral("Организация")).toULongLong(), row.value(QStringLiteral("Код")).toULongLong());
            return found;
        };
        const QMap<quint64, quint64> before = keys();
        login(user);
        Boxes boxes;
        BaseItemDialog *card = PluginTestBed::openCard(contracts, contract);
        QVERIFY(card);
        // Runs the procedure as the card's action, for the contract it shows.
        card->launchProcedure(QStringLiteral("WriteToOrganizationAccessToContracts"));

        const QMap<quint64, quint64> after = keys();
        // The organisation set after the run equals the expected one.
        QCOMPARE(sortedIds(after.keys()), expected);
        // No duplicates: the map collapses equal organisations, so as many rows as map entries
        // means one row per organisation.
        QCOMPARE(accessOf(orgAccess, QStringLiteral("Организация"), contract).size(), after.size());
        // Each organisation that already had a row keeps the same row key, so rows that were right
        // are not deleted and inserted again.
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            if (before.contains(it.key()))
                QCOMPARE(it.value(), before.value(it.key()));
        // A second run changes nothing, keys included.
        card->launchProcedure(QStringLiteral("WriteToOrganizationAccessToContracts"));
        QCOMPARE(keys(), after);
        QCOMPARE(bed.recorder->count(), 0);
        // The procedure shows no message and no box.
        QCOMPARE(boxes.seen.size(), 0);
    }
};

// Creates the QApplication that the widgets need, and runs every private slot with its _data rows.
QTEST_MAIN(RecordsStayWholeTest)
#include "tst_recordsstaywhole.moc"
