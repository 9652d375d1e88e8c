// The users helper on the users dictionary: the sorted logins, the salted password check in
// mode "app", the messages of a failed check, the quiet log, and the text packing of the login
// protocol.
#include "basecontroltesthelpers.h"
#include "demodatabase.h"
#include "messagerecorder.h"
#include "systemutils.h"
#include "usershelper.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QtEndian>
#include <QScopeGuard>
#include <QTest>

namespace {

// Returns the SHA-1 of the bytes as lower-case hex text, the form the password rows store as a
// digest; the upper-case row below shows that only this exact text is accepted.
QString sha1Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

// A packed text whose length prefix says what the test wants, whatever it unpacks to.
QString packedWithPrefix(quint32 declared, const QByteArray &content)
{
    // qCompress puts a four-byte big-endian length of the uncompressed data ahead of the zlib
    // stream, so the next line can overwrite exactly those four bytes. For example,
    // packedWithPrefix(2, "abc") declares 2 bytes, but its stream inflates to 3.
    QByteArray packed = qCompress(content);
    qToBigEndian<quint32>(declared, packed.data());
    return QString::fromLatin1(packed.toBase64());
}

// The schema-qualified, quoted users table, substituted through arg() into every statement the
// tests run directly.
const QString usersTable = QStringLiteral("s_content.\"Пользователи\"");

} // namespace

// Each private slot is a QtTest test function; init and cleanup run around each one, while the
// controller and the demo database live for the whole run.
class UsersHelperTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void logins();
    void loginsByCharacterCode();
    void passwordCheck_data();
    void passwordCheck();
    void dbModeComparesNoPassword();
    void usersSharingALoginLogInByTheirPasswords();
    void unknownUser();
    void passwordNeverLogged();
    void missingDictionary();
    void packing_data();
    void packing();
    void packingFormat();
    void unpackingBadInput_data();
    void unpackingBadInput();

private:
    // Reports only whether the statement ran; any rows it returns are dropped with the local
    // query.
    bool exec(const QString &statement, const QList<DBUtils::QueryBindValue> &binds = {});
    // Returns 0 both when the query fails and when no row has that login, so callers assert a
    // non-zero id before relying on it.
    quint64 userId(const QString &login);

    // Owned by the test: created in initTestCase, deleted in cleanupTestCase.
    TestController *controller = nullptr;
    DemoDatabase demo;
    // Replaced for every test function, so the message counts a test checks start from zero and
    // cover only that test's calls.
    MessageRecorder *recorder = nullptr;
};

void UsersHelperTest::initTestCase()
{
    // The Postgres requirement is checked before the controller or the demo database is created.
    if (TestSupport::isPostgresRun())
        VN_REQUIRE_POSTGRES();
    controller = new TestController();
    // Log lines go to the standard error stream, where the tests read them.
    QVERIFY(controller->init());
    // On failure, the demo database's own error text becomes the failure message.
    QVERIFY2(demo.setUp(QStringLiteral("usershelper")), qPrintable(demo.errorString()));
}

void UsersHelperTest::cleanupTestCase()
{
    delete controller;
    controller = nullptr;
    // The demo database is torn down after the controller is gone.
    demo.tearDown();
}

void UsersHelperTest::init() { recorder = new MessageRecorder(); }

void UsersHelperTest::cleanup()
{
    delete recorder;
    recorder = nullptr;
}

bool UsersHelperTest::exec(const QString &statement, const QList<DBUtils::QueryBindValue> &binds)
{
    QSqlQuery query;
    // Runs through the global dbUtils with named binds, the same path the helper under test uses.
    return dbUtils->execQuery(statement, binds, query);
}

quint64 UsersHelperTest::userId(const QString &login)
{
    QSqlQuery query;
    // The login is bound as a parameter rather than pasted into the text, so Cyrillic or quoted
    // logins need no escaping.
    if (!dbUtils->execQuery(QStringLiteral("SELECT \"Код\" FROM %1 WHERE \"Логин\" = :login").arg(usersTable),
                            {{QStringLiteral("login"), login}}, query)
        || !query.next())
        return 0;
    return query.value(0).toULongLong();
}

void UsersHelperTest::logins()
{
    // Expects the five demo logins in sorted order, with no message raised along the way.
    const QStringList list = usersHelper->getUsers(QString());
    QCOMPARE(list, (QStringList{QStringLiteral("demo"), QStringLiteral("ivanov"), QStringLiteral("kuznetsova"),
                                QStringLiteral("petrova"), QStringLiteral("sidorov")}));
    QCOMPARE(recorder->count(), 0);
}

void UsersHelperTest::loginsByCharacterCode()
{
    // Three logins are renamed, the list is read, and all three are put back before the
    // comparison, so a wrong order does not leave renamed rows for later tests.
    QVERIFY(exec(QStringLiteral("UPDATE %1 SET \"Логин\" = 'b' WHERE \"Логин\" = 'sidorov'").arg(usersTable)));
    QVERIFY(exec(QStringLiteral("UPDATE %1 SET \"Логин\" = 'B' WHERE \"Логин\" = 'kuznetsova'").arg(usersTable)));
    QVERIFY(exec(QStringLiteral("UPDATE %1 SET \"Логин\" = 'Анна' WHERE \"Логин\" = 'petrova'").arg(usersTable)));
    const QStringList list = usersHelper->getUsers(QString());
    QVERIFY(exec(QStringLiteral("UPDATE %1 SET \"Логин\" = 'sidorov' WHERE \"Логин\" = 'b'").arg(usersTable)));
    QVERIFY(exec(QStringLiteral("UPDATE %1 SET \"Логин\" = 'kuznetsova' WHERE \"Логин\" = 'B'").arg(usersTable)));
    QVERIFY(exec(QStringLiteral("UPDATE %1 SET \"Логин\" = 'petrova' WHERE \"Логин\" = 'Анна'").arg(usersTable)));
    // The order is by character code, not by locale: 'B' (0x42) precedes 'b' (0x62), and the
    // Cyrillic 'А' (U+0410) sorts after every Latin letter.
    QCOMPARE(list, (QStringList{QStringLiteral("B"), QStringLiteral("b"), QStringLiteral("demo"),
                                QStringLiteral("ivanov"), QStringLiteral("Анна")}));
}

void UsersHelperTest::passwordCheck_data()
{
    QTest::addColumn<QString>("salt");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("accepted");

    // The salt is prepended to the password: with salt "a" and password "b", only sha1("ab") is
    // accepted and sha1("ba") is refused.
    QTest::newRow("salt before password") << "a" << "b" << sha1Hex("ab") << true;
    QTest::newRow("password before salt") << "a" << "b" << sha1Hex("ba") << false;
    QTest::newRow("longer salt and password") << "k9#Qz" << "Ivanov-2024" << sha1Hex("k9#QzIvanov-2024") << true;
    // Only the case of the first letter differs from the stored password, and that alone is enough
    // to refuse it.
    QTest::newRow("wrong password") << "k9#Qz" << "ivanov-2024" << sha1Hex("k9#QzIvanov-2024") << false;
    // Cyrillic passwords are hashed as UTF-8 and told apart.
    QTest::newRow("cyrillic password, its digest")
        << "s" << QStringLiteral("пароль") << sha1Hex(QStringLiteral("sпароль").toUtf8()) << true;
    QTest::newRow("other cyrillic letters of that length")
        << "s" << QStringLiteral("йцукен") << sha1Hex(QStringLiteral("sпароль").toUtf8()) << false;
    QTest::newRow("question marks against a cyrillic password")
        << "s" << QStringLiteral("??????") << sha1Hex(QStringLiteral("sпароль").toUtf8()) << false;
    // The salt and the password are encoded to UTF-8 together, so a Latin-1 letter in the salt
    // gives two bytes in this digest.
    QTest::newRow("cyrillic after a latin-1 salt") << QStringLiteral("sé") << QStringLiteral("пароль")
                                                  << sha1Hex(QStringLiteral("séпароль").toUtf8()) << true;
    // A digest stored before UTF-8 from a password without Latin-1 letters is the digest of
    // question marks: nothing typed matches it any more, the question marks themselves neither.
    QTest::newRow("cyrillic password against its earlier digest")
        << "s" << QStringLiteral("пароль") << sha1Hex("s??????") << false;
    QTest::newRow("other cyrillic letters against that digest")
        << "s" << QStringLiteral("йцукен") << sha1Hex("s??????") << false;
    QTest::newRow("question marks against that digest") << "s" << "??????" << sha1Hex("s??????") << false;
    // Even a lone '?' against the digest of "s?" is refused, in line with the rule stated just
    // below.
    QTest::newRow("one question mark") << "s" << "?" << sha1Hex("s?") << false;
    QTest::newRow("mixed password against its earlier digest")
        << "s" << QStringLiteral("Пароль-2024") << sha1Hex(QByteArray("s??????") + "-2024") << false;
    // The earlier digest of "пароль1" is the digest of "??????1": a '?' typed may stand for any
    // letter outside Latin-1, so a password with one never matches an earlier digest.
    QTest::newRow("question marks for the cyrillic letters of an earlier digest")
        << "s" << "??????1" << sha1Hex("s??????1") << false;
    QTest::newRow("cyrillic password with a digit against its earlier digest")
        << "s" << QStringLiteral("пароль1") << sha1Hex("s??????1") << false;
    // Against the one-byte Latin-1 digest "s\xe9?" this is refused, while the same text against
    // its UTF-8 digest (the row "question mark after a latin-1 letter, utf-8 digest") is accepted.
    QTest::newRow("question mark after a latin-1 letter, earlier digest")
        << "s" << QStringLiteral("é?") << sha1Hex("s\xe9?") << false;
    // In ASCII text the earlier digest and the UTF-8 one are one: no digest tells a '?' typed
    // from a letter it stood for.
    QTest::newRow("question mark among ascii letters") << "s" << "why?not" << sha1Hex("swhy?not") << false;
    // Beside a letter beyond ASCII the UTF-8 digest is no Latin-1 one, and a '?' is itself.
    QTest::newRow("question mark beside cyrillic, its digest")
        << "s" << QStringLiteral("пароль?") << sha1Hex(QStringLiteral("sпароль?").toUtf8()) << true;
    QTest::newRow("question mark after a latin-1 letter, utf-8 digest")
        << "s" << QStringLiteral("é?") << sha1Hex(QStringLiteral("sé?").toUtf8()) << true;
    // The salt's own question marks are no typed ones.
    QTest::newRow("question mark in the salt") << "s?" << "pw" << sha1Hex("s?pw") << true;
    // Latin-1 letters: the earlier one-byte digest stays valid beside the UTF-8 one.
    QTest::newRow("latin-1 letter, earlier digest") << "s" << QStringLiteral("é") << sha1Hex("s\xe9") << true;
    QTest::newRow("latin-1 letter, utf-8 digest")
        << "s" << QStringLiteral("é") << sha1Hex(QStringLiteral("sé").toUtf8()) << true;
    QTest::newRow("latin-1 salt, earlier digest") << QStringLiteral("sé") << "pw" << sha1Hex("s\xe9pw") << true;
    QTest::newRow("other latin-1 letter") << "s" << QStringLiteral("è") << sha1Hex("s\xe9") << false;
    // The stored digest is compared as text, so upper-case hex of the right hash is refused.
    QTest::newRow("upper-case stored digest") << "a" << "b" << sha1Hex("ab").toUpper() << false;
    // Empty salt and password match the SHA-1 of no bytes, but an empty stored digest in the next
    // row refuses the same empty input.
    QTest::newRow("empty salt and password") << "" << "" << sha1Hex(QByteArray()) << true;
    QTest::newRow("empty stored digest") << "" << "" << "" << false;
    // With an empty password, the digest is that of the salt alone.
    QTest::newRow("empty password, digest of the salt") << "salt" << "" << sha1Hex("salt") << true;
}

void UsersHelperTest::passwordCheck()
{
    QFETCH(QString, salt);
    QFETCH(QString, password);
    QFETCH(QString, stored);
    QFETCH(bool, accepted);

    // The row's id is read before the update, so an accepted check can be matched against it.
    const quint64 id = userId(QStringLiteral("sidorov"));
    QVERIFY(id != 0);
    QVERIFY(exec(QStringLiteral("UPDATE %1 SET \"Соль\" = :salt, \"Пароль\" = :digest WHERE \"Логин\" = 'sidorov'")
                     .arg(usersTable),
                 {{QStringLiteral("salt"), salt}, {QStringLiteral("digest"), stored}}));

    // flag starts as true, so the test sees it kept on success and cleared on refusal.
    DBUtils::UserInfo info = dialogAnswer(QStringLiteral("sidorov"), password);
    info.flag = true;
    // Mode "app" is the one that compares the password; the third argument is left empty.
    const DBUtils::UserInfo result = usersHelper->checkUser(info, QStringLiteral("app"), QString());
    // On acceptance the typed password comes back unchanged and nothing is reported; on refusal
    // id, name, password and flag are all cleared and exactly one error is recorded, without a
    // caption.
    if (accepted) {
        QCOMPARE(result.id, id);
        QCOMPARE(result.userName, QStringLiteral("sidorov"));
        QCOMPARE(result.password, password);
        QCOMPARE(result.flag, true);
        QCOMPARE(recorder->count(), 0);
    } else {
        QCOMPARE(result.id, quint64(0));
        QVERIFY(result.userName.isEmpty());
        QVERIFY(result.password.isEmpty());
        QCOMPARE(result.flag, false);
        QCOMPARE(recorder->count(), 1);
        const MessageRecorder::Message message = recorder->last();
        QCOMPARE(message.kind, MessageSink::Error);
        QCOMPARE(message.message, QStringLiteral("Ошибка соединения с базой данных"));
        QCOMPARE(message.hint, QStringLiteral("Проверьте имя и пароль подключения"));
        QCOMPARE(message.detail, QStringLiteral("Ошибка проверки пароля пользователя"));
        QVERIFY(message.caption.isEmpty());
    }
}

void UsersHelperTest::dbModeComparesNoPassword()
{
    // In mode "db" the typed password is not checked: the id is still found, and the wrong
    // password comes back untouched.
    const DBUtils::UserInfo result =
        usersHelper->checkUser(dialogAnswer(QStringLiteral("ivanov"), QStringLiteral("not the password")),
                               QStringLiteral("db"), QString());
    QCOMPARE(result.id, userId(QStringLiteral("ivanov")));
    QCOMPARE(result.password, QStringLiteral("not the password"));
    QCOMPARE(recorder->count(), 0);

    // Only the exact text "app" compares.
    const DBUtils::UserInfo upper = usersHelper->checkUser(
        dialogAnswer(QStringLiteral("ivanov"), QStringLiteral("x")), QStringLiteral("APP"), QString());
    // Upper-case "APP" also returns the id without checking "x".
    QCOMPARE(upper.id, userId(QStringLiteral("ivanov")));
}

// A database of an earlier release where two users share a login (its unique index waits until
// they are told apart): each logs in as herself with her own password, neither is shut out.
void UsersHelperTest::usersSharingALoginLogInByTheirPasswords()
{
    // Finding the indexes differs by backend: Postgres lists them in pg_indexes, SQLite in the
    // s_content schema's sqlite_master. In both queries the escaped underscore makes the pattern
    // match only names starting with "ux_".
    const bool postgres = TestSupport::isPostgresRun();
    QSqlQuery index;
    QVERIFY(dbUtils->execQuery(
        postgres ? QStringLiteral("SELECT indexname FROM pg_indexes WHERE schemaname = 's_content' AND "
                                  "tablename = 'Пользователи' AND indexname LIKE 'ux\\_%'")
                 : QStringLiteral("SELECT name FROM s_content.sqlite_master WHERE type = 'index' AND "
                                  "tbl_name = 'Пользователи' AND name LIKE 'ux\\_%' ESCAPE '\\'"),
        index));
    QStringList indexes;
    while (index.next())
        indexes << index.value(0).toString();
    // Releases the index query's result before the DROP INDEX statements run on the same
    // connection.
    index.finish();
    // At least one ux_ index must exist; dropping them is what lets a second row with the login
    // sidorov be inserted below.
    QVERIFY(!indexes.isEmpty());
    for (const QString &name : qAsConst(indexes))
        QVERIFY(exec(QStringLiteral("DROP INDEX s_content.%1").arg(name)));
    const quint64 sidorov = userId(QStringLiteral("sidorov"));
    QVERIFY(sidorov != 0);
    // The existing sidorov row gets salt "a1" and the digest DBUtils::passwordDigest makes for
    // "Сидоров-1", so the test does not depend on how that digest is built.
    QVERIFY(exec(QStringLiteral("UPDATE %1 SET \"Соль\" = 'a1', \"Пароль\" = :digest WHERE \"Код\" = :id").arg(usersTable),
                 {{QStringLiteral("digest"), DBUtils::passwordDigest(QStringLiteral("a1"), QStringLiteral("Сидоров-1"))},
                  {QStringLiteral("id"), sidorov}}));
    // The twin row has a fixed id of 987654, the same login, salt "b2" and its own password.
    QVERIFY(exec(QStringLiteral("INSERT INTO %1 (\"Код\", \"Логин\", \"Наименование\", \"Соль\", \"Пароль\") "
                                "VALUES (987654, 'sidorov', 'Двойник', 'b2', :digest)").arg(usersTable),
                 {{QStringLiteral("digest"), DBUtils::passwordDigest(QStringLiteral("b2"), QStringLiteral("Двойник-2"))}}));
    // The twin row is deleted on every exit from the test, including a failed comparison.
    const auto twinGone = qScopeGuard(
        [&] { exec(QStringLiteral("DELETE FROM %1 WHERE \"Код\" = 987654").arg(usersTable)); });

    // Only the id is returned, which is enough to tell which of the two rows accepted the
    // password.
    const auto check = [](const QString &password) {
        return usersHelper->checkUser(dialogAnswer(QStringLiteral("sidorov"), password), QStringLiteral("app"), QString()).id;
    };
    QCOMPARE(check(QStringLiteral("Сидоров-1")), sidorov);
    QCOMPARE(check(QStringLiteral("Двойник-2")), quint64(987654));
    QCOMPARE(recorder->count(), 0);
    // A password that fits neither row gives id 0 and one error, the same as a single-user
    // refusal.
    QCOMPARE(check(QStringLiteral("ни тот, ни другой")), quint64(0));
    QCOMPARE(recorder->count(), 1);
    QCOMPARE(recorder->last().detail, QStringLiteral("Ошибка проверки пароля пользователя"));
}

void UsersHelperTest::unknownUser()
{
    // The unknown user is given id 77 in advance to show what the helper leaves in place.
    DBUtils::UserInfo info = dialogAnswer(QStringLiteral("никто"), QStringLiteral("x"));
    info.id = 77;
    const DBUtils::UserInfo result = usersHelper->checkUser(info, QStringLiteral("app"), QString());
    // An unknown login is not cleared like a refused password: id and name come back as sent, and
    // an Info message is raised instead of an Error.
    QCOMPARE(result.id, quint64(77));
    QCOMPARE(result.userName, QStringLiteral("никто"));
    QCOMPARE(recorder->count(), 1);
    const MessageRecorder::Message message = recorder->last();
    QCOMPARE(message.kind, MessageSink::Info);
    QCOMPARE(message.message, QStringLiteral("Не найден пользователь с именем: никто"));
    QVERIFY(message.hint.isEmpty() && message.detail.isEmpty() && message.caption.isEmpty());
}

void UsersHelperTest::passwordNeverLogged()
{
    // The log level is saved, raised to 7, and standard error is captured around two checks: one
    // with a wrong password and one with the right one.
    const int savedLevel = logLevel;
    setLogLevel(7);
    StderrCapture capture;
    usersHelper->checkUser(dialogAnswer(QStringLiteral("ivanov"), QStringLiteral("Tайна-73")),
                           QStringLiteral("app"), QString());
    usersHelper->checkUser(dialogAnswer(QStringLiteral("ivanov"), QStringLiteral("Ivanov-2024")),
                           QStringLiteral("app"), QString());
    const QString text = capture.finish();
    // checkUser does not change the log level; the saved level is restored before the text checks.
    QCOMPARE(logLevel, 7);
    setLogLevel(savedLevel);
    // Neither the refused nor the accepted password may appear anywhere in the captured log.
    QVERIFY2(!text.contains(QStringLiteral("Tайна-73")), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("Ivanov-2024")), qPrintable(text));
    // The log line is a quoted timestamp followed by the literal "[3]", then the user, the mode
    // and an empty server address. MultilineOption lets ^ and $ match at each line of the capture.
    const QRegularExpression line(
        QStringLiteral("^\"\\d\\d\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[3\\]\" UsersHelper::Check user "
                       "\"ivanov\" modeAuthorization \"app\" loginServerAddr \"\"$"),
        QRegularExpression::MultilineOption);
    QVERIFY2(line.match(text).hasMatch(), qPrintable(text));
}

void UsersHelperTest::missingDictionary()
{
    // The table is hidden under another name; the list and the last message are read before it is
    // renamed back, so the assertions run with the table restored.
    QVERIFY(exec(QStringLiteral("ALTER TABLE %1 RENAME TO \"ПользователиСкрыт\"").arg(usersTable)));
    const QStringList list = usersHelper->getUsers(QString());
    const int messages = recorder->count();
    const MessageRecorder::Message message = recorder->last();
    QVERIFY(exec(QStringLiteral("ALTER TABLE s_content.\"ПользователиСкрыт\" RENAME TO \"Пользователи\"")));
    QVERIFY(list.isEmpty());
    QCOMPARE(messages, 1);
    QCOMPARE(message.kind, MessageSink::Error);
    QCOMPARE(message.message, QStringLiteral("Не найден справочник пользователей"));
    QVERIFY(message.hint.isEmpty());
    // The detail quotes the query in the dictionary's own names (Справочники.Пользователи), not
    // the SQL table name.
    QCOMPARE(message.detail, QStringLiteral("Текст запроса:\nSELECT Пользователи.Логин FROM "
                                            "Справочники.Пользователи AS Пользователи"));
    // Once the table is back, the same helper lists the five logins again, so the failure left no
    // lasting state.
    QCOMPARE(usersHelper->getUsers(QString()).size(), 5);
}

void UsersHelperTest::packing_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("account name") << QStringLiteral("vespera_login");
    QTest::newRow("cyrillic") << QStringLiteral("Пароль-Ёлка №5");
    // One character outside the basic plane is a surrogate pair in QString and four bytes in
    // UTF-8.
    QTest::newRow("outside the basic plane") << QStringLiteral("ключ \U0001F511");
    QTest::newRow("line breaks and quotes") << QStringLiteral("a\nb\r\n\"c\" <d> & 'e'");
    QTest::newRow("long") << QString(20000, QLatin1Char('x')) + QStringLiteral("конец");
    // All ASCII, so the UTF-8 length equals maxUnpackedSize exactly: a text right at the limit
    // still round-trips, and the row "prefix one above the limit" is refused.
    QTest::newRow("at the limit") << QString(UsersHelper::maxUnpackedSize, QLatin1Char('x'));
}

void UsersHelperTest::packing()
{
    QFETCH(QString, text);
    const QString packed = UsersHelper::encodeString(text);
    // Even an empty text packs to something non-empty, because the length prefix and the zlib
    // stream are always present.
    QVERIFY(!packed.isEmpty());
    QCOMPARE(UsersHelper::decodeString(packed), text);
}

void UsersHelperTest::packingFormat()
{
    // Base64 of a 4-byte big-endian length of the UTF-8 bytes and a zlib stream.
    const QString text = QStringLiteral("Пароль");
    const QString packed = UsersHelper::encodeString(text);
    // Only the standard Base64 alphabet with trailing padding, no URL-safe characters.
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9+/]+=*$")).match(packed).hasMatch());
    const QByteArray bytes = QByteArray::fromBase64(packed.toLatin1());
    QVERIFY(bytes.size() > 6);
    // The prefix counts UTF-8 bytes, not characters: "Пароль" is 6 letters of 2 bytes each, so the
    // prefix is 12.
    QCOMPARE(qFromBigEndian<quint32>(bytes.constData()), quint32(text.toUtf8().size()));
    // 0x78 is the usual first header byte of a zlib stream, which starts right after the four-byte
    // prefix; the size check above ensures this byte exists.
    QCOMPARE(quint8(bytes.at(4)), quint8(0x78));
}

void UsersHelperTest::unpackingBadInput_data()
{
    QTest::addColumn<QString>("packed");
    QTest::addColumn<QString>("expected");
    // Every bad input decodes to an empty string rather than failing the call.
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("not base64 of a packed text") << QStringLiteral("не упаковано") << QString();
    QTest::newRow("plain base64") << QString::fromLatin1(QByteArray("hello world").toBase64()) << QString();
    // The prefix comes from the peer: it is not trusted with memory, nor is the stream behind it.
    QTest::newRow("prefix above the limit") << packedWithPrefix(0xFFFFFFFFu, "abc") << QString();
    QTest::newRow("prefix one above the limit")
        << packedWithPrefix(UsersHelper::maxUnpackedSize + 1, "abc") << QString();
    // Eight MiB of 'x' compresses to little, yet it declares only 16 bytes, so the stream is
    // refused rather than inflated in full.
    QTest::newRow("stream longer than its prefix")
        << packedWithPrefix(16, QByteArray(8 * 1024 * 1024, 'x')) << QString();
    // It declares 2 bytes but inflates to 3; a single byte past the prefix is enough to refuse it.
    QTest::newRow("stream one byte longer than its prefix") << packedWithPrefix(2, "abc") << QString();
    // The prefix is an upper bound, not an exact length: declaring 10 for a stream that inflates
    // to 3 bytes still yields "abc".
    QTest::newRow("stream shorter than its prefix") << packedWithPrefix(10, "abc") << QStringLiteral("abc");
    // The decoded text ends at the first zero character, so "ab\0cd" comes back as "ab".
    QTest::newRow("text up to a zero character")
        << UsersHelper::encodeString(QStringLiteral("ab") + QChar(0) + QStringLiteral("cd")) << QStringLiteral("ab");
}

void UsersHelperTest::unpackingBadInput()
{
    QFETCH(QString, packed);
    QFETCH(QString, expected);
    QCOMPARE(UsersHelper::decodeString(packed), expected);
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(UsersHelperTest)
#include "tst_usershelper.moc"
