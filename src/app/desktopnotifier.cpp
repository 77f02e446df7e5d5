/*
 * Sends each pop-up as an asynchronous D-Bus call and reports a missing bus or an error reply
 * through one signal, emitted at most once.
 */
#include "app/desktopnotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace brindle {

DesktopNotifier::DesktopNotifier(QObject* parent)
    : DesktopNotifier(QDBusConnection::sessionBus(), parent)
{
}

DesktopNotifier::DesktopNotifier(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , bus_(bus)
{
}

void DesktopNotifier::notify(const QString& summary, const QString& body)
{
    // Tested on each call: an earlier failure silences only the signal, not later attempts.
    if (!bus_.isConnected()) {
        fail(QStringLiteral("no session bus"));
        return;
    }
    // The casts fix the D-Bus argument types; replaces_id 0 asks for a new pop-up.
    QDBusMessage call
        = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    // app_name, replaces_id, app_icon, summary, body, actions, hints,
    // expire_timeout (-1: the server's default).
    call << QStringLiteral("Brindle") << uint(0) << IconName << summary << body << QStringList()
         << QVariantMap() << int(-1);
    // As a child of the notifier, a watcher still waiting dies with it.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError())
            fail(
                reply.error().message().isEmpty() ? reply.error().name() : reply.error().message());
        // Deferred, because the watcher is still emitting finished().
        w->deleteLater();
    });
}

void DesktopNotifier::fail(const QString& why)
{
    if (failed_)
        return;
    // Set before the signal, so a slot that calls notify() again cannot recurse through here.
    failed_ = true;
    Q_EMIT unavailable(why);
}

} // namespace brindle
