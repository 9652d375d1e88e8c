// The object model over the shipped metadata and over small hand-made files: look-ups by alias
// and kind, full names, captions, children, options, properties and the loader's checks.
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include "metabaseconstants.h"
#include "metadatacache.h"
#include "objectfieldinfoproperty.h"
#include "objecthelper.h"
#include "objectinfoproperty.h"
#include "objectqobjectproperty.h"
#include "objectqvariantproperty.h"
#include "objectwidgetproperty.h"
#include "storednames.h"
#include "testsupport.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

class ObjectHelperTest : public QObject
{
    Q_OBJECT
private:
    // Loaded once in initTestCase and shared by every test, so a test that changes its state, such
    // as option values or dynamic objects, must undo it.
    ObjectHelper *helper = nullptr;
    // Holds the hand-made metadata files; the directory and its files are removed when the test
    // object goes.
    QTemporaryDir tmp;

    // Writes one document to a new file and returns its path, so each broken-file row loads from a
    // file of its own.
    QString writeFile(const QByteArray &json)
    {
        // The counter lives for the whole process, so names run meta1.json, meta2.json and onward
        // across every call and no row overwrites another's file.
        static int n = 0;
        const QString path = tmp.filePath(QStringLiteral("meta%1.json").arg(++n));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(json);
        return path;
    }
    // Builds a minimal metadata document around the objects given; rest is spliced in after the
    // objects array, so a caller can add top-level keys such as "windows" or "options".
    static QByteArray wrap(const QByteArray &objects, const QByteArray &rest = QByteArray())
    {
        // Every dictionary links its audit fields to the users' table, so each file has one.
        const QByteArray users = "{\"type\":\"dict_table\",\"alias\":\"Пользователи\"}";
        // For objects "{A}" the result is {"format":…,"version":1,"objects":[users,{A}]}; with no
        // objects the comma is left out, so the array holds only the users' table.
        return "{\"format\":\"vespera-metabase\",\"version\":1,\"objects\":[" + users
            + (objects.isEmpty() ? QByteArray() : "," + objects) + "]" + rest + "}";
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        // Parented to the test object, so it is deleted with it; the name given is the shipped
        // metadata the other tests read.
        helper = new ObjectHelper(QStringLiteral("s_content_meta"), this);
        QVERIFY2(helper->isLoaded(), qPrintable(helper->errorString()));
        // Publishes the helper through objectHelper, so code that reads that variable works on
        // this same loaded model.
        objectHelper = helper;
    }

    void lookupByAliasAndKind_data()
    {
        QTest::addColumn<QString>("alias");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("container");
        // When this column is empty the look-up must give id 0; otherwise the alias of the
        // descriptor found must equal it, which shows the alias of a found descriptor carries its
        // kind.
        QTest::addColumn<QString>("foundType"); // empty: not found
        QTest::newRow("dictionary") << "Пользователи" << "dict_table" << "dict_tables" << "dict_table";
        QTest::newRow("part table") << "ИнформацияПоЗагруженнымСущностям" << "part_table" << "part_tables" << "part_table";
        QTest::newRow("register") << "ДоступОрганизацийКЗаписям" << "register_table" << "register_tables" << "register_table";
        QTest::newRow("procedure") << "WriteToGroupAccessToContracts" << "procedure" << "procedures" << "procedure";
        QTest::newRow("function table") << "РедакторОтчетов" << "function_table" << "function_tables" << "function_table";
        QTest::newRow("virtual part") << "АвторыНИОКР" << "virtual_part_table" << "virtual_part_tables" << "virtual_part_table";
        // Rows like this one show that a look-up asked for one kind still finds an object of
        // another kind under that alias and reports the kind it really has.
        QTest::newRow("part table asked as dictionary") << "ПравообладательРезультатыНИОКР" << "dict_table" << "dict_tables" << "part_table";
        QTest::newRow("act list asked as dictionary") << "ПереченьРидДляАкта1" << "dict_table" << "dict_tables" << "part_table";
        QTest::newRow("dictionary asked as part table") << "АвторыНиокр" << "part_table" << "part_tables" << "dict_table";
        QTest::newRow("aliases are case-sensitive") << "пользователи" << "dict_table" << "dict_tables" << "";
        QTest::newRow("register is no dictionary") << "ДоступГруппКДоговорам" << "dict_table" << "dict_tables" << "";
        QTest::newRow("dictionary is no procedure") << "Пользователи" << "procedure" << "procedures" << "";
        QTest::newRow("unknown alias") << "НетТакого" << "dict_table" << "dict_tables" << "";
        // With no kind given, the kind is taken from the container descriptor.
        QTest::newRow("kind from container") << "Этапы" << "" << "dict_tables" << "dict_table";
    }
    void lookupByAliasAndKind()
    {
        QFETCH(QString, alias);
        QFETCH(QString, kind);
        QFETCH(QString, container);
        QFETCH(QString, foundType);
        // A descriptor with id 0 stands for a whole kind or container, not for one object.
        const ObjectInfo info = helper->getObjectByAlias(alias, ObjectInfo(kind, 0), ObjectInfo(container, 0));
        if (foundType.isEmpty()) {
            QCOMPARE(info.id, quint64(0));
            return;
        }
        QVERIFY(info.id != 0);
        QCOMPARE(info.alias, foundType);
        // A round trip: the object found must name back to the exact alias asked for.
        QCOMPARE(helper->fillObjectAlias(info, ObjectInfo(), false), alias);
    }

    void fullNamesAndTypeTexts_data()
    {
        QTest::addColumn<QString>("fullName");
        QTest::addColumn<QString>("alias");
        // Type texts may be plural or singular; row 181 shows a singular dictionary text still
        // reaching a part table.
        QTest::newRow("plural dictionary") << "Справочники.Пользователи" << "Пользователи";
        QTest::newRow("singular dictionary") << "Справочник.Запросы" << "Запросы";
        QTest::newRow("singular names a part table") << "Справочник.Правообладатель" << "Правообладатель";
        QTest::newRow("bare alias") << "Организации" << "Организации";
        QTest::newRow("function table") << "ФункциональнаяЗадача.РедакторОтчетов" << "РедакторОтчетов";
        QTest::newRow("part table with owner") << "Справочники.РезультатыНиокр.ПравообладательРезультатыНИОКР" << "ПравообладательРезультатыНИОКР";
        QTest::newRow("part table alone") << "ТабличныеЧасти.СписокПодписей" << "СписокПодписей";
        QTest::newRow("register") << "Регистры.СоответствиеПользователейОрганизациям" << "СоответствиеПользователейОрганизациям";
        // The owner in a three-part name must be the part table's real owner, otherwise nothing is
        // found.
        QTest::newRow("wrong owner") << "Справочники.Организации.ПравообладательРезультатыНИОКР" << "";
        QTest::newRow("unknown type text") << "Документы.Пользователи" << "";
    }
    void fullNamesAndTypeTexts()
    {
        QFETCH(QString, fullName);
        QFETCH(QString, alias);
        const ObjectInfo info = helper->getObjectByFullName(fullName);
        QCOMPARE(helper->fillObjectAlias(info, ObjectInfo()), alias);
        // Id 0 and an empty alias go together: every row that names nothing must also find
        // nothing.
        QCOMPARE(info.id == 0, alias.isEmpty());
    }

    // A record descriptor carries only its kind and id, so every name for it is taken from the
    // table passed alongside it.
    void recordDescriptorsNameTheirTable()
    {
        const ObjectInfo table = helper->getObjectByAlias(QStringLiteral("РезультатыНиокр"), ObjectInfo("dict_table", 0),
                                                          ObjectInfo("dict_tables", 0));
        const ObjectInfo record(QStringLiteral("dict_item"), 4711);
        QCOMPARE(helper->fillObjectAlias(record, table), QStringLiteral("РезультатыНиокр"));
        QCOMPARE(helper->fillObjectTypeAlias(table), QStringLiteral("Справочники"));
        QCOMPARE(helper->fillObjectTypeAlias(record), QStringLiteral("Справочники"));
        QCOMPARE(helper->fillObjectCaption(table), QStringLiteral("Результаты НИОКР"));
        // The data unit is the type text and the table alias joined by a dot.
        QCOMPARE(helper->getDataUnit(record, table), QStringLiteral("Справочники.РезультатыНиокр"));
        // A record without its table names nothing.
        QCOMPARE(helper->fillObjectAlias(record, ObjectInfo()), QString());
        // A descriptor whose kind does not match the id names nothing either.
        QCOMPARE(helper->fillObjectAlias(ObjectInfo("procedure", table.id), ObjectInfo()), QString());

        const ObjectInfo part = helper->getObjectByAlias(QStringLiteral("ПравообладательРезультатыНИОКР"),
                                                         ObjectInfo("part_table", 0), ObjectInfo("part_tables", 0));
        QCOMPARE(helper->fillObjectTypeAlias(part), QStringLiteral("ТабличныеЧасти"));
        // A part table's full name runs through its owning dictionary, and getObjectParent reaches
        // that same owner.
        QCOMPARE(helper->fillObjectFullName(part),
                 QStringLiteral("Справочники.РезультатыНиокр.ПравообладательРезультатыНИОКР"));
        ObjectInfo owner;
        QVERIFY(helper->getObjectParent(part, owner));
        QCOMPARE(owner, table);
        // For a kind with no type text here, the kind string itself is returned.
        QCOMPARE(helper->getObjectTypeAlias(QStringLiteral("procedure")), QStringLiteral("procedure"));
    }

    void tablesCarryTheFrameworkFields()
    {
        // Every dictionary gets a key field, a UUID field and the audit fields listed below,
        // whatever its file declares; the audit links go to the users' table.
        const MetaObject *dict = helper->metaObjectByAlias(QStringLiteral("Организации"), "dict_table");
        QVERIFY(dict);
        QCOMPARE(dict->keyField(), QStringLiteral("Код"));
        QCOMPARE(dict->uuidField(), QStringLiteral("УУИД"));
        for (const char *name : {"ДатаСозданияДокумента", "СозданПользователь", "ДатаИзмененияДокумента",
                                 "ИзмененПользователь", "ПримечаниеСистемное"})
            QVERIFY2(dict->field(QString::fromUtf8(name)), name);
        QCOMPARE(dict->field(QStringLiteral("СозданПользователь"))->linkTarget, QStringLiteral("Пользователи"));

        // A part table gets a link field to its owner instead of the audit fields.
        const MetaObject *part = helper->metaObjectByAlias(QStringLiteral("СписокПодписей"), "part_table");
        QVERIFY(part);
        const MetaField *link = part->field(QStringLiteral("Ссылка"));
        QVERIFY(link);
        QCOMPARE(link->kind, QStringLiteral("part_table_field_link"));
        QCOMPARE(link->linkTarget, QStringLiteral("ВариантыПодписей"));
        QVERIFY(!part->field(QStringLiteral("ДатаСозданияДокумента")));

        const MetaObject *users = helper->metaObjectByAlias(QStringLiteral("Пользователи"));
        QCOMPARE(users->field(QStringLiteral("Пароль"))->type, QStringLiteral("string"));
        const MetaObject *contracts = helper->metaObjectByAlias(QStringLiteral("ДоговорныеДокументы"));
        QCOMPARE(contracts->treeField, QStringLiteral("ИдентификаторРодительскойЗаписи"));
        QCOMPARE(contracts->field(QStringLiteral("Заказчик"))->linkTarget, QStringLiteral("Организации"));
        QCOMPARE(contracts->field(QStringLiteral("ДатаЗаключенияКонтракта"))->type, QStringLiteral("date"));
    }

    // Schema and stored names given in the shipped metadata are used as they stand instead of
    // names derived from the aliases.
    void storedNamesGivenByTheSystemWin()
    {
        const MetaObject *requests = helper->metaObjectByAlias(QStringLiteral("Запросы"));
        QCOMPARE(requests->schema, QStringLiteral("s_content"));
        QCOMPARE(requests->storedName, QStringLiteral("report_requests"));
        QCOMPARE(requests->field(QStringLiteral("ТекстЗапроса"))->storedName, QStringLiteral("request_text"));
        QCOMPARE(requests->field(QStringLiteral("Код"))->storedName, QStringLiteral("id"));
        const MetaObject *reports = helper->metaObjectByAlias(QStringLiteral("РедакторОтчетов"));
        QCOMPARE(reports->storedName, QStringLiteral("user_reports"));
        QCOMPARE(reports->field(QStringLiteral("Наименование"))->storedName, QStringLiteral("name_full"));
    }

    // Checks StoredNames::forAlias on aliases too long for a 63-byte identifier, the PostgreSQL
    // limit.
    void longAliasesGetShortUniqueNames()
    {
        const QString a = QStringLiteral("ОбязательстваПоПравамНаРидПриВыполненииРаботыГоловногоИсполнителя");
        const QString b = QStringLiteral("ОбязательстваПоПравамНаРидПриВыполненииРаботыЗаказчика");
        const QString sa = StoredNames::forAlias(a);
        const QString sb = StoredNames::forAlias(b);
        // Each Cyrillic letter takes two UTF-8 bytes, so the 27-letter prefix is 54 bytes; with
        // "_" and 8 hex digits that makes exactly 63.
        QVERIFY(sa.toUtf8().size() <= 63);
        QVERIFY(sb.toUtf8().size() <= 63);
        // The two aliases share a long prefix, so only the hex suffix keeps their stored names
        // apart.
        QVERIFY(sa != sb);
        QCOMPARE(StoredNames::forAlias(a), sa); // stable
        QVERIFY(sa.startsWith(a.left(27)));
        QVERIFY(QRegularExpression(QStringLiteral("_[0-9a-f]{8}$")).match(sa).hasMatch());
        // A short alias is used as its own stored name.
        QCOMPARE(StoredNames::forAlias(QStringLiteral("Этапы")), QStringLiteral("Этапы"));
        // A name of exactly 63 bytes is kept as it is.
        const QString exact = QString(31, QChar(0x0416)) + QLatin1Char('x');
        QCOMPARE(exact.toUtf8().size(), 63);
        QCOMPARE(StoredNames::forAlias(exact), exact);
        const MetaObject *contracts = helper->metaObjectByAlias(QStringLiteral("ДоговорныеДокументы"));
        // The loader gives a field with a long alias the same shortened name forAlias gives.
        QCOMPARE(contracts->field(a)->storedName, sa);
    }

    void childrenOfTablesAndContainers()
    {
        const ObjectInfo results = helper->getObjectByFullName(QStringLiteral("Справочники.РезультатыНиокр"));
        // Children are filtered by the kind of the descriptor passed; the first part table in the
        // list is the one checked below.
        const QList<ObjectInfo> parts = helper->findObjectChilds(results, ObjectInfo("part_table", 0));
        QVERIFY(parts.size() >= 2);
        QCOMPARE(helper->fillObjectAlias(parts.first(), ObjectInfo()), QStringLiteral("ПравообладательРезультатыНИОКР"));
        const QList<ObjectInfo> fields = helper->findObjectChilds(results, ObjectInfo("table_field", 0));
        QStringList names;
        for (const ObjectInfo &f : fields)
            names << helper->fillObjectAlias(f, ObjectInfo());
        QVERIFY(names.contains(QStringLiteral("НаименованиеОбъекта")));
        // Exactly one code field per table, and its parent is the table itself.
        const QList<ObjectInfo> code = helper->findObjectChilds(results, ObjectInfo("table_field_code", 0));
        QCOMPARE(code.size(), 1);
        QCOMPARE(helper->fillObjectAlias(code.first(), ObjectInfo()), QStringLiteral("Код"));
        ObjectInfo owner;
        QVERIFY(helper->getObjectParent(code.first(), owner));
        QCOMPARE(owner, results);

        const QList<ObjectInfo> partFields = helper->findObjectChilds(parts.first(), ObjectInfo("part_table_field_link", 0));
        QCOMPARE(partFields.size(), 1);
        QCOMPARE(helper->fillObjectAlias(partFields.first(), ObjectInfo()), QStringLiteral("Ссылка"));

        // A container with id 0 lists every dictionary in the model.
        const QList<ObjectInfo> dicts = helper->findObjectChilds(ObjectInfo("dict_tables", 0), ObjectInfo("dict_table", 0));
        QVERIFY(dicts.size() > 20);
        // An empty descriptor and a record both have no children.
        QVERIFY(helper->getObjectChilds(ObjectInfo()).isEmpty());
        QVERIFY(helper->getObjectChilds(ObjectInfo("dict_item", 5)).isEmpty());
    }

    // Dynamic objects are listed by calling the registered functions at each look-up, so a change
    // to the source shows up at the next query without registering again.
    void savedQueriesAreListedLive()
    {
        QStringList names = {QStringLiteral("Первый")};
        // Ids handed out are one-based, and the caption function maps id n to names[n-1]; for id 2
        // that gives "Второй".
        helper->registerDynamicObjects(
            QStringLiteral("queries"), QStringLiteral("query"),
            [&names]() {
                QList<ObjectInfo> list;
                for (int i = 0; i < names.size(); ++i)
                    list << ObjectInfo(QStringLiteral("query"), quint64(i + 1));
                return list;
            },
            [&names](quint64 id) { return names.value(int(id) - 1); });
        const ObjectInfo queries(QStringLiteral("queries"), 0);
        QCOMPARE(helper->findObjectChilds(queries, ObjectInfo("query", 0)).size(), 1);
        names << QStringLiteral("Второй");
        const QList<ObjectInfo> now = helper->findObjectChilds(queries, ObjectInfo("query", 0));
        QCOMPARE(now.size(), 2);
        QCOMPARE(helper->fillObjectCaption(now.last()), QStringLiteral("Второй"));
        // Passing null functions unregisters the container; this has to happen before names goes
        // out of scope, because both lambdas hold it by reference.
        helper->registerDynamicObjects(QStringLiteral("queries"), QStringLiteral("query"), nullptr, nullptr);
        QVERIFY(helper->findObjectChilds(queries, ObjectInfo("query", 0)).isEmpty());
    }

    void optionsHoldValuesInMemoryOverDefaults()
    {
        // Drops the values held in memory, so every look-up below starts from the defaults.
        helper->resetOptionValues();
        // No default: an unset login port leaves the choice to the server's address.
        QVERIFY(!helper->getOptionValue(QStringLiteral("ПортСервераАвторизации")).isValid());
        QCOMPARE(helper->getOptionValue(QStringLiteral("ИмяСервераАвторизации")).toString(), QStringLiteral("LoginServer"));
        QCOMPARE(helper->getOptionValue(QStringLiteral("ВестиЗаписьТеста")).toBool(), false);
        QVERIFY(!helper->getOptionValue(QStringLiteral("НетТакогоПараметра")).isValid());
        // An unknown option gives an invalid QVariant, which converts to 0.
        QCOMPARE(helper->getOptionValue(QStringLiteral("НетТакогоПараметра")).toInt(), 0);

        const QString sdRid = helper->getOptionValue(QStringLiteral("ПутьКСдРид")).toString();
        // The default path is built under the user's data location, ends in the fixed file name
        // and holds no '@'.
        QVERIFY2(!sdRid.contains('@') && sdRid.endsWith(QLatin1String("/sdrid/SDRID.DBF")), qPrintable(sdRid));
        QVERIFY(sdRid.startsWith(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)));

        // Each setOptionValue call sends optionValueChanged once.
        QSignalSpy spy(helper, &ObjectHelper::optionValueChanged);
        helper->setOptionValue(QStringLiteral("ПортСервераАвторизации"), 4000);
        QCOMPARE(helper->getOptionValue(QStringLiteral("ПортСервераАвторизации")).toInt(), 4000);
        QCOMPARE(spy.count(), 1);
        helper->setOptionValue(QStringLiteral("ВестиЗаписьТеста"), true);
        QCOMPARE(helper->getOptionValue(QStringLiteral("ВестиЗаписьТеста")).toBool(), true);
        helper->resetOptionValues();
        // After a reset the set port is gone again, so values set in memory never replace the
        // defaults for good.
        QVERIFY(!helper->getOptionValue(QStringLiteral("ПортСервераАвторизации")).isValid());

        // The options dialog shows defaults as the user will get them.
        for (const MetaOption &o : helper->getOptions())
            if (o.key == QStringLiteral("ПутьКСдРид"))
                QCOMPARE(o.defaultValue.toString(), sdRid);
        // Describes the option itself (type, whether only the system sets it), apart from its
        // value.
        const MetaOption sd = helper->getOption(QStringLiteral("ПутьКСдРид"));
        QCOMPARE(sd.type, QStringLiteral("string"));
        QVERIFY(!sd.systemOnly);
        QVERIFY(helper->getOption(QStringLiteral("ПортСервераАвторизации")).systemOnly);
    }

    void findPropertyTakesTheFirstOfAName()
    {
        ObjectInfoProperty first(QStringLiteral("objectInfo"), ObjectInfo("dict_item", 1), true);
        ObjectQVariantProperty other(QStringLiteral("linkObjectId"), 7, true, QVariant());
        ObjectInfoProperty second(QStringLiteral("objectInfo"), ObjectInfo("dict_item", 2), true);
        // Two properties share the name "objectInfo"; list order decides which one is found.
        const QList<ObjectProperty *> list = {&other, &first, &second};
        ObjectProperty *found = helper->findProperty(list, QStringLiteral("objectInfo"));
        // The first match in list order is returned, not the last.
        QCOMPARE(found, static_cast<ObjectProperty *>(&first));
        QCOMPARE(qobject_cast<ObjectInfoProperty *>(found)->getObjectInfo().id, quint64(1));
        QVERIFY(!helper->findProperty(list, QStringLiteral("parentObjectInfo")));
        // An empty list or a name not present gives null.
        QVERIFY(!helper->findProperty({}, QStringLiteral("objectInfo")));
        // A property of another kind casts to null.
        QVERIFY(!qobject_cast<ObjectInfoProperty *>(helper->findProperty(list, QStringLiteral("linkObjectId"))));
        QCOMPARE(qobject_cast<ObjectQVariantProperty *>(&other)->getValue().toInt(), 7);

        // The property does not keep the object alive: once it is deleted, getObject returns null.
        auto *edit = new QObject;
        ObjectQObjectProperty objectProperty(QStringLiteral("lineEdit"), edit, true);
        QCOMPARE(objectProperty.getObject(), edit);
        delete edit;
        QVERIFY(!objectProperty.getObject());
        // The widget property is created with no widget, and it is not an ObjectInfoProperty.
        ObjectWidgetProperty widget(QStringLiteral("rootObjectWidget"), nullptr, true);
        QVERIFY(!qobject_cast<ObjectInfoProperty *>(&widget));
        ObjectFieldInfoProperty fieldInfo(QStringLiteral("fieldFrameFieldInfo"), QStringLiteral("payload"), true);
        // The field info is read back as the type it was stored as.
        QCOMPARE(fieldInfo.getFieldInfo<QString>(), QStringLiteral("payload"));
    }

    void windowTemplatesNameFramesAndLaunchPlaces()
    {
        // Templates are looked up by object alias and widget kind.
        const WindowTemplate contract = helper->getWindowTemplate(QStringLiteral("ДоговорныеДокументы"), "baseItemDialog");
        QVERIFY(contract.isValid());
        for (const char *frame : {"parentContractFrame", "protocolFrame", "regFrame", "termsFrame"})
            QVERIFY2(contract.frame(QString::fromLatin1(frame)), frame);
        QVERIFY(contract.frame("termsFrame")->fields.contains(QStringLiteral("ДатаОкончанияПоУсловиямКонтракта")));
        QStringList topNames;
        for (const WindowTemplate::Action &a : contract.actions)
            topNames << a.name;
        // Top-level actions keep the order the template gives them.
        QCOMPARE(topNames, QStringList({"saveButton", "printButton", "showNotificationToolButton"}));

        const WindowTemplate act = helper->getWindowTemplate(QStringLiteral("ИнвентаризацияПрав"), "baseItemDialog");
        QVERIFY(act.frame("act1Frame") && act.frame("act2Frame"));
        // A part table's frame records which frame holds it, and procedures are listed by launch
        // place and target.
        QCOMPARE(act.partTableFrame("ПереченьРидДляАкта1")->parentFrame, QStringLiteral("act1Frame"));
        QCOMPARE(act.proceduresAt("partTableFrame", "ПереченьРидДляАкта1").first().procedure, QStringLiteral("act1Form1Create"));
        QCOMPARE(act.proceduresAt("fieldFrame", QStringLiteral("Подписьдлязагрузкисостава")).first().procedure,
                 QStringLiteral("applyComission"));

        const WindowTemplate form1 = helper->getWindowTemplate(QStringLiteral("Форма1"), "baseTableWindow");
        QStringList toolBar;
        for (const WindowTemplate::Action &a : form1.actions)
            toolBar << a.name;
        // Besides printAction, at least two toolbar actions have an empty name.
        QVERIFY(toolBar.contains("printAction") && toolBar.count(QString()) >= 2);
        // An object with no template for that widget kind gives an invalid template.
        QVERIFY(!helper->getWindowTemplate(QStringLiteral("Пользователи"), "graphDialog").isValid());
    }

    void loaderRejectsBrokenFiles_data()
    {
        // Each row holds a document and a piece of text the load error must contain.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("complaint");
        QTest::newRow("not json") << QByteArray("{") << "not valid JSON";
        // The format string is checked first; this document does not even carry an objects array.
        QTest::newRow("wrong format") << QByteArray("{\"format\":\"x\",\"version\":1}") << "vespera-metabase";
        QTest::newRow("unknown type") << wrap("{\"type\":\"dict\",\"alias\":\"A\"}") << "unknown type";
        QTest::newRow("unknown field type")
            << wrap("{\"type\":\"dict_table\",\"alias\":\"A\",\"fields\":[{\"alias\":\"F\",\"type\":\"strin\"}]}")
            << "unknown field type";
        QTest::newRow("link without target")
            << wrap("{\"type\":\"dict_table\",\"alias\":\"A\",\"fields\":[{\"alias\":\"F\",\"type\":\"link\"}]}")
            << "needs \"link\"";
        QTest::newRow("link to nothing")
            << wrap("{\"type\":\"dict_table\",\"alias\":\"A\",\"fields\":[{\"alias\":\"F\",\"type\":\"link\",\"link\":\"B\"}]}")
            << "is no table";
        // A field with the name of a framework field collides with the one every dictionary gets.
        QTest::newRow("framework field repeated")
            << wrap("{\"type\":\"dict_table\",\"alias\":\"A\",\"fields\":[{\"alias\":\"Код\"}]}") << "defined twice";
        QTest::newRow("table twice")
            << wrap("{\"type\":\"dict_table\",\"alias\":\"A\"},{\"type\":\"register_table\",\"alias\":\"A\"}") << "defined twice";
        // Two tables with the same stored name are rejected even though their aliases differ.
        QTest::newRow("stored names clash")
            << wrap("{\"type\":\"dict_table\",\"alias\":\"A\",\"stored\":\"t\"},{\"type\":\"dict_table\",\"alias\":\"B\",\"stored\":\"t\"}")
            << "not unique";
        // The tree field must link to the table itself; the audit link to users is refused.
        QTest::newRow("tree not to itself")
            << wrap("{\"type\":\"dict_table\",\"alias\":\"A\",\"tree\":\"СозданПользователь\"}")
            << "tree field";
        QTest::newRow("frame field unknown")
            << wrap("{\"type\":\"dict_table\",\"alias\":\"A\"}",
                    ",\"windows\":[{\"object\":\"A\",\"widget\":\"baseItemDialog\",\"frames\":[{\"name\":\"f\",\"fields\":[\"X\"]}]}]")
            << "no field";
        QTest::newRow("unknown launch place")
            << wrap("{\"type\":\"dict_table\",\"alias\":\"A\"},{\"type\":\"procedure\",\"alias\":\"p\"}",
                    ",\"windows\":[{\"object\":\"A\",\"widget\":\"baseItemDialog\",\"procedures\":[{\"procedure\":\"p\",\"place\":\"menu\"}]}]")
            << "launch place";
        QTest::newRow("procedure unknown")
            << wrap("{\"type\":\"dict_table\",\"alias\":\"A\"}",
                    ",\"windows\":[{\"object\":\"A\",\"widget\":\"baseItemDialog\",\"procedures\":[{\"procedure\":\"p\",\"place\":\"card\"}]}]")
            << "no procedure";
        QTest::newRow("widget in unknown frame")
            << wrap("{\"type\":\"dict_table\",\"alias\":\"A\"}",
                    ",\"windows\":[{\"object\":\"A\",\"widget\":\"baseItemDialog\",\"widgets\":[{\"name\":\"p\",\"type\":\"calendarPanel\",\"parentFrame\":\"nowhere\"}]}]")
            << "unknown frame";
        // The schema name must be plain lower-case, so the text given is rejected whatever it
        // holds.
        QTest::newRow("schema name not plain")
            << wrap("{\"type\":\"dict_table\",\"alias\":\"A\",\"schema\":\"x; drop\"}") << "plain lower-case";
        QTest::newRow("option twice")
            << wrap("", ",\"options\":[{\"key\":\"K\"},{\"key\":\"K\"}]") << "defined twice";
        // The access rows check the rules on access values: "follows" needs a text field holding a
        // UUID and is allowed once per table; "owner" must link to the organisations' table and
        // "reader" to the users' table; "owner" and "follows" may not both appear; "holds" needs a
        // link whose target has no "follows" field.
        QTest::newRow("unknown access")
            << wrap("{\"type\":\"dict_table\",\"alias\":\"A\",\"fields\":[{\"alias\":\"F\",\"access\":\"keeper\"}]}")
            << "unknown access";
        QTest::newRow("a date that follows")
            << wrap("{\"type\":\"dict_table\",\"alias\":\"A\",\"fields\":[{\"alias\":\"F\",\"type\":\"date\",\"access\":\"follows\"}]}")
            << "holding a UUID";
        QTest::newRow("a record's UUID in a number")
            << wrap("{\"type\":\"dict_table\",\"alias\":\"A\",\"fields\":[{\"alias\":\"F\",\"type\":\"integer\",\"uuid\":true}]}")
            << "only a text field may hold a record's UUID";
        QTest::newRow("two fields that follow")
            << wrap("{\"type\":\"dict_table\",\"alias\":\"A\",\"fields\":[{\"alias\":\"F\",\"access\":\"follows\"},"
                    "{\"alias\":\"G\",\"access\":\"follows\"}]}")
            << "at most one";
        QTest::newRow("a reader that is no user")
            << wrap("{\"type\":\"dict_table\",\"alias\":\"B\"},{\"type\":\"dict_table\",\"alias\":\"A\",\"fields\":"
                    "[{\"alias\":\"F\",\"type\":\"link\",\"link\":\"B\",\"access\":\"reader\"}]}")
            << "links to \"Пользователи\"";
        QTest::newRow("an owner that is no link")
            << wrap("{\"type\":\"dict_table\",\"alias\":\"A\",\"fields\":[{\"alias\":\"F\",\"access\":\"owner\"}]}")
            << "only a link to an organisation";
        QTest::newRow("an owner that is no organisation")
            << wrap("{\"type\":\"dict_table\",\"alias\":\"B\"},{\"type\":\"dict_table\",\"alias\":\"A\",\"fields\":"
                    "[{\"alias\":\"F\",\"type\":\"link\",\"link\":\"B\",\"access\":\"owner\"}]}")
            << "links to \"Организации\"";
        // This row and the next give the same two fields in both orders, since the loader reports
        // a different complaint depending on which one it meets first.
        QTest::newRow("an owner beside a field that follows")
            << wrap("{\"type\":\"dict_table\",\"alias\":\"A\",\"fields\":[{\"alias\":\"F\",\"access\":\"follows\"},"
                    "{\"alias\":\"G\",\"type\":\"link\",\"link\":\"A\",\"access\":\"owner\"}]}")
            << "none beside a \"follows\" field";
        QTest::newRow("a field that follows beside an owner")
            << wrap("{\"type\":\"dict_table\",\"alias\":\"A\",\"fields\":[{\"alias\":\"G\",\"type\":\"link\",\"link\":\"A\",\"access\":\"owner\"},"
                    "{\"alias\":\"F\",\"access\":\"follows\"}]}")
            << "none beside an \"owner\" field";
        QTest::newRow("a text that holds")
            << wrap("{\"type\":\"dict_table\",\"alias\":\"A\",\"fields\":[{\"alias\":\"F\",\"access\":\"holds\"}]}")
            << "only a link may be \"holds\"";
        QTest::newRow("a link that holds a record following another")
            << wrap("{\"type\":\"dict_table\",\"alias\":\"B\",\"fields\":[{\"alias\":\"G\",\"access\":\"follows\"}]},"
                    "{\"type\":\"dict_table\",\"alias\":\"A\",\"fields\":[{\"alias\":\"F\",\"type\":\"link\",\"link\":\"B\",\"access\":\"holds\"}]}")
            << "which has a \"follows\" field";
    }
    void loaderRejectsBrokenFiles()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, complaint);
        // Must come before the load: ignoreMessage keeps the warning out of the output and fails
        // the test if the warning is never printed.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("metadata not loaded")));
        ObjectHelper broken(QStringLiteral("broken"), writeFile(json));
        QVERIFY(!broken.isLoaded());
        QVERIFY2(broken.errorString().contains(complaint), qPrintable(broken.errorString()));
        // A broken model answers every look-up with nothing.
        QCOMPARE(broken.getObjectByAlias(QStringLiteral("A"), ObjectInfo("dict_table", 0), ObjectInfo()).id, quint64(0));
    }

    void missingFileIsReported()
    {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot open")));
        // The path names a file that was never written.
        ObjectHelper missing(QStringLiteral("nothing"), tmp.filePath(QStringLiteral("nothing.json")));
        QVERIFY(!missing.isLoaded());
        // Initialising again does not recover a model whose file is missing.
        QVERIFY(!missing.init());
    }

    void objectUnitsLoadByName()
    {
        // Unit files are named without extension; the units of both files are found together
        // afterwards.
        QVERIFY(helper->loadObjectUnitsFromFile(QStringLiteral("querymaster_objects")));
        QVERIFY(helper->loadObjectUnitsFromFile(QStringLiteral("queryutils_objects")));
        const ObjectUnit root = helper->findObjectUnit(QStringLiteral("root"));
        QVERIFY(root.isValid());
        QVERIFY(!root.children.isEmpty());
        // The root unit's first group of children holds four entries.
        QCOMPARE(root.children.first().size(), 4);
        QVERIFY(helper->findObjectUnit(QStringLiteral("dict_table")).pick);
        QVERIFY(!helper->findObjectUnit(QStringLiteral("нет")).isValid());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not read")));
        // A missing unit file gives false and a warning containing "not read".
        QVERIFY(!helper->loadObjectUnitsFromFile(QStringLiteral("no_such_units")));
    }

    // What is made from metadata is kept until metadata is read again or let go, and a store
    // that grows past its limit starts afresh.
    void keptThingsGoWithTheirMetadata()
    {
        // The store holds at most 3 entries.
        MetadataCache<QString, int> kept(3);
        kept.insert(QStringLiteral("a"), 1);
        kept.insert(QStringLiteral("b"), 2);
        QVERIFY(kept.find(QStringLiteral("a")) && *kept.find(QStringLiteral("a")) == 1);
        QVERIFY(!kept.find(QStringLiteral("c")));
        {
            // Reading metadata with another helper empties the store, as the next lines show.
            ObjectHelper other(QStringLiteral("s_content_meta"));
            QVERIFY(other.isLoaded());
        }
        QVERIFY(!kept.find(QStringLiteral("a")));
        QCOMPARE(kept.size(), 0);

        for (int i = 0; i < 3; ++i)
            kept.insert(QString::number(i), i);
        QCOMPARE(kept.size(), 3);
        // Inserting a fourth entry into a full store clears it first and then adds the new one, so
        // size drops from 3 to 1 and the old entries are gone; insert returns the value stored.
        QCOMPARE(kept.insert(QStringLiteral("d"), 4), 4);
        QCOMPARE(kept.size(), 1);
        QVERIFY(!kept.find(QStringLiteral("0")));
    }

    void templatesFillSchemas()
    {
        // Each @name@ marker is replaced by its schema: @package@ becomes s_content and
        // @metaschema@ becomes s_meta.
        QCOMPARE(helper->setTemplatesToQuery(QStringLiteral("select * from @package@.x, @metaschema@.t_query")),
                 QStringLiteral("select * from s_content.x, s_meta.t_query"));
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(ObjectHelperTest)
#include "tst_objecthelper.moc"
