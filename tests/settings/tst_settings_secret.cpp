// Sealing the stored password: per user, per machine, never in the clear.
#include "settings/secretstore.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace brindle;
using namespace brindle::test;

namespace {

// The value travels through the int column "damage" and is cast back in damagedValues(), where
// each one picks a single edit of a sealed string.
enum Damage { Truncate, FlipLast, FlipNonce, BadBase64, PrefixOnly, NonceOnly, Trailing };

} // namespace

class TestSettingsSecret : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each test function and each data row, so every row starts with a
    // new directory that holds two machine ids and no key file.
    void init();

    void roundTrip_data();
    void roundTrip();
    void freshNonceEachTime();
    void keyFileCreatedPrivately();
    void openingNeverCreatesTheKey();
    void otherMachineOrUser_data();
    void otherMachineOrUser();
    void machineIdFallbacks();
    void damagedValues_data();
    void damagedValues();
    void plainValueIsThePassword();
    void damagedKeyFileIsReplaced();
    void defaultKeyFileFollowsXdg();

private:
    QString path(const char* name) const { return dir_->filePath(QString::fromLatin1(name)); }
    // Each call builds a separate SecretStore, so two calls with the same arguments share the key
    // file on disk but not the object.
    SecretStore store(const char* keyFile = "user/brindle/key", const char* id = "id-a") const
    {
        return SecretStore(path(keyFile), { path(id) });
    }

    // Replaced by init(); destroying the old QTemporaryDir also removes its files, so nothing
    // passes from one row to the next.
    std::unique_ptr<QTemporaryDir> dir_;
};

void TestSettingsSecret::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // The ids must differ: id-a is what store() uses by default, id-b plays the other machine.
    QVERIFY(WriteFileBytes(path("id-a"), "3d1219c7c4c5404aaa1f6d2a48adfda4\n"));
    QVERIFY(WriteFileBytes(path("id-b"), "0123456789abcdef0123456789abcdef\n"));
}

void TestSettingsSecret::roundTrip_data()
{
    QTest::addColumn<QString>("password");

    QTest::newRow("ASCII") << QStringLiteral("hunter2");
    QTest::newRow("blanks at both ends") << QStringLiteral("  pass word  ");
    QTest::newRow("quotes and backslashes") << QStringLiteral("a\"b\\c;d#e=f");
    QTest::newRow("line breaks") << QStringLiteral("one\r\ntwo");
    QTest::newRow("non-ASCII") << QStringLiteral("pässwörd 🔑");
    // A decoder that drops a leading byte-order mark would give back just "x", and the comparison
    // in roundTrip() would fail.
    QTest::newRow("byte-order mark first") << QString(QChar(0xfeff)) + QStringLiteral("x");
    QTest::newRow("long") << QString(5000, QLatin1Char('p'));
    // This password starts with the store's own prefix. If protect() took it for a sealed value
    // and returned it unchanged, the check that the result does not contain the password would
    // fail.
    QTest::newRow("looks sealed") << QStringLiteral("sodium1:AAAA");
}

void TestSettingsSecret::roundTrip()
{
    QFETCH(QString, password);
    const SecretStore secrets = store();
    bool ok = false;
    const QString sealed = secrets.protect(password, &ok);
    QVERIFY(ok);
    QVERIFY(SecretStore::isProtected(sealed));
    QVERIFY(!sealed.contains(QLatin1Char('\n')) && !sealed.contains(QLatin1Char('\r')));
    QVERIFY(!sealed.contains(password));

    // Reset so that the true checked below has to come from unprotect() and not from the earlier
    // protect().
    ok = false;
    QCOMPARE(secrets.unprotect(sealed, &ok), password);
    QVERIFY(ok);
}

void TestSettingsSecret::freshNonceEachTime()
{
    const SecretStore secrets = store();
    const QString first = secrets.protect(QStringLiteral("same"));
    const QString second = secrets.protect(QStringLiteral("same"));
    QVERIFY(!first.isEmpty());
    // The 20 characters compared next are the 8 of "sodium1:" and 12 of base64, so the difference
    // has to show within the first 9 sealed bytes.
    QVERIFY(first != second);
    // Nonces differ from the first byte group on, not just somewhere.
    QVERIFY(first.left(20) != second.left(20));
}

void TestSettingsSecret::keyFileCreatedPrivately()
{
    // With no umask in force, the modes checked below can come only from what the store asks for.
    // The mask belongs to the whole process, so it is put back before the first QVERIFY, which
    // leaves the function when it fails.
    const mode_t oldMask = ::umask(0);
    bool ok = false;
    store().protect(QStringLiteral("x"), &ok);
    ::umask(oldMask);
    QVERIFY(ok);
    // Neither directory existed before protect(), so the modes of both parents are checked as well
    // as that of the key.
    QCOMPARE(ModeOf(path("user/brindle/key")), mode_t(0600));
    QCOMPARE(ModeOf(path("user/brindle")), mode_t(0700));
    QCOMPARE(ModeOf(path("user")), mode_t(0700));
    QCOMPARE(QFileInfo(path("user/brindle/key")).size(), 32);
    // No temporary file is left behind.
    QCOMPARE(QDir(path("user/brindle")).entryList(QDir::Files | QDir::Hidden),
        QStringList { QStringLiteral("key") });

    // Widened by someone: taken back to the owner at the next use.
    QVERIFY(QFile::setPermissions(
        path("user/brindle/key"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    // The key file is at 0604 here, and sealing again has to bring it back to 0600.
    store().protect(QStringLiteral("x"), &ok);
    QVERIFY(ok);
    QCOMPARE(ModeOf(path("user/brindle/key")), mode_t(0600));
}

void TestSettingsSecret::openingNeverCreatesTheKey()
{
    const QString sealed = store("first/key").protect(QStringLiteral("x"));
    // Starts as true, so unprotect() must write false itself for the test to pass.
    bool ok = true;
    QCOMPARE(store("second/key").unprotect(sealed, &ok), QString());
    QVERIFY(!ok);
    // Looks for the parent directory and not just the key, so a directory made on the way would be
    // noticed too.
    QVERIFY(!QFileInfo::exists(path("second")));
}

void TestSettingsSecret::otherMachineOrUser_data()
{
    QTest::addColumn<QString>("keyFile");
    QTest::addColumn<QString>("machineId");
    QTest::addColumn<bool>("opens");

    const QString own = QStringLiteral("user/brindle/key");
    const QString other = QStringLiteral("other/brindle/key");
    // Both the key file and the machine id have to match; each of the other two rows changes just
    // one of them.
    QTest::newRow("same user, same machine") << own << QStringLiteral("id-a") << true;
    QTest::newRow("same user, other machine") << own << QStringLiteral("id-b") << false;
    QTest::newRow("other user, same machine") << other << QStringLiteral("id-a") << false;
}

// Seals with the default store and opens with the row's key file and machine id. The other user's
// key is created first, so that row fails on a key that exists but differs, not on a missing file.
void TestSettingsSecret::otherMachineOrUser()
{
    QFETCH(QString, keyFile);
    QFETCH(QString, machineId);
    QFETCH(bool, opens);
    // The other user has a key of their own.
    QVERIFY(!store("other/brindle/key").protect(QStringLiteral("theirs")).isEmpty());
    const QString sealed = store().protect(QStringLiteral("s3cret"));
    const SecretStore reader(dir_->filePath(keyFile), { dir_->filePath(machineId) });
    // Starts as the opposite of the expected result: for a row that must not open, ok is true
    // until unprotect() clears it.
    bool ok = !opens;
    const QString opened = reader.unprotect(sealed, &ok);
    QCOMPARE(ok, opens);
    QCOMPARE(opened, opens ? QStringLiteral("s3cret") : QString());
}

void TestSettingsSecret::machineIdFallbacks()
{
    // The second path stands in when the first is missing or empty.
    QVERIFY(WriteFileBytes(path("empty-id"), "\n"));
    // The first path has no file and the second holds only a line break, so the id must come from
    // id-b. The two opens that follow prove it: id-b alone succeeds and id-a fails.
    const QString sealed
        = SecretStore(path("k/key"), { path("missing-id"), path("empty-id"), path("id-b") })
              .protect(QStringLiteral("p"));
    bool ok = false;
    QCOMPARE(
        SecretStore(path("k/key"), { path("id-b") }).unprotect(sealed, &ok), QStringLiteral("p"));
    QVERIFY(ok);
    SecretStore(path("k/key"), { path("id-a") }).unprotect(sealed, &ok);
    QVERIFY(!ok);

    // With no machine id at all the user's own secret still seals it.
    const SecretStore noId(path("k/key"), { path("missing-id") });
    const QString sealedWithoutId = noId.protect(QStringLiteral("q"));
    QCOMPARE(noId.unprotect(sealedWithoutId, &ok), QStringLiteral("q"));
    QVERIFY(ok);
    // A reader that does find a machine id must fail on a value sealed without one. The missing id
    // therefore counts as part of the sealing and is not skipped when opening.
    SecretStore(path("k/key"), { path("id-a") }).unprotect(sealedWithoutId, &ok);
    QVERIFY(!ok);
    SecretStore(path("other/key"), { path("missing-id") }).unprotect(sealedWithoutId, &ok);
    QVERIFY(!ok);
}

void TestSettingsSecret::damagedValues_data()
{
    QTest::addColumn<int>("damage");
    QTest::newRow("truncated") << int(Truncate);
    QTest::newRow("last character changed") << int(FlipLast);
    QTest::newRow("nonce changed") << int(FlipNonce);
    QTest::newRow("not base64") << int(BadBase64);
    QTest::newRow("prefix only") << int(PrefixOnly);
    QTest::newRow("nonce only") << int(NonceOnly);
    QTest::newRow("junk appended") << int(Trailing);
}

void TestSettingsSecret::damagedValues()
{
    QFETCH(int, damage);
    const SecretStore secrets = store();
    QString sealed = secrets.protect(QStringLiteral("password123"));
    QVERIFY(SecretStore::isProtected(sealed));
    // The prefix has 8 characters, so the base64 text starts at index 8 and the edits below are
    // counted from there.
    const qsizetype prefix = QStringLiteral("sodium1:").size();
    // Writes 'A', or 'B' where an 'A' already stands, so the character is sure to change while the
    // length stays the same and the text is still in the base64 alphabet.
    const auto flip = [&sealed](qsizetype at) {
        sealed[at] = sealed[at] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    };
    switch (Damage(damage)) {
    case Truncate:
        // Eight characters are two groups of four, so the base64 grouping is kept and it is the
        // missing bytes that must be noticed.
        sealed.chop(8);
        break;
    case FlipLast:
        // The last base64 characters before the padding carry cipher bits.
        flip(sealed.size() - 3);
        break;
    case FlipNonce:
        // The third base64 character lies within the 32 that hold the nonce.
        flip(prefix + 2);
        break;
    case BadBase64:
        // '*' is not in the base64 alphabet, so this value must fail even if the decoder would
        // skip such characters.
        sealed[prefix + 5] = QLatin1Char('*');
        break;
    case PrefixOnly:
        sealed.truncate(prefix);
        break;
    case NonceOnly:
        // 32 base64 characters decode to 24 bytes, the nonce alone, with nothing after it to open.
        sealed.truncate(prefix + 32);
        break;
    case Trailing:
        // "AAAA" is a valid base64 group for three zero bytes, so the addition does not stand out
        // by its characters.
        sealed += QStringLiteral("AAAA");
        break;
    }
    bool ok = true;
    QCOMPARE(secrets.unprotect(sealed, &ok), QString());
    QVERIFY(!ok);
}

void TestSettingsSecret::plainValueIsThePassword()
{
    bool ok = false;
    // A value without the prefix comes back as it is and counts as success.
    QCOMPARE(store().unprotect(u"hunter2", &ok), QStringLiteral("hunter2"));
    QVERIFY(ok);
    QVERIFY(!SecretStore::isProtected(u"hunter2"));
    // The prefix is matched with regard to case, so a capital S makes this a plain value.
    QVERIFY(!SecretStore::isProtected(u"Sodium1:abc"));
    // Empty seals to empty: nothing to keep.
    QCOMPARE(store().protect(QString(), &ok), QString());
    QVERIFY(ok);
}

void TestSettingsSecret::damagedKeyFileIsReplaced()
{
    QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("user/brindle")));
    // Five bytes where a key has 32: protect() must write a new key and still succeed.
    QVERIFY(WriteFileBytes(path("user/brindle/key"), "short"));
    const SecretStore secrets = store();
    bool ok = false;
    const QString sealed = secrets.protect(QStringLiteral("pw"), &ok);
    QVERIFY(ok);
    QCOMPARE(QFileInfo(path("user/brindle/key")).size(), 32);
    QCOMPARE(ModeOf(path("user/brindle/key")), mode_t(0600));
    // Opening works only if the key that sealed the value is the one unprotect() uses afterwards.
    QCOMPARE(secrets.unprotect(sealed, &ok), QStringLiteral("pw"));
    QVERIFY(ok);

    // A key that is not a file at all is left alone, and nothing is sealed.
    const SecretStore odd(path("odd"), { path("id-a") });
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("odd")));
    // The result is empty here as it is for an empty password; only ok tells the failure from that
    // case.
    QCOMPARE(odd.protect(QStringLiteral("pw"), &ok), QString());
    QVERIFY(!ok);
    QVERIFY(QFileInfo(path("odd")).isDir());
}

void TestSettingsSecret::defaultKeyFileFollowsXdg()
{
    // The variable belongs to the whole process, so it is restored before the first QCOMPARE,
    // which returns early on failure. A null value means it was not set, and it is then removed
    // again rather than left set but empty.
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path("xdg")));
    const QString keyFile = SecretStore::defaultKeyFilePath();
    if (old.isNull()) {
        qunsetenv("XDG_CONFIG_HOME");
    } else {
        qputenv("XDG_CONFIG_HOME", old);
    }
    QCOMPARE(keyFile, path("xdg") + QStringLiteral("/brindle/key"));
    // value(0) gives an empty string for an empty list, so a missing default shows up as a failed
    // comparison and not as a bad index.
    QCOMPARE(SecretStore().machineIdPaths().value(0), QStringLiteral("/etc/machine-id"));
}

QTEST_GUILESS_MAIN(TestSettingsSecret)
#include "tst_settings_secret.moc"
