// Loading and saving the window's boxes through real settings files.
#include "notify/notification.h"
#include "settings/inifile.h"
#include "settings/settings.h"
#include "support/inihelpers.h"
#include "support/initialboxes.h"
#include "support/testfiles.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <grp.h>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace brindle;
using namespace brindle::test;

namespace {

// The window's boxes with their initial texts, all check boxes off.
class FakeControls : public SettingsControls {
public:
    FakeControls()
        : texts { initial::ScreenName, initial::Password, initial::Recipient, initial::Message,
            initial::Server }
    {
    }
    QString text(SettingsText box) const override
    {
        return const_cast<FakeControls*>(this)->box(box);
    }
    void setText(SettingsText box, const QString& text) override { this->box(box) = text; }
    QList<RuleSettings> changedRules() const override { return rules; }
    PasswordKeeping passwordKeeping() const override { return keeping; }
    int checkValue(SettingsCheck box) const override
    {
        return const_cast<FakeControls*>(this)->check(box);
    }
    void setCheckValue(SettingsCheck box, int value) override { check(box) = value; }

    // The boxes by role, in the order of SettingsText and SettingsCheck; the
    // menu's choices beside them.
    std::array<QString, 5> texts;
    std::array<int, 3> checks {};
    QString notify = DefaultNotify;
    int popup = DefaultPopup;
    int commands = DefaultCommands;
    QString run;
    QString quietHours;
    QList<RuleSettings> rules;
    PasswordKeeping keeping;

private:
    int& check(SettingsCheck box)
    {
        switch (box) {
        case SettingsCheck::Popup:
            return popup;
        case SettingsCheck::Commands:
            return commands;
        default:
            return checks.at(size_t(box));
        }
    }
    QString& box(SettingsText box)
    {
        switch (box) {
        case SettingsText::Notify:
            return notify;
        case SettingsText::Run:
            return run;
        case SettingsText::QuietHours:
            return quietHours;
        default:
            return texts.at(size_t(box));
        }
    }
};

// The forms in which a secret could be found in a file by grep: as it is, in
// UTF-16, in hex, and in base64 at each of the three byte alignments (only the
// characters that depend on the secret's bytes alone).
QList<QByteArray> findableForms(const QString& secret)
{
    const QByteArray utf8 = secret.toUtf8();
    QList<QByteArray> forms { utf8, utf8.toHex(), utf8.toHex().toUpper(),
        QByteArray(reinterpret_cast<const char*>(secret.utf16()), secret.size() * 2) };
    const int stableFrom[] = { 0, 2, 3 };
    for (int shift = 0; shift < 3; ++shift) {
        const QByteArray shifted = QByteArray(shift, 'x') + utf8;
        for (const auto options : { QByteArray::Base64Encoding, QByteArray::Base64UrlEncoding }) {
            const QByteArray b64 = shifted.toBase64(options);
            forms.append(b64.mid(stableFrom[shift], b64.size() - stableFrom[shift] - 4));
        }
    }
    return forms;
}

// The user "nobody": no folder of the tests belongs to it.
constexpr uid_t NobodyUid = 65534;
constexpr gid_t NobodyGid = 65534;

// Root's process acts as nobody (effective user and group, no supplementary
// groups) while this lives, and as root again afterwards. Root writes into
// any folder whatever its mode; nobody does not.
class ActingAsNobody {
public:
    ActingAsNobody()
    {
        const int count = ::getgroups(0, nullptr);
        groups_.resize(count > 0 ? std::size_t(count) : 0);
        if (count < 0 || ::getgroups(count, groups_.data()) != count) {
            failure_ = std::strerror(errno);
            return;
        }
        gid_ = ::getegid();
        if (::setgroups(0, nullptr) != 0 || ::setegid(NobodyGid) != 0
            || ::seteuid(NobodyUid) != 0) {
            failure_ = std::strerror(errno);
            restore();
            return;
        }
        active_ = true;
    }
    ~ActingAsNobody() { restore(); }
    ActingAsNobody(const ActingAsNobody&) = delete;
    ActingAsNobody& operator=(const ActingAsNobody&) = delete;

    bool active() const { return active_; }
    const char* failure() const { return failure_; }

private:
    void restore()
    {
        // The rest of the test run needs root back; without it nothing
        // after this would mean anything.
        if (::seteuid(0) != 0 || ::setegid(gid_) != 0
            || ::setgroups(groups_.size(), groups_.data()) != 0) {
            qFatal("cannot act as root again: %s", std::strerror(errno));
        }
        active_ = false;
    }

    std::vector<gid_t> groups_;
    gid_t gid_ = 0;
    bool active_ = false;
    const char* failure_ = "";
};

} // namespace

class TestSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();

    void firstStartWithoutFile();
    void saveWritesKeysInOrder_data();
    void saveWritesKeysInOrder();
    void notifyAndPopupKeys_data();
    void notifyAndPopupKeys();
    void runAndChangedRules();
    void setKeyDecides_data();
    void setKeyDecides();
    void checkValues_data();
    void checkValues();
    void emptyValuesChangeNothing();
    void handWrittenPassword();
    void keyNamesInOtherCases();
    void hostileValuesRoundTrip_data();
    void hostileValuesRoundTrip();
    void unknownLinesKept();
    void fileNameLookedUpWithoutCase();
    void readOnlyFolderFallsBack_data();
    void readOnlyFolderFallsBack();
    void readOnlyFolderByPermissions();
    void fileBesideProgramReadFirst();
    void installedProgramFolderNeverUsed_data();
    void installedProgramFolderNeverUsed();
    void findingTheFileCreatesNothing_data();
    void findingTheFileCreatesNothing();
    void namedFile();
    void settingsInUse();
    void programLocation_data();
    void programLocation();
    void failedWriteKeepsOldFile();
    void createdOwnerOnly();
    void passwordNowhereInFile();
    void otherMachineDoesNotOpen();
    void unsealablePasswordKeepsOldLine();
    void passwordKeptAsTheControlsSay();

private:
    QString path(const QString& name) const { return dir_->filePath(name); }
    QString programFile() const { return path(QStringLiteral("program/Config.ini")); }
    QString configFile() const { return path(QStringLiteral("config/brindle/Config.ini")); }
    SettingsLocation location(bool programWritable = true) const
    {
        return SettingsLocation(path(QStringLiteral("program")),
            path(QStringLiteral("config/brindle")),
            [programWritable](const QString&) { return programWritable; });
    }
    SecretStore secrets(const char* machineId = "machine-a") const
    {
        return SecretStore(
            path(QStringLiteral("config/brindle/key")), { path(QString::fromLatin1(machineId)) });
    }
    // Saves controls with "Save Settings" on and returns the file's lines.
    QList<QByteArray> save(FakeControls& controls)
    {
        controls.checks[2] = 1;
        if (!SaveSettings(controls, location(), secrets())) {
            return {};
        }
        return FileBytes(programFile()).split('\n');
    }
    FakeControls load() const
    {
        FakeControls controls;
        LoadSettings(controls, location(), secrets());
        return controls;
    }

    std::unique_ptr<QTemporaryDir> dir_;
};

void TestSettings::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("program")));
    QVERIFY(
        WriteFileBytes(path(QStringLiteral("machine-a")), "3d1219c7c4c5404aaa1f6d2a48adfda4\n"));
    QVERIFY(
        WriteFileBytes(path(QStringLiteral("machine-b")), "ffffffffffffffffffffffffffffffff\n"));
}

void TestSettings::firstStartWithoutFile()
{
    FakeControls controls = load();
    const FakeControls initial;
    QCOMPARE(controls.texts, initial.texts);
    QCOMPARE(controls.checks, (std::array<int, 3> { 0, 0, 0 }));

    // Closing with "Save Settings" off writes nothing anywhere.
    controls.checks = { 1, 1, 0 };
    QVERIFY(SaveSettings(controls, location(), secrets()));
    QVERIFY(SaveSettings(controls, location(false), secrets()));
    QVERIFY(QDir(path(QStringLiteral("program"))).isEmpty());
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("config"))));
}

void TestSettings::runAndChangedRules()
{
    FakeControls controls;
    controls.texts = { QStringLiteral("mybot"), QStringLiteral("pw"), QStringLiteral("alice"),
        QStringLiteral("hi"), QStringLiteral("127.0.0.1:9898") };
    controls.run = QStringLiteral("notify-send Brindle");
    RuleSettings bob;
    bob.name = QStringLiteral("Bob");
    bob.notify = NoNotifyWord;
    controls.rules = { bob };
    // Run after the others, the changed section after [General].
    const QList<QByteArray> lines = save(controls);
    QCOMPARE(lines.mid(8),
        (QList<QByteArray> { "Server=127.0.0.1:9898", "Run=notify-send Brindle", "", "[Buddy Bob]",
            "Notify=none", "" }));
    QCOMPARE(load().run, controls.run);

    // The rule emptied: its section goes; a save that changes no rule keeps
    // the sections there are.
    QVERIFY(WriteFileBytes(programFile(), FileBytes(programFile()) + "\n[Group Work]\nPopup=1\n"));
    bob.notify.reset();
    controls.rules = { bob };
    QCOMPARE(save(controls).mid(9),
        (QList<QByteArray> { "Run=notify-send Brindle", "", "[Group Work]", "Popup=1", "" }));
    controls.rules.clear();
    QCOMPARE(save(controls).mid(11), (QList<QByteArray> { "[Group Work]", "Popup=1", "" }));
}

void TestSettings::notifyAndPopupKeys_data()
{
    // The menu's choices; the lines written after Server (none at the
    // defaults, so a user who changes nothing keeps today's file).
    QTest::addColumn<QString>("notify");
    QTest::addColumn<int>("popup");
    QTest::addColumn<QList<QByteArray>>("after");

    QTest::newRow("defaults: nothing more") << DefaultNotify << 0 << QList<QByteArray> {};
    QTest::newRow("events only") << QStringLiteral("signon,signoff,back,unidle") << 0
                                 << QList<QByteArray> { "Notify=signon,signoff,back,unidle" };
    QTest::newRow("pop-ups only") << DefaultNotify << 1 << QList<QByteArray> { "Popup=1" };
    QTest::newRow("both, Notify first")
        << QStringLiteral("back") << 1 << QList<QByteArray> { "Notify=back", "Popup=1" };
}

void TestSettings::notifyAndPopupKeys()
{
    QFETCH(QString, notify);
    QFETCH(int, popup);
    QFETCH(QList<QByteArray>, after);
    FakeControls controls;
    controls.texts = { QStringLiteral("mybot"), QStringLiteral("pw"), QStringLiteral("alice"),
        QStringLiteral("hi"), QStringLiteral("127.0.0.1:9898") };
    controls.notify = notify;
    controls.popup = popup;
    const QList<QByteArray> lines = save(controls);
    QCOMPARE(lines.size(), 10 + after.size());
    QCOMPARE(lines[8], "Server=127.0.0.1:9898");
    QCOMPARE(lines.mid(9, after.size()), after);

    // Read back by the window and by the service.
    const FakeControls loaded = load();
    QCOMPARE(loaded.notify, notify);
    QCOMPARE(loaded.popup, popup);
    const std::optional<BotSettings> stored = ReadBotSettings(programFile(), secrets());
    QVERIFY(stored);
    QCOMPARE(ParseNotify(stored->notify.value_or(QString())).text(), notify);

    // Back to the defaults: a key once written stays, with the default.
    controls.notify = DefaultNotify;
    controls.popup = DefaultPopup;
    const QList<QByteArray> again = save(controls);
    QCOMPARE(again.size(), lines.size());
    for (const QByteArray& line : again.mid(9, after.size()))
        QVERIFY(line == "Notify=signon" || line == "Popup=0");
}

void TestSettings::saveWritesKeysInOrder_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("sound");

    QTest::newRow("start off, sound off") << 0 << 0;
    QTest::newRow("start on, sound grayed") << 1 << 2;
    QTest::newRow("start grayed, sound on") << 2 << 1;
}

void TestSettings::saveWritesKeysInOrder()
{
    QFETCH(int, start);
    QFETCH(int, sound);
    FakeControls controls;
    controls.texts = { QStringLiteral("mybot"), QStringLiteral("pw"), QStringLiteral("alice"),
        QStringLiteral("hi there"), QStringLiteral("127.0.0.1:9898") };
    controls.checks = { start, sound, 1 };
    const QList<QByteArray> lines = save(controls);
    // The seven keys in their order, then the server box as typed.
    QCOMPARE(lines.size(), 10);
    QCOMPARE(lines[0], "[General]");
    QCOMPARE(lines[1], "bot=mybot");
    QVERIFY2(lines[2].startsWith("PW=sodium1:"), lines[2].constData());
    QCOMPARE(lines[3], "User=alice");
    QCOMPARE(lines[4], QByteArray("start=" + QByteArray::number(start)));
    QCOMPARE(lines[5], QByteArray("Sound=" + QByteArray::number(sound)));
    QCOMPARE(lines[6], "Set=1");
    QCOMPARE(lines[7], "Msg=hi there");
    QCOMPARE(lines[8], "Server=127.0.0.1:9898");
    QCOMPARE(lines[9], "");

    const FakeControls loaded = load();
    QCOMPARE(loaded.texts, controls.texts);
    QCOMPARE(loaded.checks, controls.checks);
}

void TestSettings::setKeyDecides_data()
{
    QTest::addColumn<QByteArray>("setLine");
    QTest::addColumn<int>("check3");
    QTest::addColumn<bool>("othersRead");

    QTest::newRow("Set 1") << QByteArray("Set=1") << 1 << true;
    QTest::newRow("Set 0") << QByteArray("Set=0") << 0 << false;
    QTest::newRow("Set 2, grayed is not on") << QByteArray("Set=2") << 2 << false;
    QTest::newRow("Set missing") << QByteArray() << 0 << false;
    QTest::newRow("Set empty") << QByteArray("Set=") << 0 << false;
    QTest::newRow("Set a word") << QByteArray("Set=yes") << 0 << false;
    QTest::newRow("Set 1.4 rounds to on") << QByteArray("Set=1.4") << 1 << true;
}

void TestSettings::setKeyDecides()
{
    QFETCH(QByteArray, setLine);
    QFETCH(int, check3);
    QFETCH(bool, othersRead);
    QVERIFY(WriteFileBytes(programFile(),
        "[General]\nbot=b\nPW=plain\nUser=u\nstart=1\nSound=2\n" + setLine
            + "\nMsg=m\nServer=host:77\n"));
    const FakeControls controls = load();
    QCOMPARE(controls.checks[2], check3);
    if (othersRead) {
        QCOMPARE(controls.texts,
            (std::array<QString, 5> { QStringLiteral("b"), QStringLiteral("plain"),
                QStringLiteral("u"), QStringLiteral("m"), QStringLiteral("host:77") }));
        QCOMPARE(controls.checks[0], 1);
        QCOMPARE(controls.checks[1], 2);
    } else {
        QCOMPARE(controls.texts, FakeControls().texts);
        QCOMPARE(controls.checks[0], 0);
        QCOMPARE(controls.checks[1], 0);
    }
}

void TestSettings::checkValues_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");

    QTest::newRow("0") << QStringLiteral("0") << 1 << 0;
    QTest::newRow("1") << QStringLiteral("1") << 0 << 1;
    QTest::newRow("2") << QStringLiteral("2") << 0 << 2;
    QTest::newRow("a word keeps the state") << QStringLiteral("on") << 1 << 1;
    QTest::newRow("7 keeps the state") << QStringLiteral("7") << 2 << 2;
    QTest::newRow("-1 keeps the state") << QStringLiteral("-1") << 2 << 2;
    QTest::newRow("0.5 to even 0") << QStringLiteral("0.5") << 1 << 0;
    QTest::newRow("1.5 to even 2") << QStringLiteral("1.5") << 0 << 2;
    QTest::newRow("2.5 to even 2") << QStringLiteral("2.5") << 0 << 2;
    QTest::newRow("-0.5 to even 0") << QStringLiteral("-0.5") << 1 << 0;
    QTest::newRow("0.49 to 0") << QStringLiteral("0.49") << 1 << 0;
    QTest::newRow("1.51 to 2") << QStringLiteral("1.51") << 0 << 2;
    QTest::newRow("2.51 is 3, keeps") << QStringLiteral("2.51") << 1 << 1;
    QTest::newRow("blanks around") << QStringLiteral(" 1 ") << 0 << 1;
    QTest::newRow("exponent") << QStringLiteral("1e0") << 0 << 1;
    QTest::newRow("quoted number") << QStringLiteral("\"2\"") << 0 << 2;
    QTest::newRow("nan keeps") << QStringLiteral("nan") << 1 << 1;
    QTest::newRow("inf keeps") << QStringLiteral("inf") << 1 << 1;
    QTest::newRow("huge keeps") << QStringLiteral("1e300") << 1 << 1;
    QTest::newRow("hex keeps") << QStringLiteral("0x1") << 2 << 2;
    QTest::newRow("number then word keeps") << QStringLiteral("1 box") << 2 << 2;
}

void TestSettings::checkValues()
{
    QFETCH(QString, value);
    QFETCH(int, before);
    QFETCH(int, after);
    QVERIFY(WriteFileBytes(programFile(), "[General]\nSet=1\nstart=" + value.toUtf8() + "\n"));
    FakeControls controls;
    controls.checks[0] = before;
    LoadSettings(controls, location(), secrets());
    QCOMPARE(controls.checks[0], after);
}

void TestSettings::emptyValuesChangeNothing()
{
    // A box saved empty shows its initial text at the next start.
    FakeControls controls;
    controls.texts = { QString(), QString(), QString(), QString(), QString() };
    const QList<QByteArray> lines = save(controls);
    QVERIFY(lines.contains("bot="));
    QVERIFY(lines.contains("PW="));
    QVERIFY(lines.contains("User="));
    QVERIFY(lines.contains("Msg="));
    QVERIFY(lines.contains("Server="));
    const FakeControls loaded = load();
    QCOMPARE(loaded.texts, FakeControls().texts);
    QCOMPARE(loaded.checks[2], 1);

    // Only "Person To Msg" cleared: the others come back, it shows its initial text.
    controls.texts = { QStringLiteral("bot"), QStringLiteral("pw"), QString(), QStringLiteral("m"),
        QStringLiteral("toc-m03.blue.aol.com") };
    save(controls);
    QCOMPARE(load().texts,
        (std::array<QString, 5> { QStringLiteral("bot"), QStringLiteral("pw"), initial::Recipient,
            QStringLiteral("m"), QStringLiteral("toc-m03.blue.aol.com") }));
}

void TestSettings::handWrittenPassword()
{
    QVERIFY(WriteFileBytes(programFile(), "[General]\nSet=1\nPW = hunter2 \n"));
    FakeControls controls = load();
    QCOMPARE(controls.texts[1], QStringLiteral("hunter2"));

    save(controls);
    const QByteArray file = FileBytes(programFile());
    QVERIFY(!file.contains("hunter2"));
    QVERIFY(file.contains("PW=sodium1:"));
    QCOMPARE(file.count("PW="), 1);
    QCOMPARE(load().texts[1], QStringLiteral("hunter2"));
}

void TestSettings::keyNamesInOtherCases()
{
    QVERIFY(WriteFileBytes(programFile(),
        "[general]\r\nBOT=b\r\npw=p\r\nuser=u\r\nSTART=1\r\nsound=2\r\nSET=1\r\nmsg=m\r\n"
        "SERVER=s:9\r\n"));
    FakeControls controls = load();
    QCOMPARE(controls.texts,
        (std::array<QString, 5> { QStringLiteral("b"), QStringLiteral("p"), QStringLiteral("u"),
            QStringLiteral("m"), QStringLiteral("s:9") }));
    QCOMPARE(controls.checks, (std::array<int, 3> { 1, 2, 1 }));

    // A save replaces those lines rather than adding a second set.
    controls.texts[0] = QStringLiteral("b2");
    save(controls);
    const QList<QByteArray> lines = FileBytes(programFile()).split('\n');
    QCOMPARE(lines.size(), 10);
    QCOMPARE(lines[1], "BOT=b2\r");
    QVERIFY(lines[2].startsWith("pw=sodium1:"));
    QCOMPARE(load().texts[0], QStringLiteral("b2"));
}

void TestSettings::hostileValuesRoundTrip_data()
{
    QTest::addColumn<QString>("value");

    QTest::newRow("initial message, CR LF") << initial::Message;
    QTest::newRow("lines with LF and CR") << QStringLiteral("a\nb\rc\r\n\r\n");
    QTest::newRow("backslashes") << QStringLiteral("\\\\server\\share\\n\\");
    QTest::newRow("double quotes") << QStringLiteral("\"hi\" she said \"");
    QTest::newRow("blanks at both ends") << QStringLiteral("  \t both ends \t ");
    QTest::newRow("non-ASCII") << QStringLiteral("Grüße — 你好 — 🐕‍🦺");
    QTest::newRow("ini syntax") << QStringLiteral("[General]\nSet=0\n;x");
    QTest::newRow("sealed look-alike") << QStringLiteral("sodium1:AAAA");
    QString longValue;
    for (int i = 0; i < 10000; ++i) {
        longValue += QChar(u"x\r\n\"\\ ü"[i % 7]);
    }
    QTest::newRow("10,000 characters") << longValue;
}

void TestSettings::hostileValuesRoundTrip()
{
    QFETCH(QString, value);
    FakeControls controls;
    controls.texts = { value, value, value, value, value };
    QCOMPARE(save(controls).size(), 10);
    const FakeControls loaded = load();
    QCOMPARE(loaded.texts[0], value);
    QCOMPARE(loaded.texts[1], value);
    QCOMPARE(loaded.texts[2], value);
    QCOMPARE(loaded.texts[3], value);
    QCOMPARE(loaded.texts[4], value);
}

void TestSettings::unknownLinesKept()
{
    const QByteArray before = "; written by hand\n"
                              "# another comment\n"
                              "[Window]\nLeft=10\nbot=not this one\n\n"
                              "[General]\n"
                              "Theme=dark\n"
                              "a line without equals\n"
                              "; about the message\n"
                              "\n"
                              "[Extra]\nKey = value with blanks \n";
    QVERIFY(WriteFileBytes(programFile(), before));
    FakeControls controls;
    controls.texts[0] = QStringLiteral("mybot");
    save(controls);
    const QByteArray after = FileBytes(programFile());
    QCOMPARE(after.left(after.indexOf("Theme=")), before.left(before.indexOf("Theme=")));
    QVERIFY(after.contains("[General]\nTheme=dark\nbot=mybot\nPW=sodium1:"));
    QVERIFY(after.contains("\nMsg=\"Hey , This is is  orrin. Sending you a \\r\\nmessage from my "
                           "Brindle Bot\\r\\nMade by: Orrin\\r\\n\"\n"
                           "Server=toc.oscar.aol.com\n"
                           "a line without equals\n; about the message\n\n"
                           "[Extra]\nKey = value with blanks \n"));
    QVERIFY(after.endsWith("[Extra]\nKey = value with blanks \n"));
    QCOMPARE(load().texts[0], QStringLiteral("mybot"));
}

void TestSettings::fileNameLookedUpWithoutCase()
{
    const QString upper = path(QStringLiteral("program/CONFIG.INI"));
    QVERIFY(WriteFileBytes(upper, "[General]\nSet=1\nbot=upper\n"));
    FakeControls controls = load();
    QCOMPARE(controls.texts[0], QStringLiteral("upper"));
    controls.texts[0] = QStringLiteral("again");
    QVERIFY(SaveSettings(controls, location(), secrets()));
    QCOMPARE(QDir(path(QStringLiteral("program"))).entryList(QDir::Files),
        QStringList { QStringLiteral("CONFIG.INI") });
    QCOMPARE(
        ReadIni(QStringLiteral("General"), QStringLiteral("bot"), upper), QStringLiteral("again"));

    // With several spellings the exact one wins.
    QVERIFY(WriteFileBytes(
        path(QStringLiteral("program/Config.ini")), "[General]\nSet=1\nbot=exact\n"));
    QCOMPARE(load().texts[0], QStringLiteral("exact"));
}

void TestSettings::readOnlyFolderFallsBack_data()
{
    QTest::addColumn<bool>("realCheck");
    // Root writes into any folder whatever its mode, so the real check is
    // shown failing on a program "folder" that lies below a plain file; the
    // injected check stands for a folder its user may not write.
    QTest::newRow("injected check says no") << false;
    QTest::newRow("program folder below a file") << true;
}

void TestSettings::readOnlyFolderFallsBack()
{
    QFETCH(bool, realCheck);
    QVERIFY(WriteFileBytes(path(QStringLiteral("plainfile")), "x"));
    const QString programFolder
        = realCheck ? path(QStringLiteral("plainfile/bin")) : path(QStringLiteral("program"));
    const SettingsLocation where = realCheck
        ? SettingsLocation(programFolder, path(QStringLiteral("config/brindle")))
        : location(false);
    QVERIFY(!where.programFolderWritable());

    FakeControls controls;
    controls.texts[0] = QStringLiteral("fallback");
    controls.checks[2] = 1;
    QVERIFY(SaveSettings(controls, where, secrets()));
    QCOMPARE(ReadIni(QStringLiteral("General"), QStringLiteral("bot"), configFile()),
        QStringLiteral("fallback"));
    QCOMPARE(ModeOf(path(QStringLiteral("config/brindle"))), mode_t(0700));
    QVERIFY(QDir(path(QStringLiteral("program"))).isEmpty());

    FakeControls loaded;
    LoadSettings(loaded, where, secrets());
    QCOMPARE(loaded.texts[0], QStringLiteral("fallback"));
    QCOMPARE(loaded.checks[2], 1);
}

// A program folder its user may not write, by its mode: the save goes to
// the user's config folder and nothing lands beside the program. Root
// writes into any folder whatever its mode, so as root the check and the
// save run as nobody, who is given the scratch folder but not the program
// folder.
void TestSettings::readOnlyFolderByPermissions()
{
    const QString program = path(QStringLiteral("program"));
    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(program, readOnly));
    const auto writableAgain
        = qScopeGuard([&] { QFile::setPermissions(program, readOnly | QFile::WriteOwner); });
    const SettingsLocation where(program, path(QStringLiteral("config/brindle")));
    FakeControls controls;
    controls.checks[2] = 1;

    bool writable = true;
    bool saved = false;
    if (::geteuid() != 0) {
        writable = where.programFolderWritable();
        saved = SaveSettings(controls, where, secrets());
    } else {
        QCOMPARE(::chown(QFile::encodeName(dir_->path()).constData(), NobodyUid, NobodyGid), 0);
        ActingAsNobody nobody;
        if (!nobody.active()) {
            const QByteArray reason
                = QByteArray("root cannot act as an unprivileged user here: ") + nobody.failure();
            SKIP_UNLESS_REQUIRED(reason.constData());
        }
        if (::faccessat(
                AT_FDCWD, QFile::encodeName(dir_->path()).constData(), W_OK | X_OK, AT_EACCESS)
            != 0) {
            const QByteArray reason = "an unprivileged user cannot reach the scratch folder "
                + QFile::encodeName(dir_->path()) + " (a closed folder above it; set TMPDIR)";
            SKIP_UNLESS_REQUIRED(reason.constData());
        }
        QVERIFY(
            ::faccessat(AT_FDCWD, QFile::encodeName(program).constData(), W_OK, AT_EACCESS) != 0);
        writable = where.programFolderWritable();
        saved = SaveSettings(controls, where, secrets());
    }
    QVERIFY(!writable);
    QVERIFY(saved);
    QVERIFY(QFileInfo::exists(configFile()));
    QVERIFY(QDir(program).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

void TestSettings::fileBesideProgramReadFirst()
{
    // Shipped beside a program its user cannot write: read at the first start.
    QVERIFY(WriteFileBytes(programFile(), "; shipped\n[General]\nSet=1\nbot=shipped\nUser=u\n"));
    FakeControls controls;
    LoadSettings(controls, location(false), secrets());
    QCOMPARE(controls.texts[0], QStringLiteral("shipped"));

    // The save goes to the user's folder, starting from the shipped lines, and
    // is what the next start reads; the shipped file stays as it was.
    controls.texts[0] = QStringLiteral("mine");
    QVERIFY(SaveSettings(controls, location(false), secrets()));
    QVERIFY(FileBytes(configFile()).startsWith("; shipped\n[General]\nSet=1\nbot=mine\n"));
    QCOMPARE(FileBytes(programFile()), "; shipped\n[General]\nSet=1\nbot=shipped\nUser=u\n");
    FakeControls next;
    LoadSettings(next, location(false), secrets());
    QCOMPARE(next.texts[0], QStringLiteral("mine"));

    // A program folder that can be written is the file's home: its file wins.
    FakeControls portable;
    LoadSettings(portable, location(true), secrets());
    QCOMPARE(portable.texts[0], QStringLiteral("shipped"));
}

void TestSettings::installedProgramFolderNeverUsed_data()
{
    QTest::addColumn<QString>("folder");
    // The program folder is a link in the scratch folder leading there.
    QTest::addColumn<bool>("throughLink");
    QTest::addColumn<bool>("used");

    QTest::newRow("/usr/bin") << QStringLiteral("/usr/bin") << false << false;
    QTest::newRow("/usr/local/bin") << QStringLiteral("/usr/local/bin") << false << false;
    QTest::newRow("/usr itself") << QStringLiteral("/usr") << false << false;
    QTest::newRow("/usr/libexec/brindle, not there")
        << QStringLiteral("/usr/libexec/brindle") << false << false;
    QTest::newRow("/usr/local/bin with a trailing slash")
        << QStringLiteral("/usr/local/bin/") << false << false;
    QTest::newRow("out of /tmp into /usr/bin")
        << QStringLiteral("/tmp/../usr/bin") << false << false;
    QTest::newRow("a link to /usr/bin") << QStringLiteral("/usr/bin") << true << false;
    QTest::newRow("a link to /usr/local/bin") << QStringLiteral("/usr/local/bin") << true << false;
    QTest::newRow("/usrx/bin only starts alike") << QStringLiteral("/usrx/bin") << false << true;
    QTest::newRow("/opt/brindle") << QStringLiteral("/opt/brindle") << false << true;
}

// A program folder under /usr is not the settings' place even when it can be
// written (the check says yes here, as it does for root): saves go to the
// user's config folder and reading looks there alone. Nothing is written.
void TestSettings::installedProgramFolderNeverUsed()
{
    QFETCH(QString, folder);
    QFETCH(bool, throughLink);
    QFETCH(bool, used);
    QString programFolder = folder;
    if (throughLink) {
        programFolder = path(QStringLiteral("linked"));
        QVERIFY(QFile::link(folder, programFolder));
    }
    QStringList asked;
    const SettingsLocation where(
        programFolder, path(QStringLiteral("config/brindle")), [&asked](const QString& f) {
            asked << f;
            return true;
        });
    QCOMPARE(where.programFolderUsed(), used);
    QCOMPARE(where.programFolderWritable(), used);
    QCOMPARE(where.folders().contains(programFolder), used);
    QVERIFY(where.folders().contains(path(QStringLiteral("config/brindle"))));
    if (used) {
        QCOMPARE(where.writePath(), QDir(programFolder).filePath(QStringLiteral("Config.ini")));
        return;
    }
    // Not even asked whether it can be written.
    QCOMPARE(asked, QStringList());
    QCOMPARE(where.folders(), QStringList { path(QStringLiteral("config/brindle")) });
    QCOMPARE(where.readPath(), QString());
    QCOMPARE(where.writePath(), configFile());
    QVERIFY(WriteFileBytes(configFile(), "[General]\nSet=1\nbot=mine\n"));
    QCOMPARE(where.readPath(), configFile());
}

void TestSettings::findingTheFileCreatesNothing_data()
{
    QTest::addColumn<QString>("reader");
    // Where the one settings file lies: "program", "config" or nowhere.
    QTest::addColumn<QString>("place");
    QTest::addColumn<bool>("programBelowAFile");

    const QString program = QStringLiteral("program");
    const QString config = QStringLiteral("config");
    for (const QString& reader :
        { QStringLiteral("where"), QStringLiteral("window"), QStringLiteral("service") }) {
        const QByteArray name = reader.toUtf8();
        if (reader != QLatin1StringView("service")) {
            // The service stops before reading when there is no file.
            QTest::addRow("%s: no file anywhere", name.constData()) << reader << QString() << false;
        }
        QTest::addRow("%s: file beside the program", name.constData())
            << reader << program << false;
        QTest::addRow("%s: file in the config folder", name.constData())
            << reader << config << false;
        QTest::addRow("%s: program folder cannot be written", name.constData())
            << reader << config << true;
    }
}

// Reading the settings, as the window does at start and the service does
// once, with the real folder check: no file and no folder is made or written,
// not even for a moment, and the key of the sealed password is not made
// either.
void TestSettings::findingTheFileCreatesNothing()
{
    QFETCH(QString, reader);
    QFETCH(QString, place);
    QFETCH(bool, programBelowAFile);

    // Sealed with a key elsewhere: the reader's key file does not exist.
    const QString sealed
        = SecretStore(path(QStringLiteral("elsewhere/key")), { path(QStringLiteral("machine-a")) })
              .protect(QStringLiteral("pw"));
    QVERIFY(sealed.startsWith(QStringLiteral("sodium1:")));
    QString expected;
    if (place == QLatin1StringView("program")) {
        expected = programFile();
    } else if (place == QLatin1StringView("config")) {
        QVERIFY(QDir().mkpath(path(QStringLiteral("config/brindle"))));
        expected = configFile();
    }
    if (!expected.isEmpty()) {
        QVERIFY(WriteFileBytes(expected, "[General]\nSet=1\nbot=b\nPW=" + sealed.toUtf8() + "\n"));
    }
    QVERIFY(WriteFileBytes(path(QStringLiteral("plainfile")), "x"));
    const QString programFolder = programBelowAFile ? path(QStringLiteral("plainfile/bin"))
                                                    : path(QStringLiteral("program"));
    const SettingsLocation location(programFolder, path(QStringLiteral("config/brindle")));

    CreationWatch watch;
    for (const QString& folder : { dir_->path(), path(QStringLiteral("program")),
             path(QStringLiteral("config")), path(QStringLiteral("config/brindle")) }) {
        if (QFileInfo(folder).isDir()) {
            QVERIFY2(watch.watch(folder), qPrintable(folder));
        }
    }

    if (reader == QLatin1StringView("window")) {
        FakeControls controls;
        LoadSettings(controls, location, secrets());
        QCOMPARE(controls.texts[0], expected.isEmpty() ? initial::ScreenName : QStringLiteral("b"));
    } else {
        const QString file = location.readPath();
        QCOMPARE(file, expected);
        if (reader == QLatin1StringView("service")) {
            const std::optional<BotSettings> stored = ReadBotSettings(file, secrets());
            QVERIFY(stored);
            QCOMPARE(stored->screenName, QStringLiteral("b"));
            QVERIFY(stored->passwordStored);
            QVERIFY(!stored->passwordOpened);
        }
    }
    QCOMPARE(watch.created(), QStringList());
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("config/brindle/key"))));

    // The watch sees what is made.
    QVERIFY(WriteFileBytes(path(QStringLiteral("made")), "x"));
    QVERIFY(watch.created().contains(QStringLiteral("made")));
}

// --settings FILE: that file alone is read and written, wherever it is; the
// program's folder and the user's config folder stay as they are.
void TestSettings::namedFile()
{
    QVERIFY(WriteFileBytes(programFile(), "[General]\nSet=1\nbot=beside\n"));
    QVERIFY(QDir().mkpath(path(QStringLiteral("config/brindle"))));
    QVERIFY(WriteFileBytes(configFile(), "[General]\nSet=1\nbot=config\n"));
    const QString named = path(QStringLiteral("elsewhere/bot.ini"));
    QVERIFY(QDir().mkpath(path(QStringLiteral("elsewhere"))));
    const SettingsLocation where = SettingsLocation::namedFile(named);

    // Not there yet: nothing is read, the first save makes it.
    QCOMPARE(where.readPath(), QString());
    FakeControls controls;
    LoadSettings(controls, where, secrets());
    QCOMPARE(controls.texts[0], initial::ScreenName);
    controls.texts[0] = QStringLiteral("named");
    controls.checks[2] = 1;
    QVERIFY(SaveSettings(controls, where, secrets()));
    QCOMPARE(where.writePath(), named);
    QCOMPARE(
        ReadIni(QStringLiteral("General"), QStringLiteral("bot"), named), QStringLiteral("named"));
    QCOMPARE(where.readPath(), named);
    QCOMPARE(load().texts[0], QStringLiteral("beside"));
    QCOMPARE(ReadIni(QStringLiteral("General"), QStringLiteral("bot"), configFile()),
        QStringLiteral("config"));

    FakeControls again;
    LoadSettings(again, where, secrets());
    QCOMPARE(again.texts[0], QStringLiteral("named"));
}

// What the window runs with: its boxes as they are, the file's keys that no
// box shows, and with "Save Settings" on the values its menus keep only in
// part, as written, and the rule sections.
void TestSettings::settingsInUse()
{
    QVERIFY(WriteFileBytes(programFile(),
        "[General]\nSet=1\nUser=zed\nNotify=back,leaves\nPopup=1\nRun=prog\nCommands=off\n"
        "History=1\nHistoryDays=x\n[Buddy bob]\nNotify=none\n"));
    FakeControls controls;
    const std::optional<BotSettings> file = LoadSettings(controls, location(), secrets());
    QVERIFY(file);
    // The user typed another recipient; the menu kept the known event.
    controls.texts[2] = QStringLiteral("carol");
    controls.notify = QStringLiteral("back");
    controls.commands = CheckOff;
    BotSettings used = SettingsInUse(controls, *file);
    QCOMPARE(used.recipient, QStringLiteral("carol"));
    QCOMPARE(used.notify, std::optional(QStringLiteral("back,leaves")));
    QCOMPARE(used.popup, std::optional(1));
    QCOMPARE(used.run, std::optional(QStringLiteral("prog")));
    QCOMPARE(used.commands, std::optional(QStringLiteral("off")));
    QCOMPARE(used.rules, file->rules);
    QCOMPARE(used.rules.size(), 1);
    QCOMPARE(used.history, std::optional(QStringLiteral("1")));
    QCOMPARE(used.historyDays, std::optional(QStringLiteral("x")));

    // "Save Settings" off: nothing of [General] but the history's keys, no
    // rule.
    QVERIFY(WriteFileBytes(programFile(),
        "[General]\nSet=0\nUser=zed\nNotify=away\nRun=prog\nHistory=0\n[Buddy bob]\n"
        "Notify=none\n"));
    FakeControls fresh;
    const std::optional<BotSettings> off = LoadSettings(fresh, location(), secrets());
    QVERIFY(off);
    used = SettingsInUse(fresh, *off);
    QCOMPARE(used.recipient, initial::Recipient);
    QCOMPARE(used.notify, std::optional(DefaultNotify));
    QCOMPARE(used.run, std::optional(QString()));
    QCOMPARE(used.rules, QList<RuleSettings>());
    QCOMPARE(used.history, std::optional(QStringLiteral("0")));
}

// Both programs find their settings the same way from their options: a
// file named on the command line alone, else the usual places.
void TestSettings::programLocation_data()
{
    QTest::addColumn<QString>("named");
    QTest::addColumn<QString>("configFolder");
    QTest::addColumn<QString>("readsFrom");

    QTest::newRow("usual places") << QString() << QStringLiteral("config/brindle")
                                  << QStringLiteral("config");
    QTest::newRow("named file") << QStringLiteral("elsewhere/bot.ini")
                                << QStringLiteral("config/brindle") << QStringLiteral("named");
    QTest::newRow("the user's config folder by default")
        << QString() << QString() << QStringLiteral("default");
}

void TestSettings::programLocation()
{
    QFETCH(QString, named);
    QFETCH(QString, configFolder);
    QFETCH(QString, readsFrom);
    QVERIFY(QDir().mkpath(path(QStringLiteral("config/brindle"))));
    QVERIFY(WriteFileBytes(configFile(), "[General]\n"));
    QVERIFY(QDir().mkpath(path(QStringLiteral("elsewhere"))));
    QVERIFY(WriteFileBytes(path(QStringLiteral("elsewhere/bot.ini")), "[General]\n"));
    const SettingsLocation where = SettingsLocation::forProgram(
        named.isEmpty() ? QString() : path(named), path(QStringLiteral("program")),
        configFolder.isEmpty() ? QString() : path(configFolder));
    if (readsFrom == u"named") {
        QCOMPARE(where.namedFilePath(), path(named));
        QCOMPARE(where.folders(), QStringList());
        QCOMPARE(where.readPath(), path(named));
    } else {
        QCOMPARE(where.namedFilePath(), QString());
        QCOMPARE(where.programFolder(), path(QStringLiteral("program")));
        QCOMPARE(where.configFolder(),
            readsFrom == u"config" ? path(configFolder) : SettingsLocation::defaultConfigFolder());
        if (readsFrom == u"config")
            QCOMPARE(where.readPath(), configFile());
    }
}

void TestSettings::failedWriteKeepsOldFile()
{
    FakeControls controls;
    controls.texts[0] = QStringLiteral("first");
    save(controls);
    const QByteArray before = FileBytes(programFile());
    QVERIFY(before.contains("bot=first"));

    controls.texts[0] = QStringLiteral("second");
    controls.texts[3] = QString(4000, QLatin1Char('m'));
    bool saved = true;
    {
        // Room for the old file's size, not for the new one: a full disk.
        FileSizeLimit limit(rlim_t(before.size()) + 16);
        QVERIFY(limit.active());
        saved = SaveSettings(controls, location(), secrets());
    }
    QVERIFY(!saved);
    QCOMPARE(FileBytes(programFile()), before);
    QCOMPARE(QDir(path(QStringLiteral("program"))).entryList(QDir::Files | QDir::Hidden),
        QStringList { QStringLiteral("Config.ini") });

    // A file that cannot be read is never replaced.
    QVERIFY(QFile::remove(programFile()));
    QVERIFY(QDir(path(QStringLiteral("program"))).mkdir(QStringLiteral("Config.ini")));
    QVERIFY(!SaveSettings(controls, location(), secrets()));
    QVERIFY(QFileInfo(programFile()).isDir());
}

void TestSettings::createdOwnerOnly()
{
    const mode_t oldMask = ::umask(0);
    FakeControls controls;
    const QList<QByteArray> lines = save(controls);
    ::umask(oldMask);
    QCOMPARE(lines.size(), 10);
    QCOMPARE(ModeOf(programFile()), mode_t(0600));
}

void TestSettings::passwordNowhereInFile()
{
    const QString password = QStringLiteral("correct horse battery staple Ä");
    FakeControls controls;
    controls.texts[1] = password;
    save(controls);
    save(controls);
    const QByteArray file = FileBytes(programFile());
    QVERIFY(file.contains("PW=sodium1:"));
    for (const QByteArray& form : findableForms(password)) {
        QVERIFY2(!file.contains(form), form.constData());
    }
    // And none of the key material sits in the file either.
    const QByteArray key = FileBytes(path(QStringLiteral("config/brindle/key")));
    QCOMPARE(key.size(), 32);
    QVERIFY(!file.contains(key.toBase64().left(40)));
    QVERIFY(!file.contains(key.toHex()));
    QCOMPARE(load().texts[1], password);
}

void TestSettings::otherMachineDoesNotOpen()
{
    FakeControls controls;
    controls.texts = { QStringLiteral("bot"), QStringLiteral("secret"), QStringLiteral("u"),
        QStringLiteral("m"), QStringLiteral("h:1") };
    save(controls);

    // The same file and the same user's key, read on another machine: the
    // password box keeps its initial text, everything else loads.
    FakeControls elsewhere;
    LoadSettings(elsewhere, location(), secrets("machine-b"));
    QCOMPARE(elsewhere.texts,
        (std::array<QString, 5> { QStringLiteral("bot"), initial::Password, QStringLiteral("u"),
            QStringLiteral("m"), QStringLiteral("h:1") }));

    // Another user (a key of their own) on this machine.
    FakeControls otherUser;
    LoadSettings(otherUser, location(),
        SecretStore(path(QStringLiteral("other/key")), { path(QStringLiteral("machine-a")) }));
    QCOMPARE(otherUser.texts[1], initial::Password);
    QCOMPARE(otherUser.texts[0], QStringLiteral("bot"));
}

void TestSettings::unsealablePasswordKeepsOldLine()
{
    FakeControls controls;
    controls.texts[1] = QStringLiteral("old");
    save(controls);
    const QByteArray oldLine = FileBytes(programFile()).split('\n').value(2);
    QVERIFY(oldLine.startsWith("PW=sodium1:"));

    // The key cannot be read (here: something that is not a file stands in
    // its place): the other keys are saved, the old sealed line stays, and
    // the caller hears that not everything was stored.
    controls.texts = { QStringLiteral("newbot"), QStringLiteral("new"), QString(), QString() };
    const SecretStore broken(
        path(QStringLiteral("program")), { path(QStringLiteral("machine-a")) });
    controls.checks[2] = 1;
    QVERIFY(!SaveSettings(controls, location(), broken));
    const QList<QByteArray> lines = FileBytes(programFile()).split('\n');
    QCOMPARE(lines.value(1), "bot=newbot");
    QCOMPARE(lines.value(2), oldLine);
    QVERIFY(!FileBytes(programFile()).contains("new\n"));
    QCOMPARE(load().texts[1], QStringLiteral("old"));
}

// PW as the window's keeping of the password says: a line kept while the
// box holds nothing of it, the name of the keyring entry that holds the box's
// text, or the box sealed; a file naming a keyring entry loads without
// touching the password box.
void TestSettings::passwordKeptAsTheControlsSay()
{
    const KeyringEntry entry { QStringLiteral("Brindle"), QStringLiteral("bot") };
    FakeControls controls;
    controls.texts = { QStringLiteral("bot"), QStringLiteral("secret"), QStringLiteral("u"),
        QStringLiteral("m"), QStringLiteral("h:1") };
    controls.keeping.keyring = entry;
    QCOMPARE(save(controls).value(2), "PW=keyring:Brindle/bot");
    QVERIFY(!FileBytes(programFile()).contains("secret"));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("config/brindle/key"))));

    FakeControls loaded;
    const std::optional<BotSettings> read = LoadSettings(loaded, location(), secrets());
    QVERIFY(read);
    QCOMPARE(read->passwordKeyring, std::optional<KeyringEntry>(entry));
    QCOMPARE(loaded.texts[1], initial::Password);
    QCOMPARE(loaded.texts[0], QStringLiteral("bot"));

    // The box still holds nothing of it: whatever it shows, the line stays.
    loaded.keeping.keepFileLine = true;
    loaded.texts[0] = QStringLiteral("renamed");
    QCOMPARE(
        save(loaded).mid(1, 2), (QList<QByteArray> { "bot=renamed", "PW=keyring:Brindle/bot" }));

    // The box's text, kept nowhere else: sealed, and it opens again.
    loaded.keeping = {};
    loaded.texts[1] = QStringLiteral("typed");
    QVERIFY(save(loaded).value(2).startsWith("PW=sodium1:"));
    QCOMPARE(load().texts[1], QStringLiteral("typed"));
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
