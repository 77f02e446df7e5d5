// The Notify key, the recipients and the message template: pure text rules,
// every case a row.
#include "protocol/notification.h"

#include <QtTest>

using namespace brindle;

namespace {

using Events = QList<NotifyEvent>;

} // namespace

// Qt Test calls each _data slot once to build a table, then runs the slot of the same name once
// for every row. The names and types in addColumn must therefore match those in QFETCH, or the
// fetch fails at run time.
class TestNotification : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void notify_data();
    void notify();
    void recipients_data();
    void recipients();
    void expand_data();
    void expand();
};

void TestNotification::notify_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Events>("events");
    QTest::addColumn<QStringList>("unknown");
    QTest::addColumn<QString>("written");

    // The row that uses this list writes the words in another order, so events must come out in
    // this fixed order and not as typed.
    const Events all { NotifyEvent::SignOn, NotifyEvent::SignOff, NotifyEvent::Back,
        NotifyEvent::Unidle };
    // A missing key means SignOn, and the choice writes the default out as "signon" instead of
    // staying empty.
    QTest::newRow("absent") << QString() << Events { NotifyEvent::SignOn } << QStringList {}
                            << QStringLiteral("signon");
    QTest::newRow("blanks and commas only")
        << QStringLiteral(" , ,") << Events { NotifyEvent::SignOn } << QStringList {}
        << QStringLiteral("signon");
    QTest::newRow("all four, any order, blanks")
        << QStringLiteral(" unidle ,back,signoff , signon") << all << QStringList {}
        << QStringLiteral("signon,signoff,back,unidle");
    // A repeated word adds its event once, so the list never needs a check for duplicates later.
    QTest::newRow("twice is once") << QStringLiteral("back,back") << Events { NotifyEvent::Back }
                                   << QStringList {} << QStringLiteral("back");
    // An unknown word is trimmed, collected and left out of the written text, while the known
    // words around it still take effect.
    QTest::newRow("unknown word beside known ones")
        << QStringLiteral("signon, away,signoff")
        << Events { NotifyEvent::SignOn, NotifyEvent::SignOff }
        << QStringList { QStringLiteral("away") } << QStringLiteral("signon,signoff");
    // The default does not step in here: text that holds only unknown words gives no events at
    // all, and the written form is empty.
    QTest::newRow("letter case counts") << QStringLiteral("SignOn") << Events {}
                                        << QStringList { QStringLiteral("SignOn") } << QString();
}

// The read-back check is limited to rows without unknown words. With "SignOn" the written text is
// empty, and parsing that gives the default SignOn event, not the empty list.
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
    QTest::addColumn<bool>("error");

    // Blanks go, inside the name as well as around it, but the letter case stays.
    QTest::newRow("one, as today")
        << QStringLiteral(" Alice Smith ") << QStringList { QStringLiteral("AliceSmith") } << false;
    // Empty text gives a list with one empty name, not an empty list, so code that walks the names
    // still gets one turn.
    QTest::newRow("nobody: the empty name of today")
        << QString() << QStringList { QString() } << false;
    // The empty entry between the two commas is dropped.
    QTest::newRow("commas and blanks")
        << QStringLiteral("alice, carol ,,dave")
        << QStringList { QStringLiteral("alice"), QStringLiteral("carol"), QStringLiteral("dave") }
        << false;
    // Duplicates are found by ignoring blanks and letter case, and the first spelling wins: all
    // three entries reduce to "alicesmith", so only "AliceSmith" remains.
    QTest::newRow("the same name twice, normalized")
        << QStringLiteral("Alice Smith, alicesmith,ALICE SMITH")
        << QStringList { QStringLiteral("AliceSmith") } << false;
    // The placeholder comes out as BuddyRecipient and takes part in the duplicate check like a
    // name.
    QTest::newRow("the buddy themselves")
        << QStringLiteral("{buddy}, alice, {buddy}")
        << QStringList { BuddyRecipient, QStringLiteral("alice") } << false;
    // Builds "n1,n2,...,n10," with a comma at the end, so that the later rows can append one more
    // entry. In the "ten" row that last comma must not count as a recipient.
    QStringList ten;
    QString written;
    for (int i = 1; i <= 10; ++i) {
        ten << QStringLiteral("n%1").arg(i);
        written += QStringLiteral("n%1,").arg(i);
    }
    QTest::newRow("ten") << written << ten << false;
    // Going over the limit sets the error but still leaves the first ten names in the list.
    QTest::newRow("eleven: an error") << written + QStringLiteral("n11") << ten << true;
    // "N 1" is the same name as "n1", so the limit applies to what is left after duplicates:
    // eleven entries, ten names.
    QTest::newRow("eleven written, ten after duplicates")
        << written + QStringLiteral("N 1") << ten << false;
}

void TestNotification::recipients()
{
    QFETCH(QString, text);
    QFETCH(QStringList, names);
    QFETCH(bool, error);
    const Recipients recipients = ParseRecipients(text);
    QCOMPARE(recipients.names, names);
    QCOMPARE(!recipients.error.isEmpty(), error);
    if (error)
        QVERIFY(recipients.error.contains(QStringLiteral("at most 10")));
}

void TestNotification::expand_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expanded");

    QTest::newRow("no placeholders: unchanged")
        << QStringLiteral("Ping from the bot") << QStringLiteral("Ping from the bot");
    QTest::newRow("every placeholder")
        << QStringLiteral("{buddy} ({group}) {event} at {time}")
        << QStringLiteral("Bob \"B\" Smith (Friends) signed on at 09:05");
    // Doubled braces are read from left to right: "{{" gives "{", "buddy" is plain text, "}}"
    // gives "}". After the real {buddy}, the remaining "}}" gives the last "}".
    QTest::newRow("doubled braces") << QStringLiteral("{{buddy}} is {buddy}}}")
                                    << QStringLiteral("{buddy} is Bob \"B\" Smith}");
    // Placeholder words must match exactly, case included. An unknown, empty or unclosed one is
    // copied as it stands and is no error.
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
    // The values are given by position: buddy, group, event, time. The expected texts in the rows
    // depend on exactly these four, so a change here means changing the rows too.
    const TemplateValues values { QStringLiteral("Bob \"B\" Smith"), QStringLiteral("Friends"),
        NotifyEventText(NotifyEvent::SignOn), QStringLiteral("09:05") };
    QCOMPARE(ExpandTemplate(text, values), expanded);
    // A value holding a placeholder is not expanded again.
    const TemplateValues tricky { QStringLiteral("{group}"), QStringLiteral("G"), {}, {} };
    // A second pass over the result would turn "{group}" into "G".
    QCOMPARE(ExpandTemplate(QStringLiteral("{buddy}"), tricky), QStringLiteral("{group}"));
}

QTEST_GUILESS_MAIN(TestNotification)
#include "tst_notification.moc"
