// The window's password and the desktop's keyring, on a private session bus
// that keyring.sh starts (never the user's): WithService against a real
// secret service (gnome-keyring-daemon, unlocked), WithoutService on a bus
// where none answers (none at all, one the bus could start, one that owns
// its name and never answers). BRINDLE_KEYRING names the case.
#include "settings/keyring/keyringpassword.h"
#include "settings/settings.h"
#include "support/initialboxes.h"
#include "support/testfiles.h"

#include <array>
#include <memory>

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <qt6keychain/keychain.h>

using namespace brindle;
using namespace brindle::test;

namespace {

// The window's boxes, its password kept as keeper says.
class Boxes : public SettingsControls {
public:
    explicit Boxes(const KeyringPassword& keeper)
        : keeper_(keeper)
    {
    }
    QString text(SettingsText box) const override
    {
        return box <= SettingsText::Server ? texts.at(size_t(box)) : QString();
    }
    void setText(SettingsText box, const QString& text) override
    {
        if (box <= SettingsText::Server)
            texts.at(size_t(box)) = text;
    }
    int checkValue(SettingsCheck box) const override
    {
        return box == SettingsCheck::SaveSettings ? saveSettings : CheckOff;
    }
    void setCheckValue(SettingsCheck box, int value) override
    {
        if (box == SettingsCheck::SaveSettings)
            saveSettings = value;
    }
    PasswordKeeping passwordKeeping() const override
    {
        return keeper_.keeping(texts[size_t(SettingsText::Password)]);
    }

    QString& password() { return texts[size_t(SettingsText::Password)]; }
    const QString& screenName() const { return texts[size_t(SettingsText::ScreenName)]; }

    std::array<QString, 5> texts { initial::ScreenName, initial::Password, initial::Recipient,
        initial::Message, initial::Server };
    int saveSettings = CheckOff;

private:
    const KeyringPassword& keeper_;
};

// One run of the window: its boxes loaded from the file, the keeper started
// as the window starts it, and the password box bound to it.
struct Window {
    Window(const SettingsLocation& where, const SecretStore& store)
        : boxes(keeper)
        , location(where)
        , secrets(store)
    {
        QObject::connect(&keeper, &KeyringPassword::passwordRead, &keeper,
            [this](const QString& password) { boxes.password() = password; });
        read = LoadSettings(boxes, location, secrets).value_or(BotSettings());
        keeper.start(read, boxes.saveSettings == CheckOn);
        keeper.keep(boxes.screenName(), boxes.password());
    }
    void type(const QString& password)
    {
        boxes.password() = password;
        keeper.typed();
        keeper.keep(boxes.screenName(), password);
    }
    bool save() { return SaveSettings(boxes, location, secrets); }

    KeyringPassword keeper;
    QSignalSpy statuses { &keeper, &KeyringPassword::status };
    QSignalSpy reads { &keeper, &KeyringPassword::passwordRead };
    Boxes boxes;
    SettingsLocation location;
    SecretStore secrets;
    BotSettings read;
};

QString LastStatus(const QSignalSpy& spy)
{
    return spy.isEmpty() ? QString() : spy.last().value(0).toString();
}

// The fixture both cases share: a scratch folder with the settings file and
// the sealing key.
class KeyringCase : public QObject {
    Q_OBJECT
protected:
    QString file() const { return dir_->filePath(QStringLiteral("Config.ini")); }
    SettingsLocation location() const { return SettingsLocation::namedFile(file()); }
    SecretStore secrets() const
    {
        return SecretStore(dir_->filePath(QStringLiteral("key")), { machine() });
    }
    QString machine() const { return dir_->filePath(QStringLiteral("machine")); }
    QByteArray pwLine() const
    {
        for (const QByteArray& line : FileBytes(file()).split('\n'))
            if (line.startsWith("PW="))
                return line;
        return {};
    }
    // A settings file with "Save Settings" on and these lines besides.
    void writeFile(const QByteArray& lines)
    {
        QVERIFY(WriteFileBytes(file(), "[General]\nSet=1\nbot=mybot\n" + lines));
    }
    void writeSealed(const QString& password)
    {
        BotSettings settings;
        settings.screenName = QStringLiteral("mybot");
        settings.password = password;
        settings.saveSettings = CheckOn;
        QVERIFY(WriteBotSettings(file(), settings, secrets()));
        QVERIFY(pwLine().startsWith("PW=sodium1:"));
    }

    void freshFolder()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        QVERIFY(WriteFileBytes(machine(), "3d1219c7c4c5404aaa1f6d2a48adfda4\n"));
    }

    std::unique_ptr<QTemporaryDir> dir_;
};

// What the keyring holds for the entry, asked with secret-tool as another
// program would (QtKeychain files the service as "server", the account as
// "user"); nothing when it holds no such entry.
std::optional<QString> Lookup(const QString& service, const QString& account)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
        { QStringLiteral("lookup"), QStringLiteral("server"), service, QStringLiteral("user"),
            account });
    if (!tool.waitForFinished(20000) || tool.exitStatus() != QProcess::NormalExit
        || tool.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// Removes every entry of the service (secret-tool says 1 when there was
// none).
void Clear(const QString& service)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
        { QStringLiteral("clear"), QStringLiteral("server"), service });
    QVERIFY(tool.waitForFinished(20000));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
}

// An entry as an earlier run of the window wrote it (through QtKeychain,
// which files it under a schema of its own).
void Store(const QString& service, const QString& account, const QString& password)
{
    QKeychain::WritePasswordJob job(service);
    job.setAutoDelete(false);
    job.setKey(account);
    job.setTextData(password);
    QSignalSpy done(&job, &QKeychain::Job::finished);
    job.start();
    QVERIFY(done.wait(20000));
    QCOMPARE(job.error(), QKeychain::NoError);
}

// Whether the entry exists, asked through QtKeychain after every job asked
// before it: QtKeychain runs its jobs one after the other, so a write that
// was asked for would be done by then.
bool EntryExists(const QString& service, const QString& account)
{
    QKeychain::ReadPasswordJob job(service);
    job.setAutoDelete(false);
    job.setKey(account);
    QSignalSpy done(&job, &QKeychain::Job::finished);
    job.start();
    if (!done.wait(20000))
        return false;
    return job.error() == QKeychain::NoError;
}

} // namespace

class WithService : public KeyringCase {
    Q_OBJECT
private Q_SLOTS:
    // Each test starts from a keyring without the program's entries.
    void init()
    {
        freshFolder();
        Clear(QStringLiteral("Brindle"));
        QVERIFY(!Lookup(QStringLiteral("Brindle"), QStringLiteral("mybot")));
    }
    void typedPasswordSavedAndLoadedThroughTheKeyring();
    void sealedPasswordMovesToTheKeyring();
    void nothingWrittenUnlessSavingAndKnown();
    void missingEntrySaidAndKeptUntilTyped();
    void logInWaitsForTheRead();
    void typingDuringTheReadWins();
};

// A password typed into the box goes to the keyring once the keyring has
// answered; the file then names the entry and holds the password in no form;
// the next run reads it back into the box.
void WithService::typedPasswordSavedAndLoadedThroughTheKeyring()
{
    writeFile("");
    const QString password = QStringLiteral("s3cret Ä");
    {
        Window first(location(), secrets());
        first.type(password);
        QTRY_VERIFY(first.keeper.keeping(password).keyring);
        QVERIFY(first.save());
    }
    QCOMPARE(pwLine(), "PW=keyring:Brindle/mybot");
    QVERIFY(!FileBytes(file()).contains(password.toUtf8()));
    QVERIFY(!FileBytes(file()).contains("s3cret"));
    QCOMPARE(Lookup(QStringLiteral("Brindle"), QStringLiteral("mybot")), password);

    Window second(location(), secrets());
    QCOMPARE(second.boxes.password(), initial::Password);
    QVERIFY(second.keeper.reading());
    QVERIFY(second.reads.wait(20000));
    QCOMPARE(second.reads.size(), 1);
    QCOMPARE(second.boxes.password(), password);
    QVERIFY(!second.keeper.reading());
    QVERIFY(second.save());
    QCOMPARE(pwLine(), "PW=keyring:Brindle/mybot");
}

// A file with the sealed password of old, on a desktop that now has a
// keyring: read as ever, copied to the keyring (said once), and named by the
// file from the next save on; a save before the keyring has taken it seals
// it again.
void WithService::sealedPasswordMovesToTheKeyring()
{
    writeSealed(QStringLiteral("old one"));
    Window window(location(), secrets());
    QCOMPARE(window.boxes.password(), QStringLiteral("old one"));
    // Before any answer of the keyring's: sealed, as before.
    QVERIFY(window.save());
    QVERIFY(pwLine().startsWith("PW=sodium1:"));

    QTRY_VERIFY(window.keeper.keeping(QStringLiteral("old one")).keyring);
    QCOMPARE(LastStatus(window.statuses),
        QStringLiteral("Settings: The password is now kept in the desktop's keyring "
                       "(keyring:Brindle/mybot); the settings file names it from the next save"));
    QVERIFY(window.save());
    QCOMPARE(pwLine(), "PW=keyring:Brindle/mybot");
    QCOMPARE(Lookup(QStringLiteral("Brindle"), QStringLiteral("mybot")), QStringLiteral("old one"));
}

// With "Save Settings" off nothing goes to the keyring, nor does the box's
// initial text; turned on, the password the user typed does.
void WithService::nothingWrittenUnlessSavingAndKnown()
{
    writeFile("");
    Window window(location(), secrets());
    QTRY_COMPARE(window.keeper.serviceAnswers(), std::optional<bool>(true));
    QVERIFY(!EntryExists(QStringLiteral("Brindle"), QStringLiteral("mybot")));
    QVERIFY(!window.keeper.keeping(initial::Password).keyring);

    window.keeper.setSaving(false);
    window.type(QStringLiteral("typed"));
    QVERIFY(!EntryExists(QStringLiteral("Brindle"), QStringLiteral("mybot")));
    window.keeper.setSaving(true);
    QTRY_VERIFY(window.keeper.keeping(QStringLiteral("typed")).keyring);
    QCOMPARE(Lookup(QStringLiteral("Brindle"), QStringLiteral("mybot")), QStringLiteral("typed"));
}

// The file names an entry the keyring does not have: said, the line kept
// while the box holds nothing of it; a password typed then goes into that
// very entry, so the file's reference stays.
void WithService::missingEntrySaidAndKeptUntilTyped()
{
    writeFile("PW=keyring:Brindle/elsewhere\n");
    Window window(location(), secrets());
    int logIns = 0;
    window.keeper.afterReading([&] { ++logIns; });
    QTRY_VERIFY(!window.keeper.reading());
    QCOMPARE(logIns, 0);
    QCOMPARE(LastStatus(window.statuses),
        QStringLiteral("Settings: The desktop's keyring holds no password "
                       "keyring:Brindle/elsewhere; type it to log in (until then the settings "
                       "file goes on naming the keyring)"));
    QCOMPARE(window.reads.size(), 0);
    QVERIFY(window.save());
    QCOMPARE(pwLine(), "PW=keyring:Brindle/elsewhere");

    window.type(QStringLiteral("fresh"));
    QTRY_VERIFY(window.keeper.keeping(QStringLiteral("fresh")).keyring);
    QVERIFY(window.save());
    QCOMPARE(pwLine(), "PW=keyring:Brindle/elsewhere");
    QCOMPARE(
        Lookup(QStringLiteral("Brindle"), QStringLiteral("elsewhere")), QStringLiteral("fresh"));
    QVERIFY(!EntryExists(QStringLiteral("Brindle"), QStringLiteral("mybot")));
}

// A log-in asked for while the password is being read waits for it (the
// last one asked, once), and runs with the box filled.
void WithService::logInWaitsForTheRead()
{
    Store(QStringLiteral("Brindle"), QStringLiteral("mybot"), QStringLiteral("kept"));
    writeFile("PW=keyring:Brindle/mybot\n");
    Window window(location(), secrets());
    QStringList logIns;
    window.keeper.afterReading([&] { logIns << QStringLiteral("first"); });
    window.keeper.afterReading([&] { logIns << window.boxes.password(); });
    QCOMPARE(logIns, QStringList());
    QCOMPARE(LastStatus(window.statuses),
        QStringLiteral("Reading the password from the desktop's keyring; the log-in follows"));
    QTRY_COMPARE(logIns, QStringList { QStringLiteral("kept") });
    // Once read, at once.
    window.keeper.afterReading([&] { logIns << QStringLiteral("now"); });
    QCOMPARE(logIns, (QStringList { QStringLiteral("kept"), QStringLiteral("now") }));
}

// What the user types while the read is under way is what counts: the read
// does not overwrite the box, and the typed password goes to the entry.
void WithService::typingDuringTheReadWins()
{
    Store(QStringLiteral("Brindle"), QStringLiteral("mybot"), QStringLiteral("kept"));
    writeFile("PW=keyring:Brindle/mybot\n");
    Window window(location(), secrets());
    QVERIFY(window.keeper.reading());
    window.type(QStringLiteral("typed"));
    QTRY_VERIFY(!window.keeper.reading());
    QTRY_VERIFY(window.keeper.keeping(QStringLiteral("typed")).keyring);
    QCOMPARE(window.reads.size(), 0);
    QCOMPARE(window.boxes.password(), QStringLiteral("typed"));
    QCOMPARE(Lookup(QStringLiteral("Brindle"), QStringLiteral("mybot")), QStringLiteral("typed"));
}

class WithoutService : public KeyringCase {
    Q_OBJECT
private Q_SLOTS:
    void init() { freshFolder(); }
    void sealedAsEver();
    void referenceWithoutKeyringSaidAndKept();
};

// No keyring answers: the password is sealed into the file and opens again,
// as it always did.
void WithoutService::sealedAsEver()
{
    writeFile("");
    {
        Window first(location(), secrets());
        first.type(QStringLiteral("typed"));
        QTRY_COMPARE(first.keeper.serviceAnswers(), std::optional<bool>(false));
        QVERIFY(!first.keeper.keeping(QStringLiteral("typed")).keyring);
        QVERIFY(first.save());
    }
    QVERIFY(pwLine().startsWith("PW=sodium1:"));
    Window second(location(), secrets());
    QCOMPARE(second.boxes.password(), QStringLiteral("typed"));
    QVERIFY(!second.keeper.reading());
    QTRY_COMPARE(second.keeper.serviceAnswers(), std::optional<bool>(false));
    QCOMPARE(second.statuses.size(), 0);
}

// A file naming the keyring, where no keyring answers: said in the status
// line, never taken for an empty password (the line stays, no log-in is made
// with the box's text, and one asked for says why again); a password typed
// then is used, sealed, and opens again.
void WithoutService::referenceWithoutKeyringSaidAndKept()
{
    writeFile("PW=keyring:Brindle/mybot\n");
    Window window(location(), secrets());
    int logIns = 0;
    window.keeper.afterReading([&] { ++logIns; });
    const QString said
        = QStringLiteral("Settings: The password is kept in the desktop's keyring "
                         "(keyring:Brindle/mybot), and no keyring answers; type it to log in "
                         "(until then the settings file goes on naming the keyring)");
    QTRY_COMPARE(LastStatus(window.statuses), said);
    QVERIFY(!window.keeper.reading());
    QCOMPARE(window.boxes.password(), initial::Password);
    window.statuses.clear();
    window.keeper.afterReading([&] { ++logIns; });
    QCOMPARE(LastStatus(window.statuses), said);
    QCOMPARE(logIns, 0);
    QVERIFY(window.save());
    QCOMPARE(pwLine(), "PW=keyring:Brindle/mybot");

    window.type(QStringLiteral("typed"));
    window.keeper.afterReading([&] { ++logIns; });
    QCOMPARE(logIns, 1);
    QVERIFY(window.save());
    QVERIFY(pwLine().startsWith("PW=sodium1:"));
    Window again(location(), secrets());
    QCOMPARE(again.boxes.password(), QStringLiteral("typed"));
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QByteArray mode = qgetenv("BRINDLE_KEYRING");
    if (mode == "service") {
        WithService test;
        return QTest::qExec(&test, argc, argv);
    }
    if (mode == "none" || mode == "activatable" || mode == "hung") {
        WithoutService test;
        return QTest::qExec(&test, argc, argv);
    }
    qCritical("run through keyring.sh: BRINDLE_KEYRING is \"%s\", not service, none, "
              "activatable or hung",
        mode.constData());
    return 2;
}

#include "tst_keyring.moc"
