// Test-only plugins of each kind the frame builds, loaded by the plugin loader and run by the
// framework: a table and a card opened through their GUI logics, a procedure's window, two
// field-editor files of one editor class serving one key each, and a window part placed in a
// card by its type.
#include <QDir>
#include <QWidget>
#include <QTest>

#include "baseitemdialog.h"
#include "baseguilogic.h"
#include "baseguilogiccreator.h"
#include "basetablewindow.h"
#include "fieldedit.h"
#include "fieldeditcreator.h"
#include "metabaseconstants.h"
#include "objectguihelper.h"
#include "objectwidget.h"
#include "pluginloader.h"
#include "pluginprobe.h"
#include "plugintestbed.h"
#include "testsupport.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

namespace {
const QString organisations = QStringLiteral("Организации");
}

class ProbePluginsTest : public QObject
{
    Q_OBJECT
private:
    PluginTestBed bed;

private slots:
    void initTestCase()
    {
        QVERIFY2(bed.setUp(QStringLiteral("probeplugins")), qPrintable(bed.errorString()));
        QCOMPARE(bed.loader->loadPlugins(TestSupport::buildPath(VN_FRAME_PROBE_DIR)), 6);
        QVERIFY2(bed.loader->errors().isEmpty(), qPrintable(bed.loader->errors().join(QLatin1Char('\n'))));
    }
    void cleanupTestCase() { bed.tearDown(); }
    void init() { PluginProbe::clear(); }
    void cleanup() { PluginTestBed::closeAllWindows(); }

    void tableOpensThroughItsGuiLogic()
    {
        const ObjectInfo table = PluginTestBed::table(organisations);
        const ObjectInfo tables(MetabaseConstants::dictTables, 0);
        objectGuiHelper->executeOperation(table, tables, MetabaseConstants::operationGET, {});
        QCOMPARE(PluginProbe::events(), QStringList{QStringLiteral("table SHOW window=BaseTableWindow existed=0")});
        ObjectWidget *window = objectGuiHelper->findObjectWidget(table, tables, QStringLiteral("baseTableWindow"));
        QVERIFY(window && window->getWidget()->isVisible());

        // A logic asked to show the open window again gets that window and the framework's flag.
        PluginProbe::clear();
        QScopedPointer<BaseGuiLogic> again(
            bed.loader->guiLogicCreator(MetabaseConstants::dictTable, organisations)->create(table, tables));
        again->executeOperation(MetabaseConstants::operationShow, {});
        QCOMPARE(PluginProbe::events(), QStringList{QStringLiteral("table SHOW window=BaseTableWindow existed=1")});
        QCOMPARE(objectGuiHelper->findObjectWidget(table, tables, QStringLiteral("baseTableWindow")), window);
    }

    void cardCarriesPluginEditorsAndPanel()
    {
        const ObjectInfo table = PluginTestBed::table(organisations);
        const quint64 id = PluginTestBed::ids(organisations).value(0);
        QVERIFY(id != 0);
        BaseItemDialog *card = PluginTestBed::openCard(organisations, id);
        QVERIFY(card);
        const QStringList events = PluginProbe::events();
        QCOMPARE(events.value(0), QStringLiteral("card SHOW id=%1").arg(id));
        QVERIFY2(events.contains(QStringLiteral("editor Кпп")), qPrintable(events.join('\n')));
        QVERIFY2(events.contains(QStringLiteral("editor Огрн")), qPrintable(events.join('\n')));
        QVERIFY2(events.contains(QStringLiteral("panel probePanel probePanel dict_item,%1 dict_table,%2")
                                     .arg(id)
                                     .arg(table.id)),
                 qPrintable(events.join('\n')));

        // Two files of one editor class and identifier: each serves the field of its own key,
        // and a field of no key keeps the stock editor.
        FieldEditCreator *kpp = bed.loader->fieldEditCreator(QStringLiteral("string.Кпп"));
        FieldEditCreator *ogrn = bed.loader->fieldEditCreator(QStringLiteral("string.Огрн"));
        QVERIFY(kpp && ogrn && kpp != ogrn);
        QVERIFY(kpp->metaObject() != ogrn->metaObject());
        QCOMPARE(QLatin1String(kpp->metaObject()->className()), QLatin1String(ogrn->metaObject()->className()));
        for (const QString &alias : {QStringLiteral("Кпп"), QStringLiteral("Огрн"), QStringLiteral("ИНН")}) {
            FieldEdit *edit = PluginTestBed::editorOf(card, alias);
            QVERIFY2(edit, qPrintable(alias));
            QCOMPARE(QLatin1String(edit->metaObject()->className()),
                     alias == QStringLiteral("ИНН") ? QLatin1String("FieldTextEdit") : QLatin1String("ProbeFieldEdit"));
            // The card fills a plugin's editor as it fills its own.
            QCOMPARE(edit->getValue().toString(), PluginTestBed::field(organisations, id, alias).toString());
        }

        // The panel the card logic's template names sits in the card.
        ObjectWidget *panel = card->findChildObjectWidget(QStringLiteral("probePanel"));
        QVERIFY(panel);
        QCOMPARE(QLatin1String(panel->metaObject()->className()), QLatin1String("ProbePanel"));
        QVERIFY(panel->getWidget() && card->getWidget()->isAncestorOf(panel->getWidget()));
        QVERIFY(panel->getWidget()->isVisible());
        card->getWidget()->resize(820, 1100);
        QVERIFY(card->getWidget()->grab().save(QDir::temp().filePath(QStringLiteral("probecard.png"))));
    }

    void procedureWindowComesFromItsGuiLogic()
    {
        const ObjectInfo procedures(MetabaseConstants::procedures, 0);
        const ObjectInfo procedure = objectHelper->getObjectByAlias(
            QStringLiteral("ProcessIncomingMessage"), ObjectInfo(MetabaseConstants::procedure, 0), procedures);
        QVERIFY(procedure.id != 0);
        objectGuiHelper->executeOperation(procedure, procedures, MetabaseConstants::operationShow, {});
        QCOMPARE(PluginProbe::events(), QStringList{QStringLiteral("procedure SHOW id=%1").arg(procedure.id)});
        ObjectWidget *window = objectGuiHelper->findObjectWidget(procedure, procedures, QString());
        QVERIFY(window && window->getWidget()->isVisible());
    }
};

QTEST_MAIN(ProbePluginsTest)
#include "tst_probeplugins.moc"
