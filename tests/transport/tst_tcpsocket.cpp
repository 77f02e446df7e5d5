// The real socket's dead-peer detection, read back from the system: TCP
// keep-alive and TCP_USER_TIMEOUT on a connected loopback socket.
#include "transport/tcpsocket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <sys/socket.h>

using namespace brindle;

namespace {

// Each data row opens a loopback connection with one timeout setting, then reads the socket
// options back through getsockopt, so the checks see what the kernel holds rather than what the
// class remembers.
int IntOption(qintptr fd, int level, int name)
{
    int value = -1;
    socklen_t size = sizeof value;
    // A failed call gives -2 and an untouched value stays -1; neither matches an expected value,
    // so both fail the comparison.
    if (::getsockopt(static_cast<int>(fd), level, name, &value, &size) != 0)
        return -2;
    return value;
}

} // namespace

class TestTcpSocket : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void deadPeerOptions_data();
    void deadPeerOptions();
};

void TestTcpSocket::deadPeerOptions_data()
{
    QTest::addColumn<int>("timeoutMs"); // 0: the default
    QTest::addColumn<int>("idle");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("userTimeout");

    // Idle and interval are in seconds, the user timeout in milliseconds: here 60 s idle is a
    // third of 180000 ms.
    QTest::newRow("default: about three minutes") << 0 << 60 << 10 << 180000;
    QTest::newRow("three seconds (the dead-peer test)") << 3000 << 1 << 1 << 3000;
    QTest::newRow("thirty seconds") << 30000 << 10 << 1 << 30000;
}

void TestTcpSocket::deadPeerOptions()
{
    QFETCH(int, timeoutMs);
    QFETCH(int, idle);
    QFETCH(int, interval);
    QFETCH(int, userTimeout);

    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    TcpSocket socket;
    // The zero row skips the setter, so it checks the built-in default.
    if (timeoutMs > 0)
        socket.setDeadPeerTimeout(timeoutMs);
    // The spy must exist before connecting starts, or an early signal would be missed.
    QSignalSpy connected(&socket, &Socket::connected);
    socket.connectToHost(QStringLiteral("127.0.0.1"), server.serverPort());
    QVERIFY(connected.wait(5000));

    const qintptr fd = socket.socketDescriptor();
    QVERIFY(fd >= 0);
    QCOMPARE(IntOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
    QCOMPARE(IntOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), idle);
    QCOMPARE(IntOption(fd, IPPROTO_TCP, TCP_KEEPINTVL), interval);
    QCOMPARE(IntOption(fd, IPPROTO_TCP, TCP_KEEPCNT), TcpSocket::KeepAliveProbes);
    QCOMPARE(IntOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT), userTimeout);
}

QTEST_GUILESS_MAIN(TestTcpSocket)
#include "tst_tcpsocket.moc"
