// A peer that stops acknowledging: inside a private network namespace (see
// deadpeer.sh) the bot signs on over loopback, then the loopback link goes
// down. The socket's dead-peer detection must end the connection, and the
// session must treat that like any other loss: a retry is scheduled.
#include "session/sessionparts.h"
#include "support/testbot.h"
#include "support/testserver.h"
#include "transport/tcpsocket.h"

#include <QProcess>
#include <QTest>

using namespace brindle;
using namespace brindle::test;

namespace {

bool Loopback(const char* state)
{
    return QProcess::execute(QStringLiteral("ip"),
               { QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
                   QString::fromLatin1(state) })
        == 0;
}

} // namespace

class TestDeadPeer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void unacknowledgedConnectionFails();
    void cleanup() { Loopback("up"); }
};

void TestDeadPeer::unacknowledgedConnectionFails()
{
    if (qEnvironmentVariable("BRINDLE_PRIVATE_NETNS") != u"1")
        QFAIL("run through deadpeer.sh: it takes the loopback link down in a private namespace");

    TestTocServer server;
    server.setSignOnReply(QByteArrayLiteral("{m 1\ng Friends\nb bobsmith\n}"));
    QVERIFY(server.listen());
    auto socket = std::make_unique<TcpSocket>();
    socket->setDeadPeerTimeout(3000);
    TestBot bot(std::move(socket));
    QVERIFY(bot.session().login(
        QStringLiteral("Brindle Bot"), QStringLiteral("secret"), server.address()));
    QVERIFY(server.waitForFrame("toc_set_info", 5000).has_value());
    QCOMPARE(PartsOf(bot.session()).connection.state(), ConnectionState::Connected);

    // Nothing the bot sends from now on is acknowledged.
    QVERIFY(Loopback("down"));
    PartsOf(bot.session()).list.storeList();
    QTRY_COMPARE_WITH_TIMEOUT(
        PartsOf(bot.session()).connection.state(), ConnectionState::Closed, 30000);
    QVERIFY2(bot.lastStatus().startsWith(QStringLiteral("Connection lost (")),
        qPrintable(bot.lastStatus()));
    QVERIFY2(bot.lastStatus().endsWith(QStringLiteral("; trying again in 2 s (attempt 1)")),
        qPrintable(bot.lastStatus()));
    QVERIFY(PartsOf(bot.session()).supervisor.isRetryPending());
}

QTEST_GUILESS_MAIN(TestDeadPeer)
#include "tst_deadpeer.moc"
