#include "app/tray.h"

#include "session/botsession.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

namespace brindle {

TrayAction DecodeTrayReason(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
    case QSystemTrayIcon::DoubleClick:
    case QSystemTrayIcon::Context:
        return TrayAction::Restore;
    case QSystemTrayIcon::MiddleClick:
    case QSystemTrayIcon::Unknown:
        break;
    }
    return TrayAction::Ignore;
}

QString TrayTip(const QString& counter)
{
    // The tip's words are fixed; they do not follow the program's version.
    const QString tip = QStringLiteral(" Brindle 1.0 - Msg's Sent: ") + counter;
    return tip.left(MaxTrayTipLength);
}

QIcon GreyedIcon(const QIcon& icon)
{
    QList<QSize> sizes = icon.availableSizes();
    if (sizes.isEmpty())
        sizes = { QSize(16, 16), QSize(22, 22), QSize(24, 24), QSize(32, 32), QSize(48, 48) };
    QIcon greyed;
    for (const QSize& size : sizes) {
        QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                // Halfway to white, so that a dark picture still reads as
                // "off" on a dark panel; two thirds as opaque (what shows at
                // all still shows).
                const int grey = 128 + qGray(line[x]) / 2;
                line[x] = qRgba(grey, grey, grey, (qAlpha(line[x]) * 2 + 2) / 3);
            }
        }
        greyed.addPixmap(QPixmap::fromImage(image));
    }
    return greyed;
}

TrayKeeper::TrayKeeper(QWidget& window, std::function<QString()> counter, QObject* parent)
    : QObject(parent)
    , window_(window)
    , counter_(std::move(counter))
    , available_([] { return QSystemTrayIcon::isSystemTrayAvailable(); })
    , icon_(new QSystemTrayIcon(this))
{
    confirm_.setSingleShot(true);
    confirm_.setInterval(ConfirmDelayMs);
    connect(&confirm_, &QTimer::timeout, this, &TrayKeeper::confirmMinimized);
    iconRemoval_.setSingleShot(true);
    iconRemoval_.setInterval(IconRemovalDelayMs);
    connect(&iconRemoval_, &QTimer::timeout, icon_, &QSystemTrayIcon::hide);
    watch_.setInterval(WatchIntervalMs);
    connect(&watch_, &QTimer::timeout, this, &TrayKeeper::watchTray);
    // The icon reports a click from inside its own mouse handler, and taking
    // the icon away destroys the widget that handler runs in: the report is
    // handled once the click's handling is over.
    connect(
        icon_, &QSystemTrayIcon::activated, this, &TrayKeeper::onActivated, Qt::QueuedConnection);
}

TrayKeeper::~TrayKeeper() = default;

void TrayKeeper::prepare(const QIcon& icon)
{
    colours_ = icon;
    greyed_ = GreyedIcon(icon);
    icon_->setIcon(signedOn_ ? colours_ : greyed_);
}

void TrayKeeper::setSignedOn(bool on)
{
    if (on == signedOn_)
        return;
    signedOn_ = on;
    // Before the load sequence there is no picture to show yet.
    if (!colours_.isNull())
        icon_->setIcon(signedOn_ ? colours_ : greyed_);
}

void TrayKeeper::follow(BotSession& session)
{
    setSignedOn(session.isSignedOn());
    connect(&session, &BotSession::signedOn, this, [this] { setSignedOn(true); });
    // Connected is the socket's state, before the sign-on: any other state
    // means the sign-on is over.
    connect(&session, &BotSession::eventOccurred, this, [this](const SessionEvent& event) {
        const auto* changed = std::get_if<event::StateChanged>(&event);
        if (changed && changed->state != ConnectionState::Connected)
            setSignedOn(false);
    });
}

void TrayKeeper::setTrayAvailable(std::function<bool()> available)
{
    available_ = std::move(available);
}

bool TrayKeeper::trayAvailable() const
{
    return available_ && available_();
}

void TrayKeeper::windowStateChanged()
{
    if (window_.isMinimized() && !hidden_) {
        confirm_.start();
    }
}

void TrayKeeper::confirmMinimized()
{
    // Restored (or closed) again before the manager was done: nothing to do.
    if (hidden_ || !window_.isMinimized() || !window_.isVisible()) {
        return;
    }
    if (!trayAvailable()) {
        Q_EMIT keptOnTaskBar();
        return;
    }
    const QString tip = TrayTip(counter_ ? counter_() : QString());
    iconRemoval_.stop();
    window_.hide();
    hidden_ = true;
    icon_->setToolTip(tip);
    icon_->show();
    watch_.start();
    Q_EMIT hiddenToTray(tip);
}

void TrayKeeper::onActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (DecodeTrayReason(reason) == TrayAction::Restore && hidden_) {
        restore();
    }
}

void TrayKeeper::restore()
{
    watch_.stop();
    confirm_.stop();
    hidden_ = false;
    window_.showNormal();
    window_.raise();
    window_.activateWindow();
    window_.show();
    // Boxes of the window (a notice that came while it was away) were
    // minimized with it by the window manager; they come back with it.
    const QList<QWidget*> children = window_.findChildren<QWidget*>();
    for (QWidget* child : children) {
        if (child->isWindow() && child->isVisible() && child->isMinimized()) {
            child->showNormal();
        }
    }
    // The click that brought the window back is still going on (its button
    // release follows): the icon goes once the click is over, so that the
    // release does not go to an icon that no longer exists.
    iconRemoval_.start();
    Q_EMIT restored();
}

void TrayKeeper::removeIcon()
{
    watch_.stop();
    confirm_.stop();
    iconRemoval_.stop();
    icon_->hide();
}

bool TrayKeeper::isIconShown() const
{
    return icon_->isVisible();
}

void TrayKeeper::watchTray()
{
    // The desktop shell restarted or the tray host quit: the icon is gone,
    // so the window comes back rather than staying out of reach.
    if (hidden_ && !trayAvailable()) {
        restore();
    }
}

} // namespace brindle
