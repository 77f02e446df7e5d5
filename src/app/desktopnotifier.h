// Desktop pop-ups through the freedesktop notification service on the
// session bus. Calls never wait: the answer comes back on the event loop,
// and a bus without the service shows nothing and fails nothing.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace brindle {

class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    static inline const QString Service = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString Path = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString Interface = QStringLiteral("org.freedesktop.Notifications");
    // The program's icon, by its name in the icon theme.
    static inline const QString IconName = QStringLiteral("brindle");

    // On the session bus unless another connection is given.
    explicit DesktopNotifier(QObject* parent = nullptr);
    DesktopNotifier(const QDBusConnection& bus, QObject* parent);

    // Shows summary and body, expiring after the server's default.
    void notify(const QString& summary, const QString& body);

Q_SIGNALS:
    // No notification service could be reached; said once per notifier.
    void unavailable(const QString& why);

private:
    void fail(const QString& why);

    QDBusConnection bus_;
    bool failed_ = false;
};

} // namespace brindle
