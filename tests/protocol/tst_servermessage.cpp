// Reading the server's data frames into typed messages, and the user-class
// rule.
#include "protocol/servermessage.h"

#include <QTest>

using namespace brindle;

// Lets a ServerMessage travel inside a QVariant, which is how addColumn, the row stream and QFETCH
// carry the expected value from parse_data() to parse().
Q_DECLARE_METATYPE(brindle::ServerMessage)

namespace {

// The key is derived from the same text as the name, so a row states the sender once and the two
// cannot disagree.
server::InstantMessage Im(const char* sender, bool autoResponse, const char* text)
{
    const QString name = QString::fromLatin1(sender);
    return server::InstantMessage { name, NameKey::of(name), autoResponse,
        QString::fromLatin1(text) };
}

// After the name, the arguments follow the order of the wire fields: online flag, evil, sign-on
// time, idle, class. As in Im(), the key is made from the name given.
server::BuddyUpdate Update(
    const char* name, bool online, int evil, qint64 signOnTime, int idle, const char* userClass)
{
    const QString written = QString::fromLatin1(name);
    return server::BuddyUpdate { written, NameKey::of(written), online, evil, signOnTime, idle,
        QString::fromLatin1(userClass) };
}

const char* Describe(const ServerMessage& message)
{
    // index() picks the entry, so the names must stand in the order of the variant's alternatives.
    // A new alternative needs its name at the same position, or later kinds are misnamed and the
    // last one reads past the array.
    static const char* const names[]
        = { "Config", "SignOn", "BuddyUpdate", "Error", "InstantMessage", "Other" };
    return names[message.index()];
}

} // namespace

// QtTest pairs slots by name: a slot ending in _data fills the table, and the slot without the
// suffix runs once for each row of it. Renaming one of a pair means renaming the other.
class TestServerMessage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data();
    void parse();
    void keys_data();
    void keys();
    void userClass_data();
    void userClass();
};

void TestServerMessage::parse_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<ServerMessage>("expected");
    const auto row = [](const char* name, const QByteArray& payload, const ServerMessage& message) {
        QTest::newRow(name) << payload << message;
    };
    row("config", "CONFIG:g Friends\nb Bob\n",
        server::Config { QStringLiteral("g Friends\nb Bob\n") });
    row("config without a colon is an empty list", "CONFIG", server::Config {});
    // Only the first colon separates word from list, so "a:b" stays in one piece.
    row("config keeps its colons", "CONFIG:a:b", server::Config { QStringLiteral("a:b") });
    row("word in any case", "config:x", server::Config { QStringLiteral("x") });
    row("sign-on", "SIGN_ON:TOC1.0", server::SignOn { QStringLiteral("TOC1.0") });
    row("sign-on without a version", "Sign_On", server::SignOn {});
    row("buddy online, every field", "UPDATE_BUDDY:Bob Smith:T:25:1700000000:12: OU",
        Update("Bob Smith", true, 25, 1700000000, 12, " OU"));
    // The three blanks of the class must survive. Trimming them would lose the positions that the
    // class is read by.
    row("buddy offline",
        "UPDATE_BUDDY:Bob Smith:F:0:0:0:   ", Update("Bob Smith", false, 0, 0, 0, "   "));
    // The online flag is compared with its case, unlike the auto-response flag below, where "t"
    // does count as T.
    row("lower-case flag is not online", "UPDATE_BUDDY:Bob:t:0:0:0: O ",
        Update("Bob", false, 0, 0, 0, " O "));
    row("no online flag counts as online", "UPDATE_BUDDY:Bob", Update("Bob", true, 0, 0, 0, ""));
    row("short text: missing fields are zero", "UPDATE_BUDDY:Bob:T",
        Update("Bob", true, 0, 0, 0, ""));
    // The class ends at the next colon, unlike a list or a message text, which keeps its colons.
    row("fields after the class are not part of it", "UPDATE_BUDDY:Bob:T:0:1:0: OU:more:colons",
        Update("Bob", true, 0, 1, 0, " OU"));
    // Each of "x", "soon" and "-" turns into 0 by itself. One bad number does not discard the
    // update or the fields after it.
    row("unreadable numbers are zero", "UPDATE_BUDDY:Bob:T:x:soon:-:A",
        Update("Bob", true, 0, 0, 0, "A"));
    // A sign-on time no clock can show is no sign-on time.
    row("sign-on time 10^17: unknown", "UPDATE_BUDDY:Bob:T:0:100000000000000000:0: O",
        Update("Bob", true, 0, 0, 0, " O"));
    row("sign-on time before the epoch: unknown", "UPDATE_BUDDY:Bob:T:0:-1700000000:0: O",
        Update("Bob", true, 0, 0, 0, " O"));
    row("sign-on time past a 64-bit number: unknown",
        "UPDATE_BUDDY:Bob:T:0:99999999999999999999:0: O", Update("Bob", true, 0, 0, 0, " O"));
    // This row and the next one pin the limit from both sides: 253402300799 is kept as it is, and
    // one second more becomes 0.
    row("sign-on time, the last second of 9999", "UPDATE_BUDDY:Bob:T:0:253402300799:0: O",
        Update("Bob", true, 0, 253402300799, 0, " O"));
    row("sign-on time, a second after 9999", "UPDATE_BUDDY:Bob:T:0:253402300800:0: O",
        Update("Bob", true, 0, 0, 0, " O"));
    // Some servers end a payload with a NUL: it belongs to no field.
    row("class ended by a NUL: away", QByteArray("UPDATE_BUDDY:Bob:T:0:0:0:OU\0", 28),
        Update("Bob", true, 0, 0, 0, "OU"));
    // The length is passed because a QByteArray made from a bare literal stops at the first NUL.
    // Here it is 25 bytes up to the last colon, 2 for "O " and 1 for the NUL, 28 in all.
    row("class ended by a NUL: present", QByteArray("UPDATE_BUDDY:Bob:T:0:0:0:O \0", 28),
        Update("Bob", true, 0, 0, 0, "O "));
    row("positional class ended by NULs", QByteArray("UPDATE_BUDDY:Bob:T:0:0:0:AU \0\0", 30),
        Update("Bob", true, 0, 0, 0, "AU "));
    // The NULs stand before the inner colons as well, so they have to be dropped from each field
    // and not just from the end of the payload. "25\0" must still read as 25.
    row("every field ended by a NUL",
        QByteArray("UPDATE_BUDDY:Bob\0:F\0:25\0:1700000000\0:12\0: OU\0", 45),
        Update("Bob", false, 25, 1700000000, 12, " OU"));
    row("short update ended by a NUL", QByteArray("UPDATE_BUDDY:Bob:T\0", 19),
        Update("Bob", true, 0, 0, 0, ""));
    row("config ended by a NUL", QByteArray("CONFIG:g Friends\nb Bob\n\0", 24),
        server::Config { QStringLiteral("g Friends\nb Bob\n") });
    row("sign-on ended by a NUL", QByteArray("SIGN_ON:TOC1.0\0", 15),
        server::SignOn { QStringLiteral("TOC1.0") });
    // The NUL has to go before the word is matched, or this would come out as Other.
    row("word alone ended by a NUL", QByteArray("SIGN_ON\0", 8), server::SignOn {});
    row("error arguments ended by NULs", QByteArray("ERROR:901:bob\0:smith\0\0", 22),
        server::Error { 901, { QStringLiteral("bob"), QStringLiteral("smith") } });
    row("error with arguments", "ERROR:901:bob smith",
        server::Error { 901, { QStringLiteral("bob smith") } });
    row("error, several arguments", "ERROR:999:odd:thing",
        server::Error { 999, { QStringLiteral("odd"), QStringLiteral("thing") } });
    // Without a second colon the argument list is empty; it does not hold one empty argument.
    row("error code alone", "ERROR:980", server::Error { 980, {} });
    row("error code ended by NULs", QByteArray("ERROR:980\0\0", 11), server::Error { 980, {} });
    row("error without a code", "ERROR", server::Error {});
    // The code is read in base ten, so a leading zero does not make it octal.
    row("error code read as a number", "ERROR:0983", server::Error { 983, {} });
    // A code must be a number as a whole: "98x" gives 0, not 98, and the arguments are still kept.
    row("error code that is no number", "ERROR:98x:bob",
        server::Error { 0, { QStringLiteral("bob") } });
    row("error code left empty", "ERROR::bob", server::Error { 0, { QStringLiteral("bob") } });
    row("instant message", "IM_IN:Alice Jones:F:<HTML>who</HTML>",
        Im("Alice Jones", false, "<HTML>who</HTML>"));
    row("instant message keeps its colons", "IM_IN:alice:F:last bob: at 10:30",
        Im("alice", false, "last bob: at 10:30"));
    row("auto-response", "IM_IN:alice:T:I am away", Im("alice", true, "I am away"));
    row("auto-response flag in any case", "im_in:alice:t:away", Im("alice", true, "away"));
    // The flag field must be exactly one T, in either case. Starting with T is not enough.
    row("flag other than T is no auto-response", "IM_IN:alice:TRUE:x", Im("alice", false, "x"));
    row("instant message, empty text", "IM_IN:alice:F:", Im("alice", false, ""));
    row("instant message without a text", "IM_IN:alice:T", Im("alice", true, ""));
    // A missing flag means false here, whereas an update without its flag counts as online.
    row("instant message, sender alone", "IM_IN:alice", Im("alice", false, ""));
    row("instant message, nothing", "IM_IN", Im("", false, ""));
    row("instant message fields ended by NULs", QByteArray("IM_IN:alice\0:T\0:hi\0\0", 20),
        Im("alice", true, "hi"));
    // For a word that is not handled only the word is kept; what follows the colon is dropped.
    row("other words", "NICK:Brindle Bot", server::Other { QStringLiteral("NICK") });
    row("other word upper-cased", "eviled:10:", server::Other { QStringLiteral("EVILED") });
    row("empty payload", QByteArray(), server::Other {});
    // The word is what stands before the first colon, here nothing, so the CONFIG after it is not
    // taken for one.
    row("colon first", ":CONFIG", server::Other {});
}

void TestServerMessage::parse()
{
    QFETCH(QByteArray, payload);
    QFETCH(ServerMessage, expected);
    const ServerMessage parsed = ParseServerMessage(payload);
    // The kinds are compared first because QCOMPARE prints both names, say "Config" and "Other",
    // while the QVERIFY below can only report that the messages differ.
    QCOMPARE(Describe(parsed), Describe(expected));
    QVERIFY(parsed == expected);
}

// The key of the name a message names is made as it is read: every lookup
// of the update or the message takes it from there.
void TestServerMessage::keys_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("key");
    // Both blanks inside the name go, not just one, and the letters are lower-cased.
    QTest::newRow("update") << QByteArray("UPDATE_BUDDY:Bob  Smith:T:0:0:0: O ")
                            << QStringLiteral("bobsmith");
    QTest::newRow("departing, normalized already")
        << QByteArray("UPDATE_BUDDY:bobsmith:F:0:0:0:   ") << QStringLiteral("bobsmith");
    QTest::newRow("instant message")
        << QByteArray("IM_IN:Alice Jones:F:hi") << QStringLiteral("alicejones");
    // The NULs must be off the field before the key is made, or the lookup key would be "alice"
    // with two NULs after it.
    QTest::newRow("sender with NULs after it")
        << QByteArray("IM_IN:ALICE\0\0:F:hi", 18) << QStringLiteral("alice");
}

void TestServerMessage::keys()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, key);
    const ServerMessage parsed = ParseServerMessage(payload);
    if (const auto* update = std::get_if<server::BuddyUpdate>(&parsed)) {
        QCOMPARE(update->key.text(), key);
    } else {
        const auto* im = std::get_if<server::InstantMessage>(&parsed);
        // get_if gives null for any other kind of message. QVERIFY leaves the function then, so
        // the next line never follows a null pointer.
        QVERIFY(im);
        QCOMPARE(im->senderKey.text(), key);
    }
}

void TestServerMessage::userClass_data()
{
    QTest::addColumn<QString>("userClass");
    QTest::addColumn<int>("presence");
    const auto row = [](const char* userClass, ClassPresence presence) {
        // The class text doubles as the row's name. The presence is stored as an int, so
        // ClassPresence needs no metatype declaration.
        QTest::newRow(userClass) << QString::fromLatin1(userClass) << int(presence);
    };
    row("AU ", ClassPresence::Present);
    row(" OU", ClassPresence::Away);
    row(" O ", ClassPresence::Present);
    row("AOU", ClassPresence::Away);
    row("ABC", ClassPresence::Unknown);
    row("OU", ClassPresence::Away);
    row("U", ClassPresence::Present);
    row("A", ClassPresence::Present);
    row(" A O U ", ClassPresence::Away);
    // Position counts as well as the letters: "AOU" is Away, and the same letters in this order
    // are Unknown.
    row("OUA", ClassPresence::Unknown);
    row("AOUU", ClassPresence::Away);
    row("", ClassPresence::Unknown);
    row("    ", ClassPresence::Unknown);
    // Case counts too: "OU" is Away, "ou" is Unknown.
    row("ou", ClassPresence::Unknown);
    row("X U", ClassPresence::Away);
}

void TestServerMessage::userClass()
{
    QFETCH(QString, userClass);
    QFETCH(int, presence);
    QCOMPARE(int(PresenceOfClass(userClass)), presence);
}

// No application object is created, which is enough because the slots call plain functions and
// need no event loop.
QTEST_APPLESS_MAIN(TestServerMessage)
#include "tst_servermessage.moc"
