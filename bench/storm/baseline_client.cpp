// The baseline of the sign-on storm: a client that does nothing but read
// frames and answer each with one frame, over the same kind of socket and
// against the same server as the client under test. Its toc_send_im is as
// long as the one the bot sends, so both put the same bytes on the wire.
//
//   baseline_client --port P

#include "common/benchutil.h"
#include "support/flapframe.h"

#include <cstdio>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpSocket>

using namespace brindle::bench;
using brindle::test::FlapFrame;
using brindle::test::FrameCutter;

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption portOption(
        QStringLiteral("port"), QStringLiteral("server port"), QStringLiteral("port"));
    parser.addOption(portOption);
    parser.process(app);

    QTcpSocket socket;
    FrameCutter cutter;
    quint16 seq = 1000;
    qint64 answered = 0;
    // The same bytes the bot sends for each sign-on.
    const QByteArray im
        = QByteArrayLiteral(
              "toc_send_im stormtarget \"<HTML>Hello from the bench bot, \\\"quoted\\\" & "
              "<b>marked</b><br>second line</HTML>\"")
        + QByteArray(1, '\0');

    const auto reply = [&](int type, const QByteArray& payload) {
        socket.write(FlapFrame(type, ++seq, payload));
        ++answered;
    };
    QObject::connect(&socket, &QTcpSocket::connected, &app, [&] {
        socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        socket.write(QByteArrayLiteral("FLAPON\r\n\r\n"));
    });
    QObject::connect(&socket, &QTcpSocket::readyRead, &app, [&] {
        cutter.append(socket.readAll());
        while (const auto frame = cutter.next()) {
            if (frame->type == 1)
                reply(
                    2, QByteArrayLiteral("toc_signon login 1234  benchbot 0x00 english x") + '\0');
            else if (frame->payload.startsWith("CONFIG:"))
                reply(2, QByteArrayLiteral("toc_init_done") + '\0');
            else if (frame->payload.startsWith("UPDATE_BUDDY:"))
                reply(2, im);
            else
                reply(5, QByteArray()); // a keepalive: one frame for every frame
        }
    });
    QObject::connect(&socket, &QTcpSocket::disconnected, &app, [] { QCoreApplication::exit(0); });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &app, [&](QAbstractSocket::SocketError) {
        if (socket.state() != QAbstractSocket::ConnectedState)
            QCoreApplication::exit(0);
    });
    socket.connectToHost(QHostAddress::LocalHost, parser.value(portOption).toUShort());
    const int rc = QCoreApplication::exec();
    std::printf("CLIENT answered=%lld peak_rss_kib=%ld\n", answered, PeakRssKib());
    std::fflush(stdout);
    return rc;
}
