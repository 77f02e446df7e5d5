// The plan a presence change makes of the user's choices: which events
// notify, who gets which text, pop-up and sound; and the settings read into
// them, each problem named once. No connection, no clock.
#include "notify/checkedsettings.h"
#include "notify/plan.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace brindle;

namespace brindle {
// What a failed comparison prints.
char* toString(const Delivery& delivery)
{
    return QTest::toString(delivery.recipient + QStringLiteral(": ") + delivery.text);
}
} // namespace brindle

namespace {

using Events = QList<PresenceEvent>;
using Deliveries = QList<Delivery>;

struct Choices {
    Events events { PresenceEvent::SignOn };
    QString recipients = QStringLiteral("alice");
    QString message = QStringLiteral("hi");
    bool sending = true;
    bool sound = false;
    bool popup = false;
    std::optional<qint64> pausedUntil;
};

// A change as the client reports it: the names with their keys.
PresenceChange Change(PresenceEvent event, const QString& buddy, const QString& group, qint64 atMs)
{
    PresenceChange change;
    change.kind = event;
    change.buddy = buddy;
    change.buddyKey = NameKey::of(buddy);
    change.group = group;
    change.groupKey = NameKey::of(group);
    change.atMs = atMs;
    return change;
}

NotifyRules RulesOf(const Choices& c)
{
    NotifyRules rules;
    rules.setEvents(c.events);
    rules.setRecipients(c.recipients);
    rules.setMessage(c.message);
    rules.setSending(c.sending);
    rules.setSound(c.sound);
    rules.setPopup(c.popup);
    rules.setPausedUntil(c.pausedUntil);
    return rules;
}

// 21:47 local time on the day the tests are run for.
qint64 At2147()
{
    return QDateTime(QDate(2026, 12, 17), QTime(21, 47, 30)).toMSecsSinceEpoch();
}

} // namespace

Q_DECLARE_METATYPE(Choices)
Q_DECLARE_METATYPE(std::optional<NotifyRule>)

class TestPlan : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void plan_data();
    void plan();
    void rulesReadOnceAndAgainWhenChanged();
    void precedence_data();
    void precedence();
    void buddyMovesBetweenGroups();
    void sections();
    void runRefusedInAFileOthersCanWrite();
    void relativeProgramIsAnError_data();
    void relativeProgramIsAnError();
    void settings_data();
    void settings();
};

void TestPlan::plan_data()
{
    QTest::addColumn<Choices>("choices");
    QTest::addColumn<PresenceEvent>("event");
    QTest::addColumn<QString>("buddy");
    QTest::addColumn<std::optional<PresenceEvent>>("planned");
    QTest::addColumn<Deliveries>("messages");
    QTest::addColumn<bool>("popup");
    QTest::addColumn<bool>("sound");

    const QString bob = QStringLiteral("Bob Smith");
    const auto to = [](const char* who, const char* text) {
        return Delivery { QString::fromUtf8(who), QString::fromUtf8(text) };
    };
    const std::optional<PresenceEvent> none;
    Choices all;
    all.events = Events(std::begin(AllPresenceEvents), std::end(AllPresenceEvents));
    all.popup = true;
    all.sound = true;

    QTest::newRow("sign-on, the default")
        << Choices() << PresenceEvent::SignOn << bob << std::optional(PresenceEvent::SignOn)
        << Deliveries { to("alice", "hi") } << false << false;
    for (const PresenceEvent event : AllPresenceEvents) {
        const QByteArray word = PresenceWord(event).toLatin1();
        QTest::addRow("chosen: %s", word.constData())
            << all << event << bob << std::optional(event) << Deliveries { to("alice", "hi") }
            << true << true;
        QTest::addRow("not chosen: %s", word.constData())
            << Choices { {}, {}, {}, true, true, true, {} } << event << bob << none << Deliveries {}
            << false << false;
    }
    QTest::newRow("going away is not chosen by default")
        << Choices() << PresenceEvent::Away << bob << none << Deliveries {} << false << false;
    Choices quiet = all;
    quiet.events = {};
    QTest::newRow("none: nothing at all")
        << quiet << PresenceEvent::SignOn << bob << none << Deliveries {} << false << false;

    Choices off = all;
    off.sending = false;
    QTest::newRow("sending off: pop-up and sound, no message")
        << off << PresenceEvent::SignOff << bob << std::optional(PresenceEvent::SignOff)
        << Deliveries {} << true << true;

    Choices templated;
    templated.message = QStringLiteral("{buddy} ({group}) {event} at {time} {{x}}");
    templated.recipients = QStringLiteral("alice, {buddy}");
    QTest::newRow("template and {buddy} recipient")
        << templated << PresenceEvent::SignOn << bob << std::optional(PresenceEvent::SignOn)
        << Deliveries { to("alice", "Bob Smith (Friends) signed on at 21:47 {x}"),
               to("BobSmith", "Bob Smith (Friends) signed on at 21:47 {x}") }
        << false << false;

    Choices twice = templated;
    twice.recipients = QStringLiteral("{buddy}, bob smith, alice");
    twice.message = QStringLiteral("hi");
    QTest::newRow("{buddy} the same as a name written: sent once")
        << twice << PresenceEvent::SignOn << bob << std::optional(PresenceEvent::SignOn)
        << Deliveries { to("BobSmith", "hi"), to("alice", "hi") } << false << false;

    Choices nobody;
    nobody.recipients = QStringLiteral(" , ");
    QTest::newRow("no recipient: nothing sent")
        << nobody << PresenceEvent::SignOn << bob << std::optional(PresenceEvent::SignOn)
        << Deliveries {} << false << false;

    Choices paused = all;
    paused.pausedUntil = At2147() + 1;
    QTest::newRow("paused: chosen, nothing done")
        << paused << PresenceEvent::SignOn << bob << std::optional(PresenceEvent::SignOn)
        << Deliveries {} << false << false;
    paused.pausedUntil = At2147();
    QTest::newRow("a pause ended at that moment: all done")
        << paused << PresenceEvent::SignOn << bob << std::optional(PresenceEvent::SignOn)
        << Deliveries { to("alice", "hi") } << true << true;
}

void TestPlan::plan()
{
    QFETCH(Choices, choices);
    QFETCH(PresenceEvent, event);
    QFETCH(QString, buddy);
    QFETCH(std::optional<PresenceEvent>, planned);
    QFETCH(Deliveries, messages);
    QFETCH(bool, popup);
    QFETCH(bool, sound);

    const NotifyPlan plan = PlanNotification(
        RulesOf(choices), Change(event, buddy, QStringLiteral("Friends"), At2147()));
    QCOMPARE(plan.event, planned);
    QCOMPARE(plan.chosen(), planned.has_value());
    QCOMPARE(plan.messages, messages);
    QCOMPARE(plan.popup, popup);
    QCOMPARE(plan.sound, sound);
    QCOMPARE(plan.paused, choices.pausedUntil && planned && messages.isEmpty());
    if (plan.paused)
        QVERIFY(plan.run.isEmpty());
}

// The boxes change between two events: the next plan uses what they hold
// now, braces or none.
void TestPlan::rulesReadOnceAndAgainWhenChanged()
{
    NotifyRules rules = RulesOf({});
    const PresenceChange facts = Change(PresenceEvent::SignOn, QStringLiteral("bob"), {}, At2147());
    QVERIFY(rules.messageIsPlain());
    rules.setMessage(QStringLiteral("{buddy} at {time}"));
    QVERIFY(!rules.messageIsPlain());
    rules.setRecipients(QStringLiteral("carol,dave"));
    QCOMPARE(PlanNotification(rules, facts).messages,
        (Deliveries { { QStringLiteral("carol"), QStringLiteral("bob at 21:47") },
            { QStringLiteral("dave"), QStringLiteral("bob at 21:47") } }));
    rules.setMessage(QStringLiteral("plain {"));
    rules.setMessage(QStringLiteral("plain"));
    QVERIFY(rules.messageIsPlain());
    QCOMPARE(PlanNotification(rules, facts).messages.at(0).text, QStringLiteral("plain"));
    rules.setRecipients(QStringLiteral("a,b,c,d,e,f,g,h,i,j,k"));
    QVERIFY(!rules.recipientsError().isEmpty());
    QCOMPARE(PlanNotification(rules, facts).messages.size(), MaxRecipients);
}

// For each key the buddy's rule wins over the group's, which wins over the
// general choices; a rule without the key leaves it to the next one out.
void TestPlan::precedence_data()
{
    QTest::addColumn<std::optional<NotifyRule>>("group");
    QTest::addColumn<std::optional<NotifyRule>>("buddy");
    QTest::addColumn<PresenceEvent>("event");
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<QStringList>("recipients");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("popup");
    QTest::addColumn<QString>("run");

    const std::optional<NotifyRule> noRule;
    const auto rule
        = [](std::optional<Events> events, std::optional<QString> user, std::optional<QString> msg,
              std::optional<bool> popup, std::optional<QString> run) {
              return std::optional(NotifyRule {
                  std::move(events), std::move(user), std::move(msg), popup, std::move(run) });
          };
    const QStringList alice { QStringLiteral("alice") };
    const QString hi = QStringLiteral("hi");
    const QString general = QStringLiteral("notify-send general");

    QTest::newRow("no rule: the general choices")
        << noRule << noRule << PresenceEvent::SignOn << true << alice << hi << false << general;
    QTest::newRow("group quiet") << rule(Events {}, {}, {}, {}, {}) << noRule
                                 << PresenceEvent::SignOn << false << QStringList {} << QString()
                                 << false << QString();
    QTest::newRow("buddy quiet in a group that notifies")
        << rule(Events { PresenceEvent::SignOn }, {}, {}, {}, {}) << rule(Events {}, {}, {}, {}, {})
        << PresenceEvent::SignOn << false << QStringList {} << QString() << false << QString();
    QTest::newRow("buddy notifies in a quiet group")
        << rule(Events {}, {}, {}, {}, {}) << rule(Events { PresenceEvent::Away }, {}, {}, {}, {})
        << PresenceEvent::Away << true << alice << hi << false << general;
    QTest::newRow("group's events: an event general does not choose")
        << rule(Events { PresenceEvent::Idle }, {}, {}, {}, {}) << noRule << PresenceEvent::Idle
        << true << alice << hi << false << general;
    QTest::newRow("group's recipients and message, buddy's pop-up")
        << rule({}, QStringLiteral("team1, team2"), QStringLiteral("{buddy} {event} ({group})"),
               false, {})
        << rule({}, {}, {}, true, {}) << PresenceEvent::SignOn << true
        << QStringList { QStringLiteral("team1"), QStringLiteral("team2") }
        << QStringLiteral("Bob Smith signed on (Friends)") << true << general;
    QTest::newRow("buddy's message over the group's, group's recipients")
        << rule({}, QStringLiteral("{buddy}"), QStringLiteral("group text"), {}, {})
        << rule({}, {}, QStringLiteral("buddy text"), {}, {}) << PresenceEvent::SignOn << true
        << QStringList { QStringLiteral("BobSmith") } << QStringLiteral("buddy text") << false
        << general;
    QTest::newRow("buddy's Run over the group's; an empty Run runs nothing")
        << rule({}, {}, {}, {}, QStringLiteral("group-program")) << rule({}, {}, {}, {}, QString())
        << PresenceEvent::SignOn << true << alice << hi << false << QString();
    QTest::newRow("group's Run") << rule({}, {}, {}, {}, QStringLiteral("  group-program 'a b'  "))
                                 << noRule << PresenceEvent::SignOn << true << alice << hi << false
                                 << QStringLiteral("group-program 'a b'");
}

void TestPlan::precedence()
{
    QFETCH(std::optional<NotifyRule>, group);
    QFETCH(std::optional<NotifyRule>, buddy);
    QFETCH(PresenceEvent, event);
    QFETCH(bool, chosen);
    QFETCH(QStringList, recipients);
    QFETCH(QString, text);
    QFETCH(bool, popup);
    QFETCH(QString, run);

    NotifyRules rules = RulesOf({});
    rules.setRun(QStringLiteral("notify-send general"));
    // Names are matched without regard to letter case and blanks.
    if (group)
        rules.setGroupRule(NameKey::of(u"FRIENDS"), *group);
    if (buddy)
        rules.setBuddyRule(NameKey::of(u"bobsmith"), *buddy);
    const NotifyPlan plan = PlanNotification(
        rules, Change(event, QStringLiteral("Bob Smith"), QStringLiteral("Friends"), At2147()));
    QCOMPARE(plan.chosen(), chosen);
    QStringList to;
    for (const Delivery& message : plan.messages) {
        to.append(message.recipient);
        QCOMPARE(message.text, text);
    }
    QCOMPARE(to, recipients);
    QCOMPARE(plan.popup, popup);
    QCOMPARE(plan.run, run);
    // The rows where nothing is planned are those of a quiet buddy.
    QCOMPARE(rules.isQuiet(NameKey::of(u"Bob Smith"), NameKey::of(u"Friends")), !chosen);
    // The recipients a log line names are those the messages go to.
    if (chosen) {
        const QString& written
            = rules.recipientsTextFor(NameKey::of(u"Bob Smith"), NameKey::of(u"Friends"));
        QCOMPARE(RecipientsFor(ParseRecipients(written), QStringLiteral("Bob Smith")), recipients);
    }
}

// The group that applies is the one the buddy is shown under now.
void TestPlan::buddyMovesBetweenGroups()
{
    NotifyRules rules = RulesOf({});
    rules.setGroupRule(NameKey::of(u"Work"), { Events {}, {}, {}, {}, {} });
    rules.setGroupRule(
        NameKey::of(u"Family"), { {}, QStringLiteral("mum"), QStringLiteral("home"), {}, {} });
    const auto planUnder = [&](const char* group) {
        return PlanNotification(rules,
            Change(PresenceEvent::SignOn, QStringLiteral("bob"), QString::fromLatin1(group), 0));
    };
    QVERIFY(!planUnder("Work").chosen());
    QVERIFY(rules.isQuiet(NameKey::of(u"bob"), NameKey::of(u"Work")));
    QCOMPARE(planUnder("Family").messages,
        (Deliveries { { QStringLiteral("mum"), QStringLiteral("home") } }));
    QCOMPARE(planUnder("Elsewhere").messages,
        (Deliveries { { QStringLiteral("alice"), QStringLiteral("hi") } }));
    // A buddy's own rule follows the buddy into any group.
    rules.setBuddyRule(NameKey::of(u"Bob"), { Events { PresenceEvent::SignOn }, {}, {}, {}, {} });
    QVERIFY(planUnder("Work").chosen());
    rules.removeBuddyRule(NameKey::of(u"b o b"));
    QVERIFY(!planUnder("Work").chosen());
}

// The sections of a settings file become rules; what cannot be used is said
// with its section and left out; a later section for the same name is
// ignored.
void TestPlan::sections()
{
    BotSettings settings;
    settings.recipient = QStringLiteral("alice");
    RuleSettings work { RuleSettings::Scope::Group, QStringLiteral("Work"), QStringLiteral("none"),
        {}, {}, {}, {} };
    RuleSettings bob { RuleSettings::Scope::Buddy, QStringLiteral("Bob Smith"),
        QStringLiteral("signon,leaves"), QStringLiteral(","), QStringLiteral("hi {buddy}"),
        QStringLiteral("7"), QStringLiteral("prog") };
    RuleSettings again { RuleSettings::Scope::Buddy, QStringLiteral("BOBSMITH"),
        QStringLiteral("idle"), {}, {}, {}, {} };
    settings.rules = { work, bob, again };
    const CheckedSettings checked = CheckSettings(settings);
    QCOMPARE(checked.errors,
        (QStringList { QStringLiteral("Notify names no event leaves (known: signon, signoff, back, "
                                      "unidle, away, idle, none) in [Buddy Bob Smith]"),
            QStringLiteral("\"Person To Msg\" names no recipient in [Buddy Bob Smith]"),
            QStringLiteral("Popup is \"7\", not 0 or 1 in [Buddy Bob Smith]") }));
    QCOMPARE(checked.sections.size(), 3);
    QCOMPARE(checked.sections.at(0).rule.events, std::optional(Events {}));
    const NotifyRule& own = checked.sections.at(1).rule;
    QVERIFY(!own.events);
    QVERIFY(!own.popup);
    QCOMPARE(own.message, std::optional(QStringLiteral("hi {buddy}")));
    QCOMPARE(own.run, std::optional(QStringLiteral("prog")));

    NotifyRules rules = RulesOf({});
    rules.setSectionRules(checked.sections);
    QCOMPARE(rules.buddyRule(NameKey::of(u"bob smith")), std::optional(own));
    QVERIFY(rules.isQuiet(NameKey::of(u"carol"), NameKey::of(u"work")));
}

// A settings file its group or others can write may not name a program to
// run: every Run key is refused and said; the rest is used.
void TestPlan::runRefusedInAFileOthersCanWrite()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Config.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write("[General]\nUser=alice\nRun=prog\n[Buddy bob]\nRun=other\n") > 0);
    file.close();
    const auto check = [&path] {
        const std::optional<BotSettings> settings = ReadBotSettings(path);
        return settings ? CheckSettings(*settings) : CheckedSettings();
    };

    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    CheckedSettings checked = check();
    QVERIFY2(checked.errors.isEmpty(), qPrintable(checked.errors.join(u'\n')));
    QCOMPARE(checked.run, QStringLiteral("prog"));
    QCOMPARE(checked.sections.at(0).rule.run, std::optional(QStringLiteral("other")));

    for (const auto writable : { QFileDevice::WriteGroup, QFileDevice::WriteOther }) {
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | writable));
        checked = check();
        QCOMPARE(checked.errors, QStringList { checked.runRefused });
        QCOMPARE(checked.runRefused,
            QStringLiteral("Run is refused: the settings file is not yours alone (the file can "
                           "be written by its group or others), and a program named there runs "
                           "as you"));
        QVERIFY(checked.run.isEmpty());
        QVERIFY(!checked.sections.at(0).rule.run);
    }
    // Without a Run key the file's mode does not matter.
    std::optional<BotSettings> settings = ReadBotSettings(path);
    QVERIFY(settings);
    settings->run.reset();
    settings->rules.clear();
    QVERIFY(CheckSettings(*settings).errors.isEmpty());
}

// A Run whose program is a relative path is a settings error naming the key
// (and the section); a bare name or a whole path is not.
void TestPlan::relativeProgramIsAnError_data()
{
    QTest::addColumn<QString>("run");
    QTest::addColumn<QString>("error");

    const QString relative = QStringLiteral(
        ": the program \"%1\" is a relative path (a bare name is looked up in PATH; any other "
        "path must start with /)");
    QTest::newRow("a folder and a name")
        << QStringLiteral("scripts/notify.sh on") << relative.arg(u"scripts/notify.sh");
    QTest::newRow("the working folder, quoted")
        << QStringLiteral("'./my notify' on") << relative.arg(u"./my notify");
    QTest::newRow("a bare name") << QStringLiteral("notify-send 'a/b'") << QString();
    QTest::newRow("a whole path") << QStringLiteral("\"/opt/my tools/notify\" x/y") << QString();
}

void TestPlan::relativeProgramIsAnError()
{
    QFETCH(QString, run);
    QFETCH(QString, error);

    BotSettings settings;
    settings.recipient = QStringLiteral("alice");
    settings.run = run;
    QCOMPARE(CheckSettings(settings).errors,
        error.isEmpty() ? QStringList() : QStringList { QStringLiteral("Run") + error });

    settings.run.reset();
    settings.rules
        = { { RuleSettings::Scope::Buddy, QStringLiteral("Bob Smith"), {}, {}, {}, {}, run } };
    QCOMPARE(CheckSettings(settings).errors,
        error.isEmpty() ? QStringList()
                        : QStringList { QStringLiteral("Run in [Buddy Bob Smith]") + error });
}

void TestPlan::settings_data()
{
    QTest::addColumn<QString>("notify");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("history");
    QTest::addColumn<QString>("days");
    QTest::addColumn<Events>("events");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<std::optional<int>>("keepDays");
    // Commands as written (none when empty) and whether they are answered.
    QTest::addColumn<QString>("commands");
    QTest::addColumn<bool>("commandsOn");
    QTest::addColumn<QStringList>("errors");

    const std::optional<int> byDefault;
    QTest::newRow("nothing set") << QString() << QStringLiteral("alice") << QString() << QString()
                                 << Events { PresenceEvent::SignOn } << true << byDefault
                                 << QString() << true << QStringList {};
    QTest::newRow("events and days")
        << QStringLiteral("unidle, back") << QStringLiteral("alice") << QString()
        << QStringLiteral("30") << Events { PresenceEvent::Back, PresenceEvent::Unidle } << true
        << std::optional(30) << QStringLiteral("1") << true << QStringList {};
    QTest::newRow("history off: its days unread")
        << QString() << QStringLiteral("alice") << QStringLiteral("0") << QStringLiteral("x")
        << Events { PresenceEvent::SignOn } << false << byDefault << QStringLiteral("0") << false
        << QStringList {};
    QTest::newRow("every problem, each named once")
        << QStringLiteral("signon,leaves") << QStringLiteral(",") << QString()
        << QStringLiteral("-5") << Events { PresenceEvent::SignOn } << true << std::optional(0)
        << QStringLiteral("off") << false
        << QStringList { QStringLiteral("Notify names no event leaves (known: signon, signoff, "
                                        "back, unidle, away, idle, "
                                        "none)"),
               QStringLiteral("\"Person To Msg\" names no recipient"),
               QStringLiteral("Commands is \"off\", not 0 or 1"),
               QStringLiteral(
                   "HistoryDays is \"-5\", not a whole number of days (0 keeps every event)") };
}

void TestPlan::settings()
{
    QFETCH(QString, notify);
    QFETCH(QString, user);
    QFETCH(QString, history);
    QFETCH(QString, days);
    QFETCH(Events, events);
    QFETCH(bool, kept);
    QFETCH(std::optional<int>, keepDays);
    QFETCH(QString, commands);
    QFETCH(bool, commandsOn);
    QFETCH(QStringList, errors);

    BotSettings settings;
    if (!notify.isEmpty())
        settings.notify = notify;
    settings.recipient = user;
    if (!history.isEmpty())
        settings.history = history;
    if (!days.isEmpty())
        settings.historyDays = days;
    if (!commands.isEmpty())
        settings.commands = commands;
    const CheckedSettings checked = CheckSettings(settings);
    QCOMPARE(checked.notify.events, events);
    QCOMPARE(checked.historyKept, kept);
    QCOMPARE(checked.historyDays, keepDays);
    QCOMPARE(checked.commandsOn, commandsOn);
    QCOMPARE(checked.errors, errors);
}

QTEST_GUILESS_MAIN(TestPlan)
#include "tst_plan.moc"
