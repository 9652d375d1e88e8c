// The captions a user reads: every object, field, part table, window, frame and action caption
// of the shipped metadata is a sentence of separate words (no "оПлатежах" glued from an alias,
// no abbreviation in small letters, no Latin letter inside a Cyrillic word, no term in Latin that
// the system spells in Cyrillic). The whole list is written to the build's render folder
// ("captions.txt") to be read by eye. Captions a file lacks are made from the alias by the same
// rules.
#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTextStream>
#include <QTest>

#include "aliascaption.h"
#include "metabaseconstants.h"
#include "objecthelper.h"
#include "testsupport.h"

class MetabaseCaptionsTest : public QObject
{
    Q_OBJECT
private:
    ObjectHelper *helper = nullptr;

    // What is wrong with a caption; empty when nothing is.
    static QString fault(const QString &caption)
    {
        // A small letter directly followed by a capital marks two words run together, as in
        // "оПлатежах".
        static const QRegularExpression glued(QStringLiteral("[а-яёa-z][А-ЯЁA-Z]"));
        // A Cyrillic letter directly next to a Latin one, in either order, means a single word
        // mixes scripts.
        static const QRegularExpression mixed(QStringLiteral("[а-яА-ЯёЁ][a-zA-Z]|[a-zA-Z][а-яА-ЯёЁ]"));
        // These are compared in lowercase, so "Инн", "инн" and "ИНН" all match the list. Only the
        // all-capital form "ИНН" passes.
        static const QStringList abbreviations = {QStringLiteral("ниокр"), QStringLiteral("рид"), QStringLiteral("сд"),
                                                  QStringLiteral("лемб"),  QStringLiteral("инн"), QStringLiteral("кпп"),
                                                  QStringLiteral("огрн"),  QStringLiteral("окпо"), QStringLiteral("фио"),
                                                  QStringLiteral("фцп")};
        // The checks run in order, and only the first fault found is reported for a caption.
        if (caption.trimmed().isEmpty())
            return QStringLiteral("empty");
        if (glued.match(caption).hasMatch())
            return QStringLiteral("words glued together");
        if (mixed.match(caption).hasMatch())
            return QStringLiteral("Latin and Cyrillic letters in one word");
        // Terms the system itself spells in Cyrillic: a caption does not write them in Latin.
        static const QHash<QString, QString> cyrillicSpelling = {{QStringLiteral("uuid"), QStringLiteral("УУИД")}};
        // Without the Unicode property option, \w would not count Cyrillic letters as word
        // characters, so Cyrillic words would be split into pieces. Any run of non-word characters
        // separates the words.
        const QStringList words = caption.split(QRegularExpression(QStringLiteral("[^\\w]+"), QRegularExpression::UseUnicodePropertiesOption), Qt::SkipEmptyParts);
        for (const QString &w : words) {
            if (abbreviations.contains(w.toLower()) && w != w.toUpper())
                return QStringLiteral("abbreviation \"%1\" not in capitals").arg(w);
            // Any case of the Latin term is rejected, so "UUID" fails just as "uuid" does.
            if (cyrillicSpelling.contains(w.toLower()))
                return QStringLiteral("\"%1\" where the system writes \"%2\"").arg(w, cyrillicSpelling.value(w.toLower()));
        }
        return QString();
    }

private slots:
    void initTestCase()
    {
        helper = new ObjectHelper(QStringLiteral("s_content_meta"), this);
        QVERIFY2(helper->isLoaded(), qPrintable(helper->errorString()));
    }

    void everyCaptionOfTheMetadataReadsAsWords()
    {
        QStringList list;
        QStringList faults;
        // Each caption visited goes into the full list for the file, and into faults only when
        // fault() returns a reason.
        auto look = [&](const QString &where, const QString &caption) {
            list << QStringLiteral("%1\t%2").arg(where, caption);
            const QString why = fault(caption);
            if (!why.isEmpty())
                faults << QStringLiteral("%1: \"%2\": %3").arg(where, caption, why);
        };
        for (const MetaObject *o : helper->metaObjects()) {
            // Objects of type meta_table are left out of the caption check.
            if (o->type == QLatin1String("meta_table"))
                continue;
            // An owned object, such as a part table, is shown as "Owner.Alias" so that same
            // aliases under different owners can be told apart.
            const MetaObject *owner = o->ownerId ? helper->metaObjectById(o->ownerId) : nullptr;
            const QString name = owner ? owner->alias + QLatin1Char('.') + o->alias : o->alias;
            look(QStringLiteral("%1 %2").arg(o->type, name), o->caption);
            // System fields are skipped; only fields the user reads are checked.
            for (const MetaField &f : o->fields)
                if (!f.system)
                    look(QStringLiteral("field %1.%2").arg(name, f.alias), f.caption);
        }
        for (const WindowTemplate &w : helper->windowTemplates()) {
            const QString name = QStringLiteral("%1 %2").arg(w.widgetType, w.objectAlias);
            // A window with neither a caption nor an object alias is skipped. A window with an
            // object alias but no caption is still checked, and so fails as "empty".
            if (!w.caption.isEmpty() || !w.objectAlias.isEmpty())
                look(QStringLiteral("window %1").arg(name), w.caption);
            // Frames, part-table frames, actions and procedure places are checked only when they
            // have a caption.
            for (const WindowTemplate::Frame &f : w.frames)
                if (!f.caption.isEmpty())
                    look(QStringLiteral("frame %1/%2").arg(name, f.name), f.caption);
            for (const WindowTemplate::PartTableFrame &f : w.partTableFrames)
                if (!f.caption.isEmpty())
                    look(QStringLiteral("part-table frame %1/%2").arg(name, f.name), f.caption);
            for (const WindowTemplate::Action &a : w.actions)
                if (!a.caption.isEmpty())
                    look(QStringLiteral("action %1/%2").arg(name, a.name), a.caption);
            for (const WindowTemplate::ProcedurePlace &p : w.procedures)
                if (!p.caption.isEmpty())
                    look(QStringLiteral("procedure %1/%2").arg(name, p.procedure), p.caption);
        }
        const QString folder = TestSupport::buildPath(VN_RENDER_DIR);
        // mkpath creates any missing parent folders and returns true when the folder already
        // exists.
        QVERIFY(QDir().mkpath(folder));
        QFile file(folder + QStringLiteral("/captions.txt"));
        // Truncate replaces the list from an earlier run instead of adding to it.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
        QTextStream out(&file);
        // UTF-8 keeps the Cyrillic captions readable in the file.
        out.setCodec("UTF-8");
        // The list is written before the checks below, so it is there to read even when the test
        // fails.
        out << list.join(QLatin1Char('\n')) << '\n';
        // A very short list would mean the metadata barely loaded. Without this check, an empty
        // fault list would then pass without testing anything.
        QVERIFY(list.size() > 100);
        // All faults are reported at once, one per line, rather than stopping at the first.
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    void captionMadeFromAnAlias_data()
    {
        QTest::addColumn<QString>("alias");
        QTest::addColumn<QString>("caption");
        // Each row pairs an alias with the caption fromAlias must make from it. Breaks come before
        // capitals, and every word after the first is written in small letters.
        QTest::newRow("one-letter preposition") << QStringLiteral("СведенияОПлатежахЗаВыдачу")
                                                << QStringLiteral("Сведения о платежах за выдачу");
        QTest::newRow("preposition before a noun") << QStringLiteral("ДоступОрганизацийКДоговорам")
                                                   << QStringLiteral("Доступ организаций к договорам");
        QTest::newRow("conjunction") << QStringLiteral("СоответствиеРолейИПользователей")
                                     << QStringLiteral("Соответствие ролей и пользователей");
        QTest::newRow("conjunction in the middle") << QStringLiteral("СобственныеИЗаемныеСредства")
                                                   << QStringLiteral("Собственные и заемные средства");
        // A run of capitals stays one word and keeps its capitals.
        QTest::newRow("run of capitals") << QStringLiteral("ПравообладательРезультатыНИОКР")
                                         << QStringLiteral("Правообладатель результаты НИОКР");
        QTest::newRow("capitals then a word") << QStringLiteral("НИОКРРезультаты") << QStringLiteral("НИОКР результаты");
        // Known abbreviations written like words ("Сд", "Рид") come out in capitals.
        QTest::newRow("abbreviation written as a word") << QStringLiteral("КодСдРид") << QStringLiteral("Код СД РИД");
        QTest::newRow("abbreviation first") << QStringLiteral("ИннЗаказчика") << QStringLiteral("ИНН заказчика");
        // A digit is not a word break, so "Форма1" stays "форма1".
        QTest::newRow("digit stays with its word") << QStringLiteral("СозданаФорма1") << QStringLiteral("Создана форма1");
        QTest::newRow("one word") << QStringLiteral("Организации") << QStringLiteral("Организации");
        // An empty alias gives an empty caption.
        QTest::newRow("empty") << QString() << QString();
    }
    void captionMadeFromAnAlias()
    {
        QFETCH(QString, alias);
        QFETCH(QString, caption);
        QCOMPARE(AliasCaption::fromAlias(alias), caption);
    }
};

QTEST_GUILESS_MAIN(MetabaseCaptionsTest)
#include "tst_metabasecaptions.moc"
