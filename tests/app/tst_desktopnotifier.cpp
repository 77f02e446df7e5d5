// Desktop pop-ups on a private session bus: a dbus-daemon of the test's own
// and a recording notification service on it check the call's arguments;
// without the service (or without a bus) nothing is shown, nothing fails,
// and it is said once.
#include "app/desktopnotifier.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QtTest>

using namespace brindle;

namespace {

// The notification service as a desktop runs it, recording every call.
class Recorder : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // The fields stand in the order of Notify's parameters, because the braced append below fills
    // them by position. Swapping two strings here, such as summary and body, would still compile
    // and mix up what the tests compare.
    struct Call {
        QString appName;
        uint replacesId = 0;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
    };
    QList<Call> calls;

public Q_SLOTS:
    // The parameter types make up the D-Bus signature under which the slot is exported, so
    // changing one would keep a standard notification call from reaching it.
    uint Notify(const QString& appName, uint replacesId, const QString& icon,
        const QString& summary, const QString& body, const QStringList& actions,
        const QVariantMap& hints, int expireTimeout)
    {
        calls.append({ appName, replacesId, icon, summary, body, actions, hints, expireTimeout });
        // The count after the append serves as the id: 1 for the first call, 2 for the second. It
        // cannot be 0, which as a replacesId means that nothing is replaced.
        return uint(calls.size());
    }
};

// A dbus-daemon of the test's own; stopped with the test.
struct PrivateBus {
    QProcess daemon;
    QString address;

    // Waits twice, up to five seconds each: for the process to run, then for its first output, the
    // address. Unless it returns true, address must not be used.
    bool start()
    {
        // With --nofork the daemon stays this QProcess's own child, so the destructor can stop it.
        daemon.start(QStringLiteral("dbus-daemon"),
            { QStringLiteral("--session"), QStringLiteral("--nofork"),
                QStringLiteral("--print-address=1") });
        if (!daemon.waitForStarted(5000) || !daemon.waitForReadyRead(5000))
            return false;
        // The line comes with its newline, which trimmed() takes off.
        address = QString::fromLatin1(daemon.readLine().trimmed());
        return !address.isEmpty();
    }
    // Waits after the terminate so that the QProcess is not destroyed over a running child.
    ~PrivateBus()
    {
        daemon.terminate();
        daemon.waitForFinished(5000);
    }
};

} // namespace

class TestDesktopNotifier : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void callCarriesTheEvent();
    void noServiceSaysSoOnce();
    void noBusSaysSoOnce();
};

void TestDesktopNotifier::callCarriesTheEvent()
{
    PrivateBus bus;
    if (!bus.start()) {
        // A missing dbus-daemon only skips the test unless the variable holds a nonzero integer;
        // unset or not a number, it reads as 0. QFAIL returns, so the skip is then not reached.
        if (qEnvironmentVariableIntValue("BRINDLE_REQUIRE_ALL_TESTS"))
            QFAIL("dbus-daemon could not be started");
        QSKIP("dbus-daemon could not be started");
    }
    QDBusConnection service = QDBusConnection::connectToBus(bus.address, QStringLiteral("service"));
    QVERIFY(service.isConnected());
    Recorder recorder;
    // The object comes before the name: whoever sees the service's name on the bus finds the
    // object already there.
    QVERIFY(
        service.registerObject(DesktopNotifier::Path, &recorder, QDBusConnection::ExportAllSlots));
    QVERIFY(service.registerService(DesktopNotifier::Service));

    // Qt keeps connections by name, so a name of its own gives the client a second connection and
    // its calls cross the bus.
    QDBusConnection client = QDBusConnection::connectToBus(bus.address, QStringLiteral("client"));
    DesktopNotifier notifier(client, nullptr);
    QSignalSpy unavailable(&notifier, &DesktopNotifier::unavailable);
    notifier.notify(QStringLiteral("Bob Smith"), QStringLiteral("signed on"));
    notifier.notify(QStringLiteral("carol"), QStringLiteral("is back"));
    // The recorder is called from the event loop, which this turns while it waits.
    QTRY_COMPARE(recorder.calls.size(), 2);
    const Recorder::Call& first = recorder.calls.at(0);
    QCOMPARE(first.appName, QStringLiteral("Brindle"));
    QCOMPARE(first.replacesId, 0u);
    QCOMPARE(first.icon, QStringLiteral("brindle"));
    QCOMPARE(first.summary, QStringLiteral("Bob Smith"));
    QCOMPARE(first.body, QStringLiteral("signed on"));
    QVERIFY(first.actions.isEmpty());
    // In the notification protocol -1 leaves the time on screen to the server.
    QCOMPARE(first.expireTimeout, -1);
    QCOMPARE(recorder.calls.at(1).summary, QStringLiteral("carol"));
    QCOMPARE(recorder.calls.at(1).body, QStringLiteral("is back"));
    QVERIFY(unavailable.isEmpty());
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("service"));
}

void TestDesktopNotifier::noServiceSaysSoOnce()
{
    PrivateBus bus;
    if (!bus.start()) {
        if (qEnvironmentVariableIntValue("BRINDLE_REQUIRE_ALL_TESTS"))
            QFAIL("dbus-daemon could not be started");
        QSKIP("dbus-daemon could not be started");
    }
    QDBusConnection client = QDBusConnection::connectToBus(bus.address, QStringLiteral("lonely"));
    QVERIFY(client.isConnected());
    DesktopNotifier notifier(client, nullptr);
    QSignalSpy unavailable(&notifier, &DesktopNotifier::unavailable);
    notifier.notify(QStringLiteral("Bob Smith"), QStringLiteral("signed on"));
    notifier.notify(QStringLiteral("Bob Smith"), QStringLiteral("signed off"));
    QVERIFY(unavailable.wait(5000));
    // A second signal would come through the loop too, so it gets time to arrive before the count
    // is compared.
    QTest::qWait(200);
    QCOMPARE(unavailable.size(), 1);
    QDBusConnection::disconnectFromBus(QStringLiteral("lonely"));
}

void TestDesktopNotifier::noBusSaysSoOnce()
{
    const QDBusConnection none = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/brindle-no-bus"), QStringLiteral("none"));
    QVERIFY(!none.isConnected());
    DesktopNotifier notifier(none, nullptr);
    QSignalSpy unavailable(&notifier, &DesktopNotifier::unavailable);
    notifier.notify(QStringLiteral("Bob Smith"), QStringLiteral("signed on"));
    notifier.notify(QStringLiteral("Bob Smith"), QStringLiteral("signed off"));
    // The loop has not turned since the two calls, so the one signal must have been emitted within
    // notify() itself.
    QCOMPARE(unavailable.size(), 1);
    QDBusConnection::disconnectFromBus(QStringLiteral("none"));
}

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestDesktopNotifier)
#include "tst_desktopnotifier.moc"
