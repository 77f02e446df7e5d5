#include "settings/keyring/keyringpassword.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace brindle {

namespace {

// The names a secret service owns on the session bus: the Secret Service
// (GNOME Keyring, KeePassXC, KWallet of late) and KWallet's own, which
// QtKeychain asks on a KDE desktop.
const QStringList ServiceNames { QStringLiteral("org.freedesktop.secrets"),
    QStringLiteral("org.kde.kwalletd6"), QStringLiteral("org.kde.kwalletd5") };
// A service that owns its name but does not answer would hold every job for
// two D-Bus time-outs (50 s); a ping that takes longer than this counts as
// no answer.
constexpr int PingTimeoutMs = 2000;

const QString TypeIt = QStringLiteral(
    "; type it to log in (until then the settings file goes on naming the keyring)");

} // namespace

KeyringPassword::KeyringPassword(QObject* parent)
    : QObject(parent)
{
}

KeyringPassword::~KeyringPassword() = default;

void KeyringPassword::start(const BotSettings& read, bool saving)
{
    saving_ = saving;
    if (saving && read.passwordKeyring) {
        fileEntry_ = read.passwordKeyring;
        keepFileLine_ = true;
        if (fileEntry_->isValid()) {
            // Read once a service has answered; a password typed instead
            // goes there too, so the file's reference stays.
            reading_ = true;
            entry_ = fileEntry_;
        } else {
            readFailed(QStringLiteral("Settings: PW names no entry of the desktop's keyring "
                                      "(PW=keyring:SERVICE/ACCOUNT)")
                + TypeIt);
        }
    } else if (saving && read.passwordOpened && !read.password.isEmpty()) {
        // The box holds the file's password: it may move to the keyring.
        boxKnown_ = true;
        fromFile_ = true;
    }
    probe();
}

void KeyringPassword::setSaving(bool on)
{
    saving_ = on;
    sync();
}

void KeyringPassword::typed()
{
    typed_ = true;
    boxKnown_ = true;
    keepFileLine_ = false;
    fromFile_ = false;
}

void KeyringPassword::keep(const QString& screenName, const QString& password)
{
    screenName_ = screenName;
    password_ = password;
    sync();
}

PasswordKeeping KeyringPassword::keeping(const QString& password) const
{
    PasswordKeeping keeping;
    if (keepFileLine_) {
        keeping.keepFileLine = true;
    } else if (held_ && !password.isEmpty() && held_->password == password) {
        keeping.keyring = held_->entry;
    }
    return keeping;
}

void KeyringPassword::afterReading(std::function<void()> then)
{
    if (!reading_) {
        if (keepFileLine_)
            Q_EMIT status(readProblem_);
        else
            then();
        return;
    }
    if (!afterReading_)
        Q_EMIT status(QStringLiteral("Reading the password from the desktop's keyring; the "
                                     "log-in follows"));
    afterReading_ = std::move(then);
}

void KeyringPassword::probe()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // The answer comes as an event, as it does with a bus.
        QTimer::singleShot(0, this, [this] { probed(false); });
        return;
    }
    probesOpen_ = int(ServiceNames.size());
    for (const QString& name : ServiceNames) {
        QDBusMessage ping = QDBusMessage::createMethodCall(name, QStringLiteral("/"),
            QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
        // A service that is not running stays so: an activated one would
        // come up locked and empty, asking the user for a password.
        ping.setAutoStartService(false);
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(ping, PingTimeoutMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                --probesOpen_;
                if (answers_)
                    return;
                if (!call->isError())
                    probed(true);
                else if (probesOpen_ == 0)
                    probed(false);
            });
    }
}

void KeyringPassword::probed(bool answers)
{
    answers_ = answers;
    if (reading_) {
        if (answers) {
            read();
            return;
        }
        readFailed(QStringLiteral("Settings: The password is kept in the desktop's keyring "
                                  "(%1), and no keyring answers")
                       .arg(fileEntry_->reference())
            + TypeIt);
        readOver();
    }
    sync();
}

void KeyringPassword::read()
{
    // Owned by QtKeychain until it has finished (it deletes itself then):
    // one deleted while its answer is on the way would be answered all the
    // same.
    auto* job = new QKeychain::ReadPasswordJob(fileEntry_->service);
    job->setAutoDelete(true);
    job->setKey(fileEntry_->account);
    connect(job, &QKeychain::Job::finished, this, [this](QKeychain::Job* done) {
        const auto* readJob = static_cast<QKeychain::ReadPasswordJob*>(done);
        readDone(done->error() == QKeychain::NoError, readJob->textData(),
            done->error() == QKeychain::EntryNotFound ? QString() : done->errorString());
    });
    job->start();
}

void KeyringPassword::readDone(bool ok, const QString& password, const QString& why)
{
    if (ok) {
        held_ = Held { *fileEntry_, password };
        entry_ = fileEntry_;
        if (!typed_) {
            keepFileLine_ = false;
            boxKnown_ = true;
            password_ = password;
            Q_EMIT passwordRead(password);
        }
    } else if (why.isEmpty()) {
        readFailed(QStringLiteral("Settings: The desktop's keyring holds no password %1")
                       .arg(fileEntry_->reference())
            + TypeIt);
    } else {
        readFailed(QStringLiteral("Settings: The desktop's keyring did not give the password "
                                  "(%1): %2")
                       .arg(fileEntry_->reference(), why)
            + TypeIt);
    }
    readOver();
    sync();
}

void KeyringPassword::readFailed(const QString& text)
{
    readProblem_ = text;
    Q_EMIT status(text);
}

void KeyringPassword::readOver()
{
    reading_ = false;
    // A log-in with nothing of the password would only be refused.
    std::function<void()> then = std::exchange(afterReading_, {});
    if (then && !keepFileLine_)
        then();
}

void KeyringPassword::sync()
{
    if (answers_ != true || !saving_ || reading_ || keepFileLine_ || !boxKnown_
        || password_.isEmpty())
        return;
    const KeyringEntry target
        = entry_.value_or(KeyringEntry { KeyringService, screenName_.trimmed() });
    if (!target.isValid())
        return;
    const Held wanted { target, password_ };
    // What the keyring holds once the writes asked of it are done.
    const std::optional<Held>& coming = writing_ > 0 ? queued_ : held_;
    if (coming == wanted)
        return;
    write(wanted);
}

void KeyringPassword::write(const Held& wanted)
{
    ++writing_;
    queued_ = wanted;
    // QtKeychain runs its jobs one after the other: the answers come in the
    // order they were asked.
    auto* job = new QKeychain::WritePasswordJob(wanted.entry.service);
    job->setAutoDelete(true);
    job->setKey(wanted.entry.account);
    job->setTextData(wanted.password);
    connect(job, &QKeychain::Job::finished, this, [this, wanted](QKeychain::Job* done) {
        written(wanted, done->error() == QKeychain::NoError, done->errorString());
    });
    job->start();
}

void KeyringPassword::written(const Held& done, bool ok, const QString& why)
{
    if (--writing_ == 0)
        queued_.reset();
    if (!ok) {
        if (why != lastWriteError_)
            Q_EMIT status(QStringLiteral("Settings: The desktop's keyring did not take the "
                                         "password (%1); the settings file keeps it sealed")
                              .arg(why));
        lastWriteError_ = why;
        return;
    }
    lastWriteError_.clear();
    held_ = done;
    entry_ = done.entry;
    if (fromFile_ && !movedTold_ && done.password == password_) {
        movedTold_ = true;
        Q_EMIT status(QStringLiteral("Settings: The password is now kept in the desktop's "
                                     "keyring (%1); the settings file names it from the next "
                                     "save")
                          .arg(done.entry.reference()));
    }
}

} // namespace brindle
