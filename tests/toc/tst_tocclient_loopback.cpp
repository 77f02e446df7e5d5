// The whole client on a real socket against the scripted server, which
// writes every frame in pieces and limits instant messages like the living
// server does.
#include "buddylist/buddylists.h"
#include "session/sessionparts.h"
#include "support/canned.h"
#include "support/fakes.h"
#include "support/testbot.h"
#include "support/testserver.h"
#include "toc/pacer.h"
#include "toc/tocclient.h"
#include "transport/connection.h"
#include "transport/tcpsocket.h"

#include <QtTest>

using namespace brindle;
using namespace brindle::test;

namespace {

QByteArray ConfigOf(int buddies)
{
    // The server's reply carries the text after "CONFIG:".
    return canned::ConfigWithBuddies(buddies).mid(int(sizeof("CONFIG:") - 1));
}

struct LiveBot {
    TestTocServer server;
    TestBot front { std::make_unique<TcpSocket>() };
    BotSession& session = front.session();
    BotConnection& connection = PartsOf(session).connection;
    BuddyLists& lists = session.lists();

    explicit LiveBot(int buddies)
    {
        server.setSplitWrites(true);
        server.setStrict(true);
        server.setImRateLimit(true);
        server.setSignOnReply(ConfigOf(buddies));
        session.reconfigure([&](BotConfig& c) {
            c.rules.setSending(true);
            c.rules.setRecipients(QStringLiteral("alice"));
            c.rules.setMessage(QStringLiteral("hi"));
        });
    }

    bool signOn()
    {
        return server.listen()
            && connection.login(
                QStringLiteral("Brindle Bot"), QStringLiteral("secret"), server.address())
            && server.waitForFrame("toc_set_info").has_value();
    }

    void buddiesSignOn(int count)
    {
        for (int i = 1; i <= count; ++i)
            server.sendData(canned::UpdateOnline("b" + QByteArray::number(i)));
    }

    QList<QByteArray> payloads() const
    {
        QList<QByteArray> out;
        for (const TestTocServer::Frame& frame : server.frames())
            out.append(frame.payload);
        return out;
    }
};

} // namespace

class TestTocClientLoopback : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void signOnAndPacedBurst();
    void unpacedBurstIsCut();
};

void TestTocClientLoopback::signOnAndPacedBurst()
{
    // Seven at once: six fit the full level, the seventh waits about two
    // seconds for the level to come back.
    LiveBot bot(7);
    QVERIFY(bot.signOn());
    QCOMPARE(bot.front.notices.size(), 1);

    const QList<QByteArray> frames = bot.payloads();
    QCOMPARE(frames.size(), 6);
    QCOMPARE(frames[0], QByteArray("\0\0\0\1\0\1\0\x0a", 8) + "brindlebot");
    QVERIFY(frames[1].startsWith("toc_signon login.oscar.aol.com "));
    QCOMPARE(frames[2], QByteArray("toc_set_caps\0", 13));
    QCOMPARE(frames[3].count('"'), 14);
    QCOMPARE(frames[4], QByteArray("toc_init_done\0", 14));
    QCOMPARE(frames[5], QByteArray("toc_set_info \"\"\0", 16));
    QCOMPARE(bot.lists.storedList().count(), 8);

    bot.buddiesSignOn(7);
    QTRY_COMPARE_WITH_TIMEOUT(bot.server.imsDelivered(), 7, 15000);
    QCOMPARE(bot.server.imsDropped(), 0);
    QVERIFY(!bot.server.rateDisconnected());
    QVERIFY(bot.server.rateLevel() >= MessagePacer::ServerDropLevel);
    QCOMPARE(QString::number(bot.session.messagesSent()), QStringLiteral("7"));
    QVERIFY(bot.connection.isConnected());
    QCOMPARE(bot.lists.onlineList().count(), 8);
}

void TestTocClientLoopback::unpacedBurstIsCut()
{
    // Without pacing the server drops the eighth message of a burst and says
    // so; the error reaches the status line.
    LiveBot bot(8);
    PartsOf(bot.session).pacer.setPacingEnabled(false);
    QVERIFY(bot.signOn());

    bot.buddiesSignOn(8);
    QTRY_COMPARE(bot.server.imsDropped(), 1);
    QCOMPARE(bot.server.imsDelivered(), 7);
    QTRY_VERIFY(bot.front.statuses.contains(QStringLiteral(
        "Error 903: A message has been dropped, you are exceeding the server speed limit")));
    QCOMPARE(QString::number(bot.session.messagesSent()), QStringLiteral("8"));
}

QTEST_GUILESS_MAIN(TestTocClientLoopback)
#include "tst_tocclient_loopback.moc"
