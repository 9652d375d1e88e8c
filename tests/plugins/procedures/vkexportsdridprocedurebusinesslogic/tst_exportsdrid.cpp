// The SD RID export run through the framework on "Форма1" cards of the demo database: the
// register the demo set-up makes, the record python3-dbf reads back, the duplicate check, the
// question, failures the user is told about, and the lock that keeps two appends apart.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include "connectionstate.h"
#include "dbutils.h"
#include "logicplugin.h"
#include "metaobject.h"
#include "messagerecorder.h"
#include "messagesink.h"
#include "objecthelper.h"
#include "plugintestbed.h"
#include "qdbftable.h"
#include "sdridregister.h"
#include "systemutils.h"
#include "testsupport.h"

using QDbf::QDbfRecord;
using QDbf::QDbfTable;
using Message = MessageRecorder::Message;

namespace {

// The option that holds the register's path; the export reads it on every run, so useNewRegister
// and several tests set it to send each export to a file of their own.
const QString optionKey = QStringLiteral("ПутьКСдРид");
// The message shown when the option is empty or names a file that does not exist, as the rows of
// nothingIsWrittenWhen expect.
const QString notFound = QStringLiteral("Не найден файл СД РИД");
// The message of every refusal after the register was found: a duplicate, or an append that failed
// on the memo file or the table.
const QString notAdded = QStringLiteral("Добавление в файл СД РИД не выполнено");

// Every record of a table as python3-dbf reads it: field name -> value (texts without their
// trailing blanks, memos exact, dates ISO, numbers as doubles, empty dates null).
const char readerScript[] = R"PY(
import sys, json, datetime, dbf
table = dbf.Table(sys.argv[1])
table.open(dbf.READ_ONLY)
rows = []
for record in table:
    row = {}
    for name in table.field_names:
        v = record[name]
        if isinstance(v, str):
            v = v.rstrip() if table.field_info(name)[0] != dbf.FieldType.MEMO else v
        elif isinstance(v, bool) or v is None:
            pass
        elif isinstance(v, (int, float)):
            v = float(v)
        elif isinstance(v, datetime.date):
            v = v.isoformat()
        else:
            v = v.isoformat() if v else None
        row[name.upper()] = v
    rows.append(row)
table.close()
print(json.dumps(rows, ensure_ascii=False))
)PY";

// What each register field must hold for a card: the card field and how it is taken
// ('v' the value as the field's kind writes it, 'm' the memo text, 'y' the year of a date).
struct Expected {
    // The register column, in the same order as SdRidRegister::fields(); the tests pair this array
    // with that layout index by index.
    const char *field;
    // The Форма1 field whose stored value the column is checked against.
    const char *cardField;
    char how;
};
// The 48 entries must keep the layout's order: demoSetUpMakesTheEmptyRegister compares the names
// in order, and demoCardGoesIntoTheRegisterOnce takes expectedFields[i] with layout.at(i).
const Expected expectedFields[] = {
    {"DATESTAMP", "ДатаИзмененияДокумента", 'v'}, {"NA", "ГрифСекретностиКодСдРид", 'v'},
    {"NCA", "НаименованиеРезультатаНиокрТекстовое", 'm'}, {"NCB", "КраткоеОписаниеРезультата", 'm'},
    {"NCJ", "КлючевыеСлова", 'm'}, {"NDB", "НаименованиеРаботы", 'm'}, {"NDA", "ВидРаботыКодСдРид", 'v'},
    {"NDC", "ШифрРаботы", 'v'}, {"NDDA", "НаименованиеФедеральнойЦелевойПрограммы", 'm'},
    {"KODPATISL", "ОтчетОПатентныхИсследованияхКодСдРид", 'v'}, {"NDEA", "МестоХранения", 'm'},
    {"NDEB", "НомерПатентногоИсследования", 'v'}, {"NDEC", "ДатаПатентногоИсследования", 'v'},
    {"NDED", "ПолноеНаименованиеОрганизацииХранителяОтчетаПатентныеИсследования", 'v'},
    {"NDFA", "НаименованиеОбладателяДокументации", 'm'},
    {"NDFB", "НаименованиеДержателяКонтрольногоЭкземпляраДокументации", 'm'},
    {"NEAA", "НаименованиеОрганизацииГоловногоИсполнителя", 'v'},
    {"NEAB", "СокращенноеНаименованиеОрганизацииГоловногоИсполнителя", 'v'},
    {"NEAC", "ЮридическийАдресГоловногоИсполнителя", 'v'}, {"TELEFON", "ТелефонГоловногоИсполнителя", 'v'},
    {"NEAD", "КодОкпоГоловногоИсполнителя", 'v'}, {"NEAE", "ИннГоловногоИсполнителя", 'v'},
    {"NEAF", "КппГоловногоИсполнителя", 'v'}, {"OGRN_ISP", "ОгрнГоловногоИсполнителя", 'v'},
    {"NEBA", "НаименованиеОрганизацииИсполнителя", 'v'},
    {"NEBB", "СокращенноеНаименованиеОрганизацииИсполнителя", 'v'},
    {"NEBC", "ЮридическийАдресИсполнителя", 'v'}, {"TELEFON29", "ТелефонИсполнителя", 'v'},
    {"NEBD", "КодОкпоИсполнителя", 'v'}, {"NEBE", "ИннИсполнителя", 'v'}, {"NEBF", "КппИсполнителя", 'v'},
    {"OGRN_SISP", "ОгрнИсполнителя", 'v'}, {"NFAA", "ПолноеНаименованиеЗаказчика", 'v'},
    {"NFA", "НаименованиеЗаказчика", 'v'}, {"NFC", "ЮридическийАдресЗаказчика", 'v'},
    {"TELEFON32", "ТелефонЗаказчика", 'v'}, {"NFD", "КодОкогуЗаказчика", 'v'}, {"NFE", "КодОкпоЗаказчика", 'v'},
    {"NFF", "ИннЗаказчика", 'v'}, {"NFG", "КппЗаказчика", 'v'}, {"NGAA", "ГосударственныйКонтракт", 'v'},
    {"NGAB", "ДатаГосударственногоКонтракта", 'v'},
    {"NGB", "СведенияОПравахНаРезультатыПоУсловиямГосударственногоКонтрактаЗаказчика", 'm'},
    {"STOIM_RID", "ПервоначальнаяСтоимость", 'v'}, {"GOD_BEG", "ДатаНачалаВыполненияРабот", 'y'},
    {"GOD_END", "ДатаОкончанияВыполненияРабот", 'y'}, {"NOM_ETAP", "НомерЭтапа", 'v'},
    {"NAME_ETAP", "НаименованиеЭтапа", 'm'},
};

// A card date may come as a date or as a date-time; the date part of a valid date-time is taken
// first, else toDate, so both forms give the same day.
QDate dateOf(const QVariant &v)
{
    // An invalid conversion falls through to toDate, and an empty value gives an invalid date,
    // which callers treat as no date.
    const QDateTime at = v.toDateTime();
    return at.isValid() ? at.date() : v.toDate();
}

// The value python3-dbf must read for one field of the card.
QJsonValue expectedValue(const Expected &e, const SdRidRegister::Field &layout, const QVariant &card)
{
    // Memo columns are compared as the whole untrimmed text, because the reader script leaves memo
    // strings exactly as stored.
    if (e.how == 'm')
        return card.toString();
    // A year column is a number, and the reader turns every number into a float, so 2014-05-06
    // gives 2014.0; a card without the date is expected as 0.0, not null.
    if (e.how == 'y') {
        const QDate d = dateOf(card);
        return d.isValid() ? double(d.year()) : 0.0;
    }
    // Other columns follow the register's own type: 'D' becomes an ISO date, or JSON null when
    // empty as the reader gives None; 'N' becomes a double.
    switch (layout.type) {
    case 'D': {
        const QDate d = dateOf(card);
        return d.isValid() ? QJsonValue(d.toString(Qt::ISODate)) : QJsonValue();
    }
    case 'N':
        return card.toDouble();
    // A text is cut to the column width and its trailing blanks dropped, as the reader rstrips; a
    // 12-character text in a 10-wide column is compared on its first 10, and leading blanks stay.
    default: {
        QString text = card.toString().left(layout.length);
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        return text;
    }
    }
}

// Answers a question after another writer has appended a record, as if a second user had
// appended while this one was reading the question.
class WriterDuringQuestion : public MessageSink
{
public:
    // Every message and question is passed on to this sink, so it must be set before the export
    // shows anything.
    MessageSink *inner = nullptr;
    // Run once for each question, before the answer is taken from inner, so the append lands after
    // the export has counted the records for the question and before it acts on the answer.
    std::function<void()> write;
    void showMessage(Kind kind, const QString &message, const QString &hint, const QString &detail,
                     const QString &caption) override
    {
        // Plain messages are passed on unchanged, so the recorder still sees the full sequence.
        inner->showMessage(kind, message, hint, detail, caption);
    }
    int showQuestion(const QString &question, const QStringList &answers) override
    {
        // Writing first means the export's later steps find a register that changed while the user
        // was reading the question.
        write();
        return inner->showQuestion(question, answers);
    }
};

} // namespace

// QtTest runs the slots in declaration order: initTestCase builds the demo database and one small
// card, init resets the recorder before each test, and most tests export that card into a register
// of their own.
class ExportSdRidTest : public QObject
{
    Q_OBJECT
private:
    // The demo database, the loaded plugin and the recorder that keeps each shown message and
    // answers each question.
    PluginTestBed bed;
    // Holds every register the tests create and reader.py; it is removed together with the test
    // object.
    QTemporaryDir dir;
    // The path the demo set-up left in the option, read before any test points the option
    // elsewhere.
    QString demoRegister;
    // Id of the card inserted in initTestCase; it stays 0 until that insert succeeds.
    quint64 smallCard = 0;
    // Name of R&D result 3, which the duplicate check matches against NCA.
    QString smallKey;
    // Counts created registers so each one gets its own folder, r1, r2 and so on.
    int registers = 0;
    // True only if /usr/bin/python3 imported dbf; the tests that read through python skip without
    // it, or fail on CI.
    bool python = false;

    // Runs the procedure on one Форма1 card; it only checks that the procedure ran, and the
    // outcome is read from the recorder. A failed QVERIFY returns from this helper, not from the
    // calling test.
    static void exportCard(quint64 id)
    {
        QVERIFY(LogicPlugin::runProcedure(QStringLiteral("ExportSdRid"), PluginTestBed::item(id),
                                          PluginTestBed::table(QStringLiteral("Форма1"))));
    }

    // A new empty register of that layout, named by the option from now on.
    QString useNewRegister(const QVector<SdRidRegister::Field> &fields = SdRidRegister::fields(),
                           const QString &name = QStringLiteral("r%1/SDRID.DBF"))
    {
        // registers is raised before the name is filled, so the first register is r1;
        // "r%1.DBF/sdrid.dbf" gives r2.DBF/sdrid.dbf for the second.
        const QString path = dir.filePath(name.arg(++registers));
        QString error;
        // A failed create is only logged; the test then fails on its own checks of the file.
        if (!SdRidRegister::create(path, fields, &error))
            qWarning() << error;
        // The option is set after the file exists, so the next export uses this register.
        objectHelper->setOptionValue(optionKey, path);
        return path;
    }

    static QByteArray fileBytes(const QString &path)
    {
        QFile file(path);
        // A file that cannot be opened reads as an empty array, so a comparison with earlier bytes
        // fails instead of stopping the test.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static int records(const QString &path)
    {
        QDbfTable table;
        // -1 tells an unreadable table apart from an empty one (0).
        return table.open(path, QDbfTable::ReadOnly) ? table.size() : -1;
    }

    static QString memoOf(const QString &path, int index, const QString &field)
    {
        QDbfTable table;
        // seek fails for an index past the last record; the placeholder text makes the caller's
        // QCOMPARE fail and show why.
        if (!table.open(path, QDbfTable::ReadOnly) || !table.seek(index))
            return QStringLiteral("<unreadable>");
        // The column holds only a block reference, and readFptFileMemoString reads the text it
        // points to in the memo file.
        return table.readFptFileMemoString(table.record().value(field));
    }

    // Appends a record as another program would: only NCA is set, to a memo with the given name,
    // and that is the value the duplicate check reads.
    static void appendResult(const QString &path, const QString &name)
    {
        QDbfTable table;
        QVERIFY(table.open(path, QDbfTable::ReadWrite));
        QDbfRecord record = table.getEmptyRecord();
        record.setValue(QStringLiteral("NCA"), table.writeFptFileMemoString(name));
        QVERIFY(table.addRecord(record));
    }

    // Descriptors of this process open on the table or its memo file.
    static int openHandles(const QString &path)
    {
        // Descriptor links in /proc resolve to real paths, so both names are made canonical; a
        // missing file gives an empty name, which is removed so it never matches.
        QStringList files{QFileInfo(path).canonicalFilePath(),
                          QFileInfo(SdRidRegister::memoPath(path)).canonicalFilePath()};
        files.removeAll(QString());
        int count = 0;
        // Linux only: each entry in /proc/self/fd is a link to what that descriptor has open; the
        // System filter keeps links whose targets are not plain files or folders.
        const QDir fds(QStringLiteral("/proc/self/fd"));
        for (const QString &fd : fds.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files | QDir::Dirs))
            if (files.contains(QFileInfo(fds.filePath(fd)).symLinkTarget()))
                ++count;
        // 0 means the export closed both the table and its memo file; the tests check this after
        // exports.
        return count;
    }

    QJsonArray readWithPython(const QString &path)
    {
        // The script is written once into the temporary folder and reused by later reads, because
        // existing files are not rewritten.
        const QString script = dir.filePath(QStringLiteral("reader.py"));
        QFile file(script);
        if (!file.exists() && file.open(QIODevice::WriteOnly))
            file.write(readerScript);
        file.close();
        QProcess process;
        // The same interpreter path that initTestCase probed for the dbf module.
        process.start(QStringLiteral("/usr/bin/python3"), {script, path});
        // A read that times out after 60 s or exits non-zero logs python's stderr and returns an
        // empty array, so the caller's row count fails.
        if (!process.waitForFinished(60000) || process.exitCode() != 0) {
            qWarning().noquote() << "python3-dbf failed:" << process.readAllStandardError();
            return QJsonArray();
        }
        // The script prints one JSON array with an object per record.
        return QJsonDocument::fromJson(process.readAllStandardOutput()).array();
    }

    // Joins each message as "kind|message|hint", one per line, so one QCOMPARE checks the whole
    // sequence; in the expected strings an error is 0 and a question 2.
    static QString texts(const QList<Message> &messages)
    {
        QStringList lines;
        for (const Message &m : messages)
            lines << QStringLiteral("%1|%2|%3").arg(int(m.kind)).arg(m.message, m.hint);
        return lines.join(QLatin1Char('\n'));
    }

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        // The exportsdrid set-up builds the demo data and, as demoSetUpMakesTheEmptyRegister
        // checks, an empty register named by the option.
        QVERIFY2(bed.setUp(QStringLiteral("exportsdrid")), qPrintable(bed.errorString()));
        QVERIFY(dir.isValid());
        // Read now, before any test sets the option to a register of its own.
        demoRegister = objectHelper->getOptionValue(optionKey).toString();
        // A card of its own: an R&D result name, two texts, no key words, work from 2014.
        smallKey = PluginTestBed::field(QStringLiteral("РезультатыНиокр"), 3, QStringLiteral("НаименованиеОбъекта")).toString();
        // The card refers to result 3 by id while its own text is "Методика оценки", so the
        // duplicate key and the text written to NCA differ for this card.
        QVERIFY(!smallKey.isEmpty());
        // The two dates set here give GOD_BEG 2014 and GOD_END 2016, which recordOfASparseCard
        // checks.
        smallCard = PluginTestBed::insert(QStringLiteral("Форма1"), {
            {QStringLiteral("НаименованиеРезультатаНиокрДляФормы1"), 3},
            {QStringLiteral("НаименованиеРезультатаНиокрТекстовое"), QStringLiteral("Методика оценки")},
            {QStringLiteral("КраткоеОписаниеРезультата"), QStringLiteral("Расчёт стойкости")},
            {QStringLiteral("ШифрРаботы"), QStringLiteral("Луч-14")},
            {QStringLiteral("ДатаНачалаВыполненияРабот"), QDate(2014, 5, 6)},
            {QStringLiteral("ДатаОкончанияВыполненияРабот"), QDate(2016, 12, 1)},
        });
        // A 0 id means the insert failed, and every test that exports smallCard would then be
        // meaningless.
        QVERIFY(smallCard != 0);

        QProcess probe;
        probe.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import dbf")});
        // Importing dbf succeeds only where python3-dbf is installed; a crash, a timeout or a
        // non-zero exit all count as missing.
        python = probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
    }
    void cleanupTestCase() { bed.tearDown(); }
    void init()
    {
        // Each test starts with no recorded messages.
        bed.recorder->clear();
        // Answer 0 declines a question; tests that want the append queue 1 with addAnswer.
        bed.recorder->setDefaultAnswer(0);
    }

    void demoSetUpMakesTheEmptyRegister()
    {
        // The demo register lives in an sdrid folder, with its memo file beside it.
        QVERIFY2(demoRegister.endsWith(QLatin1String("/sdrid/SDRID.DBF")), qPrintable(demoRegister));
        QVERIFY(QFileInfo::exists(SdRidRegister::memoPath(demoRegister)));
        QDbfTable table;
        QVERIFY(table.open(demoRegister, QDbfTable::ReadOnly));
        // A fresh register holds no records and is marked Windows-1251, the file code page the
        // tests restore after changing it.
        QCOMPARE(table.size(), 0);
        QCOMPARE(table.codepage(), QDbfTable::Windows1251);
        const QDbfRecord record = table.getEmptyRecord();
        QStringList names;
        for (int i = 0; i < record.count(); ++i)
            names << record.fieldName(i);
        QStringList wanted;
        for (const Expected &e : expectedFields)
            wanted << QString::fromLatin1(e.field);
        // The exact order matters, because the record test pairs columns with expectedFields by
        // position.
        QCOMPARE(names, wanted);
    }

    // The demo card goes into the demo register once: every field as python3-dbf reads it,
    // then a second export is refused as a duplicate.
    void demoCardGoesIntoTheRegisterOnce()
    {
        // Locally a missing library skips the test; on CI it fails so the gap is not hidden.
        if (!python) {
            if (TestSupport::isCi())
                QFAIL("python3-dbf is missing from /usr/bin/python3 (scripts/setup.sh installs it)");
            QSKIP("python3-dbf is not installed for /usr/bin/python3");
        }
        // Points the option back at the demo register, whatever an earlier test left there.
        objectHelper->setOptionValue(optionKey, demoRegister);
        const quint64 card = PluginTestBed::ids(QStringLiteral("Форма1")).value(0);
        QVERIFY(card != 0);
        // Answer 1 agrees to the question, so the record is appended.
        bed.recorder->addAnswer(1);
        exportCard(card);
        const QList<Message> shown = bed.recorder->messages();
        // Exactly the question, which shows a count of 0, and then the success box: no other box
        // comes between them.
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown.at(0).kind, MessageSink::Question);
        QCOMPARE(shown.at(0).message, QStringLiteral("В файле СД РИД всего 0 записей. Добавить запись в файл СД РИД?"));
        QCOMPARE(shown.at(1).kind, MessageSink::Info);
        QCOMPARE(shown.at(1).message, QStringLiteral("Передача в СД РИД завершена"));
        QCOMPARE(shown.at(1).hint, QStringLiteral("Запись в файл СД РИД добавлена успешно"));
        // Both files are closed once the export is over.
        QCOMPARE(openHandles(demoRegister), 0);

        const QJsonArray rows = readWithPython(demoRegister);
        QCOMPARE(rows.size(), 1);
        const QJsonObject read = rows.at(0).toObject();
        // One value per column, 48 in all, matching expectedFields.
        QCOMPARE(read.size(), 48);
        const QVector<SdRidRegister::Field> layout = SdRidRegister::fields();
        // Each column is read from the card by its field name, turned into the form the reader
        // gives, and compared; on a mismatch both values are printed as compact JSON.
        for (int i = 0; i < layout.size(); ++i) {
            const Expected &e = expectedFields[i];
            const QString name = QString::fromLatin1(e.field);
            const QVariant value = PluginTestBed::field(QStringLiteral("Форма1"), card, QString::fromUtf8(e.cardField));
            const QJsonValue want = expectedValue(e, layout.at(i), value);
            QVERIFY2(read.value(name) == want,
                     qPrintable(QStringLiteral("%1: read %2, want %3").arg(name,
                         QString::fromUtf8(QJsonDocument(QJsonArray{read.value(name)}).toJson(QJsonDocument::Compact)),
                         QString::fromUtf8(QJsonDocument(QJsonArray{want}).toJson(QJsonDocument::Compact)))));
        }
        // The key is the R&D result the card is about, not the card's own text of it.
        const QString key = PluginTestBed::field(QStringLiteral("РезультатыНиокр"),
            PluginTestBed::field(QStringLiteral("Форма1"), card, QStringLiteral("НаименованиеРезультатаНиокрДляФормы1")).toULongLong(),
            QStringLiteral("НаименованиеОбъекта")).toString();
        // The loop compared NCA with the card's text; this also ties it to the result's stored
        // name, which the duplicate hint below quotes.
        QCOMPARE(read.value(QStringLiteral("NCA")).toString(), key);
        qInfo().noquote() << "python3-dbf reads:" << QJsonDocument(read).toJson(QJsonDocument::Indented);

        bed.recorder->clear();
        bed.recorder->addAnswer(1);
        exportCard(card);
        // The second export shows only an error, with no question, so the duplicate is found
        // before the user is asked.
        QCOMPARE(bed.recorder->count(), 1);
        QCOMPARE(bed.recorder->last().kind, MessageSink::Error);
        QCOMPARE(bed.recorder->last().message, notAdded);
        QCOMPARE(bed.recorder->last().hint,
                 QStringLiteral("Выбранный РИД (%1) уже имеет запись в файле СД РИД").arg(key));
        // The refused export leaves the single record from the first one.
        QCOMPARE(records(demoRegister), 1);
        QCOMPARE(openHandles(demoRegister), 0);
    }

    // A register named in lower case, in a folder whose name holds ".DBF": its memos are read
    // and written beside it, so a card's texts land there and its duplicate is found.
    void lowerCaseRegisterKeepsItsMemosBesideIt()
    {
        // A lower-case file in a folder named like r2.DBF: the memo path must come from the file
        // name, not from replacing ".DBF" anywhere in the path.
        const QString path = useNewRegister(SdRidRegister::fields(), QStringLiteral("r%1.DBF/sdrid.dbf"));
        const QString folder = QFileInfo(path).path();
        QCOMPARE(SdRidRegister::memoPath(path), folder + QStringLiteral("/sdrid.fpt"));
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/sdrid.fpt")));
        // A record of another result first, so the card's record is the second one, at index 1.
        appendResult(path, QStringLiteral("Другой результат"));

        bed.recorder->addAnswer(1);
        exportCard(smallCard);
        QCOMPARE(bed.recorder->last().kind, MessageSink::Info);
        QCOMPARE(records(path), 2);
        QCOMPARE(memoOf(path, 1, QStringLiteral("NCA")), QStringLiteral("Методика оценки"));
        QCOMPARE(memoOf(path, 1, QStringLiteral("NCB")), QStringLiteral("Расчёт стойкости"));

        // Now a record carrying the key: the next export of the same card must be refused.
        appendResult(path, smallKey);
        bed.recorder->clear();
        bed.recorder->addAnswer(1);
        exportCard(smallCard);
        QCOMPARE(texts(bed.recorder->messages()),
                 QStringLiteral("0|%1|Выбранный РИД (%2) уже имеет запись в файле СД РИД").arg(notAdded, smallKey));
        // Three records: the two earlier ones plus the key appended by appendResult, none from the
        // refused export.
        QCOMPARE(records(path), 3);
        // No memo file appeared under a folder name with ".DBF" replaced by ".FPT".
        QVERIFY(!QFileInfo::exists(QString(folder).replace(QStringLiteral(".DBF"), QStringLiteral(".FPT"))));
        QCOMPARE(openHandles(path), 0);
    }

    // The duplicate check reads the result's name as stored, whoever exports: kuznetsova, from
    // whom result 3 (made under a contract hidden from her) is hidden, is refused a card already
    // in the register, without being told the result's name, and appends one that is not there.
    void aResultHiddenFromTheUserIsFoundAsStored_data()
    {
        QTest::addColumn<bool>("inRegister");
        QTest::newRow("already in the register") << true;
        QTest::newRow("not in the register") << false;
    }
    void aResultHiddenFromTheUserIsFoundAsStored()
    {
        QFETCH(bool, inRegister);
        // The restricted user exports while the test's records are in place.
        QVERIFY(bed.demo.connectUser(QStringLiteral("kuznetsova")));
        const QString path = useNewRegister();
        appendResult(path, inRegister ? smallKey : QStringLiteral("Другой результат"));
        bed.recorder->addAnswer(1);
        exportCard(smallCard);
        // The demo user is reconnected before any check, so a failing check cannot leave later
        // tests running as the restricted user.
        QVERIFY(bed.demo.connectUser(QStringLiteral("demo")));
        if (inRegister) {
            QCOMPARE(texts(bed.recorder->messages()),
                     QStringLiteral("0|%1|Выбранный РИД () уже имеет запись в файле СД РИД").arg(notAdded));
            QCOMPARE(records(path), 1);
        } else {
            QCOMPARE(bed.recorder->last().kind, MessageSink::Info);
            QCOMPARE(records(path), 2);
            QCOMPARE(memoOf(path, 1, QStringLiteral("NCA")), QStringLiteral("Методика оценки"));
        }
        QCOMPARE(openHandles(path), 0);
    }

    // The export's read of the card ends with the session, at the read and at its second try:
    // she is told the connection was lost, nothing is appended, and the export works at the
    // next try.
    void anExportWhoseReadEndsTheSessionSaysSo()
    {
        // Ending a session is done on PostgreSQL only, so other runs skip this test.
        if (!TestSupport::isPostgresRun())
            QSKIP("a session is ended on PostgreSQL only");
        const QString path = useNewRegister();
        appendResult(path, QStringLiteral("Другой результат"));
        const MetaObject *cards = objectHelper->metaObjectByAlias(QStringLiteral("Форма1"));
        // The schema-qualified, quoted stored name of the card table, which the session helpers
        // match against the export's read.
        const QString table = QStringLiteral("%1.\"%2\"").arg(cards->schema, cards->storedName);
        // Armed before the export, so the export's own read of the card table ends the session.
        QVERIFY(TestSupport::cutSessionAtRead(dbUtils->getDb(), table, false, QString(), 2));
        bed.recorder->addAnswer(1);
        exportCard(smallCard);
        QVERIFY(TestSupport::sessionWasCut(dbUtils->getDb(), table));
        // A single error whose hint is the lost-connection text, and the register still holds only
        // its first record.
        QCOMPARE(bed.recorder->count(MessageSink::Error), 1);
        QCOMPARE(bed.recorder->last().hint, ConnectionState::lostText(true));
        QCOMPARE(records(path), 1);
        bed.recorder->clear();
        bed.recorder->addAnswer(1);
        // With the session back, the same export appends normally.
        exportCard(smallCard);
        QCOMPARE(bed.recorder->last().kind, MessageSink::Info);
        QCOMPARE(records(path), 2);
    }

    void onlyTheExactNameIsADuplicate_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("duplicate");
        QTest::addColumn<int>("level");   // the log level: 7 traces every field and memo read
        // stored is appended to smallKey, except that "upper" means the whole name upper-cased.
        QTest::newRow("same name") << QString() << true << 0;
        QTest::newRow("same name, traced") << QString() << true << 7;
        QTest::newRow("trailing blank") << QStringLiteral(" ") << false << 0;
        QTest::newRow("other letter case") << QStringLiteral("upper") << false << 0;
    }
    void onlyTheExactNameIsADuplicate()
    {
        QFETCH(QString, stored);
        QFETCH(bool, duplicate);
        QFETCH(int, level);
        // The level is restored right after the export; exportCard's QVERIFY returns only from the
        // helper, so the restore always runs.
        const int savedLevel = logLevel;
        const QString path = useNewRegister();
        // With " " the stored name is the key plus one blank, which does not match: the comparison
        // neither trims nor ignores case.
        const QString name = stored == QLatin1String("upper") ? smallKey.toUpper()
                                                              : smallKey + stored;
        // The candidate is the second record, so the check has to read past the first one.
        appendResult(path, QStringLiteral("Другой результат"));
        appendResult(path, name);
        bed.recorder->addAnswer(1);
        setLogLevel(level);
        exportCard(smallCard);
        setLogLevel(savedLevel);
        if (duplicate) {
            QCOMPARE(texts(bed.recorder->messages()),
                     QStringLiteral("0|%1|Выбранный РИД (%2) уже имеет запись в файле СД РИД").arg(notAdded, smallKey));
            // A refused export leaves the two records as they were.
            QCOMPARE(records(path), 2);
        } else {
            QCOMPARE(bed.recorder->messages().value(0).message,
                     QStringLiteral("В файле СД РИД всего 2 записей. Добавить запись в файл СД РИД?"));
            QCOMPARE(bed.recorder->last().kind, MessageSink::Info);
            QCOMPARE(records(path), 3);
            // The card's record is the third one, at index 2, with the card's own text.
            QCOMPARE(memoOf(path, 2, QStringLiteral("NCA")), QStringLiteral("Методика оценки"));
        }
        QCOMPARE(openHandles(path), 0);
    }

    // Empty texts add nothing to the memo file and leave their field blank; a field the
    // register lacks is passed over; the years are whole numbers.
    // The register is a file for outside programs: under the code-page setting IBM 866 a new
    // register is marked so, and the card's texts and memos reach python3-dbf unchanged.
    void registerFollowsTheFileCodePage()
    {
        if (!python) {
            if (TestSupport::isCi())
                QFAIL("python3-dbf is missing from /usr/bin/python3 (scripts/setup.sh installs it)");
            QSKIP("python3-dbf is not installed for /usr/bin/python3");
        }
        // Set before useNewRegister, because the code page is marked when the register is created.
        QVERIFY(SystemUtils::setFileCodecName(QStringLiteral("IBM 866")));
        const QString path = useNewRegister();
        bed.recorder->addAnswer(1);
        exportCard(smallCard);
        // Restored before the checks, so a failing check cannot leave IBM 866 for later tests.
        QVERIFY(SystemUtils::setFileCodecName(QStringLiteral("Windows-1251")));
        QCOMPARE(bed.recorder->last().kind, MessageSink::Info);

        QDbfTable table;
        QVERIFY(table.open(path, QDbfTable::ReadOnly));
        QCOMPARE(table.codepage(), QDbfTable::IBM866);
        table.close();
        QTextCodec *dos = QTextCodec::codecForName("IBM 866");
        // The raw bytes in IBM 866 appear in the memo file and in the table, so the texts were
        // written in that code page and not in Windows-1251.
        QVERIFY(fileBytes(SdRidRegister::memoPath(path)).contains(dos->fromUnicode(QStringLiteral("Расчёт стойкости"))));
        QVERIFY(fileBytes(path).contains(dos->fromUnicode(QStringLiteral("Луч-14"))));

        const QJsonArray rows = readWithPython(path);
        QCOMPARE(rows.size(), 1);
        const QJsonObject read = rows.at(0).toObject();
        // python3-dbf, going by the mark in the header, decodes the texts back unchanged.
        QCOMPARE(read.value(QStringLiteral("NCB")).toString(), QStringLiteral("Расчёт стойкости"));
        QCOMPARE(read.value(QStringLiteral("NDC")).toString(), QStringLiteral("Луч-14"));
    }

    void recordOfASparseCard_data()
    {
        QTest::addColumn<bool>("withNdc");
        QTest::newRow("full register") << true;
        QTest::newRow("register without NDC") << false;
    }
    void recordOfASparseCard()
    {
        QFETCH(bool, withNdc);
        // A copy of the standard layout; for the second row NDC is removed by name before the
        // register is made.
        QVector<SdRidRegister::Field> layout = SdRidRegister::fields();
        if (!withNdc)
            layout.erase(std::remove_if(layout.begin(), layout.end(),
                                        [](const SdRidRegister::Field &f) { return f.name == "NDC"; }),
                         layout.end());
        const QString path = useNewRegister(layout);
        // The memo file's size before the export, to measure how much it grew.
        const qint64 memoBefore = QFileInfo(SdRidRegister::memoPath(path)).size();
        bed.recorder->addAnswer(1);
        exportCard(smallCard);
        QCOMPARE(bed.recorder->last().kind, MessageSink::Info);

        QDbfTable table;
        QVERIFY(table.open(path, QDbfTable::ReadOnly));
        QCOMPARE(table.size(), 1);
        QVERIFY(table.seek(0));
        const QDbfRecord record = table.record();
        // Whole years from 2014-05-06 and 2016-12-01.
        QCOMPARE(record.value(QStringLiteral("GOD_BEG")).toDouble(), 2014.0);
        QCOMPARE(record.value(QStringLiteral("GOD_END")).toDouble(), 2016.0);
        QCOMPARE(table.readFptFileMemoString(record.value(QStringLiteral("NCA"))), QStringLiteral("Методика оценки"));
        QCOMPARE(table.readFptFileMemoString(record.value(QStringLiteral("NCB"))), QStringLiteral("Расчёт стойкости"));
        // NDC is present only in the full layout; without it the export still succeeds, as the
        // Info check above shows.
        QCOMPARE(record.indexOf(QStringLiteral("NDC")) >= 0, withNdc);
        if (withNdc)
            QCOMPARE(record.value(QStringLiteral("NDC")).toString().trimmed(), QStringLiteral("Луч-14"));
        table.close();

        // Two short texts, one block each; the key words and the other texts wrote nothing.
        QCOMPARE(QFileInfo(SdRidRegister::memoPath(path)).size() - memoBefore, qint64(2 * 64));
        const QByteArray bytes = fileBytes(path);
        // A dBase header is 32 bytes, plus 32 per field descriptor, plus one terminator byte; with
        // 48 fields that is 32 + 1536 + 1 = 1569.
        const int headerLength = 32 + 32 * layout.size() + 1;
        // The header length plus NCJ's offset in the record finds NCJ's bytes in the first record.
        const int ncj = record.field(QStringLiteral("NCJ")).offset();
        // The empty key words left the 10-byte reference blank rather than pointing at a memo
        // block.
        QCOMPARE(bytes.mid(headerLength + ncj, 10), QByteArray(10, ' '));
    }

    void nothingIsWrittenWhen_data()
    {
        // 0 is an unsaved card, 1 stands for smallCard, and 987654 is an id with no card behind
        // it.
        QTest::addColumn<quint64>("card");      // 1: the small card
        QTest::addColumn<QString>("option");   // "ok", "missing", "empty"
        QTest::addColumn<QString>("expected");
        QTest::newRow("card not saved") << quint64(0) << "ok"
            << QStringLiteral("0|Форма 1 не сохранена|Невозможно передать в СД РИД");
        // A card that is gone (or that the user may not read) never becomes an empty record.
        QTest::newRow("card not found") << quint64(987654) << "ok"
            << QStringLiteral("0|Не удалось загрузить данные Формы 1|Невозможно передать в СД РИД");
        // The option names a file in a folder that does not exist.
        QTest::newRow("no register file") << quint64(1) << "missing"
            << QStringLiteral("0|%1|Укажите путь к файлу СД РИД в настройках").arg(notFound);
        QTest::newRow("no path set") << quint64(1) << "empty"
            << QStringLiteral("0|%1|Укажите путь к файлу СД РИД в настройках").arg(notFound);
        // The user says no: the question, with an empty hint, is the only message.
        QTest::newRow("question declined") << quint64(1) << "ok"
            << QStringLiteral("2|В файле СД РИД всего 1 записей. Добавить запись в файл СД РИД?|");
    }
    void nothingIsWrittenWhen()
    {
        QFETCH(quint64, card);
        QFETCH(QString, option);
        QFETCH(QString, expected);
        const QString path = useNewRegister();
        appendResult(path, QStringLiteral("Другой результат"));
        // The bytes and the memo size are saved here and compared after the export, proving
        // nothing was written.
        const QByteArray table = fileBytes(path);
        const qint64 memoSize = QFileInfo(SdRidRegister::memoPath(path)).size();
        if (option == QLatin1String("missing"))
            objectHelper->setOptionValue(optionKey, dir.filePath(QStringLiteral("nowhere/SDRID.DBF")));
        else if (option == QLatin1String("empty"))
            objectHelper->setOptionValue(optionKey, QString());
        // No answer is queued, so the question gets 0 and is declined.
        bed.recorder->setDefaultAnswer(0);
        exportCard(card == 1 ? smallCard : card);
        QCOMPARE(texts(bed.recorder->messages()), expected);
        QCOMPARE(fileBytes(path), table);
        QCOMPARE(QFileInfo(SdRidRegister::memoPath(path)).size(), memoSize);
        QCOMPARE(openHandles(path), 0);
    }

    // The user hears of an append that failed, and no record is counted.
    void failedAppendIsReported_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("hint");
        QTest::newRow("memo file gone") << "memo" << QStringLiteral("Не удалось записать текст в файл примечаний СД РИД");
        QTest::newRow("table cannot grow") << "size" << QStringLiteral("Ошибка записи в файл СД РИД (код 3)");
    }
    void failedAppendIsReported()
    {
        QFETCH(QString, fault);
        QFETCH(QString, hint);
        const QString path = useNewRegister();
        // The current file-size limit, restored right after the export.
        struct rlimit saved;
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
        // test process.
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        if (fault == QLatin1String("memo")) {
            // Without the memo file the texts cannot be written, so the append fails after the
            // question.
            QVERIFY(QFile::remove(SdRidRegister::memoPath(path)));
        } else {
            // The memos still fit; the record does not.
            struct rlimit small = saved;
            // The limit is set 100 bytes above the table's current size and holds for each file
            // the process writes.
            small.rlim_cur = rlim_t(QFileInfo(path).size() + 100);
            QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
        }
        bed.recorder->addAnswer(1);
        exportCard(smallCard);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        QCOMPARE(bed.recorder->count(MessageSink::Info), 0);
        QCOMPARE(bed.recorder->last().kind, MessageSink::Error);
        QCOMPARE(bed.recorder->last().message, notAdded);
        QCOMPARE(bed.recorder->last().hint, hint);
        // Neither fault left a counted record in the table.
        QCOMPARE(records(path), 0);
        QCOMPARE(openHandles(path), 0);
    }

    // Another user's record appended while the question was open is kept, and counts for
    // the duplicate check.
    void appendWhileTheQuestionIsOpen_data()
    {
        QTest::addColumn<bool>("sameResult");
        QTest::newRow("other result") << false;
        QTest::newRow("same result") << true;
    }
    void appendWhileTheQuestionIsOpen()
    {
        QFETCH(bool, sameResult);
        const QString path = useNewRegister();
        WriterDuringQuestion sink;
        // Every call ends at the recorder, so its messages and queued answers work as in the other
        // tests.
        sink.inner = bed.recorder;
        // The other writer's record carries either the card's own key or another result's name.
        sink.write = [&] { appendResult(path, sameResult ? smallKey : QStringLiteral("Чужой результат")); };
        // Installed as the process-wide sink for the export only; the previous sink comes back
        // right after.
        MessageSink *previous = SystemUtils::setMessageSink(&sink);
        bed.recorder->addAnswer(1);
        exportCard(smallCard);
        SystemUtils::setMessageSink(previous);
        // Index 0 holds the other writer's record: the export kept it rather than writing over it.
        QCOMPARE(memoOf(path, 0, QStringLiteral("NCA")), sameResult ? smallKey : QStringLiteral("Чужой результат"));
        if (sameResult) {
            // The key appended during the question is found by a second check after the answer, so
            // nothing is added and the error follows.
            QCOMPARE(records(path), 1);
            QCOMPARE(bed.recorder->last().message, notAdded);
        } else {
            // With another result the card's record follows the other writer's, at index 1.
            QCOMPARE(records(path), 2);
            QCOMPARE(memoOf(path, 1, QStringLiteral("NCA")), QStringLiteral("Методика оценки"));
            QCOMPARE(bed.recorder->last().kind, MessageSink::Info);
        }
    }

    // The question and every box wait with the register closed and its lock free, so that
    // another user's export meanwhile is not turned away as "Файл СД РИД занят".
    void boxesWaitWithTheRegisterFree_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QList<int>>("kinds");   // what was shown, in order
        const int error = MessageSink::Error;
        const int info = MessageSink::Info;
        const int question = MessageSink::Question;
        // "late duplicate" has the watcher append the key when the question shows, and "memo"
        // deletes the memo file first.
        QTest::newRow("appended") << "ok" << 1 << QList<int>{question, info};
        QTest::newRow("question declined") << "ok" << 0 << QList<int>{question};
        QTest::newRow("duplicate at the first reading") << "duplicate" << 1 << QList<int>{error};
        QTest::newRow("duplicate appended during the question") << "late duplicate" << 1 << QList<int>{question, error};
        QTest::newRow("memo file gone") << "memo" << 1 << QList<int>{question, error};
    }
    void boxesWaitWithTheRegisterFree()
    {
        QFETCH(QString, situation);
        QFETCH(int, answer);
        QFETCH(QList<int>, kinds);
        const QString path = useNewRegister();
        if (situation == QLatin1String("duplicate"))
            appendResult(path, smallKey);
        else if (situation == QLatin1String("memo"))
            QVERIFY(QFile::remove(SdRidRegister::memoPath(path)));
        QList<int> shown;
        QStringList held;
        // Runs for each message while it is shown, and records any moment the export still has the
        // register open or locked.
        bed.recorder->setMessageWatcher([&](const Message &m) {
            shown << int(m.kind);
            if (openHandles(path) != 0)
                held << QStringLiteral("%1: the register is open").arg(m.message);
            // What another user's export takes before it appends.
            const int other = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            if (other < 0 || ::flock(other, LOCK_EX | LOCK_NB) != 0)
                held << QStringLiteral("%1: the register's lock is taken").arg(m.message);
            // Closing at once releases the lock this probe may have taken, so the export can still
            // lock the file.
            if (other >= 0)
                ::close(other);
            // The duplicate is appended only while the question is showing, which is the gap the
            // export must check again.
            if (m.kind == MessageSink::Question && situation == QLatin1String("late duplicate"))
                appendResult(path, smallKey);
        });
        bed.recorder->addAnswer(answer);
        exportCard(smallCard);
        // The watcher is removed, because it captures this test's locals by reference.
        bed.recorder->setMessageWatcher(nullptr);
        QCOMPARE(shown, kinds);
        // Lists each message during which the register was open or locked.
        QVERIFY2(held.isEmpty(), qPrintable(held.join(QLatin1Char('\n'))));
        QCOMPARE(openHandles(path), 0);
    }

    // While another writer holds the register's lock nothing is appended; once the export
    // is over the lock is free again.
    void lockedRegisterIsNotWritten()
    {
        const QString path = useNewRegister();
        // A separate descriptor holding an exclusive lock, as another user's export would while it
        // appends.
        const int other = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(other >= 0);
        QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), 0);
        bed.recorder->addAnswer(1);
        exportCard(smallCard);
        // The export does not wait for the lock: it reports the file busy and adds nothing.
        QCOMPARE(bed.recorder->last().message, QStringLiteral("Файл СД РИД занят"));
        QCOMPARE(bed.recorder->last().hint,
                 QStringLiteral("Запись в файл СД РИД добавляет другой пользователь. Повторите передачу позже"));
        QCOMPARE(records(path), 0);
        ::flock(other, LOCK_UN);

        // After the lock is released, the same export appends normally.
        bed.recorder->clear();
        bed.recorder->addAnswer(1);
        exportCard(smallCard);
        QCOMPARE(bed.recorder->last().kind, MessageSink::Info);
        QCOMPARE(records(path), 1);
        // Taking the lock again succeeds, so the export released its lock when it finished.
        QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), 0);
        ::close(other);
    }
};

// Creates the application and runs the slots; the moc file is included because the class is
// declared in this source file.
QTEST_MAIN(ExportSdRidTest)
#include "tst_exportsdrid.moc"
