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
    // Qt Test finds this overload through the namespace of Delivery, so it must stay in brindle.
    // The text is allocated by QTest::toString and freed by Qt Test after printing; a delivery
    // reads as "alice: hi".
    return QTest::toString(delivery.recipient + QStringLiteral(": ") + delivery.text);
}
} // namespace brindle

namespace {

using Events = QList<PresenceEvent>;
using Deliveries = QList<Delivery>;

// The settings a row starts from: sign-on goes to alice as "hi", without sound or pop-up. Rows
// change the fields they are about. One row fills the struct by position, so the order of the
// fields matters: a swap of two bools would still compile.
struct Choices {
    Events events { PresenceEvent::SignOn };
    QString recipients = QStringLiteral("alice");
    QString message = QStringLiteral("hi");
    bool sending = true;
    bool sound = false;
    bool popup = false;
    // Milliseconds since the epoch, on the same scale as the time of a change; empty means no
    // pause.
    std::optional<qint64> pausedUntil;
};

// A change as the client reports it: the names with their keys.
PresenceChange Change(PresenceEvent event, const QString& buddy, const QString& group, qint64 atMs)
{
    // Each key is made from the name beside it. Rules are looked up by key while texts show the
    // name, so a change with the two out of step would get one buddy's rule and another's name.
    PresenceChange change;
    change.kind = event;
    change.buddy = buddy;
    change.buddyKey = NameKey::of(buddy);
    change.group = group;
    change.groupKey = NameKey::of(group);
    change.atMs = atMs;
    return change;
}

// The Run command, the quiet hours and the time zone are not among the choices and stay as
// NotifyRules starts them. Tests about those set them on the result.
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
    // Made in local time because the rows that use it set no time zone and expect {time} to read
    // 21:47. The 30 seconds must not show in that text.
    return QDateTime(QDate(2026, 12, 17), QTime(21, 47, 30)).toMSecsSinceEpoch();
}

} // namespace

// Test data travels through QVariant, so the types used as columns must be known to the meta-type
// system before addColumn and QFETCH name them.
Q_DECLARE_METATYPE(Choices)
Q_DECLARE_METATYPE(EffectiveRule)
Q_DECLARE_METATYPE(std::optional<NotifyRule>)
Q_DECLARE_METATYPE(std::optional<QString>)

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
    void quietHours_data();
    void quietHours();
};

void TestPlan::plan_data()
{
    QTest::addColumn<Choices>("choices");
    QTest::addColumn<PresenceEvent>("event");
    QTest::addColumn<QString>("buddy");
    // Empty when the event is not chosen. It is still set when the event is chosen but paused, or
    // when there is nobody to send to, so it tells "not wanted" from "wanted, nothing sent".
    QTest::addColumn<std::optional<PresenceEvent>>("planned");
    QTest::addColumn<Deliveries>("messages");
    QTest::addColumn<bool>("popup");
    QTest::addColumn<bool>("sound");

    const QString bob = QStringLiteral("Bob Smith");
    const auto to = [](const char* who, const char* text) {
        return Delivery { QString::fromUtf8(who), QString::fromUtf8(text) };
    };
    // A row takes values of the exact type of its column, so an empty one has to be a typed
    // optional; std::nullopt would not do.
    const std::optional<PresenceEvent> none;
    Choices all;
    all.events = Events(std::begin(AllPresenceEvents), std::end(AllPresenceEvents));
    all.popup = true;
    all.sound = true;

    QTest::newRow("sign-on, the default")
        << Choices() << PresenceEvent::SignOn << bob << std::optional(PresenceEvent::SignOn)
        << Deliveries { to("alice", "hi") } << false << false;
    // Two rows for each event, so a new entry in AllPresenceEvents is covered without a change
    // here. The first row chooses all events, the second none.
    for (const PresenceEvent event : AllPresenceEvents) {
        // Kept in a variable because the row names are formatted from its pointer, which must stay
        // valid for both rows.
        const QByteArray word = PresenceWord(event).toLatin1();
        QTest::addRow("chosen: %s", word.constData())
            << all << event << bob << std::optional(event) << Deliveries { to("alice", "hi") }
            << true << true;
        // By position: no events, no recipients, no message, then sending, sound and pop-up on,
        // and no pause. The braces for the events replace the default of sign-on with an empty
        // list, so nothing happens although all three outputs are on.
        QTest::addRow("not chosen: %s", word.constData())
            << Choices { {}, {}, {}, true, true, true, {} } << event << bob << none << Deliveries {}
            << false << false;
    }
    QTest::newRow("going away is not chosen by default")
        << Choices() << PresenceEvent::Away << bob << none << Deliveries {} << false << false;
    // Recipients, message, pop-up and sound are all still set, so the empty list of events is the
    // one thing that stops them.
    Choices quiet = all;
    quiet.events = {};
    QTest::newRow("none: nothing at all")
        << quiet << PresenceEvent::SignOn << bob << none << Deliveries {} << false << false;

    // Sending governs the messages alone. The event counts as chosen, and the pop-up and the sound
    // still come.
    Choices off = all;
    off.sending = false;
    QTest::newRow("sending off: pop-up and sound, no message")
        << off << PresenceEvent::SignOff << bob << std::optional(PresenceEvent::SignOff)
        << Deliveries {} << true << true;

    // One text is made for all recipients, with {{x}} coming out as {x}. The buddy's name loses
    // its blank as a recipient, BobSmith, but keeps it inside the text, Bob Smith.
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

    // The value holds separators but no name. That leaves the event chosen with an empty list of
    // messages; it does not fall back to another recipient.
    Choices nobody;
    nobody.recipients = QStringLiteral(" , ");
    QTest::newRow("no recipient: nothing sent")
        << nobody << PresenceEvent::SignOn << bob << std::optional(PresenceEvent::SignOn)
        << Deliveries {} << false << false;

    // The pause ends one millisecond after the change, so the change still falls in it. The event
    // stays planned, which is how a plan tells a pause from an event nobody chose.
    Choices paused = all;
    paused.pausedUntil = At2147() + 1;
    QTest::newRow("paused: chosen, nothing done")
        << paused << PresenceEvent::SignOn << bob << std::optional(PresenceEvent::SignOn)
        << Deliveries {} << false << false;
    // The end itself is outside the pause: a change at exactly pausedUntil is handled in full.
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

    // The group and the time are the same for all rows, which is why the expected texts can name
    // Friends and 21:47.
    const NotifyPlan plan = PlanNotification(
        RulesOf(choices), Change(event, buddy, QStringLiteral("Friends"), At2147()));
    QCOMPARE(plan.event, planned);
    QCOMPARE(plan.chosen(), planned.has_value());
    QCOMPARE(plan.messages, messages);
    QCOMPARE(plan.popup, popup);
    QCOMPARE(plan.sound, sound);
    // Worked out from the row instead of having its own column: a pause is set, the event is
    // chosen and no message comes. The row whose pause has ended expects a message, so it gives
    // false. A new row with an ended pause must expect a message too, or this would look for a
    // pause.
    QCOMPARE(plan.paused, choices.pausedUntil && planned && messages.isEmpty());
    if (plan.paused)
        QVERIFY(plan.run.isEmpty());
}

// The boxes change between two events: the next plan uses what they hold
// now, braces or none.
void TestPlan::rulesReadOnceAndAgainWhenChanged()
{
    // An empty pair of braces stands for Choices with its defaults, so the message starts as "hi",
    // which has nothing to expand.
    NotifyRules rules = RulesOf({});
    const PresenceChange facts = Change(PresenceEvent::SignOn, QStringLiteral("bob"), {}, At2147());
    QVERIFY(rules.messageIsPlain());
    rules.setMessage(QStringLiteral("{buddy} at {time}"));
    QVERIFY(!rules.messageIsPlain());
    rules.setRecipients(QStringLiteral("carol,dave"));
    QCOMPARE(PlanNotification(rules, facts).messages,
        (Deliveries { { QStringLiteral("carol"), QStringLiteral("bob at 21:47") },
            { QStringLiteral("dave"), QStringLiteral("bob at 21:47") } }));
    // Set and replaced with no plan between. The text set last must decide whether the message is
    // plain; the brace before it must leave nothing behind.
    rules.setMessage(QStringLiteral("plain {"));
    rules.setMessage(QStringLiteral("plain"));
    QVERIFY(rules.messageIsPlain());
    QCOMPARE(PlanNotification(rules, facts).messages.at(0).text, QStringLiteral("plain"));
    // Eleven names, one more than the limit. The error is there to show, yet the plan still sends
    // to the names within the limit.
    rules.setRecipients(QStringLiteral("a,b,c,d,e,f,g,h,i,j,k"));
    QVERIFY(!rules.recipientsError().isEmpty());
    QCOMPARE(PlanNotification(rules, facts).messages.size(), MaxRecipients);
}

// For each key the buddy's rule wins over the group's, which wins over the
// general choices; a rule without the key leaves it to the next one out.
void TestPlan::precedence_data()
{
    // An empty optional means there is no rule for the group or buddy at all. That differs from a
    // rule in which a key is missing, and from one in which a key is present but empty.
    QTest::addColumn<std::optional<NotifyRule>>("group");
    QTest::addColumn<std::optional<NotifyRule>>("buddy");
    QTest::addColumn<PresenceEvent>("event");
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<QStringList>("recipients");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("popup");
    QTest::addColumn<QString>("run");

    const std::optional<NotifyRule> noRule;
    // Two kinds of empty meet in these calls: {} leaves a key out, so the next scope decides,
    // while Events {} or QString() sets the key to nothing and ends the search. The quiet hours
    // are not passed and stay unset.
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
    // A group that chooses no event silences everything, the general Run command included, though
    // that key is not in the group's rule.
    QTest::newRow("group quiet") << rule(Events {}, {}, {}, {}, {}) << noRule
                                 << PresenceEvent::SignOn << false << QStringList {} << QString()
                                 << false << QString();
    QTest::newRow("buddy quiet in a group that notifies")
        << rule(Events { PresenceEvent::SignOn }, {}, {}, {}, {}) << rule(Events {}, {}, {}, {}, {})
        << PresenceEvent::SignOn << false << QStringList {} << QString() << false << QString();
    // The buddy's events replace the group's empty list, and they may name an event the general
    // choices leave out. The recipients, the message and Run still come from the general choices.
    QTest::newRow("buddy notifies in a quiet group")
        << rule(Events {}, {}, {}, {}, {}) << rule(Events { PresenceEvent::Away }, {}, {}, {}, {})
        << PresenceEvent::Away << true << alice << hi << false << general;
    QTest::newRow("group's events: an event general does not choose")
        << rule(Events { PresenceEvent::Idle }, {}, {}, {}, {}) << noRule << PresenceEvent::Idle
        << true << alice << hi << false << general;
    // Keys are settled one by one, not rule by rule: recipients and message come from the group,
    // the pop-up from the buddy against the group's false, and the events and Run from the general
    // choices.
    QTest::newRow("group's recipients and message, buddy's pop-up")
        << rule({}, QStringLiteral("team1, team2"), QStringLiteral("{buddy} {event} ({group})"),
               false, {})
        << rule({}, {}, {}, true, {}) << PresenceEvent::SignOn << true
        << QStringList { QStringLiteral("team1"), QStringLiteral("team2") }
        << QStringLiteral("Bob Smith signed on (Friends)") << true << general;
    // The placeholder works in a rule's recipients as it does in the general ones: the group's
    // {buddy} becomes BobSmith, while the text is the buddy's own.
    QTest::newRow("buddy's message over the group's, group's recipients")
        << rule({}, QStringLiteral("{buddy}"), QStringLiteral("group text"), {}, {})
        << rule({}, {}, QStringLiteral("buddy text"), {}, {}) << PresenceEvent::SignOn << true
        << QStringList { QStringLiteral("BobSmith") } << QStringLiteral("buddy text") << false
        << general;
    // The buddy's Run is present but empty. It must win over group-program, not be taken for a
    // missing key and passed over.
    QTest::newRow("buddy's Run over the group's; an empty Run runs nothing")
        << rule({}, {}, {}, {}, QStringLiteral("group-program")) << rule({}, {}, {}, {}, QString())
        << PresenceEvent::SignOn << true << alice << hi << false << QString();
    // Blanks around the command are dropped; the blank inside the quotes is part of an argument
    // and stays.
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
    // Collected in the order of the plan, so the comparison below checks the order of the
    // recipients as well as their names.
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
    // The recipients a log line names are those the messages go to, as
    // written.
    if (!recipients.isEmpty())
        QCOMPARE(RecipientsFor(ParseRecipients(plan.recipientsText), QStringLiteral("Bob Smith")),
            recipients);
    else
        QCOMPARE(plan.recipientsText, QString());
}

// The group that applies is the one the buddy is shown under now.
void TestPlan::buddyMovesBetweenGroups()
{
    // The rules stay as they are while the group given with the change varies: what applies is
    // looked up from the change and not remembered for the buddy. The time can be 0 because no
    // pause, quiet hours or {time} is involved.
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
    // A group without a rule leaves all keys to the general choices; nothing lingers from the plan
    // made for Family just before.
    QCOMPARE(planUnder("Elsewhere").messages,
        (Deliveries { { QStringLiteral("alice"), QStringLiteral("hi") } }));
    // A buddy's own rule follows the buddy into any group.
    rules.setBuddyRule(NameKey::of(u"Bob"), { Events { PresenceEvent::SignOn }, {}, {}, {}, {} });
    QVERIFY(planUnder("Work").chosen());
    // The blanks do not matter to the key, so this removes the rule set for Bob. The quiet rule of
    // Work, hidden until now, applies again.
    rules.removeBuddyRule(NameKey::of(u"b o b"));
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
    // Bob has two sections here under two spellings, with one key between them. Rules loaded this
    // way are what is already written, so none of them counts as changed.
    rules.setSectionRules({ { SectionRule::Scope::Group, QStringLiteral("Work"), quiet },
        { SectionRule::Scope::Buddy, QStringLiteral("Bob Smith"), toCarol },
        { SectionRule::Scope::Buddy, QStringLiteral("BOBSMITH"), quiet } });
    QCOMPARE(rules.changedSections(), QList<SectionRule>());

    const NotifyRule idle { Events { PresenceEvent::Idle }, {}, {}, {}, {} };
    // The new rule replaces the old ones whole and is not merged with them: carol, the recipient
    // in one of the sections, is gone, and the rule found is exactly the one set.
    rules.setRule(SectionRule::Scope::Buddy, QStringLiteral("bob smith"), idle);
    QCOMPARE(rules.buddyRule(NameKey::of(u"Bob Smith")), std::optional(idle));
    // No rule at all: the group's rule is removed, but its name is still reported as changed, with
    // an empty rule, as the list at the end expects.
    rules.setRule(SectionRule::Scope::Group, QStringLiteral("WORK"), std::nullopt);
    QVERIFY(!rules.groupRule(NameKey::of(u"work")));
    // With the rule of Work gone, the general choice of sign-on applies again to a buddy in that
    // group.
    QVERIFY(!rules.isQuiet(NameKey::of(u"carol"), NameKey::of(u"Work")));
    // A group and a buddy of the same name are two sections.
    rules.setRule(SectionRule::Scope::Group, QStringLiteral("Bob Smith"), quiet);
    // A rule holding no key is no rule; the name is not listed twice.
    rules.setRule(SectionRule::Scope::Buddy, QStringLiteral("Bob  Smith"), NotifyRule());
    QVERIFY(!rules.buddyRule(NameKey::of(u"bobsmith")));
    // In the order the names were first set. The buddy keeps the spelling "bob smith" of the first
    // call, not "Bob  Smith" of the last, but has the empty rule of the last. The group Bob Smith
    // is an entry of its own.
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
    const QString night = QStringLiteral("23:00-07:00");
    // The rule has six values, then six sources follow in the same order: events, recipients,
    // message, pop-up, Run, quiet hours. A source tells where its value came from even when two
    // scopes would give the same value.
    const EffectiveRule general { { Events { PresenceEvent::SignOn }, QStringLiteral("alice"),
                                      QStringLiteral("hi"), false, run, QString() },
        S::General, S::General, S::General, S::General, S::General, S::General };
    // The rule of Friends holds recipients, pop-up and quiet hours, so those three name the group
    // as their source; the other three fall through to the general choices.
    const EffectiveRule ofFriends { { Events { PresenceEvent::SignOn }, QStringLiteral("team"),
                                        QStringLiteral("hi"), true, run, night },
        S::General, S::Group, S::General, S::Group, S::General, S::Group };
    // Bob's quiet hours are empty and yet come from his own rule: an empty value still counts as
    // held, and it blocks the 23:00-07:00 of Friends. His missing recipients and pop-up are filled
    // by the group.
    const EffectiveRule bobInFriends { { Events { PresenceEvent::Away }, QStringLiteral("team"),
                                           QStringLiteral("own"), true, run, QString() },
        S::Buddy, S::Group, S::Buddy, S::Group, S::General, S::Buddy };
    // Work has no rule, so the keys Bob leaves out go straight to the general choices: alice in
    // place of team, and no pop-up.
    const EffectiveRule bobAlone { { Events { PresenceEvent::Away }, QStringLiteral("alice"),
                                       QStringLiteral("own"), false, run, QString() },
        S::Buddy, S::General, S::Buddy, S::General, S::General, S::Buddy };

    QTest::newRow("a buddy with a rule, in a group with one")
        << QStringLiteral("Bob Smith") << QStringLiteral("friends") << bobInFriends;
    QTest::newRow("a buddy with a rule, in a group without")
        << QStringLiteral("bobsmith") << QStringLiteral("Work") << bobAlone;
    QTest::newRow("a buddy without a rule")
        << QStringLiteral("Carol") << QStringLiteral("Friends") << ofFriends;
    // An empty buddy name matches no rule, which gives the view needed for a group as a whole.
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
    // Bob's rule has no quiet hours, in place of his group's.
    rules.setGroupRule(NameKey::of(u"Friends"),
        { {}, QStringLiteral("team"), {}, true, {}, QStringLiteral("23:00-07:00") });
    rules.setBuddyRule(NameKey::of(u"Bob Smith"),
        { Events { PresenceEvent::Away }, {}, QStringLiteral("own"), {}, {}, QString() });
    const EffectiveRule effective = rules.effectiveRule(NameKey::of(buddy), NameKey::of(group));
    // Compares the sources along with the values, so a right value taken from the wrong scope
    // fails.
    QCOMPARE(effective, expected);

    // What the plan of the buddy's change does is what the rule says.
    const QString name = buddy.isEmpty() ? QStringLiteral("Someone") : buddy;
    // The general choices fill whatever the rules leave out, so the optional holds a list. The
    // list must also have an entry, as constFirst() needs one: a row whose rule chooses no event
    // would not fit this test.
    const PresenceEvent event = effective.rule.events->constFirst();
    // The name Someone has no rule of its own, so the rows without a buddy get the plan of their
    // group. The time, 21:47, lies before the 23:00 of Friends; inside those hours the messages
    // would be held and the comparisons below would fail.
    const NotifyPlan plan = PlanNotification(rules, Change(event, name, group, At2147()));
    QVERIFY(plan.chosen());
    QCOMPARE(plan.popup, *effective.rule.popup);
    QCOMPARE(plan.run, *effective.rule.run);
    QCOMPARE(plan.recipientsText, *effective.rule.recipients);
    // The messages of these rules have no braces, so the text sent equals the rule's message. Each
    // row has one recipient, and constFirst() takes it.
    QCOMPARE(plan.messages,
        (Deliveries {
            { RecipientsFor(ParseRecipients(*effective.rule.recipients), name).constFirst(),
                *effective.rule.message } }));
}

// During the quiet hours of the rule that applies (read in the rules' time
// zone) the messages are held, and nothing else is done.
void TestPlan::quietHours_data()
{
    // An empty text means no general quiet hours.
    QTest::addColumn<QString>("general");
    // The buddy's own QuietHours; none: his rule has no such key.
    QTest::addColumn<std::optional<QString>>("own");
    // In ISO form with a Z, so a moment in UTC, the zone the test gives the rules. The hours can
    // then be compared with it as they stand.
    QTest::addColumn<QString>("at");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<bool>("sending");
    QTest::addColumn<QString>("hours"); // held by these; empty: not held
    QTest::addColumn<Deliveries>("messages");
    // Full deliveries, with recipient and finished text, just like the messages sent. In the rows
    // here at most one of the two lists is filled.
    QTest::addColumn<Deliveries>("held");

    const Deliveries both { { QStringLiteral("alice"), QStringLiteral("Bob Smith is on") },
        { QStringLiteral("carol"), QStringLiteral("Bob Smith is on") } };
    // A rule without the key, which falls back to the general hours. QString() in the same column
    // is a key set to nothing, which switches them off for this buddy.
    const std::optional<QString> noKey;
    const auto row = [](const char* name, const char* general, std::optional<QString> own,
                         const char* at, bool paused, bool sending, const char* hours,
                         const Deliveries& messages, const Deliveries& held) {
        QTest::newRow(name) << QString::fromLatin1(general) << own << QString::fromLatin1(at)
                            << paused << sending << QString::fromLatin1(hours) << messages << held;
    };
    // 02:00 lies between 23:00 and 07:00 because the range runs over midnight. A plain test of
    // start <= time < end would not find it.
    row("in the general quiet hours", "23:00-07:00", noKey, "2027-01-05T02:00:00Z", false, true,
        "23:00-07:00", {}, both);
    // The end is not part of the hours: at 07:00 exactly the messages go out.
    row("at their end", "23:00-07:00", noKey, "2027-01-05T07:00:00Z", false, true, "", both, {});
    row("outside them", "23:00-07:00", noKey, "2027-01-05T21:00:00Z", false, true, "", both, {});
    row("none in the buddy's rule", "23:00-07:00", QString(), "2027-01-05T02:00:00Z", false, true,
        "", both, {});
    row("the buddy's own", "", QStringLiteral("01:00-03:00"), "2027-01-05T02:00:00Z", false, true,
        "01:00-03:00", {}, both);
    // 12:30 lies in the general 12:00-13:00 but not in the buddy's 01:00-03:00. His hours replace
    // the general ones and are not added to them, so the messages are sent.
    row("the buddy's own, not the general", "12:00-13:00", QStringLiteral("01:00-03:00"),
        "2027-01-05T12:30:00Z", false, true, "", both, {});
    // A pause keeps nothing for later, quiet hours or not.
    row("paused in them", "23:00-07:00", noKey, "2027-01-05T02:00:00Z", true, true, "", {}, {});
    // The hours are still reported although there is no message to hold. With sending off, none is
    // kept to go out later either.
    row("sending off", "23:00-07:00", noKey, "2027-01-05T02:00:00Z", false, false, "23:00-07:00",
        {}, {});
}

void TestPlan::quietHours()
{
    QFETCH(QString, general);
    QFETCH(std::optional<QString>, own);
    QFETCH(QString, at);
    QFETCH(bool, paused);
    QFETCH(bool, sending);
    QFETCH(QString, hours);
    QFETCH(Deliveries, messages);
    QFETCH(Deliveries, held);

    const qint64 atMs = QDateTime::fromString(at, Qt::ISODate).toMSecsSinceEpoch();
    // Sound and pop-up are on, and Run is set below, so that each of them has something to
    // suppress.
    Choices choices;
    choices.recipients = QStringLiteral("alice, carol");
    choices.message = QStringLiteral("{buddy} is on");
    choices.sending = sending;
    choices.sound = true;
    choices.popup = true;
    if (paused)
        choices.pausedUntil = atMs + 1;
    NotifyRules rules = RulesOf(choices);
    // Without a fixed zone the hours would be read in the zone of the machine, and the rows would
    // give other results from one place to another.
    rules.setTimeZone(QTimeZone::utc());
    rules.setRun(QStringLiteral("notify-send"));
    rules.setQuietHours(ParseQuietHours(general).hours);
    // The buddy gets a rule in every row. When the row has no own hours the rule holds no key, and
    // it must then act as if it were not there.
    NotifyRule rule;
    rule.quietHours = own;
    rules.setBuddyRule(NameKey::of(u"Bob Smith"), rule);

    const NotifyPlan plan = PlanNotification(rules,
        Change(
            PresenceEvent::SignOn, QStringLiteral("Bob Smith"), QStringLiteral("Friends"), atMs));
    // True in all rows: being paused or held does not undo the choice of the event.
    QVERIFY(plan.chosen());
    QCOMPARE(plan.paused, paused);
    // The plan names the hours that hold it, not just that it is held. This shows whether the
    // buddy's own or the general ones applied.
    QCOMPARE(plan.quietHours ? plan.quietHours->text() : QString(), hours);
    QCOMPARE(plan.messages, messages);
    QCOMPARE(plan.held, held);
    // Nothing at all is done while held or paused.
    const bool acts = !paused && hours.isEmpty();
    // Sending does not enter into it: in the row with sending off the quiet hours alone stop the
    // pop-up, the sound and Run. Unlike the messages, these three are dropped and not held.
    QCOMPARE(plan.popup, acts);
    QCOMPARE(plan.sound, acts);
    QCOMPARE(plan.run, acts ? QStringLiteral("notify-send") : QString());
}

QTEST_GUILESS_MAIN(TestPlan)
#include "tst_plan.moc"
