// The notification-area icon the window hides into when it is minimized,
// greyed while the bot is not signed on.
#pragma once

#include <functional>

#include <QIcon>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>

class QWidget;

namespace brindle {

class BotSession;

// What a report from the icon asks of the window.
enum class TrayAction { Restore, Ignore };

// Left click, double click and right click bring the window back; the middle
// button and anything else the tray reports do nothing.
TrayAction DecodeTrayReason(QSystemTrayIcon::ActivationReason reason);

// The icon's tip for the counter's caption: " Brindle <version> - Msg's Sent: "
// and the caption, cut to the 63 characters a tip holds.
QString TrayTip(const QString& counter);
inline constexpr int MaxTrayTipLength = 63;

// The icon as the tray shows it while the bot is not signed on: every size
// of it in lightened grey, a little transparent.
QIcon GreyedIcon(const QIcon& icon);

// Hides the window into the tray when it is minimized and brings it back on
// a click. Where no tray exists the window stays minimized on the task bar,
// and when the tray goes away while the window is hidden the window comes
// back, so it is never hidden with no way back.
class TrayKeeper : public QObject {
    Q_OBJECT
public:
    // The window must outlive the keeper. counter gives the caption the tip
    // is composed from, read at the moment the icon is added.
    TrayKeeper(QWidget& window, std::function<QString()> counter, QObject* parent = nullptr);
    ~TrayKeeper() override;

    // Fills the icon once (the load sequence); the icon stays hidden. It is
    // shown greyed until setSignedOn(true).
    void prepare(const QIcon& icon);
    // Whether the bot is signed on: the icon in its colours, else greyed.
    void setSignedOn(bool on);
    // Follows the session's sign-on and the end of its connection from now
    // on; the session must outlive the keeper or be destroyed with it.
    void follow(BotSession& session);
    bool showsSignedOn() const { return signedOn_; }

    // Whether the desktop has a tray now. Replaceable for a desktop whose
    // tray the toolkit cannot see.
    void setTrayAvailable(std::function<bool()> available);
    bool trayAvailable() const;

    // The window's state changed (its changeEvent). A minimized window is
    // hidden once the window manager has finished minimizing it: hiding it
    // at once can race with the manager's own iconify and leave the window
    // unmapped after the first restore.
    void windowStateChanged();

    // Brings the window back: normal state, in front, shown; the icon goes
    // right after (restored() comes first).
    void restore();
    // Takes the icon away, whether it is shown or not.
    void removeIcon();

    bool isIconShown() const;
    bool isWindowHidden() const { return hidden_; }
    QSystemTrayIcon* icon() const { return icon_; }

    // How long after the minimize the window's state is checked again.
    static constexpr int ConfirmDelayMs = 300;
    // How often the tray's presence is checked while the window is hidden.
    static constexpr int WatchIntervalMs = 500;
    // How long after a restoring click the icon goes: the click is over.
    static constexpr int IconRemovalDelayMs = 250;

Q_SIGNALS:
    // The window was hidden and the icon added with this tip.
    void hiddenToTray(const QString& tip);
    // The window was minimized while no tray exists: it stays on the task bar.
    void keptOnTaskBar();
    // The window came back from the tray.
    void restored();

private:
    void confirmMinimized();
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    void watchTray();

    QWidget& window_;
    std::function<QString()> counter_;
    std::function<bool()> available_;
    QSystemTrayIcon* icon_ = nullptr; // child of this keeper
    // The icon in its colours, and greyed.
    QIcon colours_;
    QIcon greyed_;
    bool signedOn_ = false;
    QTimer confirm_;
    QTimer watch_;
    QTimer iconRemoval_;
    bool hidden_ = false;
};

} // namespace brindle
