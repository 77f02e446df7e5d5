// libFuzzer target for everything a server's bytes reach: the frame receiver
// fed in pieces of varying size, the frame handler (sign-on, CONFIG, errors,
// UPDATE_BUDDY and the automatic message) and the buddy-list trees: the
// session built by the test support, on a fake socket. Editing commands and
// dropped connections can come between the frames.
//
// Built and run by fuzz/run.sh (clang, libFuzzer, ASan + UBSan); see
// fuzz/README.md for a longer run.
//
// Input layout:
//   byte 0      options: bit 0 raw bytes (else records, below), bit 1 deliver
//               pieces only between the steps of a group deletion, bit 2
//               pacing on, bits 3-4 send-on-sign-on (0 off, 1 on, 2 and 3
//               off), bits 5-6 play-sound (likewise), bit 7 no recipient
//   bytes 1-2   seed of the piece sizes
//   the rest    raw: the bytes the server sends. Records: a kind byte, then
//               kinds below 0xF0: a frame of that type, two length bytes
//               (clipped to what is left) and the payload; 0xF0 the server
//               drops the connection and the bot logs in again; 0xF1 log out
//               and in; 0xF2 <n> select node n and " delete"; 0xF3 the upload
//               tick; 0xF4 <len> <label> "+ Group" or "+ Buddy" (by the
//               length's low bit) and the label edit finishing with label.
//
// After the input: both trees' indexes agree with their node lists, the
// stored list renders as one braced item, and every frame the client wrote is
// whole, of type 1 or 2 and within the send limit.
#include "buddylist/buddylists.h"
#include "buddylist/config.h"
#include "invariants.h"
#include "session/botsession.h"
#include "session/sessionparts.h"
#include "support/fakes.h"
#include "support/flapframe.h"
#include "support/testbot.h"
#include "toc/pacer.h"
#include "transport/connection.h"

#include <cstdint>
#include <memory>

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

using namespace brindle;
using brindle::fuzz::Check;

namespace {

// A small list the server's updates can name: two groups, three buddies, and
// a name that is listed twice.
const QString PreloadedConfig
    = QStringLiteral("{m 1\ng Friends\nb bobsmith\nb carol\ng Work\nb amy\nb Bob Smith\n}");

// xorshift: the piece sizes are a pure function of the input's seed bytes.
class Pieces {
public:
    explicit Pieces(quint32 seed)
        : state_(seed | 1u)
    {
    }
    qsizetype next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        // Mostly small pieces (a header cut anywhere), now and then big ones.
        const quint32 r = state_ % 100;
        if (r < 60) {
            return 1 + qsizetype(state_ >> 8) % 7;
        }
        if (r < 90) {
            return 1 + qsizetype(state_ >> 8) % 64;
        }
        return 1 + qsizetype(state_ >> 8) % 4096;
    }

private:
    quint32 state_;
};

struct Bot {
    test::TestBot front;
    BotSession& session = front.session();
    test::FakeSocket& socket = *front.fakeSocket();
    BotConnection& connection = PartsOf(session).connection;
    BuddyLists& lists = session.lists();
    qint64 clockMs = 0;

    explicit Bot(quint8 options)
    {
        // Option values 0 to 3 as a box could hold them; only 1 is on.
        session.reconfigure([&](BotConfig& c) {
            c.rules.setSending(((options >> 3) & 3) == 1);
            c.rules.setSound(((options >> 5) & 3) == 1);
            c.rules.setRecipients((options & 0x80) ? QString() : QStringLiteral("Alice B"));
            c.rules.setMessage(QStringLiteral("Hi \"there\" \\ {x}"));
            c.profile = QStringLiteral("<b>bot</b>");
        });
        MessagePacer& pacer = PartsOf(session).pacer;
        pacer.setPacingEnabled(options & 4);
        pacer.setClock([this] { return clockMs; });
        pacer.setScheduler([](qint64) {});
        lists.loadConfig(PreloadedConfig);
        logIn();
    }

    void logIn()
    {
        Check(connection.login(QStringLiteral("Brindle Bot"), QStringLiteral("secret"),
            QStringLiteral("127.0.0.1:9898")));
        Check(connection.isConnected());
    }

    // Time passes between pieces: queued messages go when the level allows.
    void tick()
    {
        clockMs += 700;
        PartsOf(session).pacer.pump();
    }
};

class Run {
public:
    Run(Bot& bot, quint32 seed, bool lazy)
        : bot_(bot)
        , pieces_(seed)
    {
        if (lazy) {
            // Pieces arrive while a group deletion lets pending events in.
            bot_.front.onProcessPendingEvents = [this] { deliverPiece(); };
        }
        lazy_ = lazy;
    }

    void queue(const QByteArray& bytes) { pending_.append(bytes); }

    void deliverPiece()
    {
        if (pending_.isEmpty() || !bot_.socket.isConnected()) {
            return;
        }
        const qsizetype size = std::min(pieces_.next(), pending_.size());
        const QByteArray piece = pending_.left(size);
        pending_.remove(0, size);
        bot_.socket.receive(piece);
        bot_.tick();
    }

    void flush()
    {
        while (!pending_.isEmpty() && bot_.socket.isConnected()) {
            deliverPiece();
        }
        // What a closed connection still held never arrives.
        pending_.clear();
    }

    void beforeAction()
    {
        if (!lazy_) {
            flush();
        }
    }

private:
    Bot& bot_;
    Pieces pieces_;
    QByteArray pending_;
    bool lazy_ = false;
};

void PlayRecords(Bot& bot, Run& run, const uint8_t* data, size_t size)
{
    size_t p = 0;
    quint16 seq = 0;
    while (p < size) {
        const quint8 kind = data[p++];
        if (kind < 0xF0) {
            size_t length = 0;
            if (p + 2 <= size) {
                length = (size_t(data[p]) << 8) | data[p + 1];
                p += 2;
            } else {
                p = size;
            }
            length = std::min(length, size - p);
            const QByteArray payload(reinterpret_cast<const char*>(data + p), qsizetype(length));
            p += length;
            run.queue(test::FlapFrame(kind, seq++, payload));
            continue;
        }
        run.beforeAction();
        switch (kind) {
        case 0xF0:
            bot.socket.dropConnection();
            bot.logIn();
            break;
        case 0xF1:
            bot.connection.logout();
            bot.logIn();
            break;
        case 0xF2: {
            const int n = p < size ? data[p++] : 1;
            BuddyTree& tree = bot.lists.storedList();
            bot.lists.storedSelection().select(
                tree.nodeAt(tree.count() > 0 ? 1 + n % tree.count() : 0));
            bot.session.deleteSelected();
            break;
        }
        case 0xF3:
            PartsOf(bot.session).list.storeList();
            break;
        case 0xF4: {
            size_t length = 0;
            if (p < size) {
                length = data[p];
                ++p;
                length = std::min(length, size - p);
            }
            const QString label
                = QString::fromLatin1(reinterpret_cast<const char*>(data + p), qsizetype(length));
            p += length;
            if (length % 2 == 0) {
                bot.session.addGroup();
            } else {
                const EditResult added = bot.session.addBuddy();
                Check(added.isRejected() == (bot.lists.storedList().count() == 0));
            }
            if (BuddyTree::Node* selected = bot.lists.storedSelection().selectedNode()) {
                const EditResult edited
                    = PartsOf(bot.session).list.finishLabelEdit(selected->id(), label);
                Check(edited.isRejected() != edited.reason().isEmpty());
            }
            break;
        }
        default:
            break; // kinds above 0xF4 do nothing
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // The pacer and the sockets are QObjects with timers: they want an
    // application object, as in the program.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3) {
        return 0;
    }
    const quint8 options = data[0];
    const quint32 seed = (quint32(data[1]) << 8 | data[2]) * 2654435761u;
    data += 3;
    size -= 3;

    Bot bot(options);
    const QString before = BuildConfig(bot.lists.storedList(), bot.lists.permitDeny());
    {
        Run run(bot, seed, options & 2);
        if (options & 1) {
            run.queue(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
        } else {
            PlayRecords(bot, run, data, size);
        }
        run.flush();
        bot.front.onProcessPendingEvents = nullptr;
    }
    PartsOf(bot.session).list.storeList(); // one more upload of whatever the list is now

    fuzz::CheckTree(bot.lists.storedList(), bot.lists.storedSelection());
    fuzz::CheckTree(bot.lists.onlineList(), bot.lists.onlineSelection());
    fuzz::CheckConfigText(before);
    fuzz::CheckConfigText(BuildConfig(bot.lists.storedList(), bot.lists.permitDeny()));
    Check(fuzz::CheckWire(bot.socket.written) >= 0);
    // An unfinished frame is all the receiver keeps.
    Check(bot.connection.receiver().pendingBytes() < FlapHeaderSize + 65536);
    Check(bot.session.messagesSent() >= 0);
    return 0;
}
