// The owner's watches and messages left without a connection: every reply
// of next, forget, tell and untell, their limits, what each presence change
// tells and to whom, exactly once across a restart on the same store, and
// a store that fails.
#include "commands/errands.h"

#include <QTest>

using namespace brindle;

namespace {

// Local time, in the test's time zone.
qint64 At(int year, int month, int day, int hour, int minute)
{
    // Built from local time because the expected IMs show a local date and time; the rows then
    // read 21:47 in whatever zone the test runs.
    return QDateTime(QDate(year, month, day), QTime(hour, minute)).toMSecsSinceEpoch();
}

const qint64 Evening = At(2027, 1, 4, 21, 47);

// The buddies of the stored list.
const QStringList Listed { QStringLiteral("Bob Smith"), QStringLiteral("Carol"),
    QStringLiteral("Dave"), QStringLiteral("Al Ice") };

// online: one buddy a line, "Name" or "Name away" or "Name idle".
CommandFacts Facts(const QStringList& online, qint64 nowMs = Evening)
{
    // Builds what a command can know at the moment it is asked: the time, who is online and which
    // names are on the list.
    CommandFacts facts;
    facts.nowMs = nowMs;
    for (const QString& line : online) {
        QString name = line;
        bool away = false;
        int idle = 0;
        // Both suffixes are five characters long with their blank, hence chop(5). Without a suffix
        // the buddy is online, neither away nor idle.
        if (name.endsWith(u" away")) {
            name.chop(5);
            away = true;
        } else if (name.endsWith(u" idle")) {
            name.chop(5);
            idle = 7;
        }
        facts.online.append(OnlineBuddy {
            name, QStringLiteral("Friends"), std::nullopt, away, idle, NameKey::of(name) });
    }
    // Compares by key but returns the name as Listed spells it, which is how "BOBSMITH" comes back
    // as "Bob Smith" in replies and stored items. An empty result means the name is not on the
    // list.
    facts.listedName = [](const NameKey& key) -> std::optional<QString> {
        for (const QString& name : Listed) {
            if (NameKey::of(name) == key)
                return name;
        }
        return std::nullopt;
    };
    return facts;
}

// A store that keeps in memory and fails when told to.
class Store final : public WaitingItems {
public:
    // While failing is set, add() and all() return no value and remove() returns false, all
    // without touching memory. Items kept before the failure are still there once the flag is
    // cleared.
    std::optional<qint64> add(const WaitingItem& item) override
    {
        return failing ? std::nullopt : memory.add(item);
    }
    bool remove(const QList<qint64>& ids) override { return !failing && memory.remove(ids); }
    std::optional<QList<WaitingItem>> all(WaitingKind kind) override
    {
        return failing ? std::nullopt : memory.all(kind);
    }
    // This text ends up in the owner's reply and in ErrandTold::failure, so the tests look for
    // "disk full" in both.
    QString problem() const override { return failing ? QStringLiteral("disk full") : QString(); }

    // Every item, one line each: "watch alice Bob Smith", "message alice
    // Carol: text".
    QStringList lines()
    {
        // Reads memory directly, past the failing flag, so a test can look at the items at any
        // time. Watches come before messages whatever order they were asked in, and the expected
        // rows follow that.
        QStringList result;
        const QList<WaitingItem> watches = *memory.all(WaitingKind::Watch);
        for (const WaitingItem& item : watches)
            result.append(QStringLiteral("watch ") + item.owner() + u' ' + item.buddy());
        const QList<WaitingItem> messages = *memory.all(WaitingKind::Message);
        for (const WaitingItem& item : messages)
            result.append(QStringLiteral("message ") + item.owner() + u' ' + item.buddy()
                + QStringLiteral(": ") + item.text());
        return result;
    }

    bool failing = false;
    MemoryWaitingItems memory;
};

// "alice: tell Carol hi" asked of errands.
ErrandOutcome Ask(Errands& errands, const QString& line, const CommandFacts& facts)
{
    // Splits at the first colon, so an owner's name may hold blanks but no colon, while the
    // command's text may hold more of them. The blank after the colon goes to ReadCommand with the
    // rest.
    const qsizetype colon = line.indexOf(u':');
    const OwnerCommand command = ReadCommand(line.mid(colon + 1));
    // A word that is not handled gives a reply no row expects, so a mistyped row fails instead of
    // passing unnoticed.
    if (!Errands::handles(command.word))
        return { { QStringLiteral("not an errand") }, {}, {} };
    return errands.answer(line.left(colon), command, facts);
}

// The IMs as "to: text".
QStringList Ims(const ErrandOutcome& outcome)
{
    // Keeps the order of the IMs, which the rows compare too: a buddy gets the message before its
    // owner hears of the delivery.
    QStringList lines;
    for (const ErrandIm& im : outcome.ims)
        lines.append(im.recipient + QStringLiteral(": ") + im.text);
    return lines;
}

PresenceChange Change(PresenceEvent kind, const QString& buddy)
{
    PresenceChange change;
    change.kind = kind;
    change.buddy = buddy;
    change.buddyKey = NameKey::of(buddy);
    // A minute after the commands were asked. Messages told at this change must still show 21:47,
    // which proves that the time shown is when they were left, not when they were passed on.
    change.atMs = Evening + 60'000;
    return change;
}

// Lines of a table's row, written as plain literals or made earlier.
struct Lines {
    // Empty braces in a row choose this constructor, giving no lines.
    Lines() = default;
    Lines(std::initializer_list<const char*> lines)
    {
        for (const char* line : lines)
            list.append(QString::fromUtf8(line));
    }
    // Not explicit on purpose of use: none, watches and joined lists can be passed to row() where
    // other rows write braces with literals.
    Lines(const QStringList& lines)
        : list(lines)
    {
    }
    QStringList list;
};

} // namespace

class TestErrands : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each _data slot fills the table for the slot of the same name. The last two tests are
    // stories in several steps and need no table.
    void answer_data();
    void answer();
    void limits_data();
    void limits();
    void told_data();
    void told();
    void onceAcrossARestart();
    void aStoreThatFails();
};

void TestErrands::answer_data()
{
    // The columns are filled in this order by row() and by the rows written out below: commands
    // asked earlier, who is online, the command under test, then its reply, its IMs and the
    // store's lines afterwards.
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("online");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("reply");
    QTest::addColumn<QStringList>("ims");
    QTest::addColumn<QStringList>("kept");
    const QStringList none;
    const auto row
        = [](const char* name, const Lines& before, const Lines& online, const char* command,
              const Lines& reply, const Lines& ims, const Lines& kept) {
              QTest::newRow(name) << before.list << online.list << QString::fromUtf8(command)
                                  << reply.list << ims.list << kept.list;
          };
    // Three watches by two owners, asked with mixed spelling. The kept form has the buddy's name
    // as listed and the owner's as written, so "bob smith" turns into "Bob Smith" but "carol"
    // stays as it is.
    const QStringList watches { QStringLiteral("alice: next Carol"),
        QStringLiteral("alice: next bob smith"), QStringLiteral("carol: next Dave") };
    const QStringList keptWatches { QStringLiteral("watch alice Carol"),
        QStringLiteral("watch alice Bob Smith"), QStringLiteral("watch carol Dave") };

    row("next", none, none, "alice: next Bob Smith",
        { "I will tell you when Bob Smith is next online." }, none, { "watch alice Bob Smith" });
    row("next, the name as listed", none, none, "alice: next BOBSMITH",
        { "I will tell you when Bob Smith is next online." }, none, { "watch alice Bob Smith" });
    // The second request gets the same reply as the first, yet the store holds a single line,
    // since both spellings have one key.
    row("next, asked twice: one watch", { "alice: next Carol" }, none, "alice: next carol",
        { "I will tell you when Carol is next online." }, none, { "watch alice Carol" });
    row("next, another owner's watch of the same buddy", { "carol: next Dave" }, none,
        "alice: next Dave", { "I will tell you when Dave is next online." }, none,
        { "watch carol Dave", "watch alice Dave" });
    row("next, not on the list", none, none, "alice: next Zed", { "Zed is not on the buddy list." },
        none, none);
    // A buddy who is free right now is reported at once and no watch is stored. The next two rows
    // show that away or idle does not count as online for a watch, so there it is kept.
    row("next, online now", none, { "Bob Smith" }, "alice: next Bob Smith",
        { "Bob Smith is online now." }, none, none);
    row("next, online but away", none, { "Bob Smith away" }, "alice: next Bob Smith",
        { "I will tell you when Bob Smith is next online." }, none, { "watch alice Bob Smith" });
    row("next, online but idle", none, { "Bob Smith idle" }, "alice: next Bob Smith",
        { "I will tell you when Bob Smith is next online." }, none, { "watch alice Bob Smith" });
    // The list is the asking owner's alone: another owner's watch neither shows up nor is removed.
    row("next alone, nothing", { "carol: next Dave" }, none, "alice: next", { "No watches." }, none,
        { "watch carol Dave" });
    row("next alone, the owner's watches in order", watches, none, "alice: NEXT",
        { "Watching: Carol, Bob Smith." }, none, keptWatches);
    row("forget", watches, none, "alice: forget BobSmith", { "Stopped watching Bob Smith." }, none,
        { "watch alice Carol", "watch carol Dave" });
    // Owners cannot stop each other's watches. The reply is as if there were none, and the store
    // is unchanged.
    row("forget, another owner's", watches, none, "alice: forget Dave",
        { "You are not watching Dave." }, none, keptWatches);
    row("forget alone", watches, none, "alice: forget", { "Usage: forget NAME" }, none,
        keptWatches);

    row("tell", none, none, "alice: tell Carol see you at 8",
        { "I will pass your message to Carol when they are next online." }, none,
        { "message alice Carol: see you at 8" });
    row("tell, a name with a blank", none, none, "alice: tell bob smith lunch?",
        { "I will pass your message to Bob Smith when they are next online." }, none,
        { "message alice Bob Smith: lunch?" });
    // The text is stored as plain text: &lt; and &amp; become < and &, two blanks become one, and
    // a <BR> becomes a blank. It is escaped again when it is sent.
    row("tell, the text as typed: tags out, entities and blanks read", none, none,
        "alice: <HTML>tell Carol 5 &lt; 6 &amp;  <b>bold</b><BR>next line</HTML>",
        { "I will pass your message to Carol when they are next online." }, none,
        { "message alice Carol: 5 < 6 & bold next line" });
    row("tell, no text", none, none, "alice: tell Carol", { "Usage: tell NAME TEXT" }, none, none);
    row("tell, not on the list", none, none, "alice: tell Zed hello",
        { "Zed is not on the buddy list." }, none, none);
    // Unlike a watch, a message goes to a buddy who is online but away. The reply is the usual
    // one, the two IMs come with the same outcome, and nothing is left in the store. The typed &
    // is sent as &amp;.
    row("tell, online now: passed on at once, after the reply", none, { "Carol away" },
        "alice: tell Carol <b>hi</b> & bye",
        { "I will pass your message to Carol when they are next online." },
        { "Carol: Message from alice (2027-01-04 21:47): hi &amp; bye",
            "alice: Delivered your message to Carol." },
        none);
    // At most 800 characters, each counted once, a pair of UTF-16 halves too.
    const QString longest = QString(799, QLatin1Char('x')) + QStringLiteral("\U0001F600");
    // 799 letters and one emoji are 800 characters but 801 UTF-16 units, so a limit measured by
    // QString::size() would refuse this row. The row is written out because row() takes its
    // command as a plain literal.
    QTest::newRow("tell, the longest text")
        << QStringList {} << QStringList {} << QStringLiteral("alice: tell Carol ") + longest
        << QStringList { QStringLiteral(
               "I will pass your message to Carol when they are next online.") }
        << QStringList {} << QStringList { QStringLiteral("message alice Carol: ") + longest };
    // One more letter makes 801 characters. The reply gives that count and nothing is stored, not
    // even a shortened text.
    QTest::newRow("tell, a character too many")
        << QStringList {} << QStringList {} << QStringLiteral("alice: tell Carol x") + longest
        << QStringList { QStringLiteral(
               "Your message is 801 characters long; at most 800 can be passed on.") }
        << QStringList {} << QStringList {};
    row("tell alone, nothing", none, none, "alice: tell", { "No waiting messages." }, none, none);
    // Buddies are listed in the order of their first message, and a count appears from two on.
    // Carol has "one" and "three", hence (2); the message that carol left for Dave is not alice's
    // and is not counted.
    row("tell alone, each buddy once with a count",
        { "alice: tell Carol one", "alice: tell Dave two", "carol: tell Dave other",
            "alice: tell carol three" },
        none, "alice: tell", { "Waiting messages: Carol (2), Dave." }, none,
        { "message alice Carol: one", "message alice Dave: two", "message carol Dave: other",
            "message alice Carol: three" });
    row("untell one", { "alice: tell Carol one", "alice: tell Dave two" }, none,
        "alice: untell Dave", { "Withdrew your message to Dave." }, none,
        { "message alice Carol: one" });
    // One command withdraws all of the owner's messages to that buddy, and the reply names their
    // number when there is more than one. The message from carol to the same buddy stays.
    row("untell several, another owner's kept",
        { "alice: tell Carol one", "carol: tell Carol mine", "alice: tell Carol two" }, none,
        "alice: untell CAROL", { "Withdrew your 2 messages to Carol." }, none,
        { "message carol Carol: mine" });
    row("untell, nothing waiting", { "carol: tell Dave x" }, none, "alice: untell Dave",
        { "No message of yours waits for Dave." }, none, { "message carol Dave: x" });
    row("untell alone", none, none, "alice: untell", { "Usage: untell NAME" }, none, none);
    // "Al Ice" and "alice" have one key, so the watch asked under one spelling is listed under the
    // other. The stored line keeps the spelling used when it was asked.
    row("the owner by key", { "Al Ice: next Carol" }, none, "alice: next", { "Watching: Carol." },
        none, { "watch Al Ice Carol" });
}

void TestErrands::answer()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, online);
    QFETCH(QString, command);
    QFETCH(QStringList, reply);
    QFETCH(QStringList, ims);
    QFETCH(QStringList, kept);
    Store store;
    Errands errands(store);
    const CommandFacts facts = Facts(online);
    // The earlier commands run with nobody online, so their watches and messages are stored and
    // wait. Only the command under test sees the row's online buddies.
    for (const QString& line : before)
        Ask(errands, line, Facts({}));
    // Reply, IMs and store are compared together, so a command that answers correctly but keeps or
    // loses an item still fails.
    const ErrandOutcome outcome = Ask(errands, command, facts);
    QCOMPARE(outcome.reply, reply);
    QCOMPARE(Ims(outcome), ims);
    QCOMPARE(store.lines(), kept);
}

void TestErrands::limits_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("refused");
    // The limits come from Errands but the texts spell out 20 and 10, so changing a constant
    // without its reply makes the row fail.
    QTest::newRow("watches")
        << QStringLiteral("next %1") << int(Errands::MaxWatches)
        << QStringLiteral("You have 20 watches, the most there can be; forget one first.");
    QTest::newRow("messages")
        << QStringLiteral("tell %1 hi") << int(Errands::MaxMessages)
        << QStringLiteral("You have 10 messages waiting, the most there can be; untell one first.");
}

void TestErrands::limits()
{
    // Up to the limit per owner, another owner apart; one taken back makes
    // room again.
    QFETCH(QString, command);
    QFETCH(int, limit);
    QFETCH(QString, refused);
    Store store;
    Errands errands(store);
    CommandFacts facts = Facts({});
    QStringList names;
    // Must be more names than the largest limit: names.at(limit) is the one too many, number 20
    // for watches. A limit above 24 would need a longer list here.
    for (int i = 0; i < 25; ++i)
        names.append(QStringLiteral("Buddy%1").arg(i));
    // Takes any name as listed, because Buddy0 to Buddy24 are not in Listed and would be refused
    // before the limit is reached.
    facts.listedName = [](const NameKey& key) -> std::optional<QString> { return key.text(); };
    for (int i = 0; i < limit; ++i) {
        const ErrandOutcome outcome
            = Ask(errands, QStringLiteral("alice: ") + command.arg(names.at(i)), facts);
        // value(0) gives an empty string if there is no reply, where at(0) would stop the test
        // program.
        QVERIFY2(
            !outcome.reply.value(0).startsWith(u"You have"), qPrintable(outcome.reply.value(0)));
    }
    // The owner is full now, so one more is refused with the exact text.
    QCOMPARE(Ask(errands, QStringLiteral("alice: ") + command.arg(names.at(limit)), facts).reply,
        QStringList { refused });
    // The same buddy asked for by bob is accepted, so the limit counts each owner's items and not
    // the whole store.
    QVERIFY(!Ask(errands, QStringLiteral("bob: ") + command.arg(names.at(limit)), facts)
                 .reply.value(0)
                 .startsWith(u"You have"));
    // The owner's full number plus bob's one; the refused item left no line. For watches that is
    // 20 + 1 = 21.
    QCOMPARE(store.lines().size(), limit + 1);
    // Takes back the first item, under its lower-case name, with the command that belongs to the
    // kind: forget for a watch, untell for a message.
    const QString undo = command.startsWith(u"next") ? QStringLiteral("alice: forget buddy0")
                                                     : QStringLiteral("alice: untell buddy0");
    Ask(errands, undo, facts);
    QVERIFY(!Ask(errands, QStringLiteral("alice: ") + command.arg(names.at(limit)), facts)
                 .reply.value(0)
                 .startsWith(u"You have"));
    // One taken back and one added leave the same total as before.
    QCOMPARE(store.lines().size(), limit + 1);
}

void TestErrands::told_data()
{
    QTest::addColumn<QStringList>("before");
    // The event travels as an int, which QtTest can store without a metatype for PresenceEvent;
    // told() casts it back.
    QTest::addColumn<int>("event");
    QTest::addColumn<QString>("buddy");
    QTest::addColumn<QStringList>("ims");
    QTest::addColumn<QStringList>("kept");
    // One watch and one message for the same buddy, so each row shows which of the two an event
    // sets off. The message is typed with &lt; and &gt;, kept as < and >, and escaped again in the
    // IM.
    const QStringList both { QStringLiteral("alice: next Bob Smith"),
        QStringLiteral("alice: tell Bob Smith lunch at &lt;1&gt;?") };
    const QString watchIm = QStringLiteral("alice: Bob Smith is online now.");
    const QStringList messageIms { QStringLiteral(
                                       "Bob Smith: Message from alice (2027-01-04 21:47): lunch "
                                       "at &lt;1&gt;?"),
        QStringLiteral("alice: Delivered your message to Bob Smith.") };
    const auto row = [](const char* name, const Lines& before, PresenceEvent event,
                         const char* buddy, const Lines& ims, const Lines& kept) {
        QTest::newRow(name) << before.list << int(event) << QString::fromUtf8(buddy) << ims.list
                            << kept.list;
    };
    // Both items are told and leave the store. The watch comes first, then the message to the
    // buddy, then the word to its owner that it was delivered.
    row("a sign-on tells the watch and passes the message on", both, PresenceEvent::SignOn,
        "Bob Smith", QStringList { watchIm } + messageIms, {});
    // The IM uses the name from the presence change, not the listed name stored with the watch;
    // the two are matched by key.
    row("the name as the server writes it", { "alice: next Bob Smith" }, PresenceEvent::SignOn,
        "BOBSMITH", { "alice: BOBSMITH is online now." }, {});
    // Coming back or ceasing to be idle makes a buddy free, which is what a watch waits for. A
    // message waits for a sign-on, so it stays in the store.
    row("back from away: the watch only", both, PresenceEvent::Back, "Bob Smith",
        QStringList { watchIm }, { "message alice Bob Smith: lunch at <1>?" });
    row("no longer idle: the watch only", both, PresenceEvent::Unidle, "Bob Smith",
        QStringList { watchIm }, { "message alice Bob Smith: lunch at <1>?" });
    // None of these events makes a buddy reachable, so both items stay. The event's word goes into
    // the row's name to tell the three rows apart.
    for (const PresenceEvent quiet :
        { PresenceEvent::SignOff, PresenceEvent::Away, PresenceEvent::Idle }) {
        QTest::newRow(qPrintable(QStringLiteral("nothing at ") + PresenceWord(quiet)))
            << both << int(quiet) << QStringLiteral("Bob Smith") << QStringList {}
            << QStringList { QStringLiteral("watch alice Bob Smith"),
                   QStringLiteral("message alice Bob Smith: lunch at <1>?") };
    }
    row("another buddy's sign-on tells nothing", both, PresenceEvent::SignOn, "Carol", {},
        { "watch alice Bob Smith", "message alice Bob Smith: lunch at <1>?" });
    // All watches are told before the messages, and within each kind the order is the one they
    // were asked in. So alice's watch precedes carol's, while carol's message precedes alice's.
    row("every owner's, in the order asked",
        { "carol: tell Dave from carol", "alice: next Dave", "carol: next Dave",
            "alice: tell Dave from alice" },
        PresenceEvent::SignOn, "Dave",
        { "alice: Dave is online now.", "carol: Dave is online now.",
            "Dave: Message from carol (2027-01-04 21:47): from carol",
            "carol: Delivered your message to Dave.",
            "Dave: Message from alice (2027-01-04 21:47): from alice",
            "alice: Delivered your message to Dave." },
        {});
}

void TestErrands::told()
{
    QFETCH(QStringList, before);
    QFETCH(int, event);
    QFETCH(QString, buddy);
    QFETCH(QStringList, ims);
    QFETCH(QStringList, kept);
    Store store;
    Errands errands(store);
    for (const QString& line : before)
        Ask(errands, line, Facts({}));
    const ErrandOutcome outcome = errands.presenceChanged(Change(PresenceEvent(event), buddy));
    QCOMPARE(Ims(outcome), ims);
    QCOMPARE(store.lines(), kept);
    // Each IM told is in the log's words, never with the text.
    QCOMPARE(outcome.told.size(),
        qsizetype(ims.size()) - Ims(outcome).filter(QStringLiteral(": Delivered")).size());
    for (const ErrandTold& told : outcome.told) {
        QVERIFY(told.failure.isEmpty());
        // The entry names the buddy as the presence change does, so the row with "BOBSMITH"
        // expects that spelling here too.
        QCOMPARE(told.buddy, buddy);
    }
    // Told once: the same change again tells nothing.
    QCOMPARE(Ims(errands.presenceChanged(Change(PresenceEvent(event), buddy))), QStringList {});
}

void TestErrands::onceAcrossARestart()
{
    // Asked of one program, told by the next on the same store (a restart
    // with the history file), once.
    Store store;
    {
        // The inner block ends this object before the next one starts, so whatever the second
        // knows must come from the store.
        Errands first(store);
        Ask(first, QStringLiteral("alice: next Carol"), Facts({}));
        Ask(first, QStringLiteral("alice: tell Carol hi"), Facts({}));
        Ask(first, QStringLiteral("alice: next Dave"), Facts({}));
    }
    Errands second(store);
    // Listing the watches first shows that they are read back, in the order asked, before any
    // presence change.
    QCOMPARE(Ask(second, QStringLiteral("alice: next"), Facts({})).reply,
        QStringList { QStringLiteral("Watching: Carol, Dave.") });
    QCOMPARE(Ims(second.presenceChanged(Change(PresenceEvent::SignOn, QStringLiteral("Carol")))),
        (QStringList { QStringLiteral("alice: Carol is online now."),
            QStringLiteral("Carol: Message from alice (2027-01-04 21:47): hi"),
            QStringLiteral("alice: Delivered your message to Carol.") }));
    // What was told has left the store and the watch for Dave has not, so telling one buddy's
    // items does not clear the others.
    QCOMPARE(store.lines(), QStringList { QStringLiteral("watch alice Dave") });
    // A third program finds only what is left.
    Errands third(store);
    QCOMPARE(Ims(third.presenceChanged(Change(PresenceEvent::SignOn, QStringLiteral("Carol")))),
        QStringList {});
    QCOMPARE(Ims(third.presenceChanged(Change(PresenceEvent::Back, QStringLiteral("Dave")))),
        QStringList { QStringLiteral("alice: Dave is online now.") });

    // Another store (the history turned off or on): its own items, read at
    // the next use.
    Store other;
    // Put into memory directly, not through a command, so the watch can reach third only by
    // reading the new store.
    other.memory.add(
        WaitingItem(WaitingKind::Watch, QStringLiteral("bob"), QStringLiteral("Carol"), {}, 0));
    // By now third has read its first store and told the last item there. The next change has to
    // bring bob's watch, which shows that the items held before are not used on.
    third.setStore(other);
    QCOMPARE(Ims(third.presenceChanged(Change(PresenceEvent::SignOn, QStringLiteral("Carol")))),
        QStringList { QStringLiteral("bob: Carol is online now.") });
}

void TestErrands::aStoreThatFails()
{
    Store store;
    Errands errands(store);
    // The reply is a fixed sentence with the store's problem() put in, the same for each command
    // that the store refuses.
    const QString failed = QStringLiteral("Cannot keep watches or messages now: disk full.");
    // Not read yet: every command says why, and nothing is kept.
    store.failing = true;
    QCOMPARE(
        Ask(errands, QStringLiteral("alice: next Carol"), Facts({})).reply, QStringList { failed });
    // With nothing read there is nothing to tell, and the failure leaves no IM behind.
    QCOMPARE(Ims(errands.presenceChanged(Change(PresenceEvent::SignOn, QStringLiteral("Carol")))),
        QStringList {});
    store.failing = false;
    // The first failed read is not final: once the store works again, the next command reads it
    // and this message is kept.
    Ask(errands, QStringLiteral("alice: tell Carol hi"), Facts({}));
    // Read, then failing: a new item is not promised.
    store.failing = true;
    QCOMPARE(
        Ask(errands, QStringLiteral("alice: next Dave"), Facts({})).reply, QStringList { failed });
    // Withdrawing fails the same way, and the message must stay, since the sign-on further down
    // still delivers it.
    QCOMPARE(Ask(errands, QStringLiteral("alice: untell Carol"), Facts({})).reply,
        QStringList { failed });
    // An item that cannot leave the store is not told (it would be told
    // again after a restart); it waits for a later sign-on.
    const ErrandOutcome notNow
        = errands.presenceChanged(Change(PresenceEvent::SignOn, QStringLiteral("Carol")));
    QCOMPARE(Ims(notNow), QStringList {});
    // The failed attempt is still reported, as one entry whose failure is the store's problem,
    // while no IM goes out to the buddy or the owner.
    QCOMPARE(notNow.told.size(), 1);
    QCOMPARE(notNow.told.at(0),
        (ErrandTold { WaitingKind::Message, QStringLiteral("alice"), QStringLiteral("Carol"),
            QStringLiteral("disk full") }));
    store.failing = false;
    // The same sign-on after the store recovers delivers the message, with the time it was left.
    QCOMPARE(Ims(errands.presenceChanged(Change(PresenceEvent::SignOn, QStringLiteral("Carol")))),
        (QStringList { QStringLiteral("Carol: Message from alice (2027-01-04 21:47): hi"),
            QStringLiteral("alice: Delivered your message to Carol.") }));
    // Empty also means that the refused watches for Carol and Dave were not kept for later: a
    // refused command leaves nothing behind.
    QCOMPARE(store.lines(), QStringList {});
}

QTEST_GUILESS_MAIN(TestErrands)
#include "tst_errands.moc"
