// The owner's commands without a connection: a message read as a command,
// the answer to each, who may ask, and the reply as instant messages.
#include "commands/ownercommands.h"
#include "notify/notification.h"
#include "protocol/toccommands.h"
#include "support/livingpeer.h"

#include <time.h>

#include <QTest>

using namespace brindle;

// Checks the path of an owner's message through plain function calls: ReadCommand turns HTML into
// a word and an argument, AnswerCommand turns those and a set of facts into reply lines and
// perhaps a pause change, and ReplyIms turns lines into TOC commands. Each slot ending in _data
// fills a table, and the slot of the same name runs once per row of it. The facts come from one
// fixed evening, 2026-12-18 at 22:00, which the expected texts rely on. Times are local, so
// initTestCase has to set the time zone before a table is built.
Q_DECLARE_METATYPE(brindle::CommandFacts)
Q_DECLARE_METATYPE(std::optional<brindle::PauseChange>)

namespace {

// Local time, in the test's time zone.
qint64 At(int year, int month, int day, int hour, int minute)
{
    // Without a zone argument QDateTime takes the date and time as local, so the result depends on
    // TZ: in the zone set by initTestCase, 22:00 in December is 21:00 UTC.
    return QDateTime(QDate(year, month, day), QTime(hour, minute)).toMSecsSinceEpoch();
}

// The fixed "now" of the tests; moving it changes which expected texts carry a date. It is a
// function because a constant at namespace scope would be computed before initTestCase sets the
// zone.
qint64 Now()
{
    return At(2026, 12, 18, 22, 0);
}

// Used as a factor for minutes: 1440 * MinuteMs is 86,400,000 ms, one day.
constexpr qint64 MinuteMs = 60 * 1000;

// The common starting point: rows copy it and change a field or two. No pause and no quiet hours
// are set here, which is why the plain status row expects "notifications on" and nothing about
// quiet hours.
CommandFacts Facts()
{
    CommandFacts facts;
    facts.nowMs = Now();
    // The key is derived from the written name, so a buddy's key and the name shown in answers
    // can't drift apart.
    const auto online = [](const char* name, const char* group, std::optional<qint64> signOnMs,
                            bool away, int idleMinutes) {
        const QString written = QString::fromLatin1(name);
        return OnlineBuddy { written, QString::fromLatin1(group), signOnMs, away, idleMinutes,
            NameKey::of(written) };
    };
    // The three buddies cover the forms of a "who" line: signed on today, signed on an earlier day
    // while away and idle, and no known sign-on time.
    facts.online = {
        online("Bob Smith", "Friends", At(2026, 12, 18, 21, 47), false, 0),
        online("Carol", "Work", At(2026, 12, 16, 8, 5), true, 12),
        online("Dave", "Friends", std::nullopt, false, 3),
    };
    facts.historyOn = true;
    // The history is asked by the key of the name.
    facts.lastSeen = [](const NameKey& name) -> std::optional<Sighting> {
        // Compared with the normalized form, so "last AMY" arrives here as "amy"; the answer takes
        // its spelling "Amy" from the Sighting.
        if (name.text() == u"amy")
            return Sighting { QStringLiteral("Amy"), At(2026, 12, 17, 17, 25) };
        if (name.text() == u"zed")
            return Sighting { QStringLiteral("Zed"), At(2026, 12, 18, 9, 30) };
        // No sighting leads to the "has not been seen" answer.
        return std::nullopt;
    };
    facts.botName = QStringLiteral("mybot7");
    facts.signedOnMs = At(2026, 12, 18, 21, 40);
    facts.messagesSent = 12;
    facts.version = QStringLiteral("1.1.0");
    return facts;
}

// Builds the expected bytes of one automatic reply. The message must be passed in already escaped,
// since nothing is escaped here. The closing NUL is added as a char because appending a C string
// stops before its terminator.
QByteArray Im(const char* recipient, const char* message)
{
    return QByteArray("toc_send_im ") + recipient + " \"<HTML>" + message + "</HTML>\" auto" + '\0';
}

} // namespace

// Qt Test calls initTestCase first, then the other private slots as tests, filling a test's table
// from its _data slot just before it runs. A new pair needs matching names, or its rows are never
// used.
class TestOwnerCommands : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void read_data();
    void read();
    void answer_data();
    void answer();
    void time_data();
    void time();
    void owner_data();
    void owner();
    void reply_data();
    void reply();
    void longReplySplitBetweenLines_data();
    void longReplySplitBetweenLines();
    void replyDeliveredAsWritten_data();
    void replyDeliveredAsWritten();
};

// The zone is spelled out as a POSIX rule: one hour ahead of UTC, two from the last Sunday in
// March to the last Sunday in October. tzset makes the C library take up the changed variable.
void TestOwnerCommands::initTestCase()
{
    // Times are local: a zone away from UTC shows one read as UTC.
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    ::tzset();
}

// Each row gives a message as received, then the lower-cased word and the argument expected from
// it.
void TestOwnerCommands::read_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("argument");
    // An argument given as {} is a null QString, which compares equal to an empty one.
    const auto row
        = [](const char* name, const QString& html, const char* word, const QString& argument) {
              QTest::newRow(name) << html << QString::fromLatin1(word) << argument;
          };
    // Read as UTF-8, so that the rows can hold characters beyond Latin-1.
    const auto s = [](const char* text) { return QString::fromUtf8(text); };
    row("plain word", s("who"), "who", {});
    row("any case", s("WhO"), "who", {});
    // Only the word is lower-cased; the argument may be repeated in an answer and keeps its
    // spelling.
    row("argument keeps its case", s("Last BOB Smith"), "last", s("BOB Smith"));
    row("a client's HTML",
        s("<HTML><BODY BGCOLOR=\"#ffffff\"><FONT LANG=\"0\">Status</FONT></BODY></HTML>"), "status",
        {});
    // A tag vanishes without leaving a blank, unlike the line break in the next row, which
    // separates words.
    row("tag inside a word", s("<b>wh</b>o"), "who", {});
    row("break parts words", s("last<br>bob"), "last", s("bob"));
    row("closed break parts words", s("pause<BR />30"), "pause", s("30"));
    // The tag's whole name has to be "br"; a test of its first two letters would split this into
    // "la" and "st".
    row("tag starting with br is no break", s("la<bravo>st"), "last", {});
    // With no closing bracket after it, "<" can't start a tag, and the rest of the message must
    // not be swallowed.
    row("unclosed angle bracket is text", s("last a < b"), "last", s("a < b"));
    row("blanks collapsed and trimmed", s("  last \t Bob \r\n  Smith  "), "last", s("Bob Smith"));
    row("entities", s("last Tom &amp; Jerry &lt;3 &gt; &quot;x&quot; &#39;y&#39;"), "last",
        s("Tom & Jerry <3 > \"x\" 'y'"));
    // The word ends at a decoded blank, so entities have to be decoded before the message is split
    // into word and argument.
    row("no-break space is a blank", s("pause&nbsp;&nbsp;30&nbsp;"), "pause", s("30"));
    // The first three decode to "WHO", one with a leading zero, and are lower-cased afterwards.
    // 128512 is U+1F600, which takes two UTF-16 units in a QString.
    row("numeric entities", s("&#87;&#072;&#79; &#233;&#128512;"), "who", s("\u00e9\U0001F600"));
    row("one pass: a decoded ampersand starts nothing", s("last &amp;lt;"), "last", s("&lt;"));
    // Tags are removed before entities are decoded; the other way round, "<b>" would be lost from
    // the argument.
    row("decoded brackets are no tag", s("last &lt;b&gt;bob&lt;/b&gt;"), "last", s("<b>bob</b>"));
    // The numbers are NUL, the first surrogate (0xD800) and one past the last code point
    // (0x110000). The last two hold no valid number, so they too are kept as typed.
    row("entity of no character stays", s("last &#0; &#55296; &#1114112; &#12a; &#;"), "last",
        s("&#0; &#55296; &#1114112; &#12a; &#;"));
    // Entity names are matched by case: "&amp;" is decoded, "&AMP;" is not.
    row("other entities stay", s("last &copy; &AMP; & ;"), "last", s("&copy; &AMP; & ;"));
    row("empty message", {}, "", {});
    row("tags alone", s("<HTML><BODY></BODY></HTML>"), "", {});
    row("blanks alone", s(" &nbsp; <br> "), "", {});
}

void TestOwnerCommands::read()
{
    QFETCH(QString, html);
    QFETCH(QString, word);
    QFETCH(QString, argument);
    const OwnerCommand read = ReadCommand(html);
    QCOMPARE(read.word, word);
    QCOMPARE(read.argument, argument);
}

// The message is text as received, so these rows pass through ReadCommand as well. The last column
// is the pause change that comes with the lines.
void TestOwnerCommands::answer_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<CommandFacts>("facts");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<std::optional<PauseChange>>("pause");
    // Leaving out the last argument expects no change at all. Passing PauseChange {} expects a
    // change with its default end, which is how resume is told apart from an answer that leaves
    // the pause alone.
    const auto row = [](const char* name, const char* message, const CommandFacts& facts,
                         const QStringList& lines, std::optional<PauseChange> pause = {}) {
        QTest::newRow(name) << QString::fromUtf8(message) << facts << lines << pause;
    };
    const auto line = [](const char* text) { return QStringList { QString::fromUtf8(text) }; };
    const CommandFacts facts = Facts();
    CommandFacts nobody = facts;
    nobody.online.clear();
    CommandFacts historyOff = facts;
    historyOff.historyOn = false;
    // qFatal ends the program, so a row using these facts also proves that the history isn't asked
    // while it is off.
    historyOff.lastSeen = [](const NameKey&) -> std::optional<Sighting> {
        qFatal("the history is off: nothing to ask it");
    };
    CommandFacts paused = facts;
    paused.pausedUntilMs = At(2026, 12, 18, 22, 47);
    CommandFacts pauseOver = facts;
    // An end that is still set but a minute past; the rows using it expect the same answers as
    // with no pause.
    pauseOver.pausedUntilMs = Now() - MinuteMs;
    CommandFacts pausedHistoryOff = paused;
    pausedHistoryOff.historyOn = false;
    CommandFacts longSignedOn = facts;
    longSignedOn.signedOnMs = At(2026, 12, 1, 7, 3);
    longSignedOn.messagesSent = 0;
    CommandFacts oneSent = facts;
    oneSent.messagesSent = 1;
    // 22:00 now: quiet hours until 07:00 tomorrow, said without the date;
    // ones that ended say nothing.
    CommandFacts quiet = facts;
    quiet.quietUntilMs = At(2026, 12, 19, 7, 0);
    CommandFacts quietAndPaused = quiet;
    quietAndPaused.pausedUntilMs = Now() + 47 * MinuteMs;
    CommandFacts quietOver = facts;
    // The end is exactly now, the boundary case: quiet hours count as over at their last moment,
    // not one millisecond later.
    quietOver.quietUntilMs = Now();
    CommandFacts pausedADay = facts;
    // The same clock time tomorrow, so a text without the date would be misleading.
    pausedADay.pausedUntilMs = Now() + 1440 * MinuteMs;
    CommandFacts morning = facts;
    morning.nowMs = At(2027, 1, 4, 6, 54);

    // Written out here and not taken from the code under test, so a new command or changed wording
    // has to be entered in both places.
    const char* help = "Commands: who, last NAME, pause [MINUTES], resume, status, next [NAME], "
                       "forget NAME, tell [NAME TEXT], untell NAME, help";
    row("help", "help", facts, line(help));
    row("help with words after it", "HELP me", facts, line(help));
    // Buddies come in the order of the facts. "since" is left out without a sign-on time, "away"
    // comes before "idle", and zero idle minutes aren't mentioned, as with Bob Smith.
    row("who", "who", facts,
        { QStringLiteral("3 online:"), QStringLiteral("Bob Smith (Friends) since 21:47"),
            QStringLiteral("Carol (Work) since 2026-12-16 08:05, away, idle 12 min"),
            QStringLiteral("Dave (Friends), idle 3 min") });
    row("who, nobody online", "who", nobody, line("Nobody on your list is online."));
    row("last, online now, name in any form", "last bobsmith", facts,
        line("Bob Smith has been online since 21:47."));
    row("last, online without a sign-on time", "last DAVE", facts, line("Dave is online."));
    // The online list answers before the history is considered; asking lastSeen here would end the
    // program.
    row("last, online now with the history off", "last Bob Smith", historyOff,
        line("Bob Smith has been online since 21:47."));
    row("last, seen more than a day ago", "last AMY", facts,
        line("Amy was last seen 2026-12-17 17:25."));
    row("last, seen today", "last zed", facts, line("Zed was last seen 09:30."));
    // The two blanks in the message become one in ReadCommand, while the capitals stay.
    row("last, never seen: the name as typed", "last Nobody  Here", facts,
        line("Nobody Here has not been seen."));
    row("last, history off", "last amy", historyOff, line("The presence history is off."));
    row("last without a name", "last", facts, line("Usage: last NAME"));
    // With no number the pause is 60 minutes: 22:00 becomes 23:00.
    row("pause, an hour by default", "pause", facts, line("Notifications paused until 23:00."),
        PauseChange { Now() + 60 * MinuteMs });
    row("pause for minutes", "Pause 47", facts, line("Notifications paused until 22:47."),
        PauseChange { Now() + 47 * MinuteMs });
    row("pause, shortest", "pause 1", facts, line("Notifications paused until 22:01."),
        PauseChange { Now() + MinuteMs });
    row("pause, longest: tomorrow, with its date", "pause 1440", facts,
        line("Notifications paused until 2026-12-19 22:00."),
        PauseChange { Now() + 1440 * MinuteMs });
    row("pause a day at 06:54", "pause 1440", morning,
        line("Notifications paused until 2027-01-05 06:54."),
        PauseChange { At(2027, 1, 5, 6, 54) });
    // Two hours ahead, but already the next calendar day, so the date is shown.
    row("pause past midnight", "pause 120", facts,
        line("Notifications paused until 2026-12-19 00:00."),
        PauseChange { At(2026, 12, 19, 0, 0) });
    // A shorter pause never cuts a longer one short; the reply says the end
    // that holds.
    row("pause shorter than the one running: the longer holds", "pause 0010", paused,
        line("Notifications stay paused until 22:47, longer than asked; resume ends the pause."),
        PauseChange { Now() + 10 * MinuteMs });
    // The change still carries the end that was asked for, 23:00, though the reply names the later
    // one that holds. Whoever applies the change has to keep the later end.
    row("pause shorter than a day's pause: its date", "pause", pausedADay,
        line("Notifications stay paused until 2026-12-19 22:00, longer than asked; resume ends "
             "the pause."),
        PauseChange { Now() + 60 * MinuteMs });
    row("pause longer than the one running: the new end", "pause 60", paused,
        line("Notifications paused until 23:00."), PauseChange { Now() + 60 * MinuteMs });
    // A past end is no running pause, so the reply is the ordinary one.
    row("pause after the last one ran out", "pause 10", pauseOver,
        line("Notifications paused until 22:10."), PauseChange { Now() + 10 * MinuteMs });
    const char* usage = "Usage: pause [MINUTES], 1 to 1440";
    // The argument must be digits alone with a value from 1 to 1440: signs, fractions and trailing
    // words are refused, though leading zeros pass, as "0010" does above. The last number doesn't
    // fit in 32 bits and must not wrap into the range.
    for (const char* bad : { "pause 0", "pause 1441", "pause -5", "pause +5", "pause abc",
             "pause 10 minutes", "pause 1.5", "pause 99999999999" })
        row(bad, bad, facts, line(usage));
    row("resume", "resume", paused, line("Notifications resumed."), PauseChange {});
    // With nothing to end, no change is expected, unlike the row before.
    row("resume, not paused", "resume", facts, line("Notifications are not paused."));
    row("resume after the time ran out", "resume", pauseOver,
        line("Notifications are not paused."));
    const char* status = "Signed on as mybot7 since 21:40; 12 messages sent; notifications on; "
                         "history on; Brindle 1.1.0.";
    row("status", "status", facts, line(status));
    row("status, paused, history off", "STATUS", pausedHistoryOff,
        line("Signed on as mybot7 since 21:40; 12 messages sent; notifications paused until "
             "22:47; history off; Brindle 1.1.0."));
    row("status, pause over", "status", pauseOver, line(status));
    row("status, quiet hours", "status", quiet,
        line("Signed on as mybot7 since 21:40; 12 messages sent; notifications on; quiet hours "
             "until 07:00; history on; Brindle 1.1.0."));
    // Both ends are told, the pause first; one state doesn't hide the other.
    row("status, quiet hours and paused", "status", quietAndPaused,
        line("Signed on as mybot7 since 21:40; 12 messages sent; notifications paused until "
             "22:47; quiet hours until 07:00; history on; Brindle 1.1.0."));
    row("status, quiet hours over", "status", quietOver, line(status));
    row("status, one message sent", "status", oneSent,
        line("Signed on as mybot7 since 21:40; 1 message sent; notifications on; history on; "
             "Brindle 1.1.0."));
    row("status, paused until tomorrow", "status", pausedADay,
        line("Signed on as mybot7 since 21:40; 12 messages sent; notifications paused until "
             "2026-12-19 22:00; history on; Brindle 1.1.0."));
    row("status, signed on days ago", "status", longSignedOn,
        line("Signed on as mybot7 since 2026-12-01 07:03; 0 messages sent; notifications on; "
             "history on; Brindle 1.1.0."));
    row("unknown", "xyz", facts, line("Unknown command \"xyz\". Send help for the list."));
    row("unknown, lower-cased", "Xyz abc", facts,
        line("Unknown command \"xyz\". Send help for the list."));
    // The word has 36 characters: the 26 letters and the digits 0 to 5 make the 32 that are shown.
    row("unknown, word cut at 32 characters", "abcdefghijklmnopqrstuvwxyz0123456789", facts,
        line("Unknown command \"abcdefghijklmnopqrstuvwxyz012345\". Send help for the list."));
    // The letters and five digits fill 31 units, and the emoji takes units 32 and 33. A cut at 32
    // would leave half a surrogate pair, so the word ends at 31.
    row("unknown, a cut never parts a pair", "abcdefghijklmnopqrstuvwxyz01234\U0001F600", facts,
        line("Unknown command \"abcdefghijklmnopqrstuvwxyz01234\". Send help for the list."));
    // A message without a word gets no lines at all, not an "unknown command" answer.
    row("nothing to read", "<b></b>", facts, {});
    // A NUL in the word is shown, not dropped: "wh\0o" is not "who".
    QTest::newRow("unknown, a NUL in the word shown")
        << QStringLiteral("wh\0o") << facts
        << line("Unknown command \"wh\uFFFDo\". Send help for the list.")
        << std::optional<PauseChange> {};
}

void TestOwnerCommands::answer()
{
    QFETCH(QString, message);
    QFETCH(CommandFacts, facts);
    QFETCH(QStringList, lines);
    QFETCH(std::optional<PauseChange>, pause);
    const CommandAnswer answer = AnswerCommand(ReadCommand(message), facts);
    QCOMPARE(answer.lines, lines);
    // Presence is compared first. QCOMPARE leaves the function on a mismatch, so below
    // answer.pause holds a value whenever one is expected.
    QCOMPARE(answer.pause.has_value(), pause.has_value());
    if (pause)
        QCOMPARE(answer.pause->untilMs, pause->untilMs);
}

// The date is left out only for a time on the same calendar day as now; the distance in hours
// doesn't matter. Hence 00:05, almost 22 hours ago, has none, while midnight two hours ahead does.
void TestOwnerCommands::time_data()
{
    QTest::addColumn<qint64>("at");
    QTest::addColumn<QString>("shown");
    QTest::newRow("now") << Now() << QStringLiteral("22:00");
    QTest::newRow("later today") << Now() + 47 * MinuteMs << QStringLiteral("22:47");
    QTest::newRow("earlier today") << At(2026, 12, 18, 0, 5) << QStringLiteral("00:05");
    QTest::newRow("the last minute of today")
        << At(2026, 12, 18, 23, 59) << QStringLiteral("23:59");
    QTest::newRow("tomorrow's first minute")
        << At(2026, 12, 19, 0, 0) << QStringLiteral("2026-12-19 00:00");
    QTest::newRow("tomorrow, a day ahead")
        << Now() + 1440 * MinuteMs << QStringLiteral("2026-12-19 22:00");
    QTest::newRow("yesterday's last minute")
        << At(2026, 12, 17, 23, 59) << QStringLiteral("2026-12-17 23:59");
    QTest::newRow("yesterday, a day ago")
        << Now() - 1440 * MinuteMs << QStringLiteral("2026-12-17 22:00");
    // This is 21:59:59.999, and it shows as 21:59: seconds are dropped, not rounded up.
    QTest::newRow("more than a day ago")
        << Now() - 1440 * MinuteMs - 1 << QStringLiteral("2026-12-17 21:59");
    // Summer time is two hours ahead of UTC; using December's offset of one hour would show 11:30.
    QTest::newRow("summer time") << At(2026, 7, 1, 12, 30) << QStringLiteral("2026-07-01 12:30");
}

void TestOwnerCommands::time()
{
    QFETCH(qint64, at);
    QFETCH(QString, shown);
    QCOMPARE(CommandTime(at, Now()), shown);
}

void TestOwnerCommands::owner_data()
{
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("recipients");
    QTest::addColumn<bool>("owner");
    // The blanks around the entries and inside a name must not matter. The placeholder {buddy} has
    // to yield no key, so it can't make somebody an owner.
    const QString people = QStringLiteral("alice, Bob Smith ,{buddy}");
    QTest::newRow("named") << QStringLiteral("alice") << people << true;
    QTest::newRow("any case") << QStringLiteral("ALICE") << people << true;
    QTest::newRow("blanks removed") << QStringLiteral("bobsmith") << people << true;
    QTest::newRow("other blanks") << QStringLiteral("B ob  Smith") << people << true;
    QTest::newRow("not named") << QStringLiteral("carol") << people << false;
    // Names match whole: "alic" is only the start of "alice".
    QTest::newRow("part of a name") << QStringLiteral("alic") << people << false;
    QTest::newRow("{buddy} names no owner") << QStringLiteral("{buddy}") << people << false;
    QTest::newRow("no sender") << QString() << people << false;
    QTest::newRow("nobody named") << QStringLiteral("alice") << QString() << false;
    QTest::newRow("{buddy} alone") << QStringLiteral("alice") << QStringLiteral("{buddy}") << false;
    // QStringLiteral keeps the embedded NUL. The sender must neither be cut there nor lose the
    // NUL, which would turn it into "alice".
    QTest::newRow("a NUL is no blank")
        << QStringLiteral("al\0ice") << QStringLiteral("alice") << false;
}

void TestOwnerCommands::owner()
{
    QFETCH(QString, sender);
    QFETCH(QString, recipients);
    QFETCH(bool, owner);
    QCOMPARE(IsOwner(NameKey::of(sender), ParseRecipients(recipients).keys), owner);
}

void TestOwnerCommands::reply_data()
{
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QList<QByteArray>>("ims");
    // The recipient loses its blanks but keeps its capitals.
    QTest::newRow("one line, to the compact name")
        << QStringLiteral("Alice Jones") << QStringList { QStringLiteral("Notifications resumed.") }
        << QList<QByteArray> { Im("AliceJones", "Notifications resumed.") };
    // The breaks are real markup and stay unescaped, while the parentheses in the lines get a
    // backslash for TOC.
    QTest::newRow("lines joined with breaks")
        << QStringLiteral("alice")
        << QStringList { QStringLiteral("2 online:"), QStringLiteral("Bob (Friends) since 21:47"),
               QStringLiteral("Carol (Work), away") }
        << QList<QByteArray> { Im(
               "alice", "2 online:<BR>Bob \\(Friends\\) since 21:47<BR>Carol \\(Work\\), away") };
    // "&" becomes "&amp;" in the HTML step, and "$" and the quotes get their backslash in the TOC
    // step. The quotes aren't turned into "&quot;".
    QTest::newRow("HTML escaped, then TOC escaped")
        << QStringLiteral("alice")
        << QStringList { QStringLiteral("Unknown command \"<b>&$x\". Send help for the list.") }
        << QList<QByteArray> { Im(
               "alice", "Unknown command \\\"&lt;b&gt;&amp;\\$x\\\". Send help for the list.") };
    QTest::newRow("a NUL would end the command: left out")
        << QStringLiteral("alice") << QStringList { QStringLiteral("a\0b has not been seen.") }
        << QList<QByteArray> { Im("alice", "ab has not been seen.") };
    QTest::newRow("U+FFFD as a character reference")
        << QStringLiteral("alice")
        << QStringList { QStringLiteral("Unknown command \"wh\uFFFDo\". Send help for the list.") }
        << QList<QByteArray> { Im(
               "alice", "Unknown command \\\"wh&#65533;o\\\". Send help for the list.") };
    QTest::newRow("no lines, no IM")
        << QStringLiteral("alice") << QStringList() << QList<QByteArray>();
}

void TestOwnerCommands::reply()
{
    QFETCH(QString, sender);
    QFETCH(QStringList, lines);
    QFETCH(QList<QByteArray>, ims);
    QCOMPARE(ReplyIms(sender, lines), ims);
}

void TestOwnerCommands::longReplySplitBetweenLines_data()
{
    QTest::addColumn<QStringList>("lines");
    // How many IMs, where it is plain; 0: several.
    QTest::addColumn<int>("count");
    // A header and 120 lines. Each line holds "&", "<" and ">", so its escaped form is longer than
    // its text and the split has to count the escaped size.
    QStringList who { QStringLiteral("120 online:") };
    for (int i = 1; i <= 120; ++i)
        who.append(QStringLiteral("Buddy Number %1 (Friends & <Family>) since 21:47, away, idle "
                                  "%2 min")
                       .arg(i)
                       .arg(i * 7));
    QTest::newRow("who of 120 buddies") << who << 0;
    // Three IMs are expected: the 3000 characters fit in no single IM, so that line goes alone and
    // its neighbours don't share its IM.
    QStringList wide { QStringLiteral("header") };
    wide.append(QString(3000, QLatin1Char('x')));
    wide.append(QStringLiteral("after the long line"));
    QTest::newRow("a line too long for one IM") << wide << 3;
    // The IM's command holds 39 bytes besides the message (" auto"
    // included): 2009 are left.
    const QString a(1000, QLatin1Char('a'));
    // 1000 + 4 for the break + 1005 = 2009 fills the first IM exactly; "c" goes into the second.
    QTest::newRow("two lines that just fit")
        << QStringList { a, QString(1005, QLatin1Char('b')), QStringLiteral("c") } << 2;
    // Now 2010 are needed, so "b" moves on and shares the second IM with "c". The count is the
    // same as above; the split differs.
    QTest::newRow("two lines a byte too long")
        << QStringList { a, QString(1006, QLatin1Char('b')), QStringLiteral("c") } << 2;
}

void TestOwnerCommands::longReplySplitBetweenLines()
{
    QFETCH(QStringList, lines);
    QFETCH(int, count);
    const QString sender = QStringLiteral("alice");
    // The head is 25 bytes and the tail 14, together the 39 bytes that don't belong to the
    // message.
    const QByteArray head = "toc_send_im alice \"<HTML>";
    const QByteArray tail = QByteArray("</HTML>\" auto") + '\0';
    // What a text costs inside an IM: each character's escaped form.
    const auto cost = [&](const QString& text) {
        // Expects text that is already HTML escaped and measures what the TOC escaping makes of
        // it, by building a whole command and taking off the wrapping.
        return TocCommand::SendAutoResponse(sender, text).size() - (head.size() + tail.size());
    };
    const QList<QByteArray> ims = ReplyIms(sender, lines);
    QVERIFY(ims.size() > 1);
    if (count > 0)
        QCOMPARE(ims.size(), count);
    QStringList got;
    for (qsizetype i = 0; i < ims.size(); ++i) {
        const QByteArray& im = ims[i];
        QVERIFY2(
            im.size() <= TocCommand::MaxCommandSize, QByteArray::number(im.size()).constData());
        QVERIFY(im.startsWith(head) && im.endsWith(tail));
        QString message
            = QString::fromLatin1(im.mid(head.size(), im.size() - head.size() - tail.size()));
        // Dropping every backslash undoes the TOC escaping only because the lines in this table
        // contain none of their own.
        message.remove(QLatin1Char('\\'));
        // An angle bracket in a line's own text arrives as "&lt;", so "<BR>" can only be a joint
        // between lines.
        const QStringList parts = message.split(QStringLiteral("<BR>"));
        for (QString part : parts) {
            // "&amp;" is decoded last; done first, it would turn "&amp;lt;" into "<" instead of
            // "&lt;".
            part.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
                .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
                .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
            got.append(part);
        }
        // Full: the next line and its break would not have fitted.
        if (i + 1 < ims.size()) {
            // One entry has been collected per line so far, so the count is also the index of the
            // first line of the next IM.
            const QString next = lines.at(got.size());
            QVERIFY(im.size() + cost(QStringLiteral("<BR>")) + cost(next.toHtmlEscaped())
                > TocCommand::MaxCommandSize);
        }
    }
    // Every line once, in order, whole; the header only in the first IM. A
    // line too long for an IM alone goes cut, by itself.
    QCOMPARE(got.size(), lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (got[i] != lines[i]) {
            // A line that differs may only be a shortened one: it ends in "..." and the rest is
            // the start of the original.
            QVERIFY(got[i].endsWith(QStringLiteral("...")));
            QVERIFY(lines[i].startsWith(got[i].chopped(3)));
            bool cut = false;
            // The same line sent alone has to be reported as cut too, so a line that would fit
            // can't be shortened unnoticed.
            TocCommand::SendAutoResponse(sender, lines[i], &cut);
            QVERIFY(cut);
        }
    }
}

// A reply reaches the owner as worded, read the way the living server reads
// the command and shown as a TOC client shows HTML.
void TestOwnerCommands::replyDeliveredAsWritten_data()
{
    // The second column says whether the line is too long for one IM and arrives shortened.
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("cut");
    QTest::newRow("quotes before and after blanks")
        << QStringLiteral("Unknown command \"say\" \"\" \" x\". Send help for the list.") << false;
    // The text ends in a backslash, which, left unescaped, would take the character after it as
    // escaped.
    QTest::newRow("backslashes and dollars") << QStringLiteral("a\\b \\\" $5 \\") << false;
    QTest::newRow("braces, brackets, parentheses") << QStringLiteral("{x} [y] (z) }{") << false;
    QTest::newRow("markup as text")
        << QStringLiteral("<font color=\"red\" face=\"A B\">x</font> & &amp;") << false;
    QTest::newRow("Latin-1 and beyond")
        << QStringLiteral("caf\u00e9 \u20ac \U0001F600 \"\u4e2d\" end") << false;
    // The phrase has 19 characters; 79 of them make 1501, and trimming the last blank leaves 1500.
    QTest::newRow("1,500 characters")
        << QStringLiteral("Buddy \"Bob\" is on. ").repeated(79).trimmed() << false;
    // 15 characters repeated 200 times make 3000, too many for one IM.
    QTest::newRow("a long one, cut") << QStringLiteral("Say \"hi\" & <b> ").repeated(200) << true;
}

void TestOwnerCommands::replyDeliveredAsWritten()
{
    QFETCH(QString, line);
    QFETCH(bool, cut);
    // A single line must give a single IM even when it is too long: it is shortened, not spread
    // over several.
    const QList<QByteArray> ims = ReplyIms(QStringLiteral("Al Ice"), { line });
    QCOMPARE(ims.size(), 1);
    const test::DeliveredIm im = test::DeliveredMessage(ims.first());
    QCOMPARE(im.to, QStringLiteral("AlIce"));
    // The owner reads the line as text: what a client shows of the HTML is
    // the line itself.
    const QString shown = test::RenderedHtml(im.text);
    // The command is sent with "<HTML>"; the rendered form is expected with its tags in lower
    // case.
    const QString open = QStringLiteral("<html>");
    const QString close = QStringLiteral("</html>");
    QVERIFY(shown.startsWith(open) && shown.endsWith(close));
    const QString text = shown.mid(open.size(), shown.size() - open.size() - close.size());
    if (!cut) {
        QCOMPARE(text, line.trimmed());
        return;
    }
    QVERIFY(text.endsWith(QStringLiteral("...")));
    // A loose lower bound: it catches a cut that throws away nearly the whole line, without fixing
    // the exact length.
    QVERIFY(text.size() > 500);
    // Compared after decoding, so a cut in the middle of an entity or an escape would leave a
    // remnant that isn't the start of the line.
    QVERIFY(line.startsWith(text.chopped(3)));
}

// Makes a main without an application object; the tests call functions directly and need no event
// loop.
QTEST_APPLESS_MAIN(TestOwnerCommands)

#include "tst_ownercommands.moc"
