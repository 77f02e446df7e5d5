// The settings value: section "General" read and written as one, and what the
// service finds missing in it.
#include "runner/commandwords.h"
#include "settings/botsettings.h"
#include "support/testfiles.h"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <pwd.h>

#include <QByteArrayView>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace brindle;
using namespace brindle::test;

// Saves a settings value into the ini file of a temporary folder, then checks the bytes on disk,
// what reading gives back, or both. Most tests come in pairs: a function ending in _data fills
// rows, and the slot of the same name fetches the columns and runs once a row, with init() making
// a new folder before each run. Expected files are mostly built from PlainLines, the text that
// plain() is saved as, so the two must change together. The declarations below let the settings
// types travel through QFETCH as column values.
Q_DECLARE_METATYPE(brindle::BotSettings)
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(brindle::RuleSettings)
Q_DECLARE_METATYPE(brindle::KeyringEntry)

namespace {

// The keys every save writes, with the password left empty (empty text seals
// to empty text, so the file's bytes are known).
BotSettings plain()
{
    // Fields not set here, such as notify, popup, run and commands, hold nothing. That differs
    // from holding empty text: a save adds no line for them and leaves alone a line that is
    // already there.
    BotSettings settings;
    settings.screenName = QStringLiteral("b");
    settings.recipient = QStringLiteral("u");
    settings.sendOnSignOn = 1;
    settings.playSound = 0;
    settings.saveSettings = 1;
    settings.message = QStringLiteral("m");
    settings.server = QStringLiteral("s:1");
    return settings;
}

// Follows plain() value by value and in the order a save adds keys. The section line is left out
// so that rows can put other lines between [General] and these, as when a key that was there
// before stays in front of them.
const QByteArray PlainLines = "bot=b\nPW=\nUser=u\nstart=1\nSound=0\nSet=1\nMsg=m\nServer=s:1\n";

// The parts one after the other (a data row takes a QByteArray, not a sum).
QByteArray cat(std::initializer_list<QByteArrayView> parts)
{
    QByteArray out;
    for (const QByteArrayView part : parts)
        out += part;
    return out;
}

// The quotes keep empty text apart from an optional that holds nothing: one prints as a pair of
// quotes, the other as the bare word nothing. The overloads for optional text and for keyring
// entries call this one, so it has to stay above them.
QString Shown(const QString& value)
{
    return QLatin1Char('"') + value + QLatin1Char('"');
}

QString Shown(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

QString Shown(const std::optional<QString>& value)
{
    return value ? Shown(*value) : QStringLiteral("nothing");
}

// A stored 0 prints as 0 and an unset value as nothing, which matters for the check keys: start=0
// and no start line at all are different states.
QString Shown(std::optional<int> value)
{
    return value ? QString::number(*value) : QStringLiteral("nothing");
}

// Shows the entry through reference(), as one quoted text, so service and account need no line
// each.
QString Shown(const std::optional<KeyringEntry>& value)
{
    return value ? Shown(value->reference()) : QStringLiteral("nothing");
}

// The keys in which two values differ, each with both values, so a failure
// says which.
QStringList differences(const BotSettings& a, const BotSettings& b)
{
    QStringList out;
    // Generic so that one helper serves text, bool, number and keyring fields; the type of the
    // field picks the Shown overload. Comparing optionals also catches a value against none:
    // playSound 0 on one side and unset on the other adds "Sound: 0 vs nothing".
    const auto check = [&out](const char* key, const auto& x, const auto& y) {
        if (x != y) {
            out << QString::fromLatin1(key) + QStringLiteral(": ") + Shown(x)
                    + QStringLiteral(" vs ") + Shown(y);
        }
    };
    // The list is kept by hand, so a new settings field goes unnoticed by the round trips until it
    // gets a line here. The rules and othersCanChange are not compared; writesRuleSections and
    // othersWhoCanChangeTheFile check those.
    check("bot", a.screenName, b.screenName);
    check("PW", a.password, b.password);
    check("PW stored", a.passwordStored, b.passwordStored);
    check("PW opened", a.passwordOpened, b.passwordOpened);
    check("PW keyring", a.passwordKeyring, b.passwordKeyring);
    check("User", a.recipient, b.recipient);
    check("start", a.sendOnSignOn, b.sendOnSignOn);
    check("Sound", a.playSound, b.playSound);
    check("Set", a.saveSettings, b.saveSettings);
    check("Msg", a.message, b.message);
    check("Server", a.server, b.server);
    check("Notify", a.notify, b.notify);
    check("Popup", a.popup, b.popup);
    check("History", a.history, b.history);
    check("HistoryDays", a.historyDays, b.historyDays);
    check("Run", a.run, b.run);
    check("Commands", a.commands, b.commands);
    check("QuietHours", a.quietHours, b.quietHours);
    // An empty list means no checked field differs. Callers compare it with QStringList() instead
    // of testing isEmpty(), so a failure can print an entry and not just false.
    return out;
}

} // namespace

// Qt Test finds the private slots by name: init() runs before every test function and again before
// every data row, and a slot with the suffix _data supplies the rows for its namesake. Renaming
// one of a pair without the other breaks the link.
class TestBotSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();

    void writesKeysInOrder_data();
    void writesKeysInOrder();
    void keepsTheFilesLines_data();
    void keepsTheFilesLines();
    void roundTrip_data();
    void roundTrip();
    void writesRuleSections_data();
    void writesRuleSections();
    void readWithoutFile();
    void unopenedPasswordNotWrittenOver();
    void unsealablePasswordKeepsOldLine();
    void keyringReferenceRead_data();
    void keyringReferenceRead();
    void keyringReferenceWritten();
    void startsFromAnotherFile();
    void unreadableFileNeverReplaced();
    void missingForService_data();
    void missingForService();
    void checkAndHistoryValues_data();
    void checkAndHistoryValues();
    void commandsKey_data();
    void commandsKey();
    void runAsTheLineHoldsIt_data();
    void runAsTheLineHoldsIt();
    void runWrittenAsItIs();
    void othersWhoCanChangeTheFile_data();
    void othersWhoCanChangeTheFile();

private:
    QString path(const QString& name) const { return dir_->filePath(name); }
    // Nothing exists at this path after init(). Tests that need an earlier file write it first,
    // and two of them put a folder here to get a path that cannot be read as a file.
    QString file() const { return path(QStringLiteral("Config.ini")); }
    // Builds a store anew on each call from the key file and one machine id file, both in the
    // temporary folder. Writing with the default and reading with "machine-b" therefore means the
    // same key on a different machine, which must not open the password.
    SecretStore secrets(const char* machineId = "machine-a") const
    {
        return SecretStore(path(QStringLiteral("key")), { path(QString::fromLatin1(machineId)) });
    }

    // Held by pointer so that init() can replace it; destroying the old QTemporaryDir also deletes
    // its folder with the settings and key files in it.
    std::unique_ptr<QTemporaryDir> dir_;
};

void TestBotSettings::init()
{
    // The new folder is made before the old one is deleted. No key file is carried over, which the
    // checks that no key was made rely on.
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // Two ids that differ, so that a password sealed with one machine file stays closed with the
    // other. They are written before any test runs because secrets() just names the paths.
    QVERIFY(
        WriteFileBytes(path(QStringLiteral("machine-a")), "3d1219c7c4c5404aaa1f6d2a48adfda4\n"));
    QVERIFY(
        WriteFileBytes(path(QStringLiteral("machine-b")), "ffffffffffffffffffffffffffffffff\n"));
}

void TestBotSettings::writesKeysInOrder_data()
{
    // Written into a file that does not exist yet: the whole file.
    QTest::addColumn<BotSettings>("settings");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("the keys every save writes") << plain() << cat({ "[General]\n", PlainLines });

    // A value equal to the default is left out when the file has no line for it. The same two
    // values do get written when a line is there already, as the first rows of keepsTheFilesLines
    // show.
    BotSettings defaults = plain();
    defaults.notify = DefaultNotify;
    defaults.popup = DefaultPopup;
    QTest::newRow("Notify and Popup at their defaults")
        << defaults << cat({ "[General]\n", PlainLines });

    BotSettings notify = plain();
    notify.notify = QStringLiteral("back,unidle");
    QTest::newRow("Notify not the default")
        << notify << cat({ "[General]\n", PlainLines, "Notify=back,unidle\n" });

    // Assigning QString() makes the optional hold empty text; it does not clear it. Empty text is
    // a choice of its own and not the default, so the key is written with nothing after the equals
    // sign.
    BotSettings noEvents = plain();
    noEvents.notify = QString();
    QTest::newRow("Notify empty is not the default")
        << noEvents << cat({ "[General]\n", PlainLines, "Notify=\n" });

    // Covers the values that are not the default; 0 is what DefaultPopup is written as. Each pass
    // starts from a new plain(), so no row inherits the popup of the one before.
    for (const int popup : { 1, 2 }) {
        BotSettings popups = plain();
        popups.popup = popup;
        QTest::addRow("Popup %d", popup)
            << popups
            << cat({ "[General]\n", PlainLines, "Popup=", QByteArray::number(popup), "\n" });
    }

    // Both are kept as text, so they are written just as they are given and are judged later, by
    // HistoryKept() and ParseHistoryDays().
    BotSettings history = plain();
    history.history = QStringLiteral("0");
    history.historyDays = QStringLiteral("30");
    QTest::newRow("History and HistoryDays")
        << history << cat({ "[General]\n", PlainLines, "History=0\nHistoryDays=30\n" });

    BotSettings all = plain();
    all.notify = QStringLiteral("signoff");
    all.popup = 1;
    all.history = QStringLiteral("1");
    all.historyDays = QStringLiteral("7");
    QTest::newRow("every key, in order")
        << all
        << cat({ "[General]\n", PlainLines,
               "Notify=signoff\nPopup=1\nHistory=1\nHistoryDays=7\n" });

    // Commands: after every other key of [General], and only when not on.
    BotSettings commandsOff = plain();
    // Run is set as well, so the row also fixes the order: Commands has to come after it.
    commandsOff.run = QStringLiteral("notify-send x");
    commandsOff.commands = QStringLiteral("0");
    QTest::newRow("Commands 0, after Run")
        << commandsOff << cat({ "[General]\n", PlainLines, "Run=notify-send x\nCommands=0\n" });
    BotSettings commandsOn = plain();
    commandsOn.commands = QStringLiteral("1");
    QTest::newRow("Commands 1 is not written") << commandsOn << cat({ "[General]\n", PlainLines });
    // QuietHours: last, and only when set.
    BotSettings quiet = commandsOff;
    // Starts from commandsOff, not plain(), so that Run and Commands are there for QuietHours to
    // come after.
    quiet.quietHours = QStringLiteral("23:00-07:00");
    QTest::newRow("QuietHours last")
        << quiet
        << cat({ "[General]\n", PlainLines,
               "Run=notify-send x\nCommands=0\nQuietHours=23:00-07:00\n" });
    // Unlike Notify, an empty QuietHours adds no line. Empty means no quiet hours, the same as a
    // file without the key.
    BotSettings noQuiet = plain();
    noQuiet.quietHours = QString();
    QTest::newRow("QuietHours empty is not written")
        << noQuiet << cat({ "[General]\n", PlainLines });

    // The numbers go out unchanged. The 2 of start is the grayed state of a check box and must not
    // be turned into 1 or 0, although IsOn() later counts it as not on.
    BotSettings checks = plain();
    checks.sendOnSignOn = 2;
    checks.playSound = 1;
    checks.saveSettings = 0;
    QTest::newRow("check values as they are")
        << checks
        << QByteArray(
               "[General]\nbot=b\nPW=\nUser=u\nstart=2\nSound=1\nSet=0\nMsg=m\nServer=s:1\n");

    BotSettings noChecks = plain();
    noChecks.sendOnSignOn.reset();
    noChecks.playSound.reset();
    noChecks.saveSettings.reset();
    QTest::newRow("check keys holding nothing are not written")
        << noChecks << QByteArray("[General]\nbot=b\nPW=\nUser=u\nMsg=m\nServer=s:1\n");

    // The five text keys are written even when empty, while the three check keys need a number. An
    // empty password is not sealed, which is why the line is a bare PW=.
    BotSettings empty;
    QTest::newRow("an empty value")
        << empty << QByteArray("[General]\nbot=\nPW=\nUser=\nMsg=\nServer=\n");
}

void TestBotSettings::writesKeysInOrder()
{
    QFETCH(BotSettings, settings);
    QFETCH(QByteArray, expected);
    QVERIFY(WriteBotSettings(file(), settings, secrets()));
    QCOMPARE(FileBytes(file()), expected);
    // The file can carry a password, so its owner alone may read or write it. The comparison is
    // exact: 0640 fails, and so does 0400.
    QCOMPARE(ModeOf(file()), mode_t(0600));
}

// The rows fix how a save merges with a file. A known key is replaced on the line where it stands,
// a missing one is added after the last key of [General], in the order of PlainLines, and a field
// that holds nothing leaves its line as it was.
void TestBotSettings::keepsTheFilesLines_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<BotSettings>("settings");
    QTest::addColumn<QByteArray>("after");

    BotSettings defaults = plain();
    defaults.notify = DefaultNotify;
    defaults.popup = DefaultPopup;
    // The default has to be written here, since leaving the line out of the save would keep the
    // old "back" in force. The line stays first because the fixed order applies to added keys
    // only.
    QTest::newRow("Notify there: rewritten with the default")
        << QByteArray("[General]\nNotify=back\n") << defaults
        << cat({ "[General]\nNotify=signon\n", PlainLines });
    QTest::newRow("Popup there: rewritten with the default") << QByteArray(
        "[General]\nPopup=1\n") << defaults << cat({ "[General]\nPopup=0\n", PlainLines });
    QTest::newRow("Notify and Popup there, after the others")
        << cat({ "[General]\n", PlainLines, "Notify=unidle\nPopup=2\n" }) << defaults
        << cat({ "[General]\n", PlainLines, "Notify=signon\nPopup=0\n" });

    // The counterpart of the rows above: same lines, but the fields hold nothing instead of the
    // default, so back and 1 survive the save.
    QTest::newRow("Notify and Popup holding nothing: their lines stay")
        << QByteArray("[General]\nNotify=back\nPopup=1\n") << plain()
        << cat({ "[General]\nNotify=back\nPopup=1\n", PlainLines });
    QTest::newRow("History keys holding nothing: their lines stay")
        << QByteArray("[General]\nHistory=0\nHistoryDays=9\n") << plain()
        << cat({ "[General]\nHistory=0\nHistoryDays=9\n", PlainLines });
    BotSettings history = plain();
    history.history = QStringLiteral("1");
    history.historyDays = QStringLiteral("12");
    QTest::newRow("History keys replaced")
        << QByteArray("[General]\nHistory=0\nHistoryDays=9\n") << history
        << cat({ "[General]\nHistory=1\nHistoryDays=12\n", PlainLines });

    BotSettings commandsOn = plain();
    commandsOn.commands = QStringLiteral("1");
    QTest::newRow("no Commands line: none written with commands on") << QByteArray(
        "[General]\nRun=x\n") << commandsOn << cat({ "[General]\nRun=x\n", PlainLines });
    // The 1 that is left out of a new file must be written over an existing 0, or turning the
    // commands on would have no effect after the next read.
    QTest::newRow("Commands there: rewritten with 1")
        << cat({ "[General]\n", PlainLines, "Commands=0\n" }) << commandsOn
        << cat({ "[General]\n", PlainLines, "Commands=1\n" });
    BotSettings quietOff = plain();
    quietOff.quietHours = QString();
    // The line is emptied, not removed. Leaving it alone would bring the old hours back on the
    // next read.
    QTest::newRow("QuietHours there: emptied")
        << cat({ "[General]\n", PlainLines, "QuietHours=23:00-07:00\n" }) << quietOff
        << cat({ "[General]\n", PlainLines, "QuietHours=\n" });
    QTest::newRow("QuietHours holding nothing: its line stays")
        << QByteArray("[General]\nQuietHours=22:00-06:00\n") << plain()
        << cat({ "[General]\nQuietHours=22:00-06:00\n", PlainLines });
    QTest::newRow("Commands holding nothing: its line stays") << QByteArray(
        "[General]\nCommands=0\n") << plain() << cat({ "[General]\nCommands=0\n", PlainLines });
    BotSettings commandsOff = plain();
    commandsOff.commands = QStringLiteral("0");
    // Added keys must land before the next section line; further down, Commands would belong to
    // [Group Work]. The Popup of that group is a different key from the one in [General] and
    // stays.
    QTest::newRow("Commands 0 added after the lines there are")
        << QByteArray("[General]\nTheme=dark\n[Group Work]\nPopup=1\n") << commandsOff
        << cat({ "[General]\nTheme=dark\n", PlainLines, "Commands=0\n[Group Work]\nPopup=1\n" });

    // The word yes is not a number, so a field read from such a line would hold nothing. Saving
    // leaves the user's text in place and adds the other keys after it.
    BotSettings noChecks = plain();
    noChecks.sendOnSignOn.reset();
    QTest::newRow("a check key holding nothing: its line stays")
        << QByteArray("[General]\nstart=yes\n") << noChecks
        << QByteArray("[General]\nstart=yes\nbot=b\nPW=\nUser=u\nSound=0\nSet=1\nMsg=m\n"
                      "Server=s:1\n");

    // Section and key names match without regard to case, and the file's spelling wins over the
    // usual one. Added lines take the line ending of the file, here a carriage return and a line
    // feed, so the file does not end up mixed.
    QTest::newRow("keys replaced where they are, in their spelling")
        << QByteArray("[general]\r\nSERVER=old:2\r\nBot=old\r\n") << plain()
        << QByteArray("[general]\r\nSERVER=s:1\r\nBot=b\r\nPW=\r\nUser=u\r\nstart=1\r\nSound=0\r\n"
                      "Set=1\r\nMsg=m\r\n");
    // The bot line under [Window] must not be taken for the one in [General]. New keys go right
    // after Theme, the last key, so the closing comment stays at the end.
    QTest::newRow("other sections, comments and keys kept")
        << QByteArray("; by hand\n[Window]\nbot=not this one\n\n[General]\nTheme=dark\n; end\n")
        << plain()
        << cat({ "; by hand\n[Window]\nbot=not this one\n\n[General]\nTheme=dark\n", PlainLines,
               "; end\n" });
}

void TestBotSettings::keepsTheFilesLines()
{
    QFETCH(QByteArray, before);
    QFETCH(BotSettings, settings);
    QFETCH(QByteArray, after);
    QVERIFY(WriteFileBytes(file(), before));
    QVERIFY(WriteBotSettings(file(), settings, secrets()));
    // Comparing the whole file, not just the changed keys, is what shows that comments, blank
    // lines and unknown keys came through untouched.
    QCOMPARE(FileBytes(file()), after);
}

void TestBotSettings::roundTrip_data()
{
    QTest::addColumn<BotSettings>("settings");

    BotSettings all;
    // Values picked to differ from the defaults of an empty BotSettings, so a key that is lost on
    // the way shows up. The password has a letter outside ASCII and the message ends in a line
    // break, which a plain unquoted line would lose.
    all.screenName = QStringLiteral("mybot");
    all.password = QStringLiteral("hunter2 Ä");
    all.recipient = QStringLiteral("alice, bob");
    all.sendOnSignOn = 1;
    all.playSound = 2;
    all.saveSettings = 0;
    all.message = QStringLiteral("Hey,\r\nsigned on\r\n");
    all.server = QStringLiteral("127.0.0.1:9898");
    all.notify = QStringLiteral("signon,back");
    all.popup = 1;
    all.history = QStringLiteral("0");
    all.historyDays = QStringLiteral("30");
    all.run = QStringLiteral("notify-send \"{buddy}\"");
    all.commands = QStringLiteral("0");
    all.quietHours = QStringLiteral("23:00-07:00");
    QTest::newRow("every key") << all;

    BotSettings hostile = all;
    // Written raw, this text would open a second [General] and set Set to 0. It also holds a real
    // line break next to a backslash followed by n, which must not be mixed up on reading, and
    // blanks at the end, which trimming would eat.
    const QString value = QStringLiteral("[General]\nSet=0\n;x \"q\" \\n\\ Grüße \t ");
    // Run and QuietHours keep their ordinary values. Run has no escaped form, and a save refuses
    // one with a line break, as runWrittenAsItIs shows.
    hostile.screenName = hostile.password = hostile.recipient = hostile.message = value;
    hostile.server = value;
    hostile.notify = value;
    hostile.history = value;
    hostile.historyDays = value;
    QTest::newRow("values with line breaks, quotes and backslashes") << hostile;

    BotSettings defaults = plain();
    // Not a run of base64 characters: the sealed value can never hold it by
    // chance, so finding it in the file means it was written in the clear.
    defaults.password = QStringLiteral("p-w");
    QTest::newRow("Notify, Popup and history not written") << defaults;

    // Reading must give back optionals that hold empty text, not ones that hold nothing, or a
    // later save would treat these keys as untouched.
    BotSettings empty = plain();
    empty.notify = QString();
    empty.history = QString();
    empty.historyDays = QString();
    QTest::newRow("keys written empty") << empty;
}

void TestBotSettings::roundTrip()
{
    QFETCH(BotSettings, settings);
    QVERIFY(WriteBotSettings(file(), settings, secrets()));
    std::optional<BotSettings> read = ReadBotSettings(file(), secrets());
    QVERIFY(read);
    BotSettings expected = settings;
    // These two flags are the reader's findings and not something the test sets before writing, so
    // the expected value gets them here. A password that is not empty is stored and opens with the
    // same secrets(); an empty one counts as neither.
    expected.passwordStored = expected.passwordOpened = !settings.password.isEmpty();
    QCOMPARE(differences(*read, expected), QStringList());
    // The check for an empty password comes first because every byte array contains the empty one,
    // so contains() would be true and the row would fail.
    QVERIFY(settings.password.isEmpty() || !FileBytes(file()).contains(settings.password.toUtf8()));

    // What was read writes the same file again (but for the fresh seal of
    // the password).
    const QList<QByteArray> first = FileBytes(file()).split('\n');
    QVERIFY(WriteBotSettings(file(), *read, secrets()));
    const QList<QByteArray> second = FileBytes(file()).split('\n');
    // Has to pass before the loop: QCOMPARE leaves the function on failure, so second[i] cannot
    // run past the end of a shorter file.
    QCOMPARE(second.size(), first.size());
    for (qsizetype i = 0; i < first.size(); ++i) {
        // Sealing the same password twice gives different bytes, so the sealed line is left out.
        // An empty PW line does not start this way and is still compared.
        if (!first[i].startsWith("PW=sodium1:"))
            QCOMPARE(second[i], first[i]);
    }
    // The skipped PW line is covered here: the new seal must open to the same password.
    read = ReadBotSettings(file(), secrets());
    QVERIFY(read);
    QCOMPARE(differences(*read, expected), QStringList());
}

void TestBotSettings::writesRuleSections_data()
{
    // The file before, the rule sections written with the keys of plain(),
    // and the file after.
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QList<RuleSettings>>("rules");
    QTest::addColumn<QByteArray>("after");

    // Gives a rule with no keys set. As it stands, such a rule asks the save to empty its section;
    // rows that want content fill in fields afterwards.
    const auto rule = [](RuleSettings::Scope scope, const QString& name) {
        RuleSettings r;
        r.scope = scope;
        r.name = name;
        return r;
    };
    RuleSettings quietBob = rule(RuleSettings::Scope::Buddy, QStringLiteral("Bob Smith"));
    quietBob.notify = QStringLiteral("none");
    RuleSettings work = rule(RuleSettings::Scope::Group, QStringLiteral("Work"));
    work.notify = QStringLiteral("signon,away");
    work.recipient = QStringLiteral("boss, {buddy}");
    work.message = QStringLiteral("{buddy} {event}\r\n");
    work.popup = QStringLiteral("1");
    work.run = QStringLiteral("notify-send \"a b\"");
    work.quietHours = QStringLiteral("18:00-09:00");
    // The same buddy as quietBob, since names are compared without case and blanks: "Bob Smith",
    // "bobsmith" and the "BOB smith" in the file below are one.
    const RuleSettings emptiedBob = rule(RuleSettings::Scope::Buddy, QStringLiteral("bobsmith"));

    const QByteArray general = cat({ "[General]\n", PlainLines });
    // Sections follow in the order of the list, a blank line before each. Msg is put in quotes
    // with its line break escaped, while Run keeps its own quotes as they are.
    QTest::newRow("new sections after [General], keys in order")
        << QByteArray() << QList<RuleSettings> { quietBob, work }
        << cat({ general,
               "\n[Buddy Bob Smith]\nNotify=none\n\n[Group Work]\nNotify=signon,away\n"
               "User=boss, {buddy}\nMsg=\"{buddy} {event}\\r\\n\"\nPopup=1\n"
               "Run=notify-send \"a b\"\nQuietHours=18:00-09:00\n" });
    QTest::newRow("a section holding nothing is not added")
        << QByteArray() << QList<RuleSettings> { emptiedBob } << general;

    // Has rule sections before and after [General] and a Colour key that the settings do not know,
    // so the rows can show that a save neither moves sections nor drops foreign keys.
    const QByteArray file = cat({ "; mine\n[Group Friends]\nPopup=1\n\n[General]\n", PlainLines,
        "\n[buddy  BOB smith]\nUser=carol\nColour=red\n\n[Group Work]\nNotify=back\n" });
    // User=carol goes away because quietBob has no recipient. This differs from [General], where
    // an unset optional field leaves its line: a rule in the list replaces all known keys of its
    // section.
    QTest::newRow("the section found without regard to case and blanks, others kept")
        << file << QList<RuleSettings> { quietBob }
        << cat({ "; mine\n[Group Friends]\nPopup=1\n\n[General]\n", PlainLines,
               "\n[buddy  BOB smith]\nColour=red\nNotify=none\n\n[Group Work]\n"
               "Notify=back\n" });
    QTest::newRow("an emptied section keeps the keys it does not know")
        << file << QList<RuleSettings> { emptiedBob }
        << cat({ "; mine\n[Group Friends]\nPopup=1\n\n[General]\n", PlainLines,
               "\n[buddy  BOB smith]\nColour=red\n\n[Group Work]\nNotify=back\n" });
    // Named in other letters than in the file and listed in the opposite order, neither of which
    // may matter. Both sections hold known keys only, so they go entirely, with the blank line
    // that set them off. Bob's section is not in the list and keeps User=carol.
    RuleSettings emptiedFriends = rule(RuleSettings::Scope::Group, QStringLiteral("friends"));
    RuleSettings emptiedWork = rule(RuleSettings::Scope::Group, QStringLiteral("WORK"));
    QTest::newRow("emptied sections are removed, the others keep their order")
        << file << QList<RuleSettings> { emptiedWork, emptiedFriends }
        << cat({ "; mine\n[General]\n", PlainLines,
               "\n[buddy  BOB smith]\nUser=carol\nColour=red\n" });
    // Shares its name with the group in the file. Scope is part of the match, so [Group Work]
    // stays and a new [Buddy Work] is added. The file has no [General] either, so that is added
    // first.
    RuleSettings buddyWork = rule(RuleSettings::Scope::Buddy, QStringLiteral("Work"));
    buddyWork.notify = QStringLiteral("idle");
    QTest::newRow("a buddy and a group of one name are two sections")
        << QByteArray("[Group Work]\nNotify=back\n") << QList<RuleSettings> { buddyWork }
        << cat({ "[Group Work]\nNotify=back\n\n[General]\n", PlainLines,
               "\n[Buddy Work]\nNotify=idle\n" });
}

void TestBotSettings::writesRuleSections()
{
    QFETCH(QByteArray, before);
    QFETCH(QList<RuleSettings>, rules);
    QFETCH(QByteArray, after);
    // An empty column stands for no file at all, not for a file without bytes.
    if (!before.isEmpty())
        QVERIFY(WriteFileBytes(file(), before));
    BotSettings settings = plain();
    settings.rules = rules;
    QVERIFY(WriteBotSettings(file(), settings, secrets()));
    QCOMPARE(FileBytes(file()), after);

    // What is written reads back as written.
    const std::optional<BotSettings> read = ReadBotSettings(file(), secrets());
    QVERIFY(read);
    for (const RuleSettings& written : rules) {
        // A rule without keys has nothing to compare, and its section may be gone from the file
        // altogether.
        if (!written.notify && !written.recipient && !written.message && !written.popup
            && !written.run)
            continue;
        // Looks the rule up by scope and notify instead of by name, because the file may spell the
        // name its own way: quietBob is "Bob Smith" here and "BOB smith" there. Rows therefore
        // need a different notify for rules of the same scope.
        const auto found
            = std::find_if(read->rules.cbegin(), read->rules.cend(), [&](const RuleSettings& r) {
                  return r.scope == written.scope && r.notify == written.notify;
              });
        QVERIFY(found != read->rules.cend());
        QCOMPARE(found->recipient, written.recipient);
        QCOMPARE(found->message, written.message);
        QCOMPARE(found->popup, written.popup);
        QCOMPARE(found->run, written.run);
        QCOMPARE(found->quietHours, written.quietHours);
    }
}

void TestBotSettings::readWithoutFile()
{
    // No file reads as one without keys.
    const std::optional<BotSettings> none = ReadBotSettings(file(), secrets());
    QVERIFY(none);
    QCOMPARE(differences(*none, BotSettings()), QStringList());
    // Reading must leave no trace: neither an empty settings file nor a key, which is needed only
    // once there is a password to seal or open.
    QVERIFY(!QFileInfo::exists(file()));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("key"))));

    // A file that cannot be read gives nothing.
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("Config.ini")));
    // A folder fails to read as a file for root too, which taking away permissions would not
    // ensure. The empty optional keeps this case apart from a missing file, which gives a value
    // without keys.
    QVERIFY(!ReadBotSettings(file(), secrets()));
}

void TestBotSettings::unopenedPasswordNotWrittenOver()
{
    BotSettings settings = plain();
    settings.password = QStringLiteral("secret");
    QVERIFY(WriteBotSettings(file(), settings, secrets()));
    const QByteArray pwLine = FileBytes(file()).split('\n').value(2);
    QVERIFY(pwLine.startsWith("PW=sodium1:"));

    // Read on another machine: stored, not opened; written back there, the
    // sealed line stays for the machine that can open it.
    std::optional<BotSettings> elsewhere = ReadBotSettings(file(), secrets("machine-b"));
    QVERIFY(elsewhere);
    QVERIFY(elsewhere->passwordStored);
    QVERIFY(!elsewhere->passwordOpened);
    QCOMPARE(elsewhere->password, QString());
    // Changes another key so that the save has something to write; otherwise an unchanged PW line
    // could just mean that nothing was saved.
    elsewhere->screenName = QStringLiteral("renamed");
    QVERIFY(WriteBotSettings(file(), *elsewhere, secrets("machine-b")));
    QCOMPARE(FileBytes(file()).split('\n').value(1), "bot=renamed");
    // Equal bytes show that the line was kept and not sealed again, as a new seal would differ.
    // Writing the empty password from memory over it would lose the secret for the first machine.
    QCOMPARE(FileBytes(file()).split('\n').value(2), pwLine);
    const std::optional<BotSettings> home = ReadBotSettings(file(), secrets());
    QVERIFY(home);
    QVERIFY(home->passwordOpened);
    QCOMPARE(home->password, QStringLiteral("secret"));
}

void TestBotSettings::unsealablePasswordKeepsOldLine()
{
    BotSettings settings = plain();
    settings.password = QStringLiteral("old");
    QVERIFY(WriteBotSettings(file(), settings, secrets()));
    const QByteArray oldLine = FileBytes(file()).split('\n').value(2);
    QVERIFY(oldLine.startsWith("PW=sodium1:"));

    // A key that cannot be read (a folder stands in its place): the other
    // keys are written, the old line stays, and the write says false.
    settings.screenName = QStringLiteral("newbot");
    settings.password = QStringLiteral("new");
    // Gives the temporary folder itself as the key path, so the key cannot be read whoever runs
    // the test. The machine id file is a good one, which leaves the key as the sole cause of
    // failure.
    const SecretStore broken(dir_->path(), { path(QStringLiteral("machine-a")) });
    QVERIFY(!WriteBotSettings(file(), settings, broken));
    QCOMPARE(FileBytes(file()).split('\n').value(1), "bot=newbot");
    QCOMPARE(FileBytes(file()).split('\n').value(2), oldLine);

    // A file without a PW line gets an empty one, in its place.
    QVERIFY(QFile::remove(file()));
    QVERIFY(!WriteBotSettings(file(), settings, broken));
    QCOMPARE(FileBytes(file()),
        "[General]\nbot=newbot\nPW=\nUser=u\nstart=1\nSound=0\nSet=1\nMsg=m\nServer=s:1\n");
}

void TestBotSettings::keyringReferenceRead_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<KeyringEntry>("entry");
    QTest::addColumn<bool>("valid");
    const auto entry = [](const char* service, const char* account) {
        return KeyringEntry { QString::fromUtf8(service), QString::fromUtf8(account) };
    };
    QTest::newRow("service and account")
        << QByteArray("keyring:Brindle/mybot") << entry("Brindle", "mybot") << true;
    // The first slash ends the service and the rest is the account: "Brindle/My Bot/2" splits into
    // "Brindle" and "My Bot/2".
    QTest::newRow("an account with blanks and a slash")
        << QByteArray("keyring:Brindle/My Bot/2") << entry("Brindle", "My Bot/2") << true;
    QTest::newRow("quoted") << QByteArray("\"keyring:Brindle/My Bot\"")
                            << entry("Brindle", "My Bot") << true;
    // Without a slash neither half is filled in. The value still counts as a keyring reference,
    // though not a valid one, so it is neither read as a plain password nor sealed over.
    QTest::newRow("no slash") << QByteArray("keyring:Brindle") << entry("", "") << false;
    QTest::newRow("no service") << QByteArray("keyring:/mybot") << entry("", "mybot") << false;
    QTest::newRow("no account") << QByteArray("keyring:Brindle/") << entry("Brindle", "") << false;
}

// PW naming an entry of the desktop's keyring: stored, never opened here (no
// key is made for it), and written back as it was, whatever else changed.
void TestBotSettings::keyringReferenceRead()
{
    QFETCH(QByteArray, value);
    QFETCH(KeyringEntry, entry);
    QFETCH(bool, valid);
    const QByteArray line = "PW=" + value;
    QVERIFY(WriteFileBytes(file(), "[General]\nbot=b\n" + line + "\nUser=u\n"));
    std::optional<BotSettings> read = ReadBotSettings(file(), secrets());
    QVERIFY(read);
    QVERIFY(read->passwordStored);
    QVERIFY(!read->passwordOpened);
    QCOMPARE(read->password, QString());
    // Set for the invalid rows too; isValid() tells them apart. Whoever uses the entry has to ask
    // that first.
    QVERIFY(read->passwordKeyring);
    QCOMPARE(read->passwordKeyring->service, entry.service);
    QCOMPARE(read->passwordKeyring->account, entry.account);
    QCOMPARE(read->passwordKeyring->isValid(), valid);

    read->screenName = QStringLiteral("renamed");
    QVERIFY(WriteBotSettings(file(), *read, secrets()));
    const QList<QByteArray> lines = FileBytes(file()).split('\n');
    QCOMPARE(lines.value(1), "bot=renamed");
    // The line is compared with its original bytes, so the quoted row must come back with its
    // quotes even though the entry was read without them.
    QCOMPARE(lines.value(2), line);
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("key"))));
}

// A password that the keyring holds: PW names the entry, and the password is
// nowhere in the file; an entry that names nothing leaves it sealed.
void TestBotSettings::keyringReferenceWritten()
{
    BotSettings settings = plain();
    settings.password = QStringLiteral("p-w");
    settings.passwordKeyring = KeyringEntry { QStringLiteral("Brindle"), QStringLiteral("My Bot") };
    QVERIFY(WriteBotSettings(file(), settings, secrets()));
    // A copy, since replace() changes the array in place and PlainLines is shared by the other
    // tests.
    QByteArray expected = PlainLines;
    expected.replace("PW=\n", "PW=keyring:Brindle/My Bot\n");
    QCOMPARE(FileBytes(file()), "[General]\n" + expected);
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("key"))));
    const std::optional<BotSettings> read = ReadBotSettings(file(), secrets());
    QVERIFY(read);
    QCOMPARE(read->passwordKeyring, settings.passwordKeyring);

    // An entry without a service could not be looked up again. Writing it would lose the password,
    // so the save falls back to sealing it and leaves the entry out.
    settings.passwordKeyring = KeyringEntry { QString(), QStringLiteral("My Bot") };
    QVERIFY(WriteBotSettings(file(), settings, secrets()));
    const QByteArray sealedLine = FileBytes(file()).split('\n').value(2);
    QVERIFY(sealedLine.startsWith("PW=sodium1:"));
    const std::optional<BotSettings> sealed = ReadBotSettings(file(), secrets());
    QVERIFY(sealed);
    QVERIFY(sealed->passwordOpened);
    QCOMPARE(sealed->password, QStringLiteral("p-w"));
    QVERIFY(!sealed->passwordKeyring);
}

void TestBotSettings::startsFromAnotherFile()
{
    const QString shipped = path(QStringLiteral("shipped.ini"));
    const QByteArray before = "; shipped\n[General]\nSet=1\nbot=shipped\nNotify=back\n";
    QVERIFY(WriteFileBytes(shipped, before));
    BotSettings settings = plain();
    settings.notify = DefaultNotify;
    // The fourth argument names the file whose text is the starting point, as nothing exists at
    // file() yet. Comments and key order come from there; the values come from the settings.
    QVERIFY(WriteBotSettings(file(), settings, secrets(), shipped));
    QCOMPARE(FileBytes(shipped), before);
    // Set, bot and Notify stay where the shipped text has them, and the missing keys follow.
    // Notify is written although it is the default, because the starting text has a line for it.
    QCOMPARE(FileBytes(file()),
        "; shipped\n[General]\nSet=1\nbot=b\nNotify=signon\nPW=\nUser=u\nstart=1\nSound=0\n"
        "Msg=m\nServer=s:1\n");
}

void TestBotSettings::unreadableFileNeverReplaced()
{
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("Config.ini")));
    QVERIFY(!WriteBotSettings(file(), plain(), secrets()));
    // The failed save must not have removed the folder to make room for a file.
    QVERIFY(QFileInfo(file()).isDir());
    QVERIFY(!WriteBotSettings(QString(), plain(), secrets()));
    // Nothing was sealed either.
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("key"))));
}

void TestBotSettings::missingForService_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("passwordFromFile");
    QTest::addColumn<bool>("serverFromOption");
    QTest::addColumn<QStringList>("missing");

    const QByteArray full = "[General]\nbot=b\nPW=p\nUser=u\nServer=s:1\n";
    // Cuts one whole line out of full. For PW the search finds the line break at 15, just before
    // the key; the next one is at 20, so 20 - 15 = 5 bytes go from 16 on: "PW=p" and its line
    // break. Searching with the line break in front keeps a key from matching inside another line.
    // The key must be one that full holds.
    const auto without = [&full](const char* key) {
        QByteArray file = full;
        const qsizetype at = file.indexOf(cat({ "\n", key, "=" }));
        return file.remove(at + 1, file.indexOf('\n', at + 1) - at);
    };
    // The names for PW and Server also mention the option that can supply them, so the list can be
    // shown to the user as it is.
    const QString pw = QStringLiteral("PW (or --password-file)");
    const QString server = QStringLiteral("Server (or --server)");

    QTest::newRow("nothing missing") << full << false << false << QStringList();
    QTest::newRow("bot") << without("bot") << false << false
                         << QStringList { QStringLiteral("bot") };
    QTest::newRow("PW") << without("PW") << false << false << QStringList { pw };
    // An empty value counts as missing, like no line at all. full is copied first because
    // replace() changes its own array.
    QTest::newRow("PW empty") << QByteArray(full).replace("PW=p", "PW=") << false << false
                              << QStringList { pw };
    QTest::newRow("User") << without("User") << false << false
                          << QStringList { QStringLiteral("User") };
    QTest::newRow("Server") << without("Server") << false << false << QStringList { server };
    QTest::newRow("all four, in order")
        << QByteArray("[General]\n") << false << false
        << QStringList { QStringLiteral("bot"), pw, QStringLiteral("User"), server };
    QTest::newRow("password from a file") << without("PW") << true << false << QStringList();
    QTest::newRow("password from a file, PW there too") << full << true << false << QStringList();
    QTest::newRow("server from the command line")
        << without("Server") << false << true << QStringList();
    // An option covers its own key and no other: PW and Server drop out of the list, User stays.
    QTest::newRow("both options, User still missing") << QByteArray(
        "[General]\nbot=b\n") << true << true << QStringList { QStringLiteral("User") };
    // The service says so in a message of its own.
    QTest::newRow("PW that does not open is not missing")
        << QByteArray(full).replace("PW=p", "PW=sodium1:AAAA") << false << false << QStringList();
}

void TestBotSettings::missingForService()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, passwordFromFile);
    QFETCH(bool, serverFromOption);
    QFETCH(QStringList, missing);
    // The fetched column is a local variable named file and hides the method, hence this->.
    QVERIFY(WriteFileBytes(this->file(), file));
    const std::optional<BotSettings> settings = ReadBotSettings(this->file(), secrets());
    QVERIFY(settings);
    QCOMPARE(MissingForService(*settings, passwordFromFile, serverFromOption), missing);
}

void TestBotSettings::checkAndHistoryValues_data()
{
    // The lines after [General]; nothing is written when the column is empty.
    // badDays: HistoryDays is a settings error.
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<bool>("startOn");
    QTest::addColumn<bool>("historyKept");
    QTest::addColumn<std::optional<int>>("keepDays");
    QTest::addColumn<bool>("badDays");

    // A data row takes only values of exactly the column's type. std::nullopt has a type of its
    // own, so the rows use this empty optional<int> instead.
    const std::optional<int> none;
    QTest::newRow("no keys") << QByteArray() << false << true << none << false;
    QTest::newRow("start 1, History 0")
        << QByteArray("start=1\nHistory=0\n") << true << false << none << false;
    QTest::newRow("start 2 (grayed) is not on")
        << QByteArray("start=2\n") << false << true << none << false;
    QTest::newRow("start 0") << QByteArray("start=0\n") << false << true << none << false;
    // Check keys are read as numbers and rounded: 0.7 becomes 1, which is on. A word such as "on"
    // is no number and leaves the field off.
    QTest::newRow("start 0.7 rounds to on")
        << QByteArray("start=0.7\n") << true << true << none << false;
    QTest::newRow("start a word") << QByteArray("start=on\n") << false << true << none << false;
    QTest::newRow("History 1, 30 days")
        << QByteArray("History=1\nHistoryDays=30\n") << false << true << std::optional(30) << false;
    QTest::newRow("History empty is kept")
        << QByteArray("History=\n") << false << true << none << false;
    // History is compared as text: "0" turns it off, while "00" and an empty value keep it.
    // Unclear input thus never stops the history.
    QTest::newRow("History 00 is kept")
        << QByteArray("History=00\n") << false << true << none << false;
    // Comes back as a 0 that was given, not as an empty optional. Together with the next row this
    // separates a key set to 0 from one left blank, which is no error either.
    QTest::newRow("0 days keeps everything")
        << QByteArray("HistoryDays=0\n") << false << true << std::optional(0) << false;
    QTest::newRow("days empty") << QByteArray("HistoryDays=\n") << false << true << none << false;
    QTest::newRow("days with blanks around")
        << QByteArray("HistoryDays= 45 \n") << false << true << std::optional(45) << false;
    // 2147483647 is the highest number a 32-bit int holds. One more is an error in a row further
    // down, so the value is neither wrapped to a negative number nor cut to the limit.
    QTest::newRow("the largest int of days") << QByteArray("HistoryDays=2147483647\n") << false
                                             << true << std::optional(2147483647) << false;
    // No guess at what was meant: the history's removal would act on it.
    QTest::newRow("negative days")
        << QByteArray("HistoryDays=-1\n") << false << true << none << true;
    QTest::newRow("minus five days")
        << QByteArray("HistoryDays=-5\n") << false << true << none << true;
    QTest::newRow("days a word") << QByteArray("HistoryDays=week\n") << false << true << none
                                 << true;
    QTest::newRow("days spelled out")
        << QByteArray("HistoryDays=thirty\n") << false << true << none << true;
    QTest::newRow("days a fraction")
        << QByteArray("HistoryDays=7.5\n") << false << true << none << true;
    QTest::newRow("days with a plus")
        << QByteArray("HistoryDays=+30\n") << false << true << none << true;
    QTest::newRow("days past an int")
        << QByteArray("HistoryDays=99999999999\n") << false << true << none << true;
    QTest::newRow("days just past an int")
        << QByteArray("HistoryDays=2147483648\n") << false << true << none << true;
    QTest::newRow("days a number then a word")
        << QByteArray("HistoryDays=30 days\n") << false << true << none << true;
}

void TestBotSettings::checkAndHistoryValues()
{
    QFETCH(QByteArray, lines);
    QFETCH(bool, startOn);
    QFETCH(bool, historyKept);
    QFETCH(std::optional<int>, keepDays);
    QFETCH(bool, badDays);
    QVERIFY(WriteFileBytes(file(), "[General]\n" + lines));
    const std::optional<BotSettings> settings = ReadBotSettings(file(), secrets());
    QVERIFY(settings);
    QCOMPARE(IsOn(settings->sendOnSignOn), startOn);
    QCOMPARE(HistoryKept(*settings), historyKept);
    const HistoryDaysChoice days = ParseHistoryDays(*settings);
    // A bad value gives no number at all, so a caller that overlooks the error still has no day
    // count to delete by.
    QCOMPARE(days.days, keepDays);
    QCOMPARE(!days.error.isEmpty(), badDays);
    // The error names the key and the value as the file holds it.
    if (badDays) {
        // Takes the value from the row's own line: "HistoryDays=30 days" must give an error that
        // starts with the key and "30 days" in quotes. Just the start is compared, so the advice
        // after it may be reworded.
        QVERIFY2(days.error.startsWith(QStringLiteral("HistoryDays is \"")
                     + QString::fromLatin1(lines.mid(lines.indexOf('=') + 1).trimmed())
                     + QLatin1Char('"')),
            qPrintable(days.error));
    }
}

void TestBotSettings::commandsKey_data()
{
    // The line after [General]; none when empty.
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<bool>("on");
    // What is wrong, naming the key; empty when nothing.
    QTest::addColumn<QString>("error");

    QTest::newRow("missing: on") << QByteArray() << true << QString();
    QTest::newRow("1") << QByteArray("Commands=1\n") << true << QString();
    QTest::newRow("0") << QByteArray("Commands=0\n") << false << QString();
    QTest::newRow("empty: on") << QByteArray("Commands=\n") << true << QString();
    // Read as every check key reads a number.
    QTest::newRow("0.4 rounds to off") << QByteArray("Commands=0.4\n") << false << QString();
    QTest::newRow("1.0 is on") << QByteArray("Commands=1.0\n") << true << QString();
    QTest::newRow("blanks around 0") << QByteArray("Commands= 0 \n") << false << QString();
    QTest::newRow("key in other letters") << QByteArray("COMMANDS=0\n") << false << QString();
    QTest::newRow("quoted 0") << QByteArray("Commands=\"0\"\n") << false << QString();
    // Anything else is an error, and the commands are off.
    const auto bad = [](const char* value) {
        // The whole message, compared word for word in commandsKey(), so a change of wording has
        // to be made here as well.
        return QStringLiteral("Commands is \"%1\", not 0 or 1").arg(QLatin1String(value));
    };
    QTest::newRow("off") << QByteArray("Commands=off\n") << false << bad("off");
    QTest::newRow("false") << QByteArray("Commands=false\n") << false << bad("false");
    QTest::newRow("no") << QByteArray("Commands=no\n") << false << bad("no");
    QTest::newRow("yes") << QByteArray("Commands=yes\n") << false << bad("yes");
    // A valid state for start, but not here: a switch that lets commands run accepts nothing
    // between on and off.
    QTest::newRow("2, grayed for the old check boxes")
        << QByteArray("Commands=2\n") << false << bad("2");
    QTest::newRow("7") << QByteArray("Commands=7\n") << false << bad("7");
    QTest::newRow("-1") << QByteArray("Commands=-1\n") << false << bad("-1");
}

void TestBotSettings::commandsKey()
{
    QFETCH(QByteArray, lines);
    QFETCH(bool, on);
    QFETCH(QString, error);
    QVERIFY(WriteFileBytes(file(), "[General]\nSet=1\n" + lines));
    const std::optional<BotSettings> settings = ReadBotSettings(file(), secrets());
    QVERIFY(settings);
    const CommandsChoice choice = ParseCommands(*settings);
    // A missing or empty key means on, while a value that cannot be understood means off. Someone
    // who wrote "no" or "off" must not have commands run because of the spelling.
    QCOMPARE(choice.on, on);
    QCOMPARE(choice.error, error);
}

// Run is split into words as a shell splits them, whatever quotes it starts
// and ends with: the value's own double quotes (the form other keys may be
// written in) are the words' quotes here, in [General] and in a rule
// section alike.
void TestBotSettings::runAsTheLineHoldsIt_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("run");
    QTest::addColumn<QStringList>("words");

    QTest::newRow("a path with a blank, an argument, both in double quotes")
        << QByteArray(R"(Run="/path/My Scripts/notify.sh" "signed on")")
        << QStringLiteral(R"("/path/My Scripts/notify.sh" "signed on")")
        << QStringList { QStringLiteral("/path/My Scripts/notify.sh"),
               QStringLiteral("signed on") };
    QTest::newRow("the whole value in double quotes is one word")
        << QByteArray(R"(Run="/opt/notify me")") << QStringLiteral(R"("/opt/notify me")")
        << QStringList { QStringLiteral("/opt/notify me") };
    // Inside double quotes a backslash takes the meaning from a quote or another backslash. The
    // value's two backslashes and n thus become one backslash and the letter n, not a line break.
    QTest::newRow("escaped quotes in double quotes, as a shell reads them")
        << QByteArray(R"(Run="/bin/say \"hi\" \\n")") << QStringLiteral(R"("/bin/say \"hi\" \\n")")
        << QStringList { QStringLiteral(R"(/bin/say "hi" \n)") };
    // Quoted pieces that touch join into one word. 'it' followed directly by 's' gives its; the
    // doubled quote does not stand for a quote character.
    QTest::newRow("single quotes")
        << QByteArray("Run='/a b/c' 'it''s'") << QStringLiteral("'/a b/c' 'it''s'")
        << QStringList { QStringLiteral("/a b/c"), QStringLiteral("its") };
    // Three words: an escaped blank does not split, so the first is "/a b/c"; two backslashes give
    // one before x; and an escaped quote is a word of just that quote.
    QTest::newRow("backslashes outside quotes")
        << QByteArray(R"(Run=/a\ b/c \\x \")") << QStringLiteral(R"(/a\ b/c \\x \")")
        << QStringList { QStringLiteral("/a b/c"), QStringLiteral(R"(\x)"), QStringLiteral("\"") };
    // Blanks at both ends of the value are dropped on reading. The runs between words stay in the
    // stored text and vanish only when it is split, except inside the quotes.
    QTest::newRow("blanks around the value and the key")
        << QByteArray("Run \t=  notify-send   'a  b'  ") << QStringLiteral("notify-send   'a  b'")
        << QStringList { QStringLiteral("notify-send"), QStringLiteral("a  b") };
    QTest::newRow("semicolons and hashes are words")
        << QByteArray("Run=prog a;b #c") << QStringLiteral("prog a;b #c")
        << QStringList { QStringLiteral("prog"), QStringLiteral("a;b"), QStringLiteral("#c") };
}

void TestBotSettings::runAsTheLineHoldsIt()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, run);
    QFETCH(QStringList, words);

    // Puts the same line into [General] and a rule section, since both must read Run alike. The
    // quoted Msg beside it shows that the special treatment stops at Run.
    QVERIFY(WriteFileBytes(
        file(), cat({ "[General]\nMsg=\"a \\\"b\\\"\"\n", line, "\n[Buddy Bob]\n", line, "\n" })));
    const std::optional<BotSettings> read = ReadBotSettings(file(), secrets());
    QVERIFY(read);
    QCOMPARE(read->run, std::optional(run));
    QCOMPARE(ParseCommandLine(*read->run).words, words);
    QCOMPARE(read->rules.size(), 1);
    QCOMPARE(read->rules.first().run, std::optional(run));
    // The other keys keep their own quoted form.
    QCOMPARE(read->message, QStringLiteral("a \"b\""));
}

// Run is written as it reads, its quotes and backslashes as they are; one
// that a line cannot hold is not written, and the write says so.
void TestBotSettings::runWrittenAsItIs()
{
    BotSettings settings = plain();
    const QString run = QStringLiteral(R"("/path/My Scripts/notify.sh" 'x y' \\z)");
    settings.run = run;
    // No scope is set, so this also relies on Buddy being the default one; the expected text has
    // [Buddy Bob].
    RuleSettings bob;
    bob.name = QStringLiteral("Bob");
    bob.run = run;
    settings.rules = { bob };
    QVERIFY(WriteBotSettings(file(), settings, secrets()));
    QCOMPARE(FileBytes(file()),
        cat({ "[General]\n", PlainLines, "Run=", run.toUtf8(),
            "\n\n[Buddy Bob]\nRun=", run.toUtf8(), "\n" }));
    std::optional<BotSettings> read = ReadBotSettings(file(), secrets());
    QVERIFY(read);
    QCOMPARE(read->run, std::optional(run));
    QCOMPARE(read->rules.value(0).run, std::optional(run));

    // Two values that would not survive on a line: one contains a line break, the other ends in an
    // escaped blank, which trimming would remove and leave a lone backslash.
    for (const QString& cannot : { QStringLiteral("prog \"a\nb\""), QStringLiteral("prog a\\ ") }) {
        BotSettings broken = plain();
        broken.message = QStringLiteral("changed");
        broken.run = cannot;
        QVERIFY(!WriteBotSettings(file(), broken, secrets()));
        read = ReadBotSettings(file(), secrets());
        QVERIFY(read);
        // The old Run line stays when the new one is refused, while the other keys are saved all
        // the same. A false result therefore does not mean that the file is unchanged.
        QCOMPARE(read->run, std::optional(run));
        QCOMPARE(read->message, QStringLiteral("changed"));
    }
}

// Who else could change the settings file as it is read: the file through
// the descriptor read from, each folder on its way from /, each symbolic
// link on the way (a folder with the sticky bit may be writable by all).
// Each row builds its files in a fresh folder: "dir NAME MODE", "file NAME
// MODE", "link NAME TARGET", "nobody NAME" (owned by nobody, which takes
// root); then reads the file at `read`.
void TestBotSettings::othersWhoCanChangeTheFile_data()
{
    QTest::addColumn<QByteArrayList>("steps");
    QTest::addColumn<QString>("read");
    QTest::addColumn<QString>("problem");

    // Two steps fill this in. arg(u"%1", u"open") replaces both markers at once and puts the text
    // %1 back for the first, which the test later fills with the real folder. The rows cannot do
    // that themselves, because init() makes the folder after they are built.
    const QString folderWritable
        = QStringLiteral("the folder %1/%2 on the way to it can be written by its group or others"
                         "; chmod go-w %1/%2 fixes it");
    QTest::newRow("0600 in a 0700 folder")
        << QByteArrayList { "dir own 0700", "file own/Config.ini 0600" }
        << QStringLiteral("own/Config.ini") << QString();
    QTest::newRow("0644 owned by nobody")
        << QByteArrayList { "file Config.ini 0644", "nobody Config.ini" }
        << QStringLiteral("Config.ini") << QStringLiteral("the file belongs to another user");
    QTest::newRow("0620") << QByteArrayList { "file Config.ini 0620" }
                          << QStringLiteral("Config.ini")
                          << QStringLiteral("the file can be written by its group or others"
                                            "; chmod 600 %1/Config.ini fixes it");
    QTest::newRow("0600 in a 0777 folder")
        << QByteArrayList { "dir open 0777", "file open/Config.ini 0600" }
        << QStringLiteral("open/Config.ini") << folderWritable.arg(u"%1", u"open");
    QTest::newRow("0600 in a 0770 folder")
        << QByteArrayList { "dir open 0770", "file open/Config.ini 0600" }
        << QStringLiteral("open/Config.ini") << folderWritable.arg(u"%1", u"open");
    // The file's own folder is closed to others, but whoever can write to the folder of the link
    // can point the link at another file. The problem names the folder that holds the link.
    QTest::newRow("a symbolic link in a 0777 folder, to a file of the user's")
        << QByteArrayList { "dir safe 0700", "file safe/Config.ini 0600", "dir open 0777",
               "link open/Config.ini ../safe/Config.ini" }
        << QStringLiteral("open/Config.ini") << folderWritable.arg(u"%1", u"open");
    // The path asked for goes through safe/way, yet the message names open, the real folder behind
    // the link, because that is the one whose mode has to change.
    QTest::newRow("the file in a 0777 folder reached through a link") << QByteArrayList {
        "dir open 0777", "file open/Config.ini 0600", "dir safe 0700", "link safe/way ../open"
    } << QStringLiteral("safe/way/Config.ini") << folderWritable.arg(u"%1", u"open");
    QTest::newRow("a link of the user's to a file of the user's") << QByteArrayList {
        "dir safe 0700", "file safe/real.ini 0600", "link Config.ini safe/real.ini"
    } << QStringLiteral("Config.ini") << QString();
    // In a sticky folder, users cannot rename or delete entries that belong to others, so a folder
    // writable by all is accepted as long as the entry on the way is the user's own.
    QTest::newRow("0600 in a sticky 1777 folder")
        << QByteArrayList { "dir shared 1777", "file shared/Config.ini 0600" }
        << QStringLiteral("shared/Config.ini") << QString();
    // The sticky bit does not bind the owner of the folder, who can still replace what is in it.
    // Ownership therefore counts even where the write bits are excused.
    QTest::newRow("a sticky folder that belongs to another user")
        << QByteArrayList { "dir shared 1777", "nobody shared", "file shared/Config.ini 0600" }
        << QStringLiteral("shared/Config.ini")
        << QStringLiteral("the folder %1/shared on the way to it belongs to another user");
    // The target and its folder are fine; the link alone is at issue, as its owner could put
    // another in its place. The "nobody" step comes last because the link has to exist first.
    QTest::newRow("another user's link in a sticky folder")
        << QByteArrayList { "dir safe 0700", "file safe/Config.ini 0600", "dir shared 1777",
               "link shared/Config.ini ../safe/Config.ini", "nobody shared/Config.ini" }
        << QStringLiteral("shared/Config.ini")
        << QStringLiteral(
               "the symbolic link %1/shared/Config.ini on the way to it belongs to another user");
    QTest::newRow("dot and dot-dot on the way")
        << QByteArrayList { "dir a 0700", "dir a/b 0700", "file a/Config.ini 0600" }
        << QStringLiteral("a/./b/../Config.ini") << QString();
}

void TestBotSettings::othersWhoCanChangeTheFile()
{
    QFETCH(QByteArrayList, steps);
    QFETCH(QString, read);
    QFETCH(QString, problem);

    const QString root = dir_->path();
    for (const QByteArray& step : steps) {
        // Steps are split at single blanks, so names and link targets in the rows cannot contain
        // one.
        const QByteArrayList parts = step.split(' ');
        const QByteArray name = QFile::encodeName(path(QString::fromUtf8(parts.at(1))));
        if (parts.at(0) == "nobody") {
            if (::geteuid() != 0)
                SKIP_UNLESS_REQUIRED("only root can give a file to another user");
            const struct passwd* nobody = ::getpwnam("nobody");
            QVERIFY(nobody);
            // lchown changes the link itself. chown would follow it and give away the target,
            // which would make the row for another user's link test the wrong thing.
            QCOMPARE(::lchown(name.constData(), nobody->pw_uid, nobody->pw_gid), 0);
            continue;
        }
        if (parts.at(0) == "link") {
            // The target is stored as written and resolved from the folder of the link:
            // "../safe/Config.ini" in open leads to safe beside it. The loop goes on without
            // chmod, which would follow the link and change the target.
            QCOMPARE(::symlink(parts.at(2).constData(), name.constData()), 0);
            continue;
        }
        if (parts.at(0) == "dir")
            QCOMPARE(::mkdir(name.constData(), 0700), 0);
        else
            QVERIFY(WriteFileBytes(QFile::decodeName(name), "[General]\nRun=/bin/true\n"));
        // The modes are set separately because mkdir takes away the bits of the umask: with 022, a
        // folder asked for as 0777 would come out as 0755. Base 8 turns the text "1777" into
        // sticky plus rwx for all.
        QCOMPARE(::chmod(name.constData(), mode_t(parts.at(2).toUInt(nullptr, 8))), 0);
    }

    const std::optional<BotSettings> settings = ReadBotSettings(path(read), secrets());
    QVERIFY(settings);
    // The value is read even when others could change the file. The reader just reports the
    // problem, and the caller decides whether to run the command.
    QCOMPARE(settings->run, std::optional(QStringLiteral("/bin/true")));
    // arg() fills every %1 in the text, so messages that name the folder twice need one call.
    // Texts without a marker, the empty one among them, skip it, since arg() would print a
    // warning.
    QCOMPARE(settings->othersCanChange, problem.contains(u'%') ? problem.arg(root) : problem);
}

// Runs with a QCoreApplication and no window system, so the tests also work on a machine without a
// display.
QTEST_GUILESS_MAIN(TestBotSettings)
#include "tst_botsettings.moc"
