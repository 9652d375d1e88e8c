// Every metabase name that the system's modules use resolves against the shipped metadata:
// objects under the kind they are looked up by, their fields, full names, procedures, options,
// named frames and actions of windows, object units and the stored names of hand-written SQL.
#include <QTest>

#include "objecthelper.h"
#include "testsupport.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

class MetabaseAliasesTest : public QObject
{
    Q_OBJECT
private:
    ObjectHelper *helper = nullptr;

private slots:
    void initTestCase()
    {
        // The parent makes the helper owned by the test object, so no explicit delete is needed; a
        // load failure stops the whole run with the helper's own message.
        helper = new ObjectHelper(QStringLiteral("s_content_meta"), this);
        QVERIFY2(helper->isLoaded(), qPrintable(helper->errorString()));
    }

    void aliasResolves_data()
    {
        QTest::addColumn<QStringList>("words");
        // Each line of the list is read as "kind name [more words]". Blank lines and lines
        // starting with '#' are skipped.
        QFile file(TestSupport::sourceDir() + QStringLiteral("/tests/metabase/system_aliases.txt"));
        QVERIFY2(file.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(file.fileName()));
        // Skipped lines are counted too, so the number in a row name is the line's real position
        // in the file.
        int lineNumber = 0;
        while (!file.atEnd()) {
            ++lineNumber;
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // Row names look like "12: option ИмяОпции". words.value(1) gives an empty string for
            // a one-word line instead of failing.
            QTest::newRow(qPrintable(QStringLiteral("%1: %2 %3").arg(lineNumber).arg(words.at(0), words.value(1))))
                << words;
        }
    }
    // The first word picks the check; every kind not named in an earlier branch falls through to
    // the lookup by container at the end.
    void aliasResolves()
    {
        QFETCH(QStringList, words);
        const QString kind = words.at(0);
        const QString name = words.value(1);
        if (kind == QLatin1String("fullname")) {
            QVERIFY(helper->getObjectByFullName(name).id != 0);
        } else if (kind == QLatin1String("procedure")) {
            // A procedure is looked up under the "procedures" container. The result must also
            // carry the alias "procedure", not just a non-zero id.
            const ObjectInfo info = helper->getObjectByAlias(name, ObjectInfo("procedure", 0), ObjectInfo("procedures", 0));
            QVERIFY(info.id != 0);
            QCOMPARE(info.alias, QStringLiteral("procedure"));
        } else if (kind == QLatin1String("option")) {
            QVERIFY(helper->getOption(name).isValid());
            // The login port has no default on purpose: unset, the port of the server's
            // address is used.
            if (name != QStringLiteral("ПортСервераАвторизации"))
                QVERIFY(helper->getOptionValue(name).isValid());
            else
                QVERIFY(!helper->getOptionValue(name).isValid());
        } else if (kind == QLatin1String("frame") || kind == QLatin1String("action") || kind == QLatin1String("widget")) {
            // A "-" in the name column stands for no object, so the window is looked up by its
            // type (the third word) alone.
            const QString object = name == QLatin1String("-") ? QString() : name;
            const WindowTemplate window = helper->getWindowTemplate(object, words.value(2));
            QVERIFY2(window.isValid(), "no such window");
            // Every word after the window type is one part the window must have; the kind says
            // whether it is a frame, an action or a widget type.
            for (const QString &part : words.mid(3)) {
                if (kind == QLatin1String("frame")) {
                    // A frame name passes if it matches either a plain frame or a part-table
                    // frame.
                    QVERIFY2(window.frame(part) || window.partTableFrame(part), qPrintable(part));
                } else if (kind == QLatin1String("widget")) {
                    bool found = false;
                    for (const WindowTemplate::Widget &w : window.widgets)
                        found = found || w.type == part;
                    QVERIFY2(found, qPrintable(part));
                } else {
                    bool found = false;
                    for (const WindowTemplate::Action &a : window.actions)
                        found = found || a.name == part;
                    QVERIFY2(found, qPrintable(part));
                }
            }
        } else if (kind == QLatin1String("units")) {
            // The units file must load before any findObjectUnit call can succeed, because the
            // lookups below search what it loaded.
            QVERIFY(helper->loadObjectUnitsFromFile(name));
            for (const QString &type : words.mid(2))
                QVERIFY2(helper->findObjectUnit(type).isValid(), qPrintable(type));
        } else if (kind == QLatin1String("stored")) {
            const MetaObject *object = helper->metaObjectByAlias(name);
            QVERIFY(object);
            // The third word is the full stored name "schema.table", built here from the object's
            // schema and stored name joined by a dot.
            QCOMPARE(object->schema + QLatin1Char('.') + object->storedName, words.value(2));
            for (const QString &pair : words.mid(3)) {
                // Each remaining word is "field=stored". section(0,0) takes the text before the
                // first '=', and section(1) takes everything after it. For "Код=kod" these are
                // "Код" and "kod".
                const MetaField *field = object->field(pair.section(QLatin1Char('='), 0, 0));
                QVERIFY2(field, qPrintable(pair));
                QCOMPARE(field->storedName, pair.section(QLatin1Char('='), 1));
            }
        } else {
            // An empty container means containerOf does not know the kind, and the row fails with
            // that kind named instead of with a vague lookup failure.
            const QString container = ObjectHelper::containerOf(kind);
            QVERIFY2(!container.isEmpty(), qPrintable(QStringLiteral("unknown kind %1").arg(kind)));
            const ObjectInfo info = helper->getObjectByAlias(name, ObjectInfo(kind, 0), ObjectInfo(container, 0));
            QVERIFY2(info.id != 0, "not found under its kind");
            const MetaObject *object = helper->metaObject(info);
            QVERIFY(object);
            // Words after the name are field aliases that the found object must have.
            for (const QString &field : words.mid(2))
                QVERIFY2(object->field(field), qPrintable(QStringLiteral("no field %1").arg(field)));
        }
    }
};

QTEST_GUILESS_MAIN(MetabaseAliasesTest)
#include "tst_metabasealiases.moc"
