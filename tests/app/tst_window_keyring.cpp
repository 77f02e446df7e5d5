// The window's password box and the desktop's keyring, on the private
// session bus that tests/settings/keyring.sh starts (never the user's):
// BRINDLE_KEYRING=service runs WindowWithService against a real
// gnome-keyring, BRINDLE_KEYRING=none WindowWithoutService.
#include "app/frmaim.h"
#include "protocol/toctext.h"
#include "settings/keyring/keyringpassword.h"
#include "support/initialboxes.h"
#include "support/testfiles.h"
#include "support/testserver.h"

#include <memory>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <qt6keychain/keychain.h>

using namespace brindle;
using namespace brindle::test;

namespace {

// The window on a settings file beside it.
class WindowCase : public QObject {
    Q_OBJECT
protected:
    QString programFolder() const { return folder_->filePath(QStringLiteral("program")); }
    QString file() const { return programFolder() + QStringLiteral("/Config.ini"); }
    void writeFile(const QByteArray& lines)
    {
        QVERIFY(QDir().mkpath(programFolder()));
        QVERIFY(WriteFileBytes(file(), "[General]\nSet=1\nbot=mybot\n" + lines));
    }
    QByteArray pwLine() const
    {
        for (const QByteArray& line : FileBytes(file()).split('\n'))
            if (line.startsWith("PW="))
                return line;
        return {};
    }
    frmAIM& open()
    {
        WindowOptions options;
        options.programFolder = programFolder();
        options.configFolder = folder_->filePath(QStringLiteral("config"));
        options.trayAvailable = [] { return false; };
        window_ = std::make_unique<frmAIM>(options);
        return *window_;
    }
    template <typename T> T* child(const char* name) const
    {
        return window_->findChild<T*>(QLatin1StringView(name));
    }
    KeyringPassword& keeper() const { return *window_->findChild<KeyringPassword*>(); }
    // Types into the password box as a user does, and leaves it with Return.
    void typePassword(const QString& password)
    {
        auto* box = child<QLineEdit>("Text2");
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, password);
        QTest::keyClick(box, Qt::Key_Return);
    }
    QString status() const { return child<QLabel>("StatusLine")->text(); }

    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<frmAIM> window_;

protected Q_SLOTS:
    void init()
    {
        folder_ = std::make_unique<QTemporaryDir>();
        QVERIFY(folder_->isValid());
    }
    void cleanup() { window_.reset(); }
};

bool KeyringJob(QKeychain::Job& job)
{
    job.setAutoDelete(false);
    QSignalSpy done(&job, &QKeychain::Job::finished);
    job.start();
    return done.wait(20000) && job.error() == QKeychain::NoError;
}

// What the keyring holds for the entry; nothing when it has none.
std::optional<QString> Held(const QString& account)
{
    QKeychain::ReadPasswordJob job(QStringLiteral("Brindle"));
    job.setKey(account);
    if (!KeyringJob(job))
        return std::nullopt;
    return job.textData();
}

} // namespace

class WindowWithService : public WindowCase {
    Q_OBJECT
private Q_SLOTS:
    void logInWaitsForThePassword();
    void typedPasswordNamedAtClose();
};

// Log in pressed before the keyring has given the password: the window says
// it waits (and goes on answering), then signs on with the password read.
void WindowWithService::logInWaitsForThePassword()
{
    QKeychain::WritePasswordJob store(QStringLiteral("Brindle"));
    store.setKey(QStringLiteral("mybot"));
    store.setTextData(QStringLiteral("kept"));
    QVERIFY(KeyringJob(store));
    TestTocServer server;
    QVERIFY(server.listen());
    writeFile("PW=keyring:Brindle/mybot\nServer=" + server.address().toUtf8() + "\n");

    frmAIM& w = open();
    w.show();
    QCOMPARE(child<QLineEdit>("Text2")->text(), initial::Password);
    child<QPushButton>("Command1")->click();
    QCOMPARE(status(),
        QStringLiteral("Reading the password from the desktop's keyring; the log-in follows"));
    const auto signon = server.waitForFrame("toc_signon ", 20000);
    QVERIFY(signon.has_value());
    const QByteArray roasted = ' ' + RoastPassword(QStringLiteral("kept")).toLatin1() + ' ';
    QVERIFY2(signon->payload.contains(roasted), signon->payload.constData());
    QCOMPARE(child<QLineEdit>("Text2")->text(), QStringLiteral("kept"));

    w.close();
    QCOMPARE(pwLine(), "PW=keyring:Brindle/mybot");
}

// A password typed into the box goes to the keyring as the box is left; the
// exit sequence's save names the entry.
void WindowWithService::typedPasswordNamedAtClose()
{
    writeFile("");
    frmAIM& w = open();
    w.show();
    typePassword(QStringLiteral("typed pw"));
    QTRY_VERIFY(keeper().keeping(QStringLiteral("typed pw")).keyring);
    w.close();
    QCOMPARE(pwLine(), "PW=keyring:Brindle/mybot");
    QCOMPARE(Held(QStringLiteral("mybot")), QStringLiteral("typed pw"));
    QVERIFY(!FileBytes(file()).contains("typed"));
}

class WindowWithoutService : public WindowCase {
    Q_OBJECT
private Q_SLOTS:
    void referenceSaidAndKeptThenSealed();
};

// The file names the keyring and none answers: the status line says so, the
// exit keeps the line; typed then, the password is sealed into the file and
// fills the box at the next start.
void WindowWithoutService::referenceSaidAndKeptThenSealed()
{
    writeFile("PW=keyring:Brindle/mybot\n");
    {
        frmAIM& w = open();
        w.show();
        QTRY_COMPARE(status(),
            QStringLiteral("Settings: The password is kept in the desktop's keyring "
                           "(keyring:Brindle/mybot), and no keyring answers; type it to log in "
                           "(until then the settings file goes on naming the keyring)"));
        w.close();
    }
    QCOMPARE(pwLine(), "PW=keyring:Brindle/mybot");

    frmAIM& again = open();
    again.show();
    QTRY_VERIFY(!status().isEmpty());
    typePassword(QStringLiteral("typed pw"));
    again.close();
    QVERIFY(pwLine().startsWith("PW=sodium1:"));
    open();
    QCOMPARE(child<QLineEdit>("Text2")->text(), QStringLiteral("typed pw"));
}

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QByteArray mode = qgetenv("BRINDLE_KEYRING");
    if (mode == "service") {
        WindowWithService test;
        return QTest::qExec(&test, argc, argv);
    }
    if (mode == "none") {
        WindowWithoutService test;
        return QTest::qExec(&test, argc, argv);
    }
    qCritical("run through tests/settings/keyring.sh: BRINDLE_KEYRING is \"%s\", not service "
              "or none",
        mode.constData());
    return 2;
}

#include "tst_window_keyring.moc"
