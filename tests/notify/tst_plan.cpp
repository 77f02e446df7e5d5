// The plan a presence change makes of the user's choices: which events
// notify, who gets which text, pop-up and sound; the rules of groups and
// buddies the user sets. No connection, no clock.
#include "notify/plan.h"

#include <QDateTime>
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

using Events = QList<NotifyEvent>;
using Deliveries = QList<Delivery>;

struct Choices {
    Events events { NotifyEvent::SignOn };
    QString recipients = QStringLiteral("alice");
    QString message = QStringLiteral("hi");
    bool sending = true;
    bool sound = false;
    bool popup = false;
    std::optional<qint64> pausedUntil;
};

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
Q_DECLARE_METATYPE(EffectiveRule)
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
    void ruleSetByTheUser();
    void effectiveRule_data();
    void effectiveRule();
};

void TestPlan::plan_data()
{
    QTest::addColumn<Choices>("choices");
    QTest::addColumn<NotifyEvent>("event");
    QTest::addColumn<QString>("buddy");
    QTest::addColumn<std::optional<NotifyEvent>>("planned");
    QTest::addColumn<Deliveries>("messages");
    QTest::addColumn<bool>("popup");
    QTest::addColumn<bool>("sound");

    const QString bob = QStringLiteral("Bob Smith");
    const auto to = [](const char* who, const char* text) {
        return Delivery { QString::fromUtf8(who), QString::fromUtf8(text) };
    };
    const std::optional<NotifyEvent> none;
    Choices all;
    all.events = Events(std::begin(AllNotifyEvents), std::end(AllNotifyEvents));
    all.popup = true;
    all.sound = true;

    QTest::newRow("sign-on, the default")
        << Choices() << NotifyEvent::SignOn << bob << std::optional(NotifyEvent::SignOn)
        << Deliveries { to("alice", "hi") } << false << false;
    for (const NotifyEvent event : AllNotifyEvents) {
        const QByteArray word = NotifyWord(event).toLatin1();
        QTest::addRow("chosen: %s", word.constData())
            << all << event << bob << std::optional(event) << Deliveries { to("alice", "hi") }
            << true << true;
        QTest::addRow("not chosen: %s", word.constData())
            << Choices { {}, {}, {}, true, true, true, {} } << event << bob << none << Deliveries {}
            << false << false;
    }
    QTest::newRow("going away is not chosen by default")
        << Choices() << NotifyEvent::Away << bob << none << Deliveries {} << false << false;
    Choices quiet = all;
    quiet.events = {};
    QTest::newRow("none: nothing at all")
        << quiet << NotifyEvent::SignOn << bob << none << Deliveries {} << false << false;

    Choices off = all;
    off.sending = false;
    QTest::newRow("sending off: pop-up and sound, no message")
        << off << NotifyEvent::SignOff << bob << std::optional(NotifyEvent::SignOff)
        << Deliveries {} << true << true;

    Choices templated;
    templated.message = QStringLiteral("{buddy} ({group}) {event} at {time} {{x}}");
    templated.recipients = QStringLiteral("alice, {buddy}");
    QTest::newRow("template and {buddy} recipient")
        << templated << NotifyEvent::SignOn << bob << std::optional(NotifyEvent::SignOn)
        << Deliveries { to("alice", "Bob Smith (Friends) signed on at 21:47 {x}"),
               to("BobSmith", "Bob Smith (Friends) signed on at 21:47 {x}") }
        << false << false;

    Choices twice = templated;
    twice.recipients = QStringLiteral("{buddy}, bob smith, alice");
    twice.message = QStringLiteral("hi");
    QTest::newRow("{buddy} the same as a name written: sent once")
        << twice << NotifyEvent::SignOn << bob << std::optional(NotifyEvent::SignOn)
        << Deliveries { to("BobSmith", "hi"), to("alice", "hi") } << false << false;

    Choices nobody;
    nobody.recipients = QStringLiteral(" , ");
    QTest::newRow("no recipient: nothing sent")
        << nobody << NotifyEvent::SignOn << bob << std::optional(NotifyEvent::SignOn)
        << Deliveries {} << false << false;

    Choices paused = all;
    paused.pausedUntil = At2147() + 1;
    QTest::newRow("paused: chosen, nothing done")
        << paused << NotifyEvent::SignOn << bob << std::optional(NotifyEvent::SignOn)
        << Deliveries {} << false << false;
    paused.pausedUntil = At2147();
    QTest::newRow("a pause ended at that moment: all done")
        << paused << NotifyEvent::SignOn << bob << std::optional(NotifyEvent::SignOn)
        << Deliveries { to("alice", "hi") } << true << true;
}

void TestPlan::plan()
{
    QFETCH(Choices, choices);
    QFETCH(NotifyEvent, event);
    QFETCH(QString, buddy);
    QFETCH(std::optional<NotifyEvent>, planned);
    QFETCH(Deliveries, messages);
    QFETCH(bool, popup);
    QFETCH(bool, sound);

    const NotifyPlan plan
        = PlanNotification(RulesOf(choices), { event, buddy, QStringLiteral("Friends"), At2147() });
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
    const PresenceFacts facts { NotifyEvent::SignOn, QStringLiteral("bob"), {}, At2147() };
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
    QTest::addColumn<NotifyEvent>("event");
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
        << noRule << noRule << NotifyEvent::SignOn << true << alice << hi << false << general;
    QTest::newRow("group quiet") << rule(Events {}, {}, {}, {}, {}) << noRule << NotifyEvent::SignOn
                                 << false << QStringList {} << QString() << false << QString();
    QTest::newRow("buddy quiet in a group that notifies")
        << rule(Events { NotifyEvent::SignOn }, {}, {}, {}, {}) << rule(Events {}, {}, {}, {}, {})
        << NotifyEvent::SignOn << false << QStringList {} << QString() << false << QString();
    QTest::newRow("buddy notifies in a quiet group")
        << rule(Events {}, {}, {}, {}, {}) << rule(Events { NotifyEvent::Away }, {}, {}, {}, {})
        << NotifyEvent::Away << true << alice << hi << false << general;
    QTest::newRow("group's events: an event general does not choose")
        << rule(Events { NotifyEvent::Idle }, {}, {}, {}, {}) << noRule << NotifyEvent::Idle << true
        << alice << hi << false << general;
    QTest::newRow("group's recipients and message, buddy's pop-up")
        << rule({}, QStringLiteral("team1, team2"), QStringLiteral("{buddy} {event} ({group})"),
               false, {})
        << rule({}, {}, {}, true, {}) << NotifyEvent::SignOn << true
        << QStringList { QStringLiteral("team1"), QStringLiteral("team2") }
        << QStringLiteral("Bob Smith signed on (Friends)") << true << general;
    QTest::newRow("buddy's message over the group's, group's recipients")
        << rule({}, QStringLiteral("{buddy}"), QStringLiteral("group text"), {}, {})
        << rule({}, {}, QStringLiteral("buddy text"), {}, {}) << NotifyEvent::SignOn << true
        << QStringList { QStringLiteral("BobSmith") } << QStringLiteral("buddy text") << false
        << general;
    QTest::newRow("buddy's Run over the group's; an empty Run runs nothing")
        << rule({}, {}, {}, {}, QStringLiteral("group-program")) << rule({}, {}, {}, {}, QString())
        << NotifyEvent::SignOn << true << alice << hi << false << QString();
    QTest::newRow("group's Run") << rule({}, {}, {}, {}, QStringLiteral("  group-program 'a b'  "))
                                 << noRule << NotifyEvent::SignOn << true << alice << hi << false
                                 << QStringLiteral("group-program 'a b'");
}

void TestPlan::precedence()
{
    QFETCH(std::optional<NotifyRule>, group);
    QFETCH(std::optional<NotifyRule>, buddy);
    QFETCH(NotifyEvent, event);
    QFETCH(bool, chosen);
    QFETCH(QStringList, recipients);
    QFETCH(QString, text);
    QFETCH(bool, popup);
    QFETCH(QString, run);

    NotifyRules rules = RulesOf({});
    rules.setRun(QStringLiteral("notify-send general"));
    // Names are matched without regard to letter case and blanks.
    if (group)
        rules.setGroupRule(QStringLiteral("FRIENDS"), *group);
    if (buddy)
        rules.setBuddyRule(QStringLiteral("bobsmith"), *buddy);
    const NotifyPlan plan = PlanNotification(
        rules, { event, QStringLiteral("Bob Smith"), QStringLiteral("Friends"), At2147() });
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
    QCOMPARE(rules.isQuiet(QStringLiteral("Bob Smith"), QStringLiteral("Friends")), !chosen);
    // The recipients a log line names are those the messages go to, as
    // written.
    if (!recipients.isEmpty())
        QCOMPARE(
            RecipientsFor(ParseRecipients(plan.recipientsText).names, QStringLiteral("Bob Smith")),
            recipients);
    else
        QCOMPARE(plan.recipientsText, QString());
}

// The group that applies is the one the buddy is shown under now.
void TestPlan::buddyMovesBetweenGroups()
{
    NotifyRules rules = RulesOf({});
    rules.setGroupRule(QStringLiteral("Work"), { Events {}, {}, {}, {}, {} });
    rules.setGroupRule(
        QStringLiteral("Family"), { {}, QStringLiteral("mum"), QStringLiteral("home"), {}, {} });
    const auto planUnder = [&](const char* group) {
        return PlanNotification(
            rules, { NotifyEvent::SignOn, QStringLiteral("bob"), QString::fromLatin1(group), 0 });
    };
    QVERIFY(!planUnder("Work").chosen());
    QVERIFY(rules.isQuiet(QStringLiteral("bob"), QStringLiteral("Work")));
    QCOMPARE(planUnder("Family").messages,
        (Deliveries { { QStringLiteral("mum"), QStringLiteral("home") } }));
    QCOMPARE(planUnder("Elsewhere").messages,
        (Deliveries { { QStringLiteral("alice"), QStringLiteral("hi") } }));
    // A buddy's own rule follows the buddy into any group.
    rules.setBuddyRule(QStringLiteral("Bob"), { Events { NotifyEvent::SignOn }, {}, {}, {}, {} });
    QVERIFY(planUnder("Work").chosen());
    rules.removeBuddyRule(QStringLiteral("b o b"));
    QVERIFY(!planUnder("Work").chosen());
}

// A rule the user sets takes the place of every section of its name, and
// the names set are the sections to write: each once, as first named, with
// the rule it holds now.
void TestPlan::ruleSetByTheUser()
{
    NotifyRules rules = RulesOf({});
    const NotifyRule quiet { Events {}, {}, {}, {}, {} };
    const NotifyRule toCarol { {}, QStringLiteral("carol"), {}, {}, {} };
    rules.setSectionRules({ { SectionRule::Scope::Group, QStringLiteral("Work"), quiet },
        { SectionRule::Scope::Buddy, QStringLiteral("Bob Smith"), toCarol },
        { SectionRule::Scope::Buddy, QStringLiteral("BOBSMITH"), quiet } });
    QCOMPARE(rules.changedSections(), QList<SectionRule>());

    const NotifyRule idle { Events { NotifyEvent::Idle }, {}, {}, {}, {} };
    rules.setRule(SectionRule::Scope::Buddy, QStringLiteral("bob smith"), idle);
    QCOMPARE(rules.buddyRule(QStringLiteral("Bob Smith")), std::optional(idle));
    rules.setRule(SectionRule::Scope::Group, QStringLiteral("WORK"), std::nullopt);
    QVERIFY(!rules.groupRule(QStringLiteral("work")));
    QVERIFY(!rules.isQuiet(QStringLiteral("carol"), QStringLiteral("Work")));
    // A group and a buddy of the same name are two sections.
    rules.setRule(SectionRule::Scope::Group, QStringLiteral("Bob Smith"), quiet);
    // A rule holding no key is no rule; the name is not listed twice.
    rules.setRule(SectionRule::Scope::Buddy, QStringLiteral("Bob  Smith"), NotifyRule());
    QVERIFY(!rules.buddyRule(QStringLiteral("bobsmith")));
    QCOMPARE(rules.changedSections(),
        (QList<SectionRule> { { SectionRule::Scope::Buddy, QStringLiteral("bob smith"), {} },
            { SectionRule::Scope::Group, QStringLiteral("WORK"), {} },
            { SectionRule::Scope::Group, QStringLiteral("Bob Smith"), quiet } }));

    // Read again, nothing is changed.
    rules.setSectionRules({});
    QCOMPARE(rules.changedSections(), QList<SectionRule>());
}

// Each key of the rule that applies comes from the nearest scope that holds
// it; the plan uses the same keys.
void TestPlan::effectiveRule_data()
{
    QTest::addColumn<QString>("buddy");
    QTest::addColumn<QString>("group");
    QTest::addColumn<EffectiveRule>("expected");

    using S = RuleSource;
    const QString run = QStringLiteral("notify-send general");
    const EffectiveRule general { { Events { NotifyEvent::SignOn }, QStringLiteral("alice"),
                                      QStringLiteral("hi"), false, run },
        S::General, S::General, S::General, S::General, S::General };
    const EffectiveRule ofFriends { { Events { NotifyEvent::SignOn }, QStringLiteral("team"),
                                        QStringLiteral("hi"), true, run },
        S::General, S::Group, S::General, S::Group, S::General };
    const EffectiveRule bobInFriends { { Events { NotifyEvent::Away }, QStringLiteral("team"),
                                           QStringLiteral("own"), true, run },
        S::Buddy, S::Group, S::Buddy, S::Group, S::General };
    const EffectiveRule bobAlone { { Events { NotifyEvent::Away }, QStringLiteral("alice"),
                                       QStringLiteral("own"), false, run },
        S::Buddy, S::General, S::Buddy, S::General, S::General };

    QTest::newRow("a buddy with a rule, in a group with one")
        << QStringLiteral("Bob Smith") << QStringLiteral("friends") << bobInFriends;
    QTest::newRow("a buddy with a rule, in a group without")
        << QStringLiteral("bobsmith") << QStringLiteral("Work") << bobAlone;
    QTest::newRow("a buddy without a rule")
        << QStringLiteral("Carol") << QStringLiteral("Friends") << ofFriends;
    QTest::newRow("no buddy: what the group's buddies get")
        << QString() << QStringLiteral("Friends") << ofFriends;
    QTest::newRow("neither: the general choices") << QString() << QString() << general;
}

void TestPlan::effectiveRule()
{
    QFETCH(QString, buddy);
    QFETCH(QString, group);
    QFETCH(EffectiveRule, expected);

    NotifyRules rules = RulesOf({});
    rules.setRun(QStringLiteral("notify-send general"));
    rules.setGroupRule(QStringLiteral("Friends"), { {}, QStringLiteral("team"), {}, true, {} });
    rules.setBuddyRule(QStringLiteral("Bob Smith"),
        { Events { NotifyEvent::Away }, {}, QStringLiteral("own"), {}, {} });
    const EffectiveRule effective = rules.effectiveRule(buddy, group);
    QCOMPARE(effective, expected);

    // What the plan of the buddy's change does is what the rule says.
    const QString name = buddy.isEmpty() ? QStringLiteral("Someone") : buddy;
    const NotifyEvent event = effective.rule.events->constFirst();
    const NotifyPlan plan = PlanNotification(rules, { event, name, group, At2147() });
    QVERIFY(plan.chosen());
    QCOMPARE(plan.popup, *effective.rule.popup);
    QCOMPARE(plan.run, *effective.rule.run);
    QCOMPARE(plan.messages,
        (Deliveries {
            { RecipientsFor(ParseRecipients(*effective.rule.recipients).names, name).constFirst(),
                *effective.rule.message } }));
}

QTEST_GUILESS_MAIN(TestPlan)
#include "tst_plan.moc"
