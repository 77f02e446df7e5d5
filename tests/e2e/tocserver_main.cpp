// The scripted TOC server as a process of its own, for the shell scripts that
// drive the real program. It listens on 127.0.0.1 (or --listen-address; a
// port the system picks unless --listen-port), writes its frames in pieces
// like the living server, answers the sign-on command with SIGN_ON and the
// given CONFIG (except on the first --mute connections, which hear nothing),
// and writes everything it receives to a log, one line per event:
//   ACCEPT <conn>
//   GREETING <conn> <bytes>
//   FRAME <conn> <type> <seq> <payload>
//   CLOSED <conn>
//   SENT <conn> <type> <payload>
// With --living (older or newest), the server reads and answers like that
// release of the living server, and also writes
//   REPLY <conn> <payload>            what it answered of its own
//   DELIVERED <conn> <to> <im|auto> <text>   an instant message as delivered
//   SHOWN <conn> <to> <text>          the same as a TOC client shows it, in
//                                     UTF-8 (references decoded, tags in
//                                     one spelling)
//   PROFILE <conn> <text>             a profile as stored
//   ANNOUNCED <conn>                  the session shown to its watchers
// With --times, a second log holds the same lines, each after the
// milliseconds since the server started.
// Bytes are written printable ASCII as they stand, a backslash as "\\" and
// every other byte as "\xHH" (lower-case hex), so a script can compare whole
// lines with grep -Fx.
//
// Commands come one per line on a FIFO (or stdin), in the same escaping:
//   send <payload>        a data frame
//   frame <type> <payload>
//   config <text>         the CONFIG text for the next sign-ons
//   close                 closes the newest connection
//   arrive <name>         the release's arrival of a buddy (present)
//   arrive-away <name>    the same, away
//   depart <name>         its departure (by the normalized name)
//   quit
#include "support/livingpeer.h"
#include "support/testserver.h"

#include <cstdio>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

using brindle::TestTocServer;

namespace {

QByteArray Escape(const QByteArray& bytes)
{
    QByteArray out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\') {
            out.append("\\\\");
        } else if (u >= 0x20 && u < 0x7f) {
            out.append(c);
        } else {
            static const char hex[] = "0123456789abcdef";
            out.append("\\x");
            out.append(hex[u >> 4]);
            out.append(hex[u & 0xF]);
        }
    }
    return out;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The reverse of Escape; "\n" also stands for a line feed.
QByteArray Unescape(const QByteArray& text)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\' || i + 1 >= text.size()) {
            out.append(c);
            continue;
        }
        const char next = text[i + 1];
        if (next == 'n') {
            out.append('\n');
            ++i;
        } else if (next == 'x' && i + 3 < text.size() && HexValue(text[i + 2]) >= 0
            && HexValue(text[i + 3]) >= 0) {
            out.append(static_cast<char>(HexValue(text[i + 2]) * 16 + HexValue(text[i + 3])));
            i += 3;
        } else {
            out.append(next);
            ++i;
        }
    }
    return out;
}

class Driver : public QObject {
public:
    Driver(TestTocServer& server, QFile& log, QFile& times)
        : server_(server)
        , log_(log)
        , times_(times)
    {
        clock_.start();
        connect(&server_, &TestTocServer::clientAccepted, this,
            [this](int connection) { write("ACCEPT " + QByteArray::number(connection)); });
        connect(&server_, &TestTocServer::greetingReceived, this, [this](int connection) {
            write("GREETING " + QByteArray::number(connection) + ' '
                + Escape(server_.receivedBytes(connection).left(10)));
        });
        connect(&server_, &TestTocServer::frameReceived, this,
            [this](const TestTocServer::Frame& frame) {
                write("FRAME " + QByteArray::number(frame.connection) + ' '
                    + QByteArray::number(frame.type) + ' ' + QByteArray::number(frame.seq) + ' '
                    + Escape(frame.payload));
            });
        connect(&server_, &TestTocServer::clientClosed, this,
            [this](int connection) { write("CLOSED " + QByteArray::number(connection)); });
        connect(&server_, &TestTocServer::replied, this,
            [this](int connection, const QByteArray& payload) {
                write("REPLY " + QByteArray::number(connection) + ' ' + Escape(payload));
            });
        connect(
            &server_, &TestTocServer::delivered, this, [this](const TestTocServer::Delivery& im) {
                write("DELIVERED " + QByteArray::number(im.connection) + ' ' + Escape(im.to) + ' '
                    + (im.autoResponse ? "auto " : "im ") + Escape(im.text));
                write("SHOWN " + QByteArray::number(im.connection) + ' ' + Escape(im.to) + ' '
                    + Escape(brindle::test::RenderedHtml(QString::fromLatin1(im.text)).toUtf8()));
            });
        connect(&server_, &TestTocServer::profileStored, this,
            [this](int connection, const QByteArray& profile) {
                write("PROFILE " + QByteArray::number(connection) + ' ' + Escape(profile));
            });
        connect(&server_, &TestTocServer::sessionAnnounced, this,
            [this](int connection) { write("ANNOUNCED " + QByteArray::number(connection)); });
    }

    void write(const QByteArray& line)
    {
        log_.write(line + '\n');
        log_.flush();
        if (times_.isOpen()) {
            times_.write(QByteArray::number(clock_.elapsed()) + ' ' + line + '\n');
            times_.flush();
        }
    }

    // Reads what the command channel holds and runs every complete line.
    void readCommands(int fd)
    {
        char buffer[4096];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            if (got == 0 && fd == STDIN_FILENO) {
                QCoreApplication::exit(0);
            }
            return;
        }
        pending_.append(buffer, got);
        qsizetype end;
        while ((end = pending_.indexOf('\n')) >= 0) {
            const QByteArray line = pending_.left(end);
            pending_.remove(0, end + 1);
            run(line);
        }
    }

private:
    void run(const QByteArray& line)
    {
        const qsizetype blank = line.indexOf(' ');
        const QByteArray word = blank < 0 ? line : line.left(blank);
        const QByteArray rest = blank < 0 ? QByteArray() : line.mid(blank + 1);
        const int connection = server_.connectionCount();
        if (word == "send") {
            const QByteArray payload = Unescape(rest);
            const bool sent = server_.sendData(payload);
            write((sent ? "SENT " : "NOTSENT ") + QByteArray::number(connection) + " 2 "
                + Escape(payload));
        } else if (word == "frame") {
            const qsizetype split = rest.indexOf(' ');
            const int type = rest.left(split).toInt();
            const QByteArray payload = split < 0 ? QByteArray() : Unescape(rest.mid(split + 1));
            const bool sent = server_.sendFrame(type, payload);
            write((sent ? "SENT " : "NOTSENT ") + QByteArray::number(connection) + ' '
                + QByteArray::number(type) + ' ' + Escape(payload));
        } else if (word == "arrive" || word == "arrive-away" || word == "depart") {
            const QByteArray name = Unescape(rest);
            const QByteArray payload = word == "depart"
                ? TestTocServer::departure(name)
                : server_.arrival(name, word == "arrive-away");
            const bool sent = server_.sendData(payload);
            write((sent ? "SENT " : "NOTSENT ") + QByteArray::number(connection) + " 2 "
                + Escape(payload));
        } else if (word == "config") {
            server_.setSignOnReply(Unescape(rest));
            write("CONFIG-SET " + Escape(Unescape(rest)));
        } else if (word == "close") {
            server_.closeClient();
            write("CLOSING " + QByteArray::number(connection));
        } else if (word == "quit") {
            QCoreApplication::exit(0);
        } else if (!word.isEmpty()) {
            write("UNKNOWN-COMMAND " + Escape(line));
        }
    }

    TestTocServer& server_;
    QFile& log_;
    QFile& times_;
    QElapsedTimer clock_;
    QByteArray pending_;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Scripted TOC server for end-to-end runs"));
    parser.addHelpOption();
    const QCommandLineOption logOption(
        QStringLiteral("log"), QStringLiteral("Event log file."), QStringLiteral("file"));
    const QCommandLineOption timesOption(QStringLiteral("times"),
        QStringLiteral("Second log, every line after its time in ms."), QStringLiteral("file"));
    const QCommandLineOption portOption(QStringLiteral("port-file"),
        QStringLiteral("Write the port here once listening."), QStringLiteral("file"));
    const QCommandLineOption configOption(QStringLiteral("config"),
        QStringLiteral("CONFIG text (escaped; \\n is a line feed)."), QStringLiteral("text"));
    const QCommandLineOption configFileOption(QStringLiteral("config-file"),
        QStringLiteral("CONFIG text, the file's bytes as they stand."), QStringLiteral("file"));
    const QCommandLineOption commandsOption(QStringLiteral("commands"),
        QStringLiteral("FIFO to read commands from (default: stdin)."), QStringLiteral("fifo"));
    const QCommandLineOption pauseOption(QStringLiteral("pause-ms"),
        QStringLiteral("Pause between the pieces of a frame (default 1)."), QStringLiteral("ms"),
        QStringLiteral("1"));
    const QCommandLineOption listenPortOption(QStringLiteral("listen-port"),
        QStringLiteral("Listen on this port (default: one the system picks)."),
        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption listenAddressOption(QStringLiteral("listen-address"),
        QStringLiteral("Listen on this address (default: 127.0.0.1)."), QStringLiteral("address"),
        QStringLiteral("127.0.0.1"));
    const QCommandLineOption livingOption(QStringLiteral("living"),
        QStringLiteral("Read and answer like the living server's release: older or newest."),
        QStringLiteral("release"));
    const QCommandLineOption muteOption(QStringLiteral("mute"),
        QStringLiteral("Send nothing at all on the first n connections (default 0)."),
        QStringLiteral("n"), QStringLiteral("0"));
    parser.addOptions(
        { logOption, timesOption, portOption, configOption, configFileOption, commandsOption,
            pauseOption, listenPortOption, listenAddressOption, muteOption, livingOption });
    parser.process(app);

    QFile log;
    if (parser.isSet(logOption)) {
        log.setFileName(parser.value(logOption));
        if (!log.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            std::fprintf(stderr, "toc_test_server: cannot write the log\n");
            return 2;
        }
    } else if (!log.open(stdout, QIODevice::WriteOnly)) {
        return 2;
    }

    QFile times;
    if (parser.isSet(timesOption)) {
        times.setFileName(parser.value(timesOption));
        if (!times.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            std::fprintf(stderr, "toc_test_server: cannot write the times log\n");
            return 2;
        }
    }

    TestTocServer server;
    server.setSplitWrites(true, parser.value(pauseOption).toInt());
    server.setStrict(true);
    server.setMutedConnections(parser.value(muteOption).toInt());
    if (parser.isSet(livingOption)) {
        const QString release = parser.value(livingOption);
        if (release == QLatin1StringView("older")) {
            server.setLivingServer(TestTocServer::Living::Older);
        } else if (release == QLatin1StringView("newest")) {
            server.setLivingServer(TestTocServer::Living::Newest);
        } else {
            std::fprintf(stderr, "toc_test_server: --living takes older or newest\n");
            return 2;
        }
    }
    if (parser.isSet(configFileOption)) {
        QFile file(parser.value(configFileOption));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "toc_test_server: cannot read the config file\n");
            return 2;
        }
        server.setSignOnReply(file.readAll());
    } else {
        server.setSignOnReply(Unescape(parser.value(configOption).toLatin1()));
    }
    Driver driver(server, log, times);

    int commandFd = STDIN_FILENO;
    if (parser.isSet(commandsOption)) {
        // Read and write: the FIFO never reports an end when a writer leaves.
        commandFd = ::open(QFile::encodeName(parser.value(commandsOption)).constData(), O_RDWR);
        if (commandFd < 0) {
            std::fprintf(stderr, "toc_test_server: cannot open the command FIFO\n");
            return 2;
        }
    }
    QSocketNotifier notifier(commandFd, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &driver,
        [&driver, commandFd] { driver.readCommands(commandFd); });

    const QHostAddress address(parser.value(listenAddressOption));
    if (address.isNull()) {
        std::fprintf(stderr, "toc_test_server: --listen-address takes an IP address\n");
        return 2;
    }
    if (!server.listen(address, static_cast<quint16>(parser.value(listenPortOption).toUInt()))) {
        std::fprintf(
            stderr, "toc_test_server: cannot listen on %s\n", qPrintable(address.toString()));
        return 2;
    }
    const QByteArray port = QByteArray::number(server.port());
    if (parser.isSet(portOption)) {
        // Written whole under another name, then renamed: a reader never
        // sees half a number.
        const QString target = parser.value(portOption);
        QFile file(target + QStringLiteral(".tmp"));
        if (!file.open(QIODevice::WriteOnly) || file.write(port + '\n') < 0) {
            return 2;
        }
        file.close();
        ::rename(
            QFile::encodeName(file.fileName()).constData(), QFile::encodeName(target).constData());
    } else {
        std::printf("%s\n", port.constData());
        std::fflush(stdout);
    }
    return QCoreApplication::exec();
}
