// The window and the service make their configuration the same way: a
// settings file the window loads (Save Settings on) and the service starts
// with gives the same plan for every presence change in both programs, and
// the owner's commands answered or not alike.
#include "app/frmaim.h"
#include "headless/headlessbot.h"
#include "support/fakes.h"
#include "support/testfiles.h"

#include <memory>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace brindle;
using namespace brindle::test;

namespace {

// Each call makes a new FakeSocket that the caller owns, so the service and the window each run on
// a socket of their own and neither reaches the network.
SocketFactory FakeSockets()
{
    return [] { return std::make_unique<FakeSocket>(); };
}

// The general lines every file starts with, then those of the row.
QByteArray SettingsFile(const QByteArray& general, const QByteArray& sections)
{
    // The row's general lines land in [General] because they come before any other section header,
    // so each of them has to end with a newline and the sections have to open with a header of
    // their own.
    return "[General]\nbot=Brindle Bot\nSet=1\nServer=127.0.0.1:9898\n" + general + sections;
}

} // namespace

class TestBothPrograms : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void samePlan_data();
    void samePlan();

private:
    // Lives as long as the test object, so the folders named in the environment stay there through
    // every row.
    QTemporaryDir home_;
};

void TestBothPrograms::initTestCase()
{
    QVERIFY(home_.isValid());
    // Set before either program is built, so that paths taken from the environment fall in the
    // temporary folder and not in the home of whoever runs the test.
    qputenv("XDG_CONFIG_HOME", home_.filePath(QStringLiteral("xdg-config")).toUtf8());
    qputenv("HOME", home_.path().toUtf8());
}

void TestBothPrograms::samePlan_data()
{
    QTest::addColumn<QByteArray>("general");
    QTest::addColumn<QByteArray>("sections");

    QTest::newRow("the usual keys")
        << QByteArray("User=Alice Liddell\nstart=1\nSound=0\nMsg=Hi {buddy}\n") << QByteArray();
    // "alice" and "ALICE" differ only in case and {buddy} stands between them, so both programs
    // have to settle repeated recipients alike.
    QTest::newRow("every event, pop-ups, the sound, the buddy among the recipients") << QByteArray(
        "User=alice, {buddy},ALICE\nstart=1\nSound=1\nPopup=1\n"
        "Notify=idle, away,unidle,back,signoff,signon\n"
        "Msg={buddy} {event} at {time} ({group}) {{x}}\n") << QByteArray();
    // Bob Smith has two sections that differ in case and in what they ask for. The row does not
    // say which wins, only that both programs decide the same.
    QTest::newRow("rule sections")
        << QByteArray("User=alice\nstart=1\nMsg=general\nNotify=signon,away\n")
        << QByteArray("[Group Work]\nNotify=none\n"
                      "[Buddy Bob Smith]\nUser=carol, dave\nMsg=own {buddy}\nPopup=1\n"
                      "[Buddy bossman]\nNotify=away\n"
                      "[Buddy BOB SMITH]\nNotify=none\n"
                      "[Group Family]\nRun=/bin/true family\nMsg=home\n");
    QTest::newRow("sending off, no commands, a program")
        << QByteArray("User=alice\nstart=0\nCommands=0\nRun=/bin/echo 'a b'\n") << QByteArray();
    QTest::newRow("the initial message, grayed boxes")
        << QByteArray("User=alice\nMsg=\nstart=2\nSound=2\nPopup=0\n") << QByteArray();
    // The general lines choose no event, so the count above zero at the end of samePlan() has to
    // come from Carol's section.
    QTest::newRow("no event but a buddy's")
        << QByteArray("User=alice\nstart=1\nNotify=none\n")
        << QByteArray("[Buddy Carol]\nNotify=signon,signoff\nUser={buddy}\n");
}

void TestBothPrograms::samePlan()
{
    QFETCH(QByteArray, general);
    QFETCH(QByteArray, sections);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString programFolder = dir.filePath(QStringLiteral("program"));
    QVERIFY(QDir().mkpath(programFolder));
    const QString settings = dir.filePath(QStringLiteral("bot.ini"));
    QVERIFY(WriteFileBytes(settings, SettingsFile(general, sections)));
    // Sets the mode outright, so it does not depend on the umask of the run.
    QVERIFY(QFile::setPermissions(settings, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const QString passwordFile = dir.filePath(QStringLiteral("password"));
    QVERIFY(WriteFileBytes(passwordFile, "secret\n"));

    // Both programs are alive at once. They share the settings, the program folder and the
    // configuration folder, but each has its own history file so that neither writes into the
    // other's.
    HeadlessOptions service;
    service.settingsFile = settings;
    service.passwordFile = passwordFile;
    service.programFolder = programFolder;
    service.configFolder = dir.filePath(QStringLiteral("config"));
    service.historyFile = dir.filePath(QStringLiteral("service.sqlite"));
    HeadlessBot bot(service, FakeSockets());
    // The service starts with the file: nothing in it is wrong.
    QCOMPARE(bot.start(), std::nullopt);

    WindowOptions window;
    window.settingsFile = settings;
    window.programFolder = programFolder;
    window.configFolder = service.configFolder;
    window.historyFile = dir.filePath(QStringLiteral("window.sqlite"));
    window.socketFactory = FakeSockets();
    window.trayAvailable = [] { return false; };
    frmAIM w(window);

    const BotConfig& byService = bot.session().config();
    const BotConfig& byWindow = w.session().config();
    QCOMPARE(byWindow.commands, byService.commands);
    QCOMPARE(byWindow.profile, byService.profile);
    QCOMPARE(byWindow.notes(), QStringList());
    int chosen = 0;
    // "Boss Man" is written unlike the section's "bossman" and Dave Lee has no section, so the
    // loop covers a match by key and a buddy left to the group or general rules. Four buddies in
    // three groups make twelve changes for each event.
    for (const char* buddy : { "Bob Smith", "Boss Man", "Carol", "Dave Lee" }) {
        for (const char* group : { "Friends", "Work", "Family" }) {
            for (const PresenceEvent event : AllPresenceEvents) {
                PresenceChange facts;
                facts.kind = event;
                facts.buddy = QString::fromLatin1(buddy);
                facts.buddyKey = NameKey::of(facts.buddy);
                facts.group = QString::fromLatin1(group);
                facts.groupKey = NameKey::of(facts.group);
                // A fixed moment gives {time} the same text in both plans.
                facts.atMs = 1'700'000'000'000;
                // The same function gets the same facts twice, so a difference can come only from
                // the rules each program made of the file.
                const NotifyPlan planned = PlanNotification(byService.rules, facts);
                QCOMPARE(PlanNotification(byWindow.rules, facts), planned);
                // Guards the comparison itself: two programs that both planned nothing would agree
                // on every change.
                chosen += planned.chosen() ? 1 : 0;
            }
        }
    }
    // Each file chooses some of the changes.
    QVERIFY(chosen > 0);
    // A failed check returns from the function earlier, so only a passing row gets here.
    bot.stop();
}

QTEST_MAIN(TestBothPrograms)
#include "tst_bothprograms.moc"
