// The names later code finds window parts by agree with the metadata's window templates and
// with the shared template words.
#include <QTest>

#include "metabaseconstants.h"
#include "objecthelper.h"
#include "objectwidgetconstants.h"
#include "objectwidgetnames.h"
#include "systemutils.h"
#include "testsupport.h"

class TestObjectWidgetNames : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void tableToolBarOrderIsTheTemplates();
    void cardButtonsAreTheTemplates();
    void namesComeFromTheSharedWords();

private:
    ObjectHelper *helper = nullptr;
};

// The metadata is loaded under the alias "s_content_meta" from the JSON file in the source tree;
// if init fails, the whole case stops and reports errorString.
void TestObjectWidgetNames::initTestCase()
{
    helper = new ObjectHelper(QStringLiteral("s_content_meta"),
                              TestSupport::sourceDir() + QStringLiteral("/metabase/s_content_meta.json"));
    QVERIFY2(helper->init(), qPrintable(helper->errorString()));
}

void TestObjectWidgetNames::cleanupTestCase()
{
    delete helper;
}

void TestObjectWidgetNames::tableToolBarOrderIsTheTemplates()
{
    int tables = 0;
    // For each table window template, its toolBar actions, in template order, must equal
    // tableToolBarOrder exactly, empty names included.
    for (const WindowTemplate &w : helper->windowTemplates()) {
        if (w.widgetType != ObjectWidgetNames::baseTableWindow)
            continue;
        ++tables;
        QStringList names;
        for (const WindowTemplate::Action &a : w.actions)
            if (a.place == QStringLiteral("toolBar"))
                names << a.name;
        QCOMPARE(names, ObjectWidgetNames::tableToolBarOrder);
    }
    // At least one table window template must exist, so the loop cannot pass without checking
    // anything.
    QVERIFY(tables >= 1);
    // The unnamed actions: the second is preview, which the "Форма1" table hides.
    int unnamed = 0;
    for (const QString &name : ObjectWidgetNames::tableToolBarOrder)
        unnamed += name.isEmpty() ? 1 : 0;
    // Exactly four entries of tableToolBarOrder are empty names.
    QCOMPARE(unnamed, 4);
}

void TestObjectWidgetNames::cardButtonsAreTheTemplates()
{
    // Each card template may put in its top frame only names from topFrameButtons, and must
    // include saveButton.
    for (const WindowTemplate &w : helper->windowTemplates()) {
        if (w.widgetType != ObjectWidgetNames::baseItemDialog)
            continue;
        QStringList names;
        for (const WindowTemplate::Action &a : w.actions)
            if (a.place == QStringLiteral("topFrame"))
                names << a.name;
        for (const QString &name : names)
            QVERIFY2(ObjectWidgetNames::topFrameButtons.contains(name), qPrintable(w.objectAlias + ": " + name));
        QVERIFY2(names.contains(ObjectWidgetNames::saveButton), qPrintable(w.objectAlias));
    }
    // The list is exactly three names, in this order.
    QCOMPARE(ObjectWidgetNames::topFrameButtons,
             QStringList({"saveButton", "printButton", "showNotificationToolButton"}));
    // Each launch place known to WindowTemplate must be one of the five place names in
    // ObjectWidgetNames.
    for (const QString &place : WindowTemplate::launchPlaces)
        QVERIFY(QStringList({ObjectWidgetNames::placeCard, ObjectWidgetNames::placePartTableFrame,
                             ObjectWidgetNames::placeFieldFrame, ObjectWidgetNames::placeTableWindow,
                             ObjectWidgetNames::placeMainMenu})
                    .contains(place));
}

void TestObjectWidgetNames::namesComeFromTheSharedWords()
{
    // Some names must equal fixed literal strings, and baseTableWindow must equal the shared
    // constant. The last two need only appear somewhere in the shared word list.
    QCOMPARE(ObjectWidgetNames::baseItemDialog, QStringLiteral("baseItemDialog"));
    QCOMPARE(ObjectWidgetNames::baseTableWindow, ObjectWidgetConstants::baseTableWindow);
    QCOMPARE(ObjectWidgetNames::graphDialog, QStringLiteral("graphDialog"));
    QCOMPARE(ObjectWidgetNames::virtualPartTableFrame, QStringLiteral("virtualPartTableFrame"));
    QCOMPARE(ObjectWidgetNames::itemsCount, QStringLiteral("itemsCount"));
    QCOMPARE(ObjectWidgetNames::itemValue, QStringLiteral("itemValue"));
    QCOMPARE(ObjectWidgetNames::fieldFrameFieldInfo, QStringLiteral("fieldFrameFieldInfo"));
    QCOMPARE(ObjectWidgetNames::rootObjectWidget, QStringLiteral("rootObjectWidget"));
    QVERIFY(ObjectWidgetConstants::allTexts.contains(ObjectWidgetNames::baseFieldFrame));
    QVERIFY(ObjectWidgetConstants::allTexts.contains(ObjectWidgetNames::uniqueParentWidget));
}

QTEST_MAIN(TestObjectWidgetNames)
#include "tst_objectwidgetnames.moc"
