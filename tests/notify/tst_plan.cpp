// The plan a presence change makes of the user's choices: which events
// notify, who gets which text, pop-up and sound; and the settings read into
// them, each problem named once. No connection, no clock.
#include "notify/checkedsettings.h"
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
    return rules;
}

// 21:47 local time on the day the tests are run for.
qint64 At2147()
{
    return QDateTime(QDate(2026, 12, 17), QTime(21, 47, 30)).toMSecsSinceEpoch();
}

} // namespace

Q_DECLARE_METATYPE(Choices)

class TestPlan : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void plan_data();
    void plan();
    void rulesReadOnceAndAgainWhenChanged();
    void settings_data();
    void settings();
};

void TestPlan::plan_data()
{
    QTest::addColumn<Choices>("choices");
    QTest::addColumn<std::optional<NotifyEvent>>("event");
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
    all.events
        = { NotifyEvent::SignOn, NotifyEvent::SignOff, NotifyEvent::Back, NotifyEvent::Unidle };
    all.popup = true;
    all.sound = true;

    QTest::newRow("sign-on, the default")
        << Choices() << std::optional(NotifyEvent::SignOn) << bob
        << std::optional(NotifyEvent::SignOn) << Deliveries { to("alice", "hi") } << false << false;
    for (const NotifyEvent event : AllNotifyEvents) {
        const QByteArray word = NotifyWord(event).toLatin1();
        QTest::addRow("chosen: %s", word.constData())
            << all << std::optional(event) << bob << std::optional(event)
            << Deliveries { to("alice", "hi") } << true << true;
        QTest::addRow("not chosen: %s", word.constData())
            << Choices { {}, {}, {}, true, true, true } << std::optional(event) << bob << none
            << Deliveries {} << false << false;
    }
    QTest::newRow("going away or idle is no event")
        << all << none << bob << none << Deliveries {} << false << false;

    Choices off = all;
    off.sending = false;
    QTest::newRow("sending off: pop-up and sound, no message")
        << off << std::optional(NotifyEvent::SignOff) << bob << std::optional(NotifyEvent::SignOff)
        << Deliveries {} << true << true;

    Choices templated;
    templated.message = QStringLiteral("{buddy} ({group}) {event} at {time} {{x}}");
    templated.recipients = QStringLiteral("alice, {buddy}");
    QTest::newRow("template and {buddy} recipient")
        << templated << std::optional(NotifyEvent::SignOn) << bob
        << std::optional(NotifyEvent::SignOn)
        << Deliveries { to("alice", "Bob Smith (Friends) signed on at 21:47 {x}"),
               to("BobSmith", "Bob Smith (Friends) signed on at 21:47 {x}") }
        << false << false;

    Choices twice = templated;
    twice.recipients = QStringLiteral("{buddy}, bob smith, alice");
    twice.message = QStringLiteral("hi");
    QTest::newRow("{buddy} the same as a name written: sent once")
        << twice << std::optional(NotifyEvent::SignOn) << bob << std::optional(NotifyEvent::SignOn)
        << Deliveries { to("BobSmith", "hi"), to("alice", "hi") } << false << false;

    Choices nobody;
    nobody.recipients = QStringLiteral(" , ");
    QTest::newRow("no recipient: nothing sent")
        << nobody << std::optional(NotifyEvent::SignOn) << bob << std::optional(NotifyEvent::SignOn)
        << Deliveries {} << false << false;
}

void TestPlan::plan()
{
    QFETCH(Choices, choices);
    QFETCH(std::optional<NotifyEvent>, event);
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

void TestPlan::settings_data()
{
    QTest::addColumn<QString>("notify");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("history");
    QTest::addColumn<QString>("days");
    QTest::addColumn<Events>("events");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<std::optional<int>>("keepDays");
    QTest::addColumn<QStringList>("errors");

    const std::optional<int> byDefault;
    QTest::newRow("nothing set") << QString() << QStringLiteral("alice") << QString() << QString()
                                 << Events { NotifyEvent::SignOn } << true << byDefault
                                 << QStringList {};
    QTest::newRow("events and days")
        << QStringLiteral("unidle, back") << QStringLiteral("alice") << QString()
        << QStringLiteral("30") << Events { NotifyEvent::Back, NotifyEvent::Unidle } << true
        << std::optional(30) << QStringList {};
    QTest::newRow("history off: its days unread")
        << QString() << QStringLiteral("alice") << QStringLiteral("0") << QStringLiteral("x")
        << Events { NotifyEvent::SignOn } << false << byDefault << QStringList {};
    QTest::newRow("every problem, each named once")
        << QStringLiteral("signon,leaves") << QStringLiteral(",") << QString()
        << QStringLiteral("-5") << Events { NotifyEvent::SignOn } << true << std::optional(0)
        << QStringList { QStringLiteral(
                             "Notify names no event leaves (known: signon, signoff, back, unidle)"),
               QStringLiteral("\"Person To Msg\" names no recipient"),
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
    QFETCH(QStringList, errors);

    BotSettings settings;
    if (!notify.isEmpty())
        settings.notify = notify;
    settings.recipient = user;
    if (!history.isEmpty())
        settings.history = history;
    if (!days.isEmpty())
        settings.historyDays = days;
    const CheckedSettings checked = CheckSettings(settings);
    QCOMPARE(checked.notify.events, events);
    QCOMPARE(checked.historyKept, kept);
    QCOMPARE(checked.historyDays, keepDays);
    QCOMPARE(checked.errors, errors);
}

QTEST_GUILESS_MAIN(TestPlan)
#include "tst_plan.moc"
