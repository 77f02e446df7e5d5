// The reference for the headless bot's memory: a bare QCoreApplication
// holding one connected QTcpSocket that reads what arrives and does nothing
// else.
//   bare_socket <port>
#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpSocket>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2)
        return 2;
    QTcpSocket socket;
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&socket] { socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::connected, &socket,
        [&socket] { socket.write(QByteArrayLiteral("FLAPON\r\n\r\n")); });
    QObject::connect(&socket, &QTcpSocket::disconnected, &app, [] { QCoreApplication::exit(0); });
    socket.connectToHost(QHostAddress::LocalHost, quint16(args.at(1).toUInt()));
    return QCoreApplication::exec();
}
