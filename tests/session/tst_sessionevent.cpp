// The status-line sentence of every kind of session event, the kind a log
// files it under, and the one that comes with a notice.
#include "session/sessionevent.h"

#include <QTest>

using namespace brindle;

class TestSessionEvent : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sentence_data();
    void sentence();
    void notice();
};

void TestSessionEvent::sentence_data()
{
    QTest::addColumn<SessionEvent>("event");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("kind");
    const auto row
        = [](const char* name, const SessionEvent& event, const char* line, EventKind kind) {
              QTest::newRow(name) << event << QString::fromUtf8(line) << int(kind);
          };
    using Lost = event::ConnectionLost;
    using End = ConnectionEnd::Cause;
    const auto lost = [](Lost::Cause cause, ConnectionEnd end, bool reached, qint64 delayMs,
                          int attempt, int shortInARow) {
        return Lost { cause, end, reached, delayMs, attempt, shortInARow };
    };
    const auto error = [](int code, QStringList args) { return event::ServerError { code, args }; };

    row("connecting",
        event::StateChanged { ConnectionState::Connecting, QStringLiteral("[::1]:9898") },
        "Connecting to [::1]:9898...", EventKind::Connection);
    row("connected", event::StateChanged { ConnectionState::Connected, QStringLiteral("h:5190") },
        "Connected to h:5190", EventKind::Connection);
    row("signing on", event::SigningOn { QStringLiteral("h:5190") }, "Signing on to h:5190...",
        EventKind::Connection);
    row("closed says nothing",
        event::StateChanged { ConnectionState::Closed, QStringLiteral("h:1") }, "",
        EventKind::Connection);
    row("refused, nothing running",
        event::LoginRefused { LoginRefusal::NotAServer, QStringLiteral("[::1"), false },
        "\"[::1\" is not a server (host or host:port); not connecting.", EventKind::Connection);
    row("refused while running",
        event::LoginRefused { LoginRefusal::NotAServer, QStringLiteral("x:y"), true },
        "\"x:y\" is not a server (host or host:port); not used (the bot goes on as it was).",
        EventKind::Connection);
    row("password refused before it is sent",
        event::LoginRefused { LoginRefusal::PasswordNotLatin1, QStringLiteral("h"), false },
        "The password holds characters the server cannot take (only ISO-8859-1 is possible); "
        "not connecting.",
        EventKind::Connection);
    row("logged out", event::LoggedOut {}, "Logged out", EventKind::Connection);
    row("signed on", event::SignedOn {}, "Signed on", EventKind::Connection);
    row("lost after reaching the server",
        lost(Lost::Cause::Ended, { End::ClosedByServer, {} }, true, 8000, 3, 0),
        "Connection lost (closed by the server); trying again in 8 s (attempt 3)",
        EventKind::Connection);
    row("never reached", lost(Lost::Cause::Ended, { End::Refused, {} }, false, 2000, 1, 0),
        "Could not connect (connection refused); trying again in 2 s (attempt 1)",
        EventKind::Connection);
    row("no reason", lost(Lost::Cause::Ended, { End::Replaced, {} }, true, 1499, 2, 0),
        "Connection lost (closed); trying again in 1 s (attempt 2)", EventKind::Connection);
    row("minutes from two on",
        lost(Lost::Cause::Ended, { End::Failed, QStringLiteral("x") }, true, 120'000, 7, 0),
        "Connection lost (connection failed: x); trying again in 2 min (attempt 7)",
        EventKind::Connection);
    row("just below two minutes",
        lost(Lost::Cause::Ended, { End::Failed, QStringLiteral("x") }, true, 119'499, 7, 0),
        "Connection lost (connection failed: x); trying again in 119 s (attempt 7)",
        EventKind::Connection);
    row("too often",
        lost(Lost::Cause::SignOnTooOften, { End::SignOnTooOften, {} }, true, 600'000, 1, 0),
        "The server says the bot signs on too often; trying again in 10 min (attempt 1)",
        EventKind::Connection);
    row("no answer", lost(Lost::Cause::NoAnswer, { End::NoAnswer, {} }, true, 4000, 2, 0),
        "No answer from the server during sign-on; trying again in 4 s (attempt 2)",
        EventKind::Connection);
    row("taken over: closed right after sign-on again",
        lost(Lost::Cause::TakenOver, { End::ClosedByServer, {} }, true, 8000, 3, 2),
        "Signed on elsewhere? The server closed the connection right after sign-on; trying again "
        "in 8 s",
        EventKind::Connection);
    row("short sign-ons below the warning",
        lost(Lost::Cause::Ended, { End::ClosedByServer, {} }, true, 2000, 2,
            ShortSignOnsWarning - 1),
        "Connection lost (closed by the server); trying again in 2 s (attempt 2)",
        EventKind::Connection);
    row("short sign-ons warned",
        lost(
            Lost::Cause::Ended, { End::ClosedByServer, {} }, true, 300'000, 9, ShortSignOnsWarning),
        "Connection lost (closed by the server); trying again in 5 min (attempt 9). The "
        "connection ended within a minute of signing on 3 times in a row: is this screen "
        "name signed on elsewhere?",
        EventKind::Connection);
    row("ended, nothing follows", event::ConnectionEnded { { End::SignedOffByServer, {} } },
        "signed off by the server", EventKind::Connection);
    // Each end in the words of both lines: alone, and in the line of a loss.
    const auto ended = [](End cause, const char* detail = "") {
        return event::ConnectionEnded { { cause, QString::fromUtf8(detail) } };
    };
    row("ended: closed by the server", ended(End::ClosedByServer), "Closed by the server",
        EventKind::Connection);
    row("ended: refused", ended(End::Refused), "Connection refused", EventKind::Connection);
    row("ended: host not found", ended(End::HostNotFound), "Host not found", EventKind::Connection);
    row("ended: timed out, the system's words", ended(End::TimedOut, "Socket operation timed out"),
        "Connection timed out: Socket operation timed out", EventKind::Connection);
    row("ended: network error", ended(End::NetworkError, "Network unreachable"),
        "Network error: Network unreachable", EventKind::Connection);
    row("ended: failed, no words", ended(End::Failed), "Connection failed", EventKind::Connection);
    row("ended: logged out", ended(End::LoggedOut), "Logged out", EventKind::Connection);
    row("ended: wrong password", ended(End::WrongPassword), "Wrong screen name or password",
        EventKind::Connection);
    row("ended: a new log-in says nothing", ended(End::Replaced), "", EventKind::Connection);
    row("lost: signed off by the server",
        lost(Lost::Cause::Ended, { End::SignedOffByServer, {} }, true, 2000, 1, 0),
        "Connection lost (signed off by the server); trying again in 2 s (attempt 1)",
        EventKind::Connection);
    row("ended: not TOC", ended(End::ProtocolViolation), "The server sent data that is not TOC",
        EventKind::Connection);
    row("lost: not TOC", lost(Lost::Cause::Ended, { End::ProtocolViolation, {} }, true, 2000, 1, 0),
        "Connection lost (the server sent data that is not TOC); trying again in 2 s (attempt 1)",
        EventKind::Connection);
    row("lost: network error",
        lost(Lost::Cause::Ended, { End::NetworkError, QStringLiteral("Network unreachable") },
            false, 2000, 1, 0),
        "Could not connect (network error: Network unreachable); trying again in 2 s (attempt 1)",
        EventKind::Connection);
    row("error from the table", error(960, { QStringLiteral("carol") }),
        "Error 960: You are sending messages too fast to carol", EventKind::Server);
    row("error argument missing", error(901, {}), "Error 901: (unknown) not currently available",
        EventKind::Server);
    row("unknown code", error(999, { QStringLiteral("odd"), QStringLiteral("thing") }),
        "Error 999: The server reported an error (odd:thing)", EventKind::Server);
    row("no code", error(0, {}), "Error: The server reported an error", EventKind::Server);
    row("control characters shown", error(901, { QStringLiteral("bo\x01") + QStringLiteral("b") }),
        "Error 901: bo\\x01b not currently available", EventKind::Server);
    row("not understood",
        event::CommandNotUnderstood { 913, { QStringLiteral("internal server error") } },
        "The server did not understand a command (913: internal server error)", EventKind::Server);
    row("not understood, no detail", event::CommandNotUnderstood { 989, {} },
        "The server did not understand a command (989)", EventKind::Server);
    row("password refused", event::SignOnRefused { true },
        "Wrong screen name or password; not trying again", EventKind::Connection);
    row("password refused, nothing running", event::SignOnRefused { false }, "",
        EventKind::Connection);
    row("presence",
        event::Presence { PresenceChange { PresenceEvent::SignOn, QStringLiteral("Bob"),
                              QStringLiteral("Friends"), 1, 0, QString() },
            NotifyPlan {} },
        "", EventKind::Presence);
    row("given up", event::MessagesGivenUp { 3, 600'000 },
        "3 automatic messages given up after 10 minutes offline", EventKind::Connection);
    row("programs given up: one", event::RunsGivenUp { 1 },
        "Run: 1 program not run, 100 already waiting", EventKind::Run);
    row("programs given up", event::RunsGivenUp { 7 },
        "Run: 7 programs not run, 100 already waiting", EventKind::Run);
    row("given up: one", event::MessagesGivenUp { 1, 60'000 },
        "1 automatic message given up after 1 minute offline", EventKind::Connection);
    row("too large", event::CommandTooLarge { 2100, 2048 },
        "Not sent: a command of 2100 bytes is over the server's limit of 2048 (a buddy list "
        "this large cannot be stored on the server)",
        EventKind::Connection);
    row("list not stored", event::ListNotStored { 2053, 2048 },
        "Buddy list not stored on the server: at 2053 bytes it is over the server's limit of "
        "2048, so the changes made here are kept only while the bot runs",
        EventKind::Connection);
    row("messages cut", event::MessagesCut {},
        "Messages longer than the server takes are cut to fit", EventKind::Connection);
    row("retry signed on", event::SignedOn { true }, "Signed on", EventKind::Connection);
    row("no history", event::HistoryUnavailable { QStringLiteral("disk full") },
        "No presence history (disk full); the bot goes on without it", EventKind::History);
    row("history at the path again",
        event::HistoryReopened { QStringLiteral("the file was replaced; writing to the new one") },
        "Presence history: the file was replaced; writing to the new one", EventKind::History);
    // Never the message's text.
    row("watch told",
        event::ErrandTold { false, QStringLiteral("alice"), QStringLiteral("Bob Smith"), {} },
        "Told alice that Bob Smith is online", EventKind::Commands);
    row("message passed on",
        event::ErrandTold { true, QStringLiteral("alice"), QStringLiteral("Bob Smith"), {} },
        "Passed a message from alice to Bob Smith", EventKind::Commands);
    row("watch not told",
        event::ErrandTold {
            false, QStringLiteral("alice"), QStringLiteral("Bob"), QStringLiteral("disk full") },
        "A watch of alice on Bob not told now (disk full); it waits for a later sign-on",
        EventKind::Commands);
    row("message not passed on",
        event::ErrandTold {
            true, QStringLiteral("alice"), QStringLiteral("Bob"), QStringLiteral("disk full") },
        "A message from alice to Bob not passed on now (disk full); it waits for a later sign-on",
        EventKind::Commands);
}

// The box of a sign-on: one per log-in the user started, none for a retry
// or any other event; an error box for a problem met in the list, which the
// status line leaves to it.
void TestSessionEvent::notice()
{
    QCOMPARE(NoticeOf(event::SignedOn {}),
        std::optional(
            Notice { QStringLiteral("Brindle"), QStringLiteral("Brindle Bot Logged In") }));
    QCOMPARE(NoticeOf(event::SignedOn { true }), std::nullopt);
    QCOMPARE(NoticeOf(event::LoggedOut {}), std::nullopt);
    const SessionEvent problem = event::ListProblemMet { ListProblem::NoGroupForBuddy };
    QCOMPARE(NoticeOf(problem),
        std::optional(Notice { QStringLiteral("Error"),
            QStringLiteral("You need a group to add buddies to."), Notice::Kind::Error }));
    QCOMPARE(StatusLine(problem), QString());
}

void TestSessionEvent::sentence()
{
    QFETCH(SessionEvent, event);
    QFETCH(QString, line);
    QFETCH(int, kind);
    QCOMPARE(StatusLine(event), line);
    QCOMPARE(int(KindOf(event)), kind);
}

// No application object is created, which is enough for a test that only calls functions and
// compares values.
QTEST_APPLESS_MAIN(TestSessionEvent)
#include "tst_sessionevent.moc"
