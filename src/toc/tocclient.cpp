#include "toc/tocclient.h"

#include "toc/pacer.h"
#include "toc/serverstatus.h"
#include "toc/toctext.h"

#include <QFileInfo>

namespace brindle {

namespace {

// add-buddy commands carry at most this many names
constexpr int MaxBatch = 10;

const QString SoundFileName = QStringLiteral("SP0000.wav");

QByteArray Line(const QString& text)
{
    QByteArray bytes = ToWire(text);
    bytes.append('\0');
    return bytes;
}

bool IsPresenceLetter(QChar c)
{
    return c == QLatin1Char('A') || c == QLatin1Char('O') || c == QLatin1Char('U');
}

enum class PictureChange { None, Away, Clear };

// The user class. It is positional: in a class of three characters the
// third is 'U' for an away buddy and a blank for a present one, whatever
// the first two say ("AU " is an AOL user, unconfirmed, present). Other
// classes are read with their spaces removed: capitals from A, O and U, two
// or more ending in U carrying the away mark, fewer or without it meaning
// present. Anything else says nothing we can read, so pictures stay as they
// are.
PictureChange PictureForClass(const QString& userClass)
{
    if (userClass.size() == 3) {
        if (userClass[2] == QLatin1Char('U'))
            return PictureChange::Away;
        if (userClass[2] == QLatin1Char(' '))
            return PictureChange::Clear;
        return PictureChange::None;
    }
    const QString letters = CompactName(userClass);
    if (letters.isEmpty())
        return PictureChange::None;
    for (const QChar c : letters) {
        if (!IsPresenceLetter(c))
            return PictureChange::None;
    }
    if (letters.size() >= 2 && letters.endsWith(QLatin1Char('U')))
        return PictureChange::Away;
    return PictureChange::Clear;
}

} // namespace

bool FileExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    return QFileInfo(path).isFile();
}

struct TocClient::Impl {
    Impl(TocClient& owner, BotConnection& c, BuddyLists& l, BotWindow& w, ListUi& u)
        : q(owner)
        , connection(c)
        , lists(l)
        , window(w)
        , ui(u)
        , pacer(c.sender())
    {
    }

    void signOn(const QByteArray& payload);
    void serverMessage(const QByteArray& payload);
    void config(const QString& text);
    void error(const QString& rest);
    void signedOff();
    void send(const QString& line) { connection.sender().SendFlap(FlapData, Line(line)); }
    void countMessage();
    void PlayWav(const QString& path);
    QString soundPath() const;

    TocClient& q;
    BotConnection& connection;
    BuddyLists& lists;
    BotWindow& window;
    ListUi& ui;
    MessagePacer pacer;
    // toc_set_caps went out on this connection: the sign-on is complete,
    // so an error the server sends now is no failed sign-on.
    bool capsSent = false;
};

TocClient::TocClient(
    BotConnection& connection, BuddyLists& lists, BotWindow& window, ListUi& ui, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Impl>(*this, connection, lists, window, ui))
{
    connection.frameHandler
        = [this](qint32 frameType, const QByteArray& payload) { ProcessFlap(frameType, payload); };
    connect(&connection, &BotConnection::connectionEnded, this, [this] {
        // Messages still waiting were meant for this session only.
        d->pacer.dropQueue();
        d->capsSent = false;
    });
    connect(&connection, &BotConnection::stateChanged, this, [this](ConnectionState state) {
        if (state == ConnectionState::Connected) {
            d->pacer.reset();
            d->capsSent = false;
        }
    });
    connect(&d->pacer, &MessagePacer::handedOver, this, [this] { d->countMessage(); });
}

TocClient::~TocClient()
{
    // The connection may outlive the client; it must not call into it.
    d->connection.frameHandler = nullptr;
}

MessagePacer& TocClient::pacer()
{
    return d->pacer;
}

void TocClient::ProcessFlap(qint32 frameType, const QByteArray& payload)
{
    switch (frameType) {
    case FlapSignOn:
        d->signOn(payload);
        break;
    case FlapData:
        d->serverMessage(payload);
        break;
    case FlapSignOff:
        d->signedOff();
        break;
    default:
        break; // keepalives and anything else carry nothing for us
    }
}

void TocClient::Impl::signOn(const QByteArray& payload)
{
    if (payload != QByteArray("\x00\x00\x00\x01", 4))
        return;
    capsSent = false;

    const QByteArray name = ToWire(connection.BotName);
    QByteArray record("\x00\x00\x00\x01\x00\x01", 6);
    record.append(static_cast<char>((name.size() >> 8) & 0xff));
    record.append(static_cast<char>(name.size() & 0xff));
    record.append(name);
    connection.sender().SendFlap(FlapSignOn, record);

    // The port argument ends in 234; two blanks before the name.
    send(QStringLiteral("toc_signon ") + q.AuthorizerHost + QLatin1Char(' ')
        + QString::number(connection.randomDigit()) + QStringLiteral("234  ") + connection.BotName
        + QLatin1Char(' ') + connection.RoastedPassword
        + QStringLiteral(" english \"AOLInstantMessenger\""));
}

void TocClient::Impl::serverMessage(const QByteArray& payload)
{
    if (payload.isEmpty())
        return;
    const QString message = FromWire(payload);
    const qsizetype colon = message.indexOf(QLatin1Char(':'));
    const QString word = (colon < 0 ? message : message.left(colon)).toUpper();
    const QString rest = colon < 0 ? QString() : message.mid(colon + 1);

    if (word == QLatin1StringView("CONFIG")) {
        // Without a colon there is no stored list: load an empty one so the
        // sign-on still completes.
        config(rest);
    } else if (word == QLatin1StringView("SIGN_ON")) {
        window.setStatus(QStringLiteral("Signed on"));
        // The notice never holds this handler: the bot runs unattended and
        // the frames behind SIGN_ON (CONFIG) must be answered at once.
        window.showNotice(QStringLiteral("Brindle"), QStringLiteral("Brindle Bot Logged In"));
    } else if (word == QLatin1StringView("UPDATE_BUDDY")) {
        q.HandleUpdateBuddy(rest);
    } else if (word == QLatin1StringView("ERROR")) {
        error(rest);
    }
    // RVOUS_PROPOSE, EVILED, NICK and every other word: nothing to do.
}

void TocClient::Impl::config(const QString& text)
{
    lists.beginConfigLoad();
    lists.permitDeny = ReadPermitDeny(text);

    QString batch;
    int names = 0;
    ReadConfigLines(text, [&](const QString& line) {
        if (line.startsWith(QLatin1Char('g'))) {
            lists.groupadd(line.mid(1)); // a refused group leaves the rest to load
        } else if (line.startsWith(QLatin1Char('b'))) {
            if (names == MaxBatch) {
                send(QStringLiteral("toc_add_buddy") + batch);
                batch.clear();
                names = 0;
            }
            batch += QStringLiteral(" \"") + BuddyCommandName(line.mid(1)) + QLatin1Char('"');
            ++names;
            lists.buddyadd(line.mid(1));
        }
    });

    send(QStringLiteral("toc_set_caps 0x003"));
    capsSent = true;
    if (names > 0)
        send(QStringLiteral("toc_add_buddy") + batch);
    send(QStringLiteral("toc_init_done"));
    send(QStringLiteral("toc_set_info \"")
        + EscapeTocArg(EncodeFreeText(window.text(TextBox::Text5))) + QLatin1Char('"'));
    ui.startTimer1();
    Q_EMIT q.signedOn();
}

void TocClient::Impl::error(const QString& errorRest)
{
    // Shown as it can be read: a NUL the server ends its payload with would
    // otherwise stick to the code or the argument.
    const QString rest = VisibleText(errorRest);
    const QString code = ErrorCode(rest);
    if (capsSent && code == QLatin1StringView("989")) {
        // Some servers answer toc_set_caps (or any command they cannot
        // parse) with 989; the bot stays signed on.
        const QString detail = rest.section(QLatin1Char(':'), 1);
        window.setStatus(QStringLiteral("Server: a command was not understood (989")
            + (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail) + QLatin1Char(')'));
        return;
    }
    if (code == QLatin1StringView("903"))
        pacer.serverThrottled();
    const QString line = ErrorStatusLine(rest);
    window.setStatus(line);
    Q_EMIT q.serverError(line);
}

void TocClient::Impl::signedOff()
{
    const QString line = QStringLiteral("signed off by the server");
    pacer.dropQueue();
    window.setStatus(line);
    Q_EMIT q.serverError(line);
}

void TocClient::Impl::countMessage()
{
    const int sent = window.label6().toInt();
    window.setLabel6(QString::number(sent + 1));
}

void TocClient::Impl::PlayWav(const QString& path)
{
    if (FileExists(path))
        window.playWav(path);
}

QString TocClient::Impl::soundPath() const
{
    // The program's own folder first, then the installed data folders.
    if (!q.programFolder.isEmpty()) {
        const QString path = q.programFolder + QLatin1Char('/') + SoundFileName;
        if (FileExists(path))
            return path;
    }
    for (const QString& folder : q.soundFolders) {
        if (folder.isEmpty())
            continue;
        const QString path = folder + QLatin1Char('/') + SoundFileName;
        if (FileExists(path))
            return path;
    }
    return {};
}

void TocClient::HandleUpdateBuddy(const QString& text)
{
    // At most 7 fields; the last keeps any further colons.
    QStringList fields = text.split(QLatin1Char(':'));
    if (fields.size() > 7) {
        const QString tail = fields.mid(6).join(QLatin1Char(':'));
        fields = fields.mid(0, 6);
        fields.append(tail);
    }
    const QString name = fields.value(0);
    const QString userClass = fields.value(5);

    BuddyTree& online = d->lists.tvwBuddies;
    BuddyTree& setup = d->lists.tvwSetup;

    // A text without the online flag counts as a sign-on.
    const bool signOn = fields.size() < 2 || fields.at(1) == QLatin1StringView("T");
    if (signOn) {
        const bool shown = online.findFirst(name) != nullptr;
        BuddyTree::Node* listed = shown ? nullptr : setup.findFirst(name);
        // A group of that name coming first stops the search too.
        if (listed && !listed->isGroup()) {
            const QString groupName = listed->parent()->label();
            if (d->window.checkValue(CheckBox::Check1) == CheckOn) {
                // Servers split arguments at blanks: the recipient goes out
                // as its compact name so the text reaches the right person.
                d->pacer.submit(Line(QStringLiteral("toc_send_im ")
                    + CompactName(d->window.text(TextBox::Text3)) + QStringLiteral(" \"")
                    + EscapeTocArg(EncodeFreeText(QStringLiteral("<HTML>")
                        + d->window.text(TextBox::Text4) + QStringLiteral("</HTML>")))
                    + QLatin1Char('"')));
            }
            if (d->window.checkValue(CheckBox::Check2) == CheckOn)
                d->PlayWav(d->soundPath());
            // Every group of that name gets the buddy (a second sign-on in
            // one run leaves the groups of the online tree doubled).
            for (BuddyTree::Node* group : online.findAllNormalized(groupName)) {
                if (!group->isGroup())
                    continue;
                BuddyTree::Node* added
                    = online.add(group, BuddyTree::Relation::Child, name, NoPicture, NoPicture);
                if (added)
                    online.requestVisible(added);
            }
        }
    } else {
        // The first node of that name goes, even a group named like the buddy
        // with all its buddies: that is how the sign-off is meant to work.
        FindNode(online, NormalizedName(name), false, true);
    }

    const PictureChange change = PictureForClass(userClass);
    if (change == PictureChange::None)
        return;
    const int picture = change == PictureChange::Away ? PictureAway : NoPicture;
    for (BuddyTree::Node* node : online.findByLabel(name))
        online.setImages(node, picture, picture);
}

} // namespace brindle
