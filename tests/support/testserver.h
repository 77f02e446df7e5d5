// A scripted TOC server on loopback for tests and benchmarks. It speaks like
// the living open-source server: checks the greeting, sends its sign-on
// frame, writes frames in pieces, and can limit instant messages. The
// sign-on storm and the long run drive it too (bench/storm).
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QTcpServer;
class QTcpSocket;

namespace brindle {

class TestTocServer : public QObject {
    Q_OBJECT
public:
    struct Frame {
        int connection = 0; // 1 for the first accepted connection
        qint32 type = 0;
        quint16 seq = 0;
        QByteArray payload;
        qint64 elapsedNs = 0; // arrival, since the server was created
    };

    enum class EventKind { Accepted, Greeting, BadGreeting, FrameIn, Closed };

    // Which living server to speak like (see setLivingServer).
    enum class Living {
        Off,
        // The late-2025 release: takes only capability UUIDs, answers what it
        // cannot parse with 989, and refuses a name whose session another
        // sign-on took over.
        Older,
        // The newest release: NICK at every sign-on, classes " U "/" UU",
        // 913 for what it cannot parse, a session announced only after an
        // add-buddy.
        Newest,
    };
    // An instant message as the server delivers it.
    struct Delivery {
        int connection = 0;
        QByteArray to;
        QByteArray text;
        bool autoResponse = false;
    };
    struct Event {
        EventKind kind;
        int connection;
    };

    explicit TestTocServer(QObject* parent = nullptr);
    ~TestTocServer() override;

    // Listens on 127.0.0.1, on port, or on one the system chooses (0).
    bool listen(quint16 port = 0);
    // Listens on the given address and port (0: chosen by the system); false
    // where the machine cannot (no IPv6 loopback, the port taken).
    bool listen(const QHostAddress& address, quint16 port = 0);
    quint16 port() const;
    // "127.0.0.1:<port>" or "[::1]:<port>", the text for the server box.
    QString address() const;

    // --- behaviour ---
    // Send the sign-on frame after a good greeting (on by default).
    void setSendSignOn(bool on) { sendSignOn_ = on; }
    // The first count connections are taken and read, but get no sign-on
    // frame: a server that stops answering during the sign-on.
    void setMutedConnections(int count) { mutedConnections_ = count; }
    // Accept connections but never read or answer anything.
    void setSilent(bool on) { silent_ = on; }
    // Write every frame in five pieces (1, 1, 2, 2 bytes, payload) like the
    // living server; pauseMs > 0 waits between the pieces.
    void setSplitWrites(bool on, int pauseMs = 0)
    {
        splitWrites_ = on;
        pieceDelayMs_ = pauseMs;
    }
    // Answer toc_signon with SIGN_ON:TOC1.0 and CONFIG:<config>.
    void setSignOnReply(std::optional<QByteArray> config) { signOnConfig_ = std::move(config); }
    // Close the connection on what the living server refuses: an empty or
    // oversize data payload, or a frame type other than 1, 2 and 5
    // (keep-alive, which it ignores).
    void setStrict(bool on) { strict_ = on; }
    // Emulates the server's instant-message rate limiter.
    void setImRateLimit(bool on) { rateLimit_ = on; }
    // Read every command the way the living server does and answer like it:
    // SIGN_ON, CONFIG (and NICK) to a sign-on, an error to what it cannot
    // parse, a sign-on of a name already signed on closes the older
    // connection without a word. What it delivers is kept (deliveries(),
    // profile()). Implies setStrict.
    void setLivingServer(Living living)
    {
        living_ = living;
        if (living != Living::Off)
            strict_ = true;
    }
    Living living() const { return living_; }
    // The presence updates this server writes: an arrival names the buddy
    // as displayed, with the release's class; a departure by the normalized
    // name.
    QByteArray arrival(const QByteArray& name, bool away = false, int idleMinutes = 0) const;
    static QByteArray departure(const QByteArray& name);

    // Keep every frame received, its FrameIn event and the raw bytes (on by
    // default). A long run turns it off so that the record does not grow;
    // the signals still come, and connection events are still kept.
    void setRecording(bool on) { recording_ = on; }

    // --- scripting (to the newest connection) ---
    // Sends one frame with the server's next sequence number.
    bool sendFrame(qint32 type, const QByteArray& payload);
    bool sendData(const QByteArray& payload) { return sendFrame(2, payload); }
    // Raw bytes, as they stand.
    bool sendRaw(const QByteArray& bytes);
    // Closes the newest connection (after what is queued has gone out).
    void closeClient();
    // Ends the sending side of the newest connection (what is queued goes
    // out first) and goes on reading: the client sees the server's close
    // while what it writes still arrives and is recorded.
    void halfCloseClient();
    // Writes the first cut bytes of a frame and closes the connection.
    void closeMidFrame(qint32 type, const QByteArray& payload, int cut);

    // --- scripting (to a given connection, while it is open) ---
    bool sendFrame(int connection, qint32 type, const QByteArray& payload);
    bool sendRaw(int connection, const QByteArray& bytes);
    void closeClient(int connection);

    // A loopback port where nothing listens: connecting to it is refused.
    static quint16 refusedPort();

    // --- what happened ---
    const QList<Frame>& frames() const { return frames_; }
    QList<Frame> framesOf(int connection) const;
    const QList<Event>& events() const { return events_; }
    int eventIndex(EventKind kind, int connection) const;
    int connectionCount() const { return connectionCount_; }
    int greetingCount() const;
    bool isClientConnected() const;
    int imsDelivered() const { return imsDelivered_; }
    int imsDropped() const { return imsDropped_; }
    bool rateDisconnected() const { return rateDisconnected_; }
    int rateLevel() const { return rateLevel_; }
    // Raw bytes received on a connection (greeting included).
    QByteArray receivedBytes(int connection) const;
    // Living server: the instant messages delivered, in order, and the
    // profile each connection stored last.
    const QList<Delivery>& deliveries() const { return deliveries_; }
    QByteArray profile(int connection) const;
    // Living server: whether the connection's session is shown to those who
    // watch it (it sent toc_init_done and an add-buddy).
    bool announced(int connection) const;

    // --- waiting (runs the event loop) ---
    bool waitForFrames(int count, int timeoutMs = 5000);
    // The first frame, from index `from` on, whose payload starts with prefix.
    std::optional<Frame> waitForFrame(const QByteArray& prefix, int timeoutMs = 5000, int from = 0);
    bool waitForGreetings(int count, int timeoutMs = 5000);
    bool waitForEvent(EventKind kind, int connection, int timeoutMs = 5000);
    bool waitUntilWritten(int timeoutMs = 5000);

Q_SIGNALS:
    void clientAccepted(int connection);
    void greetingReceived(int connection);
    void frameReceived(const brindle::TestTocServer::Frame& frame);
    void clientClosed(int connection);
    void imDropped();
    // Living server: what it answered of its own (SIGN_ON, CONFIG, NICK, an
    // error), a message delivered, a profile stored, a session announced.
    void replied(int connection, const QByteArray& payload);
    void delivered(const brindle::TestTocServer::Delivery& delivery);
    void profileStored(int connection, const QByteArray& profile);
    void sessionAnnounced(int connection);

private:
    struct Client;
    void onNewConnection();
    void onReadyRead(Client* client);
    void onClientDisconnected(Client* client);
    void handleFrame(Client* client, const Frame& frame);
    // Returns whether the message got through the rate limit.
    bool handleIm(Client* client);
    void handleLiving(Client* client, const Frame& frame);
    void reply(Client* client, const QByteArray& payload);
    void queueFrame(Client* client, qint32 type, const QByteArray& payload);
    void close(Client* client);
    void queueBytes(Client* client, const QByteArray& bytes);
    void pump();
    void dropClient(Client* client);
    Client* newest() const;
    Client* open(int connection) const;
    bool waitFor(const std::function<bool()>& done, int timeoutMs);

    QTcpServer* server_ = nullptr;
    QElapsedTimer clock_;
    std::vector<std::unique_ptr<Client>> clients_;
    QList<Frame> frames_;
    QList<Event> events_;
    int connectionCount_ = 0;
    bool sendSignOn_ = true;
    int mutedConnections_ = 0;
    bool silent_ = false;
    bool splitWrites_ = false;
    int pieceDelayMs_ = 0;
    bool strict_ = false;
    bool rateLimit_ = false;
    bool recording_ = true;
    Living living_ = Living::Off;
    QList<Delivery> deliveries_;
    // Normalized names whose session a later sign-on took over (the older
    // release refuses them from then on).
    QList<QByteArray> refusedNames_;
    std::optional<QByteArray> signOnConfig_;
    int imsDelivered_ = 0;
    int imsDropped_ = 0;
    bool rateDisconnected_ = false;
    int rateLevel_ = 6000;
    QTimer pieceTimer_;
};

// A loopback port that takes no more connections: its accept queue is held
// full, so a further connection attempt is never answered and times out.
class BlackholeServer {
public:
    BlackholeServer();
    ~BlackholeServer();
    bool listen();
    quint16 port() const;
    QString address() const;

private:
    std::unique_ptr<QTcpServer> server_;
    std::unique_ptr<QTcpSocket> filler_;
};

} // namespace brindle
