// The Notify key, the recipients and the message template: pure text rules,
// every case a row.
#include "notify/notification.h"

#include <QtTest>

using namespace brindle;

namespace {

using Events = QList<PresenceEvent>;

} // namespace

// Qt Test runs each private slot as a test and first calls the slot of the same name ending in
// _data to fill its table. The two names must stay in step, and so must the column names given to
// addColumn and those read with QFETCH, or the test stops on missing data.
class TestNotification : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void notify_data();
    void notify();
    void recipients_data();
    void recipients();
    void recipientsFor_data();
    void recipientsFor();
    void expand_data();
    void expand();
};

void TestNotification::notify_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Events>("events");
    QTest::addColumn<QStringList>("unknown");
    QTest::addColumn<QString>("written");

    // The order the events are expected in, whatever order the text has them in. The row that
    // writes unidle first and signon last must still give this list.
    const Events all { PresenceEvent::SignOn, PresenceEvent::SignOff, PresenceEvent::Back,
        PresenceEvent::Unidle };
    // A null text gives the default, sign-on, and is written out as that word rather than as
    // nothing.
    QTest::newRow("absent") << QString() << Events { PresenceEvent::SignOn } << QStringList {}
                            << QStringLiteral("signon");
    // Separators with no word between them count as no value, so the default applies here too.
    // Choosing no event takes the word none.
    QTest::newRow("blanks and commas only")
        << QStringLiteral(" , ,") << Events { PresenceEvent::SignOn } << QStringList {}
        << QStringLiteral("signon");
    QTest::newRow("all four, any order, blanks")
        << QStringLiteral(" unidle ,back,signoff , signon") << all << QStringList {}
        << QStringLiteral("signon,signoff,back,unidle");
    QTest::newRow("twice is once") << QStringLiteral("back,back") << Events { PresenceEvent::Back }
                                   << QStringList {} << QStringLiteral("back");
    // The unknown word is reported without its leading blank and does not spoil the known words
    // around it. It is left out of the text written.
    QTest::newRow("unknown word beside known ones")
        << QStringLiteral("signon, leaves,signoff")
        << Events { PresenceEvent::SignOn, PresenceEvent::SignOff }
        << QStringList { QStringLiteral("leaves") } << QStringLiteral("signon,signoff");
    // An unknown word alone does not bring back the default: the value was given, so the choice is
    // empty and is written as none. Compare the absent value, which gives sign-on.
    QTest::newRow("letter case counts")
        << QStringLiteral("SignOn") << Events {} << QStringList { QStringLiteral("SignOn") }
        << QStringLiteral("none");
    QTest::newRow("all six") << QStringLiteral("idle,away,unidle,back,signoff,signon")
                             << Events { PresenceEvent::SignOn, PresenceEvent::SignOff,
                                    PresenceEvent::Back, PresenceEvent::Unidle, PresenceEvent::Away,
                                    PresenceEvent::Idle }
                             << QStringList {}
                             << QStringLiteral("signon,signoff,back,unidle,away,idle");
    // The word none is known, so it must not turn up in the unknown list, and blanks around it do
    // not matter.
    QTest::newRow("none: no event")
        << QStringLiteral(" none ") << Events {} << QStringList {} << QStringLiteral("none");
    QTest::newRow("none beside an event: the event")
        << QStringLiteral("none,away") << Events { PresenceEvent::Away } << QStringList {}
        << QStringLiteral("away");
}

void TestNotification::notify()
{
    QFETCH(QString, text);
    QFETCH(Events, events);
    QFETCH(QStringList, unknown);
    QFETCH(QString, written);
    const NotifyChoice choice = ParseNotify(text);
    QCOMPARE(choice.events, events);
    QCOMPARE(choice.unknown, unknown);
    QCOMPARE(choice.text(), written);
    // What is written reads back as the same choice.
    if (unknown.isEmpty())
        QCOMPARE(ParseNotify(choice.text()).events, events);
}

void TestNotification::recipients_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("names");
    // What the error says, or nothing when the value can be used.
    QTest::addColumn<QString>("error");

    // Pieces of the error text, looked for inside the whole message. The limit is spelled out here
    // and again in the loop that builds the ten names, so a new limit means changing both.
    const QString tooMany = QStringLiteral("at most 10");
    const QString nobody = QStringLiteral("names no recipient");
    // Blanks go from the middle of a name as well as from its ends, while its letter case stays as
    // written.
    QTest::newRow("one, as today") << QStringLiteral(" Alice Smith ")
                                   << QStringList { QStringLiteral("AliceSmith") } << QString();
    QTest::newRow("nobody: an error") << QString() << QStringList {} << nobody;
    QTest::newRow("only commas: nobody") << QStringLiteral(",") << QStringList {} << nobody;
    QTest::newRow("commas and blanks only: nobody")
        << QStringLiteral(" , ,  ,") << QStringList {} << nobody;
    QTest::newRow("commas and blanks")
        << QStringLiteral("alice, carol ,,dave")
        << QStringList { QStringLiteral("alice"), QStringLiteral("carol"), QStringLiteral("dave") }
        << QString();
    // Names are compared without blanks and letter case, so the three are one recipient. The
    // spelling kept is that of the first, less its blank.
    QTest::newRow("the same name twice, normalized")
        << QStringLiteral("Alice Smith, alicesmith,ALICE SMITH")
        << QStringList { QStringLiteral("AliceSmith") } << QString();
    // The placeholder stays in the list as a marker, at the place where it was first written. The
    // buddy's name is put in later, by RecipientsFor.
    QTest::newRow("the buddy themselves")
        << QStringLiteral("{buddy}, alice, {buddy}")
        << QStringList { BuddyRecipient, QStringLiteral("alice") } << QString();
    QTest::newRow("the buddy alone")
        << QStringLiteral("{buddy}") << QStringList { BuddyRecipient } << QString();
    // QStringLiteral takes its length from the array, so the NULs really are in the text. The
    // first name becomes alice and so a duplicate of the second, and the last piece, a NUL alone,
    // is no name at all.
    QTest::newRow("NULs left out of a name")
        << QStringLiteral("al\0ice, alice,\0") << QStringList { QStringLiteral("alice") }
        << QString();
    QTest::newRow("quotes and backslashes kept for escaping")
        << QStringLiteral("a\"b\\c") << QStringList { QStringLiteral("a\"b\\c") } << QString();
    QStringList ten;
    QString written;
    // Ends as "n1,n2,...,n10," with a comma last, so that the rows below can append an eleventh
    // name. The row of ten uses it as it is: the trailing comma adds no recipient.
    for (int i = 1; i <= 10; ++i) {
        ten << QStringLiteral("n%1").arg(i);
        written += QStringLiteral("n%1,").arg(i);
    }
    QTest::newRow("ten") << written << ten << QString();
    // Too many names is an error, yet the first ten are still returned beside it.
    QTest::newRow("eleven: an error") << written + QStringLiteral("n11") << ten << tooMany;
    // "N 1" has the same key as n1, so ten names remain. The limit counts names after duplicates
    // are dropped, not pieces of text.
    QTest::newRow("eleven written, ten after duplicates")
        << written + QStringLiteral("N 1") << ten << QString();
}

void TestNotification::recipients()
{
    QFETCH(QString, text);
    QFETCH(QStringList, names);
    QFETCH(QString, error);
    const Recipients recipients = ParseRecipients(text);
    QCOMPARE(recipients.names, names);
    // Each name has its key beside it; {buddy} has none.
    QList<NameKey> keys;
    // The marker gets an empty key rather than being skipped, so names and keys keep the same
    // length and the same index.
    for (const QString& name : names)
        keys.append(name == BuddyRecipient ? NameKey() : NameKey::of(name));
    QCOMPARE(recipients.keys, keys);
    // Needed beside the check below: every string contains the empty string, so in a row that
    // expects no error the check below would pass whatever the error said.
    QCOMPARE(recipients.error.isEmpty(), error.isEmpty());
    QVERIFY2(recipients.error.contains(error), qPrintable(recipients.error));
}

void TestNotification::recipientsFor_data()
{
    // "Person To Msg" as written, the buddy the event is about, whom the
    // messages go to.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("buddy");
    QTest::addColumn<QStringList>("names");

    const auto list = [](std::initializer_list<const char*> names) {
        QStringList out;
        for (const char* name : names)
            out.append(QString::fromLatin1(name));
        return out;
    };
    QTest::newRow("no {buddy}: as written")
        << QStringLiteral("carol, alice") << QStringLiteral("Bob") << list({ "carol", "alice" });
    QTest::newRow("the buddy, compacted")
        << QStringLiteral("{buddy}, alice") << QStringLiteral("Bob Smith")
        << list({ "BobSmith", "alice" });
    // The placeholder comes first and becomes BobSmith; "bob smith" then has the same key and is
    // dropped.
    QTest::newRow("the buddy also named: once, where first written") << QStringLiteral(
        "{buddy}, bob smith") << QStringLiteral("Bob Smith") << list({ "BobSmith" });
    // The other way round: the written name is already there when the placeholder is reached, so
    // the lower-case spelling stays.
    QTest::newRow("named before the buddy: once, as written")
        << QStringLiteral("bobsmith, {buddy}, alice") << QStringLiteral("Bob Smith")
        << list({ "bobsmith", "alice" });
    // The name is empty once its blanks are gone, and no message may be addressed to an empty
    // name.
    QTest::newRow("a buddy named by blanks only: left out")
        << QStringLiteral("{buddy}, alice") << QStringLiteral("   ") << list({ "alice" });
    QTest::newRow("a buddy with NULs: left out of the name")
        << QStringLiteral("{buddy}") << QStringLiteral("bo\0b\0") << list({ "bob" });
    // Two characters long, so a test for an empty string before the NULs are removed would let it
    // through.
    QTest::newRow("a buddy of NULs only: nobody")
        << QStringLiteral("{buddy}") << QString(2, QChar(0)) << QStringList {};
    QTest::newRow("quotes and backslashes stay for escaping")
        << QStringLiteral("{buddy}") << QStringLiteral("a \"b\\") << list({ "a\"b\\" });
}

void TestNotification::recipientsFor()
{
    QFETCH(QString, text);
    QFETCH(QString, buddy);
    QFETCH(QStringList, names);
    QCOMPARE(RecipientsFor(ParseRecipients(text), buddy), names);
}

void TestNotification::expand_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expanded");

    QTest::newRow("no placeholders: unchanged")
        << QStringLiteral("Ping from the bot") << QStringLiteral("Ping from the bot");
    // The quotes inside the buddy's name come out as they are: expanding does no escaping. The
    // expected texts use the values fixed in expand().
    QTest::newRow("every placeholder")
        << QStringLiteral("{buddy} ({group}) {event} at {time}")
        << QStringLiteral("Bob \"B\" Smith (Friends) signed on at 09:05");
    // Read from the left: "{{" gives "{", "buddy" is plain text, "}}" gives "}". Then {buddy}
    // takes its value, and the "}}" left over gives one more "}".
    QTest::newRow("doubled braces") << QStringLiteral("{{buddy}} is {buddy}}}")
                                    << QStringLiteral("{buddy} is Bob \"B\" Smith}");
    // An unknown word, a known one in other letter case, an empty pair and a placeholder never
    // closed are all copied as written.
    QTest::newRow("other words stay")
        << QStringLiteral("{name} {Buddy} {} {buddy") << QStringLiteral("{name} {Buddy} {} {buddy");
    QTest::newRow("a lone brace") << QStringLiteral("a } b { c") << QStringLiteral("a } b { c");
    QTest::newRow("beyond Latin-1 stays") << QStringLiteral("\u4e2d {buddy} \u00e9")
                                          << QStringLiteral("\u4e2d Bob \"B\" Smith \u00e9");
    QTest::newRow("values are not read again")
        << QStringLiteral("{group}") << QStringLiteral("Friends");
}

void TestNotification::expand()
{
    QFETCH(QString, text);
    QFETCH(QString, expanded);
    // The values go by position: buddy, group, event, time.
    const TemplateValues values { QStringLiteral("Bob \"B\" Smith"), QStringLiteral("Friends"),
        PresenceText(PresenceEvent::SignOn), QStringLiteral("09:05") };
    QCOMPARE(ExpandTemplate(text, values), expanded);
    // A value holding a placeholder is not expanded again.
    const TemplateValues tricky { QStringLiteral("{group}"), QStringLiteral("G"), {}, {} };
    QCOMPARE(ExpandTemplate(QStringLiteral("{buddy}"), tricky), QStringLiteral("{group}"));
}

QTEST_GUILESS_MAIN(TestNotification)
#include "tst_notification.moc"
