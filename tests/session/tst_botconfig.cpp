// The configuration the bot runs with, as both programs make it of the
// settings: the keys of [General] and of the rule sections checked once,
// each problem named once with its key, what a program that goes on says of
// it, and the way back to the file for the sections the user changed.
#include "session/botconfig.h"
#include "session/initialtexts.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace brindle;

namespace {

using Events = QList<PresenceEvent>;

} // namespace

class TestBotConfig : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void generalKeys();
    void sections();
    void digest_data();
    void digest();
    void runRefusedInAFileOthersCanWrite();
    void relativeProgramIsAnError_data();
    void relativeProgramIsAnError();
    void settings_data();
    void settings();
    void notesSayWhatTheBotDoesInstead();
    void keysTheWindowSets();
    void changedSectionsWrittenBack();
    void quietHours();
};

// [General]'s keys as the plan takes them; what the file does not hold is the
// bot's own default.
void TestBotConfig::generalKeys()
{
    BotSettings settings;
    settings.recipient = QStringLiteral("alice, carol");
    BotConfig config = CheckSettings(settings);
    QCOMPARE(config.rules.recipients(),
        (QStringList { QStringLiteral("alice"), QStringLiteral("carol") }));
    // An empty message is the initial one; the profile is the initial one.
    QCOMPARE(config.rules.message(), InitialMessage());
    QCOMPARE(config.profile, InitialProfile());
    QVERIFY(!config.rules.sending());
    QVERIFY(!config.rules.sound());
    QVERIFY(!config.rules.popup());
    QVERIFY(config.commands);
    // The history of the state folder unless another is named.
    QVERIFY(config.history.kept);
    QVERIFY(config.history.file.endsWith(QStringLiteral("/brindle/history.sqlite")));
    QCOMPARE(CheckSettings(settings, QStringLiteral("/tmp/h.sqlite")).history.file,
        QStringLiteral("/tmp/h.sqlite"));
    // Without settings there is no history at all.
    QVERIFY(!BotConfig().history.kept);

    settings.message = QStringLiteral("hi {buddy}");
    settings.sendOnSignOn = 1;
    settings.playSound = 1;
    settings.popup = 1;
    config = CheckSettings(settings);
    QCOMPARE(config.rules.message(), QStringLiteral("hi {buddy}"));
    QVERIFY(config.rules.sending());
    QVERIFY(config.rules.sound());
    QVERIFY(config.rules.popup());
    // Grayed (2) is not on.
    settings.sendOnSignOn = 2;
    settings.playSound = 2;
    settings.popup = 2;
    config = CheckSettings(settings);
    QVERIFY(!config.rules.sending());
    QVERIFY(!config.rules.sound());
    QVERIFY(!config.rules.popup());
}

// The sections of a settings file become rules; what cannot be used is said
// with its section and left out; a later section for the same name is
// ignored.
void TestBotConfig::sections()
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
    const BotConfig config = CheckSettings(settings);
    QCOMPARE(config.errors,
        (QStringList { QStringLiteral("Notify names no event leaves (known: signon, signoff, back, "
                                      "unidle, away, idle, none) in [Buddy Bob Smith]"),
            QStringLiteral("\"Person To Msg\" names no recipient in [Buddy Bob Smith]"),
            QStringLiteral("Popup is \"7\", not 0 or 1 in [Buddy Bob Smith]") }));
    const NotifyRules& rules = config.rules;
    QCOMPARE(rules.groupRule(NameKey::of(u"work"))->events, std::optional(Events {}));
    const std::optional<NotifyRule> own = rules.buddyRule(NameKey::of(u"bob smith"));
    QVERIFY(own);
    QVERIFY(!own->events);
    QVERIFY(!own->popup);
    QCOMPARE(own->message, std::optional(QStringLiteral("hi {buddy}")));
    QCOMPARE(own->run, std::optional(QStringLiteral("prog")));
    QVERIFY(rules.isQuiet(NameKey::of(u"carol"), NameKey::of(u"work")));
}

// Digest, read from a file in [General] and in a rule section: seconds from
// 0 to 3600; anything else is an error worded with the key and the section,
// and the rule does without it.
void TestBotConfig::digest_data()
{
    // The values of the lines, none when empty.
    QTest::addColumn<QByteArray>("generalLine");
    QTest::addColumn<QByteArray>("bobLine");
    QTest::addColumn<int>("general");
    QTest::addColumn<std::optional<int>>("bob");
    QTest::addColumn<QStringList>("errors");
    QTest::newRow("absent: 0, and the section none")
        << QByteArray() << QByteArray() << 0 << std::optional<int>() << QStringList {};
    QTest::newRow("both set") << QByteArray("5") << QByteArray("3600") << 5
                              << std::optional<int>(3600) << QStringList {};
    QTest::newRow("a section's 0 turns a window off")
        << QByteArray("60") << QByteArray("0") << 60 << std::optional<int>(0) << QStringList {};
    QTest::newRow("over the most")
        << QByteArray("3601") << QByteArray() << 0 << std::optional<int>()
        << QStringList { QStringLiteral(
               "Digest is \"3601\", not a whole number of seconds from 0 to 3600") };
    for (const char* bad : { "-1", "5s", "1.5", "+5", "99999999999" }) {
        QTest::addRow("in a section: %s", bad)
            << QByteArray("7") << QByteArray(bad) << 7 << std::optional<int>()
            << QStringList { QStringLiteral(
                   "Digest is \"%1\", not a whole number of seconds from 0 "
                   "to 3600 in [Buddy bob]")
                                 .arg(QLatin1StringView(bad)) };
    }
}

void TestBotConfig::digest()
{
    QFETCH(QByteArray, generalLine);
    QFETCH(QByteArray, bobLine);
    QFETCH(int, general);
    QFETCH(std::optional<int>, bob);
    QFETCH(QStringList, errors);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Config.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QByteArray text = "[General]\nUser=alice\n";
    if (!generalLine.isEmpty())
        text += "Digest=" + generalLine + '\n';
    text += "[Buddy bob]\nMsg=hi\n";
    if (!bobLine.isEmpty())
        text += "Digest=" + bobLine + '\n';
    QVERIFY(file.write(text) > 0);
    file.close();
    const std::optional<BotSettings> settings = ReadBotSettings(path);
    QVERIFY(settings);
    const BotConfig config = CheckSettings(*settings);
    QCOMPARE(config.errors, errors);
    QCOMPARE(config.rules.digest(), general);
    const std::optional<NotifyRule> rule = config.rules.buddyRule(NameKey::of(u"bob"));
    QVERIFY(rule);
    QCOMPARE(rule->digest, bob);
}

// A settings file its group or others can write may not name a program to
// run: every Run key is refused and said; the rest is used.
void TestBotConfig::runRefusedInAFileOthersCanWrite()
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
        return settings ? CheckSettings(*settings) : BotConfig();
    };

    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    BotConfig config = check();
    QVERIFY2(config.errors.isEmpty(), qPrintable(config.errors.join(u'\n')));
    QCOMPARE(config.rules.run(), QStringLiteral("prog"));
    QCOMPARE(
        config.rules.buddyRule(NameKey::of(u"bob"))->run, std::optional(QStringLiteral("other")));

    for (const auto writable : { QFileDevice::WriteGroup, QFileDevice::WriteOther }) {
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | writable));
        config = check();
        QCOMPARE(config.errors, QStringList { config.run.refused });
        QCOMPARE(config.run.refused,
            QStringLiteral("Run is refused: the settings file is not yours alone (the file can "
                           "be written by its group or others; chmod 600 ")
                + path + QStringLiteral(" fixes it), and a program named there runs as you"));
        QVERIFY(config.rules.run().isEmpty());
        QVERIFY(!config.rules.buddyRule(NameKey::of(u"bob"))->run);
        // Written back as the file holds it.
        QCOMPARE(config.run.written, QStringLiteral("prog"));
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
void TestBotConfig::relativeProgramIsAnError_data()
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

void TestBotConfig::relativeProgramIsAnError()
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

void TestBotConfig::settings_data()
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

void TestBotConfig::settings()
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
    const BotConfig config = CheckSettings(settings);
    QCOMPARE(config.rules.events(), events);
    QCOMPARE(config.history.kept, kept);
    QCOMPARE(config.history.keepDays, keepDays);
    QCOMPARE(config.commands, commandsOn);
    QCOMPARE(config.errors, errors);
}

// A program that goes on with what is wrong says each problem with what it
// does instead, the one to stay in sight last.
void TestBotConfig::notesSayWhatTheBotDoesInstead()
{
    BotSettings settings;
    settings.recipient = QStringLiteral(" , ");
    settings.notify = QStringLiteral("back,leaves");
    settings.run = QStringLiteral("prog");
    settings.othersCanChange = QStringLiteral("the file can be written by others");
    settings.commands = QStringLiteral("off");
    settings.historyDays = QStringLiteral("x");
    const BotConfig config = CheckSettings(settings);
    QCOMPARE(config.notes(),
        (QStringList { QStringLiteral("\"Person To Msg\" names no recipient; no message is sent"),
            QStringLiteral("Notify names no event leaves (known: signon, signoff, back, unidle, "
                           "away, idle, none)"),
            QStringLiteral("HistoryDays is \"x\", not a whole number of days (0 keeps every "
                           "event); no event is removed"),
            QStringLiteral("Run is refused: the settings file is not yours alone (the file can be "
                           "written by others), and a program named there runs as you"),
            QStringLiteral("Commands is \"off\", not 0 or 1; no command is answered") }));

    settings = BotSettings();
    settings.recipient = QStringLiteral("a,b,c,d,e,f,g,h,i,j,k");
    QCOMPARE(CheckSettings(settings).notes(),
        QStringList { QStringLiteral(
            "\"Person To Msg\" names 11 recipients; at most 10; the first 10 get the messages") });
    settings.recipient = QStringLiteral("alice");
    QCOMPARE(CheckSettings(settings).notes(), QStringList());
}

// Notify as the window takes it, a word at a time: the known words chosen,
// the others said; a Run typed by the user runs, whatever the file.
void TestBotConfig::keysTheWindowSets()
{
    BotConfig config;
    config.setNotify(QStringLiteral("back, leaves,away"));
    QCOMPARE(config.rules.events(), (Events { PresenceEvent::Back, PresenceEvent::Away }));
    QVERIFY2(config.notifyError.contains(QStringLiteral("leaves")), qPrintable(config.notifyError));
    config.setNotify(QStringLiteral("none"));
    QCOMPARE(config.rules.events(), Events {});
    QCOMPARE(config.notifyError, QString());

    BotSettings settings;
    settings.recipient = QStringLiteral("alice");
    settings.run = QStringLiteral("prog");
    settings.othersCanChange = QStringLiteral("the file can be written by others");
    config = CheckSettings(settings);
    QCOMPARE(config.rules.run(), QString());
    config.setRun(QStringLiteral("notify-send hi"));
    QCOMPARE(config.rules.run(), QStringLiteral("notify-send hi"));
    QCOMPARE(config.run.written, QStringLiteral("notify-send hi"));
}

// The sections the user changed are written as the file holds them, and
// read back as they were set.
void TestBotConfig::changedSectionsWrittenBack()
{
    const QList<SectionRule> set {
        { SectionRule::Scope::Group, QStringLiteral("Work"), { Events {}, {}, {}, true, {} } },
        { SectionRule::Scope::Buddy, QStringLiteral("Bob Smith"),
            { Events { PresenceEvent::Away, PresenceEvent::SignOn }, QStringLiteral("carol, dave"),
                QStringLiteral("hi\r\nthere"), false, QStringLiteral("notify-send x") } },
        { SectionRule::Scope::Buddy, QStringLiteral("Erin"), {} },
    };
    NotifyRules rules;
    for (const SectionRule& section : set)
        rules.setRule(section.scope, section.name, section.rule);
    const QList<RuleSettings> written = SectionSettings(rules.changedSections());
    QCOMPARE(written.size(), 3);
    QCOMPARE(written.at(0).scope, RuleSettings::Scope::Group);
    QCOMPARE(written.at(0).notify, std::optional(QStringLiteral("none")));
    QCOMPARE(written.at(0).popup, std::optional(QStringLiteral("1")));
    QCOMPARE(written.at(1).notify, std::optional(QStringLiteral("signon,away")));
    QCOMPARE(written.at(1).popup, std::optional(QStringLiteral("0")));
    QCOMPARE(written.at(2),
        (RuleSettings { RuleSettings::Scope::Buddy, QStringLiteral("Erin"), {}, {}, {}, {}, {} }));

    BotSettings settings;
    settings.recipient = QStringLiteral("alice");
    // The one holding no key is taken out of the file.
    settings.rules = written.mid(0, 2);
    const BotConfig config = CheckSettings(settings);
    QCOMPARE(config.errors, QStringList());
    QCOMPARE(config.rules.groupRule(NameKey::of(u"Work")), std::optional(set.at(0).rule));
    NotifyRule bob = set.at(1).rule;
    bob.events = Events { PresenceEvent::SignOn, PresenceEvent::Away };
    QCOMPARE(config.rules.buddyRule(NameKey::of(u"Bob Smith")), std::optional(bob));
}

// QuietHours in [General] and in sections: what can be used goes into the
// rules, what cannot is said with its key and section and left out; a
// section's empty value means none there; written back as written.
void TestBotConfig::quietHours()
{
    BotSettings settings;
    settings.recipient = QStringLiteral("alice");
    settings.quietHours = QStringLiteral(" 23:00-7:00 ");
    RuleSettings work { RuleSettings::Scope::Group, QStringLiteral("Work"), {}, {}, {}, {}, {},
        QString() };
    RuleSettings bob { RuleSettings::Scope::Buddy, QStringLiteral("Bob Smith"), {}, {}, {}, {}, {},
        QStringLiteral("25:00-07:00") };
    RuleSettings carol { RuleSettings::Scope::Buddy, QStringLiteral("Carol"), {}, {}, {}, {}, {},
        QStringLiteral("12:00-13:00") };
    settings.rules = { work, bob, carol };
    BotConfig config = CheckSettings(settings);
    QCOMPARE(config.errors,
        QStringList { QStringLiteral("QuietHours is \"25:00-07:00\", not a start and an end as "
                                     "HH:MM-HH:MM (such as 23:00-07:00) in [Buddy Bob Smith]") });
    QCOMPARE(config.quietHours, QStringLiteral(" 23:00-7:00 "));
    QCOMPARE(config.rules.quietHours(), std::optional(QuietHours(23 * 60, 7 * 60)));
    const NotifyRules& rules = config.rules;
    QCOMPARE(rules.groupRule(NameKey::of(u"work"))->quietHours, std::optional(QString()));
    QCOMPARE(rules.buddyRule(NameKey::of(u"bob smith"))->quietHours, std::nullopt);
    QCOMPARE(rules.buddyRule(NameKey::of(u"carol"))->quietHours,
        std::optional(QStringLiteral("12:00-13:00")));
    // Written back as it is.
    const QList<RuleSettings> written
        = SectionSettings({ { SectionRule::Scope::Buddy, QStringLiteral("Carol"),
                                *rules.buddyRule(NameKey::of(u"carol")) },
            { SectionRule::Scope::Group, QStringLiteral("Work"),
                *rules.groupRule(NameKey::of(u"work")) } });
    QCOMPARE(written.value(0).quietHours, std::optional(QStringLiteral("12:00-13:00")));
    QCOMPARE(written.value(1).quietHours, std::optional(QString()));

    // One that cannot be used: none, said, and kept as written to be saved.
    settings.rules.clear();
    settings.quietHours = QStringLiteral("late");
    config = CheckSettings(settings);
    QCOMPARE(config.rules.quietHours(), std::nullopt);
    QCOMPARE(config.quietHours, QStringLiteral("late"));
    QCOMPARE(config.notes(),
        QStringList {
            QStringLiteral("QuietHours is \"late\", not a start and an end as "
                           "HH:MM-HH:MM (such as 23:00-07:00); there are no quiet hours") });
    // Set by the window.
    config.setQuietHours(QStringLiteral("01:00-02:00"));
    QCOMPARE(config.rules.quietHours(), std::optional(QuietHours(60, 120)));
    QVERIFY(config.quietHoursError.isEmpty());
    config.setQuietHours(QString());
    QCOMPARE(config.rules.quietHours(), std::nullopt);
    QCOMPARE(config.quietHours, QString());
}

QTEST_GUILESS_MAIN(TestBotConfig)
#include "tst_botconfig.moc"
