// Every plugin the frame's build functions make (business logics, GUI logics, field editors and
// object widgets, the test-only probes included), loaded from its folder as the client loads it:
// its metadata, its one creator, the interface cast, what it serves (object type and alias, key
// or widget type), the loader's registry and what its creator makes; and the helpers the plugins
// share.
#include <QFileInfo>
#include <QJsonObject>
#include <QPluginLoader>
#include <QScopedPointer>
#include <QWidget>
#include <QTest>

#include "basebusinesslogic.h"
#include "basebusinesslogiccreator.h"
#include "baseguilogic.h"
#include "baseguilogiccreator.h"
#include "changeschecker.h"
#include "fieldconstants.h"
#include "fieldedit.h"
#include "fieldeditcreator.h"
#include "logicplugin.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectguihelper.h"
#include "objectinfoproperty.h"
#include "objectqvariantproperty.h"
#include "objectwidget.h"
#include "objectwidgetcreator.h"
#include "pluginlist.h"
#include "pluginloader.h"
#include "plugintestbed.h"
#include "testsupport.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

namespace {
// The four creator interface IDs, in a fixed order that each test relies on: index 0 is the
// business-logic creator, 1 the GUI-logic creator, 2 the field-editor creator and 3 the
// object-widget creator. creatorOf casts every loaded instance against all four.
const char *const interfaces[] = {"Zetrov.VN.BaseBusinessLogicCreator/1.0", "Zetrov.VN.BaseGuiLogicCreator/1.0",
                                  "Zetrov.VN.FieldEditCreator/1.0", "Zetrov.VN.ObjectWidgetCreator/1.0"};
}

// Runs one data-driven test per plugin kind over the frame's plugin lists. Then it tests the
// static LogicPlugin helpers that the plugins share: ancestor walking, property lookup, procedure
// records, field values and procedure running.
class PluginFramesTest : public QObject
{
    Q_OBJECT
private:
    // Shared by every slot: it is set up in initTestCase, torn down in cleanupTestCase, and its
    // loader is the registry that each test compares creators against.
    PluginTestBed bed;

    // The plugin's creator after checking its metadata, that the instance is one object of the
    // creator class and that it answers its own interface only; null after a failed check.
    static QObject *creatorOf(const QString &file, const QString &iid, const QString &creatorClass,
                              const char *interface)
    {
        // metaData() reads the plugin's embedded metadata without loading the library, so a bad
        // IID or class name fails before any plugin code runs.
        QPluginLoader plugin(file);
        const QJsonObject meta = plugin.metaData();
        // QCOMPARE and QVERIFY return from the enclosing function on failure, which only compiles
        // in a void function, so the checks run inside a lambda and the helper then asks QTest
        // whether one failed.
        [&] {
            QCOMPARE(meta.value(QStringLiteral("IID")).toString(), iid);
            QCOMPARE(meta.value(QStringLiteral("className")).toString(), creatorClass);
            // A plugin built in debug mode would be refused by a release build of the client, so
            // only non-debug builds pass.
            QCOMPARE(meta.value(QStringLiteral("debug")).toBool(), false);
            // The plugin must declare no extra JSON metadata of its own.
            QVERIFY(meta.value(QStringLiteral("MetaData")).toObject().isEmpty());
        }();
        // A metadata failure stops here, so a wrong file is never loaded.
        if (QTest::currentTestFailed())
            return nullptr;
        // One creator per process, the same one the loader registered.
        QObject *creator = plugin.instance();
        // Same lambda pattern as above; a failure leaves the test marked as failed, and null is
        // returned below.
        [&] {
            QVERIFY2(creator, qPrintable(plugin.errorString()));
            // A second instance() call must hand back the very same root object, so the loader and
            // the test share one creator.
            QCOMPARE(plugin.instance(), creator);
            QCOMPARE(QLatin1String(creator->metaObject()->className()), creatorClass);
            // Example: a business-logic creator passes interfaces[0], so its cast to that ID must
            // return itself, and its casts to the other three IDs must return something else.
            for (const char *other : interfaces)
                QCOMPARE(creator->qt_metacast(other) == creator, qstrcmp(other, interface) == 0);
        }();
        return QTest::currentTestFailed() ? nullptr : creator;
    }

    // Fills a data function with one row per plugin entry, named after the entry and carrying its
    // index. The list ends at the first entry whose name is null, so two entries and a terminator
    // give rows 0 and 1.
    template<class Entry>
    static void rows(const Entry *list, const char *kind)
    {
        QTest::addColumn<int>("row");
        for (int i = 0; list[i].name; ++i)
            QTest::newRow(list[i].name) << i;
        // When the terminator comes first, the build has no plugin of this kind, and the test is
        // skipped rather than run with no rows.
        if (!list[0].name)
            QSKIP(qPrintable(QStringLiteral("the build makes no %1 plugin").arg(QLatin1String(kind))));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(bed.setUp(QStringLiteral("pluginframes")), qPrintable(bed.errorString()));
        // Test-only plugins live in folders of their own.
        QStringList folders;
        // Collects the folder of each built plugin file. The default plugin folder is left out,
        // and each other folder is added only once, so the loop below loads no folder twice.
        auto add = [&](const char *file) {
            const QString folder = QFileInfo(TestSupport::buildPath(file)).absolutePath();
            // Both sides are absolute paths of folders, so a relative default path still compares
            // equal to the same folder.
            if (folder != QFileInfo(PluginLoader::defaultPluginDir()).absoluteFilePath() && !folders.contains(folder))
                folders << folder;
        };
        // Each of the four lists is walked up to its null-named terminator.
        for (const LogicPluginEntry *e = logicPluginList; e->name; ++e)
            add(e->file);
        for (const GuiLogicPluginEntry *e = guiLogicPluginList; e->name; ++e)
            add(e->file);
        for (const FieldEditPluginEntry *e = fieldEditPluginList; e->name; ++e)
            add(e->file);
        for (const ObjectWidgetPluginEntry *e = objectWidgetPluginList; e->name; ++e)
            add(e->file);
        for (const QString &folder : qAsConst(folders))
            bed.loader->loadPlugins(folder);
        // Any load error from any folder fails the whole case, with every error message shown one
        // per line.
        QVERIFY2(bed.loader->errors().isEmpty(), qPrintable(bed.loader->errors().join(QLatin1Char('\n'))));
    }
    void cleanupTestCase() { bed.tearDown(); }

    void businessLogicPluginAnswersAsItsCreator_data() { rows(logicPluginList, "business-logic"); }
    void businessLogicPluginAnswersAsItsCreator()
    {
        QFETCH(int, row);
        const LogicPluginEntry &e = logicPluginList[row];
        // The creator class name is the logic class with "Creator" appended, and the IID is the
        // fixed prefix followed by that name; for example, "X" gives "XCreator".
        const QString logicClass = QString::fromUtf8(e.logicClass);
        const QString creatorClass = logicClass + QStringLiteral("Creator");
        const QString typeKey = QString::fromUtf8(e.typeKey);
        const QString alias = QString::fromUtf8(e.alias);
        QObject *instance = creatorOf(
            TestSupport::buildPath(e.file), QStringLiteral("Zetrov.VN.") + creatorClass, creatorClass, interfaces[0]);
        // creatorOf has already recorded the failure and returned null, so nothing below may touch
        // the instance.
        if (QTest::currentTestFailed())
            return;
        // The cast goes through the interface ID declared for the creator, so a null result means
        // the plugin does not implement the business-logic creator interface.
        auto *creator = qobject_cast<BaseBusinessLogicCreator *>(instance);
        QVERIFY(creator);

        // The object it serves, with the alias's Cyrillic letters intact.
        QCOMPARE(creator->getObjectTypeAlias(), objectHelper->getObjectTypeAlias(typeKey));
        QCOMPARE(creator->getObjectAlias(), alias);
        // The loader's registry, looked up by object type alias and object alias, must return the
        // same creator object that this file loaded.
        QCOMPARE(bed.loader->businessLogicCreator(creator->getObjectTypeAlias(), alias), creator);

        // The logic keeps both descriptors and is named after its class.
        const ObjectInfo object(typeKey, 7);
        const ObjectInfo parent(QStringLiteral("dict_table"), 3);
        // The scoped pointer deletes the logic when the test ends; the creator keeps no hold on
        // it.
        QScopedPointer<BaseBusinessLogic> logic(creator->create(object, parent));
        QVERIFY(logic);
        QCOMPARE(logic->objectName(), logicClass);
        QCOMPARE(QLatin1String(logic->metaObject()->className()), logicClass);
        // Only ids are compared here, while the GUI-logic test compares the whole descriptors.
        QCOMPARE(logic->getObjectInfo().id, object.id);
        QCOMPARE(logic->getParentObjectInfo().id, parent.id);
    }

    void guiLogicPluginAnswersAsItsCreator_data() { rows(guiLogicPluginList, "GUI-logic"); }
    void guiLogicPluginAnswersAsItsCreator()
    {
        QFETCH(int, row);
        const GuiLogicPluginEntry &e = guiLogicPluginList[row];
        const QString logicClass = QString::fromUtf8(e.logicClass);
        const QString creatorClass = logicClass + QStringLiteral("Creator");
        const QString typeKey = QString::fromUtf8(e.typeKey);
        const QString alias = QString::fromUtf8(e.alias);
        QObject *instance = creatorOf(
            TestSupport::buildPath(e.file), QString::fromUtf8(e.iidPrefix) + creatorClass, creatorClass, interfaces[1]);
        if (QTest::currentTestFailed())
            return;
        auto *creator = qobject_cast<BaseGuiLogicCreator *>(instance);
        QVERIFY(creator);

        QCOMPARE(creator->getObjectTypeAlias(), objectHelper->getObjectTypeAlias(typeKey));
        QCOMPARE(creator->getObjectAlias(), alias);
        QCOMPARE(bed.loader->guiLogicCreator(creator->getObjectTypeAlias(), alias), creator);

        // Each call makes a new logic that keeps both descriptors and is named after its class.
        const ObjectInfo object(typeKey, 7);
        const ObjectInfo parent(QStringLiteral("dict_table"), 3);
        QScopedPointer<BaseGuiLogic> logic(creator->create(object, parent));
        QScopedPointer<BaseGuiLogic> other(creator->create(object, parent));
        // Two calls with the same arguments must give two distinct objects, so the creator does
        // not hand out a shared logic.
        QVERIFY(logic && other && logic != other);
        QCOMPARE(logic->objectName(), logicClass);
        QCOMPARE(QLatin1String(logic->metaObject()->className()), logicClass);
        QVERIFY(logic->getObjectInfo() == object);
        QVERIFY(logic->getParentObjectInfo() == parent);
    }

    void fieldEditPluginAnswersAsItsCreator_data() { rows(fieldEditPluginList, "field-editor"); }
    void fieldEditPluginAnswersAsItsCreator()
    {
        QFETCH(int, row);
        const FieldEditPluginEntry &e = fieldEditPluginList[row];
        const QString editClass = QString::fromUtf8(e.editClass);
        const QString creatorClass = editClass + QStringLiteral("Creator");
        const QString key = QString::fromUtf8(e.key);
        QObject *instance = creatorOf(
            TestSupport::buildPath(e.file), QStringLiteral("Zetrov.VN.") + creatorClass, creatorClass, interfaces[2]);
        if (QTest::currentTestFailed())
            return;
        auto *creator = qobject_cast<FieldEditCreator *>(instance);
        QVERIFY(creator);

        // The key, asked twice, is the type and alias of the field the window layer gives it.
        QCOMPARE(creator->getFieldEditKey(), key);
        // A second call must give the same key, so the key does not change between calls.
        QCOMPARE(creator->getFieldEditKey(), key);
        QCOMPARE(bed.loader->fieldEditCreator(key), creator);
        // The window layer resolves the key to the same creator that the loader registered.
        QCOMPARE(objectGuiHelper->getFieldEditCreator(key), creator);
        // The key is split at its first dot; for example, "string.Name" gives point 6, the type
        // "string" and the alias "Name".
        const int point = key.indexOf(QLatin1Char('.'));
        const QString alias = key.mid(point + 1);
        // The alias fills every name argument, so whichever name the editor reports as its meta
        // alias must equal the alias.
        FieldInfo field(alias, QVariant(), alias, alias);
        field.type = FieldType(key.left(point));
        // Rebuilding the key from the field's type and alias must give the original key back,
        // which is how the window layer finds this creator for a real field.
        QCOMPARE(ObjectGuiHelper::fieldEditKey(field), key);

        // The editor gets the field, the change checker and the parent as given.
        QWidget parent;
        ChangesChecker checker;
        QScopedPointer<FieldEdit> edit(creator->create(field, &checker, &parent));
        QVERIFY(edit);
        QCOMPARE(edit->objectName(), editClass);
        QCOMPARE(QLatin1String(edit->metaObject()->className()), editClass);
        QCOMPARE(edit->getFieldMetaAlias(), alias);
        // The editor must keep the exact checker pointer it was given, not a copy.
        QCOMPARE(edit->getChecker(), &checker);
        QCOMPARE(edit->getParentWidget(), &parent);
    }

    void objectWidgetPluginAnswersAsItsCreator_data() { rows(objectWidgetPluginList, "object-widget"); }
    void objectWidgetPluginAnswersAsItsCreator()
    {
        QFETCH(int, row);
        const ObjectWidgetPluginEntry &e = objectWidgetPluginList[row];
        const QString widgetClass = QString::fromUtf8(e.widgetClass);
        const QString creatorClass = widgetClass + QStringLiteral("Creator");
        const QString type = QString::fromUtf8(e.widgetType);
        QObject *instance = creatorOf(
            TestSupport::buildPath(e.file), QStringLiteral("Zetrov.VN.") + creatorClass, creatorClass, interfaces[3]);
        if (QTest::currentTestFailed())
            return;
        auto *creator = qobject_cast<ObjectWidgetCreator *>(instance);
        QVERIFY(creator);

        QCOMPARE(creator->getObjectWidgetType(), type);
        // The list stores the flag as text, and toInt turns it into a number; for example, "2"
        // becomes 2, and text that is not a number becomes 0.
        QCOMPARE(creator->getObjectWidgetFlag(), QByteArray(e.flag).toInt());
        QCOMPARE(bed.loader->objectWidgetCreator(type), creator);
        QCOMPARE(objectGuiHelper->getObjectWidgetCreator(type), creator);

        // The widget is built from the six arguments as given.
        const ObjectInfo object(MetabaseConstants::dictItem, 0);
        const ObjectInfo parent = PluginTestBed::table(QStringLiteral("Запросы"));
        // The host is declared before the widget, so the widget is destroyed while its host still
        // exists.
        QWidget host;
        QScopedPointer<ObjectWidget> widget(
            creator->create(object, parent, type, QStringLiteral("part"), QList<ObjectProperty *>(), &host));
        QVERIFY(widget);
        QCOMPARE(QLatin1String(widget->metaObject()->className()), widgetClass);
        QVERIFY(widget->getObjectInfo() == object);
        QVERIFY(widget->getParentObjectInfo() == parent);
        QCOMPARE(widget->getObjectWidgetType(), type);
        QCOMPARE(widget->getObjectWidgetName(), QStringLiteral("part"));
        QCOMPARE(widget->getParentWidget(), &host);
    }

    // The map keys are strings because QVariantMap is keyed by QString. An id with no entry looks
    // up to 0, which ends the chain.
    void ancestorWalkStopsWhereTheChainEndsOrLoops_data()
    {
        QTest::addColumn<QVariantMap>("parents");   // id -> parent id
        QTest::addColumn<QString>("expected");       // the ancestors of 1, nearest first
        QTest::newRow("no parent") << QVariantMap() << QString();
        QTest::newRow("chain") << QVariantMap{{"1", 2}, {"2", 3}} << QStringLiteral("2,3");
        // An id that is its own parent yields nothing, so the start is never listed as its own
        // ancestor.
        QTest::newRow("own parent") << QVariantMap{{"1", 1}} << QString();
        // The chain comes back to the start and stops, so 1 is not listed.
        QTest::newRow("cycle of three") << QVariantMap{{"1", 2}, {"2", 3}, {"3", 1}} << QStringLiteral("2,3");
        // The loop lies above the start, between 2 and 3, and the walk still stops without
        // repeating 2.
        QTest::newRow("cycle above") << QVariantMap{{"1", 2}, {"2", 3}, {"3", 2}} << QStringLiteral("2,3");
    }
    void ancestorWalkStopsWhereTheChainEndsOrLoops()
    {
        QFETCH(QVariantMap, parents);
        QFETCH(QString, expected);
        // The lookup returns 0 for any id with no parent entry.
        const QList<quint64> chain = LogicPlugin::ancestors(1, [&](quint64 id) {
            return parents.value(QString::number(id)).toULongLong();
        });
        QStringList text;
        for (quint64 id : chain)
            text << QString::number(id);
        // Joining the ids as text lets each row state its expected chain as one string, with the
        // empty string meaning no ancestors.
        QCOMPARE(text.join(QLatin1Char(',')), expected);
    }

    void propertiesAreFoundByNameAndKind()
    {
        ObjectInfoProperty info(QStringLiteral("objectInfo"), ObjectInfo(MetabaseConstants::dictItem, 5));
        ObjectQVariantProperty value(QStringLiteral("linkObjectId"), QVariant(12));
        const QList<ObjectProperty *> properties{&info, &value};
        // The lookup matches on both the name and the property's kind; id 5 comes back only from
        // the ObjectInfo property.
        QCOMPARE(LogicPlugin::objectInfo(properties, QStringLiteral("objectInfo")).id, quint64(5));
        // A property of another kind under the asked name is absent.
        QVERIFY(LogicPlugin::objectInfo(properties, QStringLiteral("linkObjectId")).alias.isEmpty());
        QVERIFY(!LogicPlugin::property<ObjectQVariantProperty>(properties, QStringLiteral("objectInfo")));
        QCOMPARE(LogicPlugin::value(properties, QStringLiteral("linkObjectId")).toInt(), 12);
        // A name that no property carries gives an invalid QVariant.
        QVERIFY(!LogicPlugin::value(properties, QStringLiteral("treeItemParentObjectId")).isValid());
    }

    // The procedure's record read field by field gives what the record set of every field gives.
    void procedureRecordReadsTheFieldsAskedFor_data()
    {
        QTest::addColumn<int>("record");       // 1: a stored contract, 0: none, -1: an id not stored
        QTest::addColumn<bool>("withParent");  // the run's "parentObjectInfo" is given
        QTest::addColumn<QString>("extraField");
        // The expected return value of readProcedureRecord.
        QTest::addColumn<bool>("read");
        // Whether the record's error text is expected to be non-empty.
        QTest::addColumn<bool>("error");
        QTest::newRow("stored") << 1 << true << QString() << true << false;
        // An id that is not stored still reads, but with no id, uuid or values.
        QTest::newRow("not stored") << -1 << true << QString() << true << false;
        // With no record id, nothing is read and no error is raised.
        QTest::newRow("no record") << 0 << true << QString() << false << false;
        QTest::newRow("no table given") << 1 << false << QString() << false << false;
        // An unknown field is the only row that both fails the read and sets an error.
        QTest::newRow("unknown field") << 1 << true << QStringLiteral("НетТакогоПоля") << false << true;
    }
    void procedureRecordReadsTheFieldsAskedFor()
    {
        QFETCH(int, record);
        QFETCH(bool, withParent);
        QFETCH(QString, extraField);
        QFETCH(bool, read);
        QFETCH(bool, error);
        const QString customer = QStringLiteral("Заказчик");
        const QString parentLink = QStringLiteral("ИдентификаторРодительскойЗаписи");
        const QString number = QStringLiteral("НомерКонтракта");
        const quint64 organisation = PluginTestBed::insert(QStringLiteral("Организации"),
                                                           {{QStringLiteral("Наименование"), QStringLiteral("Заказчик записи")}});
        const quint64 parentContract = PluginTestBed::insert(QStringLiteral("ДоговорныеДокументы"),
                                                             {{number, QStringLiteral("Р-1")}});
        // The contract number holds a quote, so a value that is not escaped when the record is
        // read would break the read.
        const quint64 contract = PluginTestBed::insert(
            QStringLiteral("ДоговорныеДокументы"),
            {{number, QStringLiteral("Р-'2")}, {customer, organisation}, {parentLink, parentContract}});
        // A zero id means the test bed's insert failed.
        QVERIFY(organisation && parentContract && contract);
        // Record 1 uses the stored contract, -1 uses that id plus 1000000, and 0 gives id 0.
        const quint64 id = record > 0 ? contract : (record < 0 ? contract + 1000000 : 0);
        const ObjectInfo table = PluginTestBed::table(QStringLiteral("ДоговорныеДокументы"));
        ObjectInfoProperty object(MetabaseConstants::objectInfo, ObjectInfo(MetabaseConstants::dictItem, id));
        ObjectInfoProperty parent(MetabaseConstants::parentObjectInfo, table);
        QList<ObjectProperty *> properties{&object};
        if (withParent)
            properties << &parent;
        QStringList fields{customer, parentLink, number};
        if (!extraField.isEmpty())
            fields << extraField;

        LogicPlugin::ProcedureRecord own;
        // The return value is compared with the row's expectation.
        QCOMPARE(LogicPlugin::readProcedureRecord(properties, QStringLiteral("TEST"), fields, &own), read);
        QCOMPARE(!own.error.isEmpty(), error);
        // A record that was not read has nothing left to compare.
        if (!read)
            return;
        QVERIFY(own.object == ObjectInfo(MetabaseConstants::dictItem, id));
        QVERIFY(own.parent == table);
        // The record's own set, read past the access rules, is what the fields must match.
        ObjectDataUnit *full = objectDataHelper->getContentDataUnit(own.object, own.parent,
                                                                    ObjectInfo(QStringLiteral("TEST"), 0));
        QVERIFY(full);
        full->setPrivilegeMode(true);
        full->refresh(QStringList(), QStringList(), FieldConstants::fieldViews);
        // The data unit holds one row only when the id is stored.
        const bool stored = full->getDataItemsCount() == 1;
        QCOMPARE(stored, record > 0);
        // A record that is not stored reports id 0, not the id that was asked for.
        QCOMPARE(own.id, stored ? contract : quint64(0));
        // The uuid is read from the unit's own uuid field in row 0, and must be empty exactly when
        // nothing is stored.
        QCOMPARE(own.uuid, full->getObjectFieldValue(full->getDataUnit().uuidFieldName, 0).toString());
        QCOMPARE(own.uuid.isEmpty(), !stored);
        // Link fields come back as the ids of the linked rows.
        QCOMPARE(own.value(customer).toULongLong(), stored ? organisation : quint64(0));
        QCOMPARE(own.value(parentLink).toULongLong(), stored ? parentContract : quint64(0));
        // Every field asked for, the unknown-field row aside, must read the same text through both
        // paths.
        for (const QString &field : qAsConst(fields))
            QCOMPARE(own.value(field).toString(), full->getObjectFieldValue(field, 0).toString());
        // The unit came from the helper and is handed back to it to be deleted.
        objectDataHelper->deleteObjectDataUnit(full);
    }

    // Rows found by a link and a text (a quote in it changes nothing), in the order of their keys.
    void fieldValuesOfTheRowsThatMatch()
    {
        const QString customer = QStringLiteral("Заказчик");
        const QString number = QStringLiteral("НомерКонтракта");
        const QString code = QStringLiteral("Ууидгезо");
        const QString table = QStringLiteral("ДоговорныеДокументы");
        const quint64 organisation = PluginTestBed::insert(QStringLiteral("Организации"),
                                                           {{QStringLiteral("Наименование"), QStringLiteral("Заказчик строк")}});
        // All three rows share a number with a quote in it, but the second has no customer, so
        // only the first and third match both conditions.
        const quint64 first = PluginTestBed::insert(table, {{number, QStringLiteral("С-'1")}, {customer, organisation},
                                                            {code, QStringLiteral("a")}});
        PluginTestBed::insert(table, {{number, QStringLiteral("С-'1")}, {code, QStringLiteral("b")}});
        const quint64 third = PluginTestBed::insert(table, {{number, QStringLiteral("С-'1")}, {customer, organisation},
                                                            {code, QStringLiteral("c")}});
        QVERIFY(organisation && first && third);
        const ObjectInfo contracts = PluginTestBed::table(table);

        QVariantList values;
        QVERIFY(LogicPlugin::fieldValues(contracts, code, {{customer, organisation}, {number, QStringLiteral("С-'1")}},
                                         &values));
        // The code values come back in key order: "a" from the first row, then "c" from the third.
        QCOMPARE(values, (QVariantList{QStringLiteral("a"), QStringLiteral("c")}));
        // The same number without the quote matches nothing, and the list comes back empty, which
        // shows results replace the list rather than adding to it.
        QVERIFY(LogicPlugin::fieldValues(contracts, code, {{customer, organisation}, {number, QStringLiteral("С-1")}},
                                         &values));
        QVERIFY(values.isEmpty());

        QString error;
        // The list is filled beforehand to show that a failing call clears it.
        values << 1;
        // A condition on an unknown field fails, and the error text names that field.
        QVERIFY(!LogicPlugin::fieldValues(contracts, code, {{QStringLiteral("НетТакогоПоля"), 1}}, &values, &error));
        QVERIFY(error.contains(QStringLiteral("НетТакогоПоля")));
        QVERIFY(values.isEmpty());
        // With no conditions at all, a call for this table descriptor also returns false.
        QVERIFY(!LogicPlugin::fieldValues(ObjectInfo(MetabaseConstants::dictTable, 999999), code, {}, &values, &error));
    }

    void unknownProcedureIsNotRun()
    {
        // An unknown procedure name makes runProcedure return false.
        QVERIFY(!LogicPlugin::runProcedure(QStringLiteral("NoSuchProcedure"),
                                           ObjectInfo(MetabaseConstants::dictItem, 1), ObjectInfo()));
    }
};

// QTEST_MAIN supplies main, which builds the application object and runs every private slot. The
// moc include is needed because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(PluginFramesTest)
#include "tst_pluginframes.moc"
