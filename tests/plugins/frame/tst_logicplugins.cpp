// Every business-logic plugin of the build, loaded from the plugins folder as the client loads
// it: its metadata, its one creator, the interface cast, the object it serves and the name of
// the logic it makes; and the helpers the plugins share.
#include <QJsonObject>
#include <QPluginLoader>
#include <QtTest>

#include "basebusinesslogic.h"
#include "basebusinesslogiccreator.h"
#include "logicplugin.h"
#include "logicpluginlist.h"
#include "metabaseconstants.h"
#include "objectinfoproperty.h"
#include "objectqvariantproperty.h"
#include "pluginloader.h"
#include "plugintestbed.h"
#include "testsupport.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

// The tests check each logic plugin file against its entry in logicPluginList, then test the
// LogicPlugin helpers directly.
class LogicPluginsTest : public QObject
{
    Q_OBJECT
private:
    PluginTestBed bed;

    // The path is lib<name>.so in the loader's default plugin folder; for example, "foo" gives
    // "<dir>/libfoo.so".
    static QString pluginFile(const char *name)
    {
        return QDir(PluginLoader::defaultPluginDir()).filePath(QStringLiteral("lib%1.so").arg(QLatin1String(name)));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(bed.setUp(QStringLiteral("logicplugins")), qPrintable(bed.errorString()));
    }
    void cleanupTestCase() { bed.tearDown(); }

    // One row is added per entry of logicPluginList, whose walk ends at the first entry with a
    // null file. Each row is tagged with that file's name.
    void pluginAnswersAsItsCreator_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("logicClass");
        QTest::addColumn<QString>("typeKey");
        QTest::addColumn<QString>("alias");
        for (const LogicPluginEntry *e = logicPluginList; e->file; ++e)
            QTest::newRow(e->file) << QString::fromUtf8(e->file) << QString::fromUtf8(e->logicClass)
                                   << QString::fromUtf8(e->typeKey) << QString::fromUtf8(e->alias);
    }
    void pluginAnswersAsItsCreator()
    {
        QFETCH(QString, file);
        QFETCH(QString, logicClass);
        QFETCH(QString, typeKey);
        QFETCH(QString, alias);
        // The creator's class is the logic's class with "Creator" appended. The plugin's IID must
        // be the fixed prefix followed by that class name.
        const QString creatorClass = logicClass + QStringLiteral("Creator");

        // The metadata is read from the file before instance() loads the library.
        QPluginLoader plugin(pluginFile(file.toUtf8().constData()));
        const QJsonObject meta = plugin.metaData();
        QCOMPARE(meta.value(QStringLiteral("IID")).toString(), QStringLiteral("Zetrov.VN.") + creatorClass);
        QCOMPARE(meta.value(QStringLiteral("className")).toString(), creatorClass);
        QCOMPARE(meta.value(QStringLiteral("debug")).toBool(), false);
        // The plugin declares no custom metadata of its own.
        QVERIFY(meta.value(QStringLiteral("MetaData")).toObject().isEmpty());

        // One creator per process, the same one the loader registered.
        QObject *first = plugin.instance();
        QVERIFY2(first, qPrintable(plugin.errorString()));
        QCOMPARE(plugin.instance(), first);
        QCOMPARE(QLatin1String(first->metaObject()->className()), creatorClass);
        // qt_metacast with the business-logic creator interface must return the object itself. The
        // GUI-logic creator interface must not be found.
        QVERIFY(first->qt_metacast("Zetrov.VN.BaseBusinessLogicCreator/1.0") == first);
        QVERIFY(!first->qt_metacast("Zetrov.VN.BaseGuiLogicCreator/1.0"));
        auto *creator = qobject_cast<BaseBusinessLogicCreator *>(first);
        QVERIFY(creator);

        // The object it serves, with the alias's Cyrillic letters intact.
        QCOMPARE(creator->getObjectTypeAlias(), objectHelper->getObjectTypeAlias(typeKey));
        QCOMPARE(creator->getObjectAlias(), alias);
        // The loader, looked up by the creator's type alias and object alias, must hold this same
        // creator.
        QCOMPARE(bed.loader->businessLogicCreator(creator->getObjectTypeAlias(), alias), creator);

        // The logic keeps both descriptors and is named after its class.
        const ObjectInfo object(typeKey, 7);
        const ObjectInfo parent(QStringLiteral("dict_table"), 3);
        QScopedPointer<BaseBusinessLogic> logic(creator->create(object, parent));
        QVERIFY(logic);
        QCOMPARE(logic->objectName(), logicClass);
        QCOMPARE(QLatin1String(logic->metaObject()->className()), logicClass);
        QCOMPARE(logic->getObjectInfo().id, object.id);
        QCOMPARE(logic->getParentObjectInfo().id, parent.id);
    }

    // The map sends an id, as text, to its parent id. A missing key reads as 0, which ends the
    // walk.
    void ancestorWalkStopsWhereTheChainEndsOrLoops_data()
    {
        QTest::addColumn<QVariantMap>("parents");   // id -> parent id
        QTest::addColumn<QString>("expected");       // the ancestors of 1, nearest first
        QTest::newRow("no parent") << QVariantMap() << QString();
        QTest::newRow("chain") << QVariantMap{{"1", 2}, {"2", 3}} << QStringLiteral("2,3");
        QTest::newRow("own parent") << QVariantMap{{"1", 1}} << QString();
        // 1→2→3→1: the walk stops before revisiting 1, leaving "2,3".
        QTest::newRow("cycle of three") << QVariantMap{{"1", 2}, {"2", 3}, {"3", 1}} << QStringLiteral("2,3");
        // 1→2→3→2: the walk stops at the repeated 2, leaving "2,3".
        QTest::newRow("cycle above") << QVariantMap{{"1", 2}, {"2", 3}, {"3", 2}} << QStringLiteral("2,3");
    }
    void ancestorWalkStopsWhereTheChainEndsOrLoops()
    {
        QFETCH(QVariantMap, parents);
        QFETCH(QString, expected);
        // The lookup returns 0 for any id that is absent from the map.
        const QList<quint64> chain = LogicPlugin::ancestors(1, [&](quint64 id) {
            return parents.value(QString::number(id)).toULongLong();
        });
        QStringList text;
        for (quint64 id : chain)
            text << QString::number(id);
        QCOMPARE(text.join(QLatin1Char(',')), expected);
    }

    void propertiesAreFoundByNameAndKind()
    {
        ObjectInfoProperty info(QStringLiteral("objectInfo"), ObjectInfo(MetabaseConstants::dictItem, 5));
        ObjectQVariantProperty value(QStringLiteral("linkObjectId"), QVariant(12));
        const QList<ObjectProperty *> properties{&info, &value};
        QCOMPARE(LogicPlugin::objectInfo(properties, QStringLiteral("objectInfo")).id, quint64(5));
        // A property of another kind under the asked name is absent.
        QVERIFY(LogicPlugin::objectInfo(properties, QStringLiteral("linkObjectId")).alias.isEmpty());
        QVERIFY(!LogicPlugin::property<ObjectQVariantProperty>(properties, QStringLiteral("objectInfo")));
        QCOMPARE(LogicPlugin::value(properties, QStringLiteral("linkObjectId")).toInt(), 12);
        // A name that no property carries yields an invalid QVariant.
        QVERIFY(!LogicPlugin::value(properties, QStringLiteral("treeItemParentObjectId")).isValid());
    }

    void unknownProcedureIsNotRun()
    {
        // runProcedure reports false when no procedure has the given name.
        QVERIFY(!LogicPlugin::runProcedure(QStringLiteral("NoSuchProcedure"),
                                           ObjectInfo(MetabaseConstants::dictItem, 1), ObjectInfo()));
    }
};

QTEST_MAIN(LogicPluginsTest)
#include "tst_logicplugins.moc"
