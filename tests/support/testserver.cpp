/*
 * Plays a TOC server on a real TCP socket, inside the test's own event loop. Bytes pass from
 * onReadyRead through the greeting check and the frame cutter to handleFrame, which gives the
 * simple answers or hands over to handleLiving. Answers go through queueFrame, which numbers them,
 * and queueBytes, which writes at once or leaves pieces for pump to send on a timer. Closed
 * clients stay in clients_, so their records can still be read and the pointers held by the
 * socket's slots stay valid. The wait methods run the event loop, which the server needs to make
 * progress. BlackholeServer offers a port where connection attempts get no answer.
 */
#include "support/testserver.h"

#include "support/flapframe.h"
#include "support/livingpeer.h"
#include "transport/flap.h"

#include <algorithm>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <sys/socket.h>

namespace brindle {

namespace {

const QByteArray Greeting = FlapGreeting.toByteArray();
// Bounds for the average gap between messages, in milliseconds. A connection starts at the top;
// below DropLevel a message is refused, below DisconnectLevel the connection is closed too.
constexpr int MaxRateLevel = 6000;
constexpr int DropLevel = 4000;
constexpr int DisconnectLevel = 3000;

} // namespace

// One connection and all that is remembered of it, kept after the close. The socket pointer turns
// null once Qt deletes the socket, so it is checked before use.
struct TestTocServer::Client {
    int id = 0;
    QPointer<QTcpSocket> socket;
    QByteArray raw; // everything received, greeting included (when recording)
    test::FrameCutter cutter;
    bool greeted = false;
    // Turns false when the disconnect has been handled, not when it is asked for; a client being
    // dropped can still be open for a while.
    bool open = true;
    // Set when a close is asked for while pieces wait; pump closes after the last of them.
    bool closeWhenFlushed = false;
    // Taken by each frame as it is queued, starting at 0.
    quint16 nextSeq = 0;
    std::deque<QByteArray> pieces;
    int rateLevel = MaxRateLevel;
    // Starts at the time of accepting, so the first message is measured from there.
    qint64 lastImNs = 0;
    // Living server: the session's normalized name once signed on, what it
    // has sent toward being announced, its stored profile.
    QByteArray name;
    bool initDone = false;
    bool addedBuddies = false;
    bool announced = false;
    QByteArray profile;
};

namespace {

// Makes names comparable: "Brindle Bot" and "brindlebot" are the same session name.
QByteArray Normalized(const QByteArray& name)
{
    QByteArray out = name.toLower();
    out.replace(' ', QByteArray());
    return out;
}

bool IsUuid(const QByteArray& token)
{
    // Where the dashes fall between groups of 8, 4, 4, 4 and 12 digits, 36 characters in all.
    static const QList<int> Dashes { 8, 13, 18, 23 };
    if (token.size() != 36)
        return false;
    for (int i = 0; i < token.size(); ++i) {
        const char c = token.at(i);
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (Dashes.contains(i) ? c != '-' : !hex)
            return false;
    }
    return true;
}

// The commands the server knows; any other word it cannot handle.
bool KnownCommand(const QByteArray& word)
{
    static const QList<QByteArray> Known { "toc_signon", "toc_init_done", "toc_add_buddy",
        "toc_remove_buddy", "toc_set_config", "toc_send_im", "toc_set_info", "toc_set_caps",
        "toc_get_info", "toc_set_away", "toc_set_idle", "toc_evil", "toc_add_permit",
        "toc_add_deny", "toc_get_status", "toc_set_dir", "toc_get_dir", "toc_dir_search",
        "toc_chat_join", "toc_chat_send", "toc_chat_leave", "toc_chat_invite", "toc_chat_accept",
        "toc_chat_whisper", "toc_chat_evil", "toc_format_nickname", "toc_change_passwd",
        "toc_rvous_accept", "toc_rvous_cancel" };
    return Known.contains(word);
}

} // namespace

TestTocServer::TestTocServer(QObject* parent)
    : QObject(parent)
    , server_(new QTcpServer(this))
{
    // Started before any connection can come, since accept times, frame times and the rate limit
    // all read it.
    clock_.start();
    connect(server_, &QTcpServer::newConnection, this, &TestTocServer::onNewConnection);
    pieceTimer_.setSingleShot(false);
    connect(&pieceTimer_, &QTimer::timeout, this, &TestTocServer::pump);
}

TestTocServer::~TestTocServer()
{
    for (auto& client : clients_) {
        if (client->socket) {
            // Cut first, so that abort() does not call back into a server that is being destroyed.
            client->socket->disconnect(this);
            client->socket->abort();
            delete client->socket;
        }
    }
}

bool TestTocServer::listen(quint16 port)
{
    return listen(QHostAddress(QHostAddress::LocalHost), port);
}

bool TestTocServer::listen(const QHostAddress& address, quint16 port)
{
    return server_->listen(address, port);
}

quint16 TestTocServer::port() const
{
    return server_->serverPort();
}

QString TestTocServer::address() const
{
    // An IPv6 address gets brackets to keep its colons apart from the one before the port, as in
    // [::1]:9898.
    const QHostAddress host = server_->serverAddress();
    const QString text = host.protocol() == QAbstractSocket::IPv6Protocol
        ? QLatin1Char('[') + host.toString() + QLatin1Char(']')
        : host.toString();
    return text % QLatin1Char(':') % QString::number(port());
}

// Lets the system pick a free port and closes it again, so a connection to it is refused as long
// as nobody else starts listening there. Returns 0 when no port could be opened.
quint16 TestTocServer::refusedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        return 0;
    }
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

TestTocServer::Client* TestTocServer::newest() const
{
    // Clients are added in the order they were accepted, so the first open one from the back is
    // the newest.
    for (auto it = clients_.rbegin(); it != clients_.rend(); ++it) {
        if ((*it)->open) {
            return it->get();
        }
    }
    return nullptr;
}

TestTocServer::Client* TestTocServer::open(int connection) const
{
    for (const auto& client : clients_) {
        if (client->id == connection) {
            // A known connection that has closed gives nullptr, just like an unknown number.
            return client->open ? client.get() : nullptr;
        }
    }
    return nullptr;
}

void TestTocServer::onNewConnection()
{
    // One signal may stand for several waiting connections, so all are taken.
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        auto client = std::make_unique<Client>();
        // Numbers start at 1 and are not used again, so they also tell the order of connections.
        client->id = ++connectionCount_;
        client->socket = socket;
        client->lastImNs = clock_.nsecsElapsed();
        // Sends small writes without delay; otherwise the system could join the pieces of a split
        // frame.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // The owner moves into the list but the Client itself does not, so this pointer stays good
        // for the slots below.
        Client* raw = client.get();
        clients_.push_back(std::move(client));
        events_.append({ EventKind::Accepted, raw->id });
        connect(socket, &QTcpSocket::readyRead, this, [this, raw] { onReadyRead(raw); });
        connect(
            socket, &QTcpSocket::disconnected, this, [this, raw] { onClientDisconnected(raw); });
        Q_EMIT clientAccepted(raw->id);
        // Data may have come with the connection.
        if (socket->bytesAvailable() > 0) {
            onReadyRead(raw);
        }
    }
}

void TestTocServer::onReadyRead(Client* client)
{
    // A silent server leaves the bytes in the socket unread and answers nothing.
    if (!client->socket || silent_) {
        return;
    }
    const QByteArray bytes = client->socket->readAll();
    if (recording_) {
        client->raw.append(bytes);
    }
    client->cutter.append(bytes);
    if (!client->greeted) {
        const QByteArrayView pending = client->cutter.pending();
        if (pending.size() < Greeting.size()) {
            // A short start is given more time only while it matches the beginning of the
            // greeting; the first wrong byte drops the client.
            if (!Greeting.startsWith(pending)) {
                events_.append({ EventKind::BadGreeting, client->id });
                dropClient(client);
            }
            return;
        }
        if (!pending.startsWith(Greeting)) {
            events_.append({ EventKind::BadGreeting, client->id });
            dropClient(client);
            return;
        }
        client->cutter.take(Greeting.size());
        client->greeted = true;
        events_.append({ EventKind::Greeting, client->id });
        Q_EMIT greetingReceived(client->id);
        // The first mutedConnections_ connections get no sign-on frame: with 2, the third
        // connection is the first to get one.
        if (sendSignOn_ && client->id > mutedConnections_) {
            // The length is given because the payload begins with zero bytes, which would end a
            // plain C string at once.
            queueFrame(client, 1, QByteArray("\x00\x00\x00\x01", 4));
        }
    }
    // One read can bring several frames. Handling one may close the client, and the frames behind
    // it are then not handled.
    while (client->open) {
        std::optional<test::WireFrame> wire = client->cutter.next();
        if (!wire) {
            break;
        }
        Frame frame;
        frame.connection = client->id;
        frame.type = wire->type;
        frame.seq = wire->seq;
        frame.payload = std::move(wire->payload);
        frame.elapsedNs = clock_.nsecsElapsed();
        handleFrame(client, frame);
    }
}

void TestTocServer::handleFrame(Client* client, const Frame& frame)
{
    if (recording_) {
        frames_.append(frame);
        events_.append({ EventKind::FrameIn, client->id });
    }
    Q_EMIT frameReceived(frame);
    // Strict mode accepts types 1, 2 and 5, and data frames of 1 to 2048 bytes. A frame outside
    // this has already been recorded and reported when the client is dropped.
    if (strict_
        && (frame.type < 1 || (frame.type > 2 && frame.type != 5)
            || (frame.type == 2 && (frame.payload.isEmpty() || frame.payload.size() > 2048)))) {
        dropClient(client);
        return;
    }
    // Commands travel in type 2 only; other accepted types need no answer.
    if (frame.type != 2) {
        return;
    }
    if (living_ != Living::Off) {
        handleLiving(client, frame);
        return;
    }
    // Without a stored configuration a sign-on goes unanswered.
    if (frame.payload.startsWith("toc_signon") && signOnConfig_) {
        queueFrame(client, 2, QByteArrayLiteral("SIGN_ON:TOC1.0"));
        queueFrame(client, 2, QByteArrayLiteral("CONFIG:") + *signOnConfig_);
    } else if (frame.payload.startsWith("toc_send_im") && rateLimit_) {
        handleIm(client);
    }
}

// Used for the living server's answers: besides queueing the frame it reports the payload, which
// queueFrame alone does not do.
void TestTocServer::reply(Client* client, const QByteArray& payload)
{
    queueFrame(client, 2, payload);
    Q_EMIT replied(client->id, payload);
}

void TestTocServer::handleLiving(Client* client, const Frame& frame)
{
    const test::ServerReading command = test::ReadLikeLivingServer(frame.payload);
    const QByteArray notUnderstood = living_ == Living::Newest
        ? QByteArrayLiteral("ERROR:913:internal server error")
        : QByteArrayLiteral("ERROR:989:internal server error");
    // Both commands that can complete the conditions call this, so their order does not matter.
    // The older release needs only toc_init_done, others a buddy as well. The exchange makes the
    // signal come once per connection.
    const auto announce = [&] {
        const bool shown = client->initDone && (client->addedBuddies || living_ == Living::Older);
        if (shown && !std::exchange(client->announced, true))
            Q_EMIT sessionAnnounced(client->id);
    };
    const QByteArray& word = command.word;
    if (word == "toc_signon") {
        if (command.args.size() < 4) {
            reply(client, notUnderstood);
            return;
        }
        // The name is the third argument. The normalized form is what the refused names and the
        // other sessions are compared with.
        const QByteArray name = Normalized(command.args.at(2));
        if (refusedNames_.contains(name)) {
            reply(client, QByteArrayLiteral("ERROR:989"));
            return;
        }
        // A name signed on again replaces its older session, without a
        // word to it; the older release then refuses the name for good.
        bool tookOver = false;
        for (const auto& other : clients_) {
            if (other.get() != client && other->open && other->name == name) {
                // Cleared before the drop, because the socket may stay open until its bytes are
                // out and must not match this name again.
                other->name.clear();
                dropClient(other.get());
                tookOver = true;
            }
        }
        if (tookOver && living_ == Living::Older) {
            refusedNames_.append(name);
            reply(client, QByteArrayLiteral("ERROR:989"));
            return;
        }
        // Set only after the checks above, so a refused session holds no name that a later one
        // could replace.
        client->name = name;
        if (!signOnConfig_)
            return;
        reply(client, QByteArrayLiteral("SIGN_ON:TOC1.0"));
        reply(client, QByteArrayLiteral("CONFIG:") + *signOnConfig_);
        // Carries the name as the client wrote it, not the normalized form.
        if (living_ == Living::Newest)
            reply(client, QByteArrayLiteral("NICK:") + command.args.at(2));
    } else if (word == "toc_init_done") {
        client->initDone = true;
        announce();
    } else if (word == "toc_add_buddy") {
        client->addedBuddies = true;
        announce();
    } else if (word == "toc_set_caps") {
        // The older release takes capability UUIDs only; the newest ignores
        // what it does not know.
        if (living_ == Living::Older) {
            for (const QByteArray& token : command.args) {
                if (!IsUuid(token)) {
                    // One error answers the whole command, however many tokens are not UUIDs.
                    reply(client, notUnderstood);
                    break;
                }
            }
        }
    } else if (word == "toc_send_im") {
        if (command.args.size() < 2) {
            reply(client, notUnderstood);
            return;
        }
        // handleIm has already sent the error or dropped the client when it returns false. A
        // message lacking its text was answered above and does not count toward the rate.
        if (rateLimit_ && !handleIm(client))
            return;
        Delivery delivery { client->id, command.args.at(0), command.args.at(1),
            command.args.size() > 2 && command.args.at(2) == "auto" };
        if (recording_)
            deliveries_.append(delivery);
        Q_EMIT delivered(delivery);
    } else if (word == "toc_set_info") {
        // A command without an argument stores an empty profile.
        client->profile = command.args.value(0);
        Q_EMIT profileStored(client->id, client->profile);
    } else if (!KnownCommand(word)) {
        // Known commands without a branch of their own are accepted in silence.
        reply(client, notUnderstood);
    }
}

// Builds the line for a buddy who is online. The class is three characters, the last set to U when
// away: for the older release, bob away and idle for 5 minutes ends in "bob:T:0:1700000000:5: OU".
QByteArray TestTocServer::arrival(const QByteArray& name, bool away, int idleMinutes) const
{
    const QByteArray present = living_ == Living::Newest ? " U " : " O ";
    QByteArray userClass = present;
    if (away)
        userClass[2] = 'U';
    return "UPDATE_BUDDY:" + name + ":T:0:1700000000:" + QByteArray::number(idleMinutes) + ':'
        + userClass;
}

// The name is normalized here: "Big Bob" gives "UPDATE_BUDDY:bigbob:F:0:0:0:" and three blanks.
QByteArray TestTocServer::departure(const QByteArray& name)
{
    return "UPDATE_BUDDY:" + Normalized(name) + ":F:0:0:0:   ";
}

// Searches closed clients too, so a profile can be checked after the bot has left; an unknown
// number gives an empty one.
QByteArray TestTocServer::profile(int connection) const
{
    for (const auto& client : clients_) {
        if (client->id == connection)
            return client->profile;
    }
    return {};
}

bool TestTocServer::announced(int connection) const
{
    for (const auto& client : clients_) {
        if (client->id == connection)
            return client->announced;
    }
    return false;
}

// Applies the rate limit to one message and returns whether it may be delivered. The level is a
// running average in which the newest gap weighs one twentieth. Messages with no gap take it from
// 6000 to 5700, 5415, 5144, 4886, 4641, 4408, 4187 and 3977, so the eighth in a row is the first
// to be refused.
bool TestTocServer::handleIm(Client* client)
{
    const qint64 now = clock_.nsecsElapsed();
    const qint64 ms = (now - client->lastImNs) / 1000000;
    // Refused messages move the time and the level as well, so sending on without a pause leads to
    // the disconnect.
    client->lastImNs = now;
    // The cap is applied in 64 bits before narrowing, so a long pause cannot overflow the int. It
    // also keeps a pause from saving up more than the full level.
    client->rateLevel = static_cast<int>(
        std::min<qint64>((qint64(client->rateLevel) * 19 + ms) / 20, MaxRateLevel));
    rateLevel_ = client->rateLevel;
    // Tested before DropLevel, since a level this low is below both.
    if (client->rateLevel < DisconnectLevel) {
        ++imsDropped_;
        rateDisconnected_ = true;
        Q_EMIT imDropped();
        dropClient(client);
        return false;
    }
    if (client->rateLevel < DropLevel) {
        ++imsDropped_;
        Q_EMIT imDropped();
        queueFrame(client, 2, QByteArrayLiteral("ERROR:903"));
        return false;
    }
    ++imsDelivered_;
    return true;
}

void TestTocServer::onClientDisconnected(Client* client)
{
    if (!client->open) {
        return;
    }
    // Set before the signal, so a slot that asks for the newest client no longer finds this one.
    client->open = false;
    client->pieces.clear();
    events_.append({ EventKind::Closed, client->id });
    Q_EMIT clientClosed(client->id);
    if (client->socket) {
        // Deleted later because this runs inside the socket's own signal.
        client->socket->deleteLater();
    }
}

void TestTocServer::dropClient(Client* client)
{
    if (!client->socket || !client->open) {
        return;
    }
    // Pieces still waiting are thrown away. To send them first, go through close() instead.
    client->pieces.clear();
    client->socket->disconnectFromHost();
    // disconnectFromHost emits disconnected at once when nothing is left to
    // write; otherwise it follows once the bytes are out.
}

// True means that an open client was found and the frame queued, not that it has been written or
// read.
bool TestTocServer::sendFrame(qint32 type, const QByteArray& payload)
{
    Client* client = newest();
    if (!client) {
        return false;
    }
    queueFrame(client, type, payload);
    return true;
}

bool TestTocServer::sendFrame(int connection, qint32 type, const QByteArray& payload)
{
    Client* client = open(connection);
    if (!client) {
        return false;
    }
    queueFrame(client, type, payload);
    return true;
}

bool TestTocServer::sendRaw(const QByteArray& bytes)
{
    Client* client = newest();
    if (!client) {
        return false;
    }
    queueBytes(client, bytes);
    return true;
}

bool TestTocServer::sendRaw(int connection, const QByteArray& bytes)
{
    Client* client = open(connection);
    if (!client) {
        return false;
    }
    queueBytes(client, bytes);
    return true;
}

void TestTocServer::closeClient()
{
    close(newest());
}

void TestTocServer::closeClient(int connection)
{
    close(open(connection));
}

void TestTocServer::close(Client* client)
{
    if (!client) {
        return;
    }
    if (client->pieces.empty()) {
        dropClient(client);
    } else {
        // Waiting pieces go out first, at their usual pace.
        client->closeWhenFlushed = true;
    }
}

void TestTocServer::halfCloseClient()
{
    Client* client = newest();
    if (!client || !client->socket) {
        return;
    }
    // Everything waiting is written now, without the delay between pieces, because nothing can be
    // sent once the direction is closed.
    while (!client->pieces.empty()) {
        client->socket->write(client->pieces.front());
        client->pieces.pop_front();
    }
    // Hands Qt's own buffer to the system before the shutdown below, which works beneath Qt.
    client->socket->flush();
    // Only the system's socket can close one direction; the reading side
    // stays open until the client closes its own.
    ::shutdown(static_cast<int>(client->socket->socketDescriptor()), SHUT_WR);
}

// Sends only the first cut bytes of a frame and then closes. The count includes the six header
// bytes, so a cut of 10 leaves four bytes of a longer payload. The frame uses up a sequence number
// like any other.
void TestTocServer::closeMidFrame(qint32 type, const QByteArray& payload, int cut)
{
    Client* client = newest();
    if (!client) {
        return;
    }
    const QByteArray frame = test::FlapFrame(type, client->nextSeq++, payload);
    queueBytes(client, frame.left(cut));
    close(client);
}

void TestTocServer::queueFrame(Client* client, qint32 type, const QByteArray& payload)
{
    const QByteArray frame = test::FlapFrame(type, client->nextSeq++, payload);
    if (!splitWrites_) {
        queueBytes(client, frame);
        return;
    }
    // The living server's five writes: marker, type, sequence, length, payload.
    queueBytes(client, frame.mid(0, 1));
    queueBytes(client, frame.mid(1, 1));
    queueBytes(client, frame.mid(2, 2));
    queueBytes(client, frame.mid(4, 2));
    // An empty payload makes no fifth write.
    if (!payload.isEmpty()) {
        queueBytes(client, frame.mid(6));
    }
}

void TestTocServer::queueBytes(Client* client, const QByteArray& bytes)
{
    if (!client->socket || !client->open) {
        return;
    }
    if (pieceDelayMs_ <= 0 || !splitWrites_) {
        // A direct write is allowed only while no pieces wait; otherwise the new bytes would
        // overtake them and break the stream.
        if (client->pieces.empty()) {
            client->socket->write(bytes);
            client->socket->flush();
            return;
        }
    }
    client->pieces.push_back(bytes);
    if (!pieceTimer_.isActive()) {
        // Not restarted while it runs, so adding pieces does not push back those already waiting.
        // A negative delay counts as 0.
        pieceTimer_.start(std::max(pieceDelayMs_, 0));
    }
}

// Each turn of the timer sends at most one piece per connection, which keeps the pieces of a frame
// apart in time.
void TestTocServer::pump()
{
    bool more = false;
    for (auto& holder : clients_) {
        Client* client = holder.get();
        if (!client->open || !client->socket) {
            continue;
        }
        if (!client->pieces.empty()) {
            client->socket->write(client->pieces.front());
            client->socket->flush();
            client->pieces.pop_front();
        }
        // Also true in the turn that sent the last piece, so the close follows it at once.
        if (client->pieces.empty() && client->closeWhenFlushed) {
            client->closeWhenFlushed = false;
            dropClient(client);
        }
        more = more || !client->pieces.empty();
    }
    if (!more) {
        // queueBytes starts the timer again when new pieces come.
        pieceTimer_.stop();
    }
}

QList<TestTocServer::Frame> TestTocServer::framesOf(int connection) const
{
    QList<Frame> out;
    for (const Frame& f : frames_) {
        if (f.connection == connection) {
            out.append(f);
        }
    }
    return out;
}

// The first such event, or -1. Comparing two of these indexes tells which event came first.
int TestTocServer::eventIndex(EventKind kind, int connection) const
{
    for (int i = 0; i < events_.size(); ++i) {
        if (events_[i].kind == kind && events_[i].connection == connection) {
            return i;
        }
    }
    return -1;
}

int TestTocServer::greetingCount() const
{
    return static_cast<int>(std::count_if(events_.begin(), events_.end(),
        [](const Event& e) { return e.kind == EventKind::Greeting; }));
}

bool TestTocServer::isClientConnected() const
{
    return newest() != nullptr;
}

// Holds bytes only from the time recording was on.
QByteArray TestTocServer::receivedBytes(int connection) const
{
    for (const auto& client : clients_) {
        if (client->id == connection) {
            return client->raw;
        }
    }
    return {};
}

bool TestTocServer::waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // timeout of 0.
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        // A short run of the event loop lets sockets and timers work between two tests of the
        // condition. Sleeping instead would stop a server living on this thread.
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Counts recorded frames of all connections, so recording must be on.
bool TestTocServer::waitForFrames(int count, int timeoutMs)
{
    return waitFor([&] { return frames_.size() >= count; }, timeoutMs);
}

std::optional<TestTocServer::Frame> TestTocServer::waitForFrame(
    const QByteArray& prefix, int timeoutMs, int from)
{
    std::optional<Frame> found;
    waitFor(
        [&] {
            // Starting at from skips frames a test has already dealt with. On a timeout found
            // stays empty.
            for (int i = from; i < frames_.size(); ++i) {
                if (frames_[i].payload.startsWith(prefix)) {
                    found = frames_[i];
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

bool TestTocServer::waitForGreetings(int count, int timeoutMs)
{
    return waitFor([&] { return greetingCount() >= count; }, timeoutMs);
}

bool TestTocServer::waitForEvent(EventKind kind, int connection, int timeoutMs)
{
    return waitFor([&] { return eventIndex(kind, connection) >= 0; }, timeoutMs);
}

// Waits until the pieces and Qt's write buffers of all open clients are empty. The bytes are then
// with the system; the client need not have read them.
bool TestTocServer::waitUntilWritten(int timeoutMs)
{
    return waitFor(
        [&] {
            return std::all_of(clients_.begin(), clients_.end(), [](const auto& c) {
                return !c->open || !c->socket
                    || (c->pieces.empty() && c->socket->bytesToWrite() == 0);
            });
        },
        timeoutMs);
}

BlackholeServer::BlackholeServer()
    : server_(std::make_unique<QTcpServer>())
{
}

BlackholeServer::~BlackholeServer()
{
    if (filler_) {
        filler_->abort();
    }
}

bool BlackholeServer::listen()
{
    // A backlog of 0 leaves room for one waiting connection; the filler takes
    // it and nothing is ever accepted.
    server_->setListenBacklogSize(0);
    if (!server_->listen(QHostAddress::LocalHost, 0)) {
        return false;
    }
    // Keeps Qt from accepting the filler, which would free its place in the queue.
    server_->pauseAccepting();
    filler_ = std::make_unique<QTcpSocket>();
    filler_->connectToHost(QHostAddress::LocalHost, server_->serverPort());
    // The system completes this connection without an accept, so it can succeed even though the
    // server takes nothing.
    return filler_->waitForConnected(5000);
}

quint16 BlackholeServer::port() const
{
    return server_->serverPort();
}

QString BlackholeServer::address() const
{
    return QStringLiteral("127.0.0.1:") % QString::number(port());
}

} // namespace brindle
