// Ctrl+S on a card: it saves as the save button does, once per press, from the card or from an
// editor inside it; a GUI logic's event filter on the card's widget sees the key first and may
// take it; a logic that took over the save button gets the key too.
#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "baseitemdialog.h"
#include "fieldedit.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectguihelper.h"
#include "objectwidgetnames.h"
#include "testsupport.h"
#include "windowtestfixture.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

namespace {
// What a GUI logic installs on the card's widget: it sees Ctrl+S and either takes it or lets it go on.
class SaveKeyFilter : public QObject
{
public:
    // take is what the filter returns for Ctrl+S; saves lets it record how many saves had
    // completed at the moment the key reached it.
    SaveKeyFilter(bool take, QSignalSpy *saves) : take(take), saves(saves) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        // Only the Control bit is tested, so Ctrl+Shift+S also counts as a hit.
        if (key->key() != Qt::Key_S || !(key->modifiers() & Qt::ControlModifier))
            return false;
        ++hits;
        // A value of 0 here shows the filter saw the key before the card completed any save.
        savesBeforeHit = saves->count();
        // Returning true swallows the event, so the card never receives it.
        return take;
    }
    bool take;
    QSignalSpy *saves;
    int hits = 0;
    int savesBeforeHit = -1;
};

// The setups are used as a QTest data column, which is why the enum is declared as a metatype
// below.
enum Setup { Plain, TakingFilter, WatchingFilter, ReplacedButton, ReadOnly };
} // namespace

Q_DECLARE_METATYPE(Setup)

class TestCardSaveKey : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void saveKeySavesOncePerPress_data();
    void saveKeySavesOncePerPress();
    void whatStandsBeforeTheCardDecides_data();
    void whatStandsBeforeTheCardDecides();

private:
    BaseItemDialog *openOrganisation();
    static FieldEdit *editor(ObjectWidget *card, const QString &alias);
    static QString storedPhone();
    int puts() const;

    WindowTestFixture fixture;
    // phoneNumber grows from row to row, so each row types a number that no earlier row stored;
    // the third row, for example, types "+7 495 000-00-03".
    int phoneNumber = 0;
};

void TestCardSaveKey::initTestCase()
{
    if (TestSupport::isPostgresRun())
        VN_REQUIRE_POSTGRES();
    QVERIFY2(fixture.setUp(QStringLiteral("cardsavekey")), qPrintable(fixture.errorString()));
    objectGuiHelper->setLogicRunner(&fixture.runner);
}

void TestCardSaveKey::cleanupTestCase()
{
    fixture.tearDown();
}

void TestCardSaveKey::cleanup()
{
    objectGuiHelper->clearWindows();
    // Posted deferred deletions are delivered right away, so the windows cleared here are gone
    // before the next test starts.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    fixture.messages->clear();
    // The runner's calls are emptied so that puts() counts only the requests made by the next
    // test.
    fixture.runner.calls.clear();
}

BaseItemDialog *TestCardSaveKey::openOrganisation()
{
    auto *card = qobject_cast<BaseItemDialog *>(objectGuiHelper->openObjectWidget(
        ObjectInfo(MetabaseConstants::dictItem, 1), WindowTestFixture::table(QStringLiteral("Организации")),
        QList<ObjectProperty *>()));
    // Whatever calls opening the card made are dropped, so the tests count only the PUTs that
    // follow from the key press.
    fixture.runner.calls.clear();
    return card;
}

FieldEdit *TestCardSaveKey::editor(ObjectWidget *card, const QString &alias)
{
    for (FieldEdit *edit : card->getFieldEdits())
        if (edit->getFieldMetaAlias() == alias)
            return edit;
    return nullptr;
}

QString TestCardSaveKey::storedPhone()
{
    static quint64 keys = 0;
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(
        WindowTestFixture::table(QStringLiteral("Организации")), ObjectInfo(), ObjectInfo(QStringLiteral("read"), ++keys));
    QString phone;
    if (unit && unit->refresh(QStringList() << QStringLiteral("Организации.Код=1")))
        phone = unit->getObjectFieldValue(QStringLiteral("Телефон"), 0).toString();
    objectDataHelper->deleteObjectDataUnit(unit);
    return phone;
}

int TestCardSaveKey::puts() const
{
    int n = 0;
    // The tests expect each save to make exactly one PUT, so this count must equal the number of
    // completed saves.
    for (const RecordingRunner::Call &call : fixture.runner.calls)
        n += call.operation == QStringLiteral("PUT") ? 1 : 0;
    return n;
}

void TestCardSaveKey::saveKeySavesOncePerPress_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("fromEditor");
    QTest::addColumn<int>("repeats");
    QTest::addColumn<int>("saves");

    // Modifiers travel through the data column as int and are turned back into
    // Qt::KeyboardModifiers when the test runs.
    const int ctrl = Qt::ControlModifier;
    QTest::newRow("on the card") << int(Qt::Key_S) << ctrl << false << 0 << 1;
    QTest::newRow("from an editor inside") << int(Qt::Key_S) << ctrl << true << 0 << 1;
    QTest::newRow("with shift held too") << int(Qt::Key_S) << int(ctrl | Qt::ShiftModifier) << true << 0 << 1;
    // Three auto-repeated presses arrive while the key is held, and they still must not save more
    // than once.
    QTest::newRow("held down, the key repeats") << int(Qt::Key_S) << ctrl << true << 3 << 1;
    QTest::newRow("S without Ctrl") << int(Qt::Key_S) << int(Qt::NoModifier) << true << 0 << 0;
    QTest::newRow("Ctrl+D") << int(Qt::Key_D) << ctrl << false << 0 << 0;
}

void TestCardSaveKey::saveKeySavesOncePerPress()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, fromEditor);
    QFETCH(int, repeats);
    QFETCH(int, saves);

    BaseItemDialog *card = openOrganisation();
    QVERIFY(card);
    FieldEdit *phone = editor(card, QStringLiteral("Телефон"));
    QVERIFY(phone);
    const QString before = storedPhone();
    const QString typed = QStringLiteral("+7 495 000-00-%1").arg(++phoneNumber, 2, 10, QLatin1Char('0'));
    phone->setValue(typed);
    QSignalSpy completed(card, SIGNAL(saveCompleted()));

    // From an editor the key starts at the editor's focus widget and has to reach the card from
    // there; otherwise it is sent straight to the card's widget.
    QWidget *target = fromEditor ? phone->focusWidget() : card->getWidget();
    QVERIFY(target);
    const auto mods = Qt::KeyboardModifiers(modifiers);
    QTest::keyPress(target, Qt::Key(key), mods);
    for (int i = 0; i < repeats; ++i) {
        // The last argument marks the event as an auto-repeat, as a held key produces.
        QKeyEvent repeat(QEvent::KeyPress, key, mods, QString(), true);
        QApplication::sendEvent(target, &repeat);
    }
    QTest::keyRelease(target, Qt::Key(key), mods);

    QCOMPARE(completed.count(), saves);
    QCOMPARE(puts(), saves);
    // When nothing saves, the stored phone must still be the value from before the typing.
    QCOMPARE(storedPhone(), saves ? typed : before);
    QCOMPARE(fixture.messages->count(MessageSink::Error), 0);
}

void TestCardSaveKey::whatStandsBeforeTheCardDecides_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<int>("cardSaves");
    QTest::addColumn<int>("filterHits");
    QTest::addColumn<int>("replacementRuns");

    QTest::newRow("nothing: the card saves") << Plain << 1 << 0 << 0;
    // A logic that saves in its own way takes the key: the card itself does not save.
    QTest::newRow("a logic's filter takes the key") << TakingFilter << 0 << 1 << 0;
    // A logic that works beside the card sees the key before the card saves on it.
    QTest::newRow("a logic's filter lets the key go on") << WatchingFilter << 1 << 1 << 0;
    QTest::newRow("a logic took over the save button") << ReplacedButton << 0 << 0 << 1;
    QTest::newRow("a card open for reading") << ReadOnly << 0 << 0 << 0;
}

void TestCardSaveKey::whatStandsBeforeTheCardDecides()
{
    QFETCH(Setup, setup);
    QFETCH(int, cardSaves);
    QFETCH(int, filterHits);
    QFETCH(int, replacementRuns);

    BaseItemDialog *card = openOrganisation();
    QVERIFY(card);
    QSignalSpy completed(card, SIGNAL(saveCompleted()));
    // The filter exists in every setup but is installed only for the two filter setups, so its
    // hits stay 0 in all the others.
    SaveKeyFilter filter(setup == TakingFilter, &completed);
    if (setup == TakingFilter || setup == WatchingFilter)
        card->getWidget()->installEventFilter(&filter);
    int replacement = 0;
    if (setup == ReplacedButton) {
        QAbstractButton *button = card->getTopFrameButton(ObjectWidgetNames::saveButton);
        QVERIFY(button);
        // Disconnecting every receiver of clicked cuts the card's own save handler off the button;
        // the lambda counts the clicks in its place.
        QObject::disconnect(button, &QAbstractButton::clicked, nullptr, nullptr);
        QObject::connect(button, &QAbstractButton::clicked, card, [&replacement] { ++replacement; });
    }
    if (setup == ReadOnly)
        card->setReadOnly(true);

    // keyClick sends one press and one release, that is, a single Ctrl+S.
    QTest::keyClick(editor(card, QStringLiteral("Телефон"))->focusWidget(), Qt::Key_S, Qt::ControlModifier);

    QCOMPARE(completed.count(), cardSaves);
    QCOMPARE(puts(), cardSaves);
    QCOMPARE(filter.hits, filterHits);
    if (filterHits)
        QCOMPARE(filter.savesBeforeHit, 0);
    QCOMPARE(replacement, replacementRuns);
    card->getWidget()->removeEventFilter(&filter);
}

QTEST_MAIN(TestCardSaveKey)
#include "tst_cardsavekey.moc"
