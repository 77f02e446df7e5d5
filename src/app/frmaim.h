// The main window: the log-in fields, the message and its recipient, the two
// buddy trees, the counter and the option boxes, and the tray icon.
#pragma once

#include "app/windowlayout.h"
#include "notify/notification.h"
#include "notify/plan.h"
#include "session/botsession.h"
#include "session/initialtexts.h"
#include "settings/botsettings.h"
#include "settings/settingscontrols.h"
#include "settings/settingslocation.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QHash>
#include <QIcon>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QAction;
class QCheckBox;
class QMenuBar;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QTreeView;

class QKeyEvent;

namespace brindle {

class DesktopNotifier;
class HistoryDialog;

class BotSession;
class KeyringPassword;
class CommandLine;
class EditResult;
class SoundPlayer;
class TrayKeeper;
class UnsavedNote;

// Where the window finds its files, and what it asks of the desktop.
struct WindowOptions {
    // The folder of the settings file and the first place of the sound; the
    // program's own folder when empty.
    QString programFolder;
    // Where the settings file goes when the program's folder cannot take it;
    // the user's config folder when empty.
    QString configFolder;
    // Further folders the sound is looked up in.
    QStringList soundFolders;
    // The socket the bot runs on; a real TCP socket when empty (tests).
    SocketFactory socketFactory;
    // The time the bot keeps (not owned, must outlive the window); the
    // event loop's when empty (tests drive a manual one).
    Timeline* timeline = nullptr;
    // Whether a tray exists; empty asks the desktop.
    std::function<bool()> trayAvailable;
    // The one settings file read and saved (--settings); the usual places
    // (SettingsLocation) when empty.
    QString settingsFile;
    // The presence history's file (--history-file); the state folder's when
    // empty.
    QString historyFile;
    // The server box's text at start, over the settings file's (--server);
    // the file's when empty.
    QString server;
};

// The options of the program as built: its own folder and its data folder.
WindowOptions DefaultWindowOptions();
// Those, with what the command line asks of the window.
WindowOptions WindowOptionsFor(const CommandLine& line);

// The window's client area in pixels (7215 by 4995 twips at 15 twips to the
// pixel); the status line sits below it.
inline constexpr int ClientWidth = 7215 / TwipsPerPixel;
inline constexpr int ClientHeight = 4995 / TwipsPerPixel;
inline constexpr int StatusLineHeight = 20;

// The Notify menu's "Pause for an hour".
inline constexpr int PauseMinutes = 60;

// The server box's entries; the first is the default server.
QStringList DefaultServers();

// imgBuddy: six 16 x 16 pictures; 1 "Collapsed", 2 "Expanded", 4 "Away".
struct ImageList {
    static ImageList imgBuddy();
    std::vector<QIcon> pictures; // picture n at n - 1
    QStringList keys; // key of picture n at n - 1, empty when none
    QIcon picture(int number) const;
};

// The program's icon (window and tray) and the banner.
QIcon ProgramIcon();
QIcon BannerPicture();

// The path of the sound file "SP0000.wav": the program's own folder first,
// then the further folders; empty when none holds it.
QString FindSound(const QString& programFolder, const QStringList& soundFolders);
// Whether path names an ordinary file (not empty, not a folder).
bool FileExists(const QString& path);

class frmAIM : public QWidget, public SettingsControls {
    Q_OBJECT
public:
    explicit frmAIM(
        const WindowOptions& options = DefaultWindowOptions(), QWidget* parent = nullptr);
    ~frmAIM() override;

    // SettingsControls
    QString text(SettingsText box) const override;
    void setText(SettingsText box, const QString& text) override;
    int checkValue(SettingsCheck box) const override;
    void setCheckValue(SettingsCheck box, int value) override;
    QList<RuleSettings> changedRules() const override;
    PasswordKeeping passwordKeeping() const override;

    // The status line below the client area.
    void setStatus(const QString& text);
    QString statusText() const;
    TrayKeeper& tray() { return *tray_; }
    BotSession& session() { return *session_; }

Q_SIGNALS:
    // The exit sequence is done: the program ends now.
    void ended();

protected:
    // The context menu of the two trees, by mouse or by keyboard.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The keys the window adds: Ctrl+Tab in the message box, the menu key,
    // Shift+F10 and Delete in the trees. True for a key it took.
    bool keyFilter(QObject* watched, QKeyEvent* key);
    // The delete button and the Delete key: the deletion, and the status
    // line's word of it with the way back; the undo, and whether one is left.
    void deleteSelected();
    void undoDeletion();
    void refreshUndo();
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Says the retry's wait as it is now, and comes back when the next
    // second is reached.
    void showRetryWait();
    // The status line's text, the retry's wait left running.
    void showStatus(const QString& text);
    void buildControls();
    // What a screen reader says of each control: its name and what it does.
    void describeControls();
    QWidget* createControl(const ControlPlace& place);
    void bindSession();
    // The password box and the desktop's keyring (see KeyringPassword).
    void bindKeyring();
    void loadSequence();
    void exitSequence();
    // A notice's box, which never holds the caller: an information box
    // reused while open, or an error box of its own.
    void showNotice(const Notice& notice);
    // What an edit button came to: a rejection in a box that holds the
    // caller until the user dismisses it, or the label it placed opened.
    void showEdit(const EditResult& result);
    // A refused edit's reason, shown as a rejection is.
    void showRejection(const QString& reason);
    void playSound();
    QCheckBox* checkBox(SettingsCheck box) const;
    // The Notify menu's check item a check key is kept in; none for a box.
    QAction* menuItem(SettingsCheck box) const;
    QLineEdit* lineEdit(SettingsText box) const;
    void buildMenus();
    // The events the Notify menu has checked.
    QList<PresenceEvent> chosenEvents() const;
    void setChosenEvents(const QList<PresenceEvent>& events);
    void showPlaceholders();
    void showAbout();
    void showManual();
    void showPopup(PresenceEvent event, const QString& name);
    // The history window: one, kept while the window lives.
    void showHistory();
    // The configuration the bot took shown in the menus and the trees, what
    // is wrong with it in the status line.
    void showConfiguration();
    // The trees shown again under the rules.
    void refreshLooks();
    // The context menu of a group or a buddy of a tree at a point of the
    // screen; nothing for a point outside every row.
    void showTreeMenu(const QModelIndex& index, const QPoint& at);
    // The rule of a group or a buddy, set in the rules (none removes it);
    // saved with the settings as one of the sections changed.
    void setOwnRule(
        SectionRule::Scope scope, const QString& name, const std::optional<NotifyRule>& rule);
    void showRuleDialog(SectionRule::Scope scope, const QString& name, const QString& group);
    void showRunDialog();
    // "Quiet hours…": the general QuietHours, as the Run dialog sets Run.
    void showQuietHoursDialog();
    // A change the settings file would keep, made while Save Settings is
    // off: the status line says it lasts until the end.
    void noteUnsaved();
    // A settings dialog opened in slot, in place of the one there: gone when
    // closed, with its note shown while Save Settings is off (the note's
    // button checks the box).
    template <typename Dialog> Dialog* adoptDialog(QPointer<QDialog>& slot, Dialog* dialog);
    // What a node of the trees looks like under the rules.
    QVariant treeLook(const BuddyTree::Node& node, int role, int picture) const;
    // Has the session open the history's file on the history's thread,
    // once: right after the first frame is shown, or at the first turn of the
    // loop for a window not shown by then.
    void openHistory();

    WindowOptions options_;
    ImageList imgBuddy_;

    // Controls, children of the window. Each one's object name is its control
    // name (text3_ is "Text3"): the settings and the tests find it by that.
    QLabel* label1_ = nullptr;
    QLabel* image1_ = nullptr;
    QLabel* image2_ = nullptr;
    QLabel* label4_ = nullptr;
    QLineEdit* text1_ = nullptr;
    QLineEdit* text2_ = nullptr;
    QComboBox* combo2_ = nullptr;
    QPushButton* command1_ = nullptr;
    QPushButton* command2_ = nullptr;
    QCheckBox* check1_ = nullptr;
    QLineEdit* text3_ = nullptr;
    QPlainTextEdit* text4_ = nullptr;
    QLabel* label2_ = nullptr;
    QTreeView* tvwBuddies_ = nullptr;
    QLabel* label5_ = nullptr;
    QLabel* label6_ = nullptr;
    // The sign-on box while it is open: a second sign-on reuses it.
    QPointer<QMessageBox> noticeBox_;
    QCheckBox* check2_ = nullptr;
    QLabel* label3_ = nullptr;
    QTreeView* tvwSetup_ = nullptr;
    QPushButton* command3_ = nullptr;
    QPushButton* command4_ = nullptr;
    QPushButton* command5_ = nullptr;
    QCheckBox* check3_ = nullptr;
    QPlainTextEdit* text5_ = nullptr;
    QLabel* statusLine_ = nullptr;
    // The menu bar, and the area below it that holds the controls.
    QMenuBar* menuBar_ = nullptr;
    QWidget* client_ = nullptr;
    // The Notify menu: one item per event (in table order), and pop-ups.
    std::vector<QAction*> notifyActions_;
    QAction* popupAction_ = nullptr;
    // The owner's commands, and the pause of every notification.
    QAction* commandsAction_ = nullptr;
    QAction* pauseAction_ = nullptr;
    QAction* undoAction_ = nullptr;
    QAction* resumeAction_ = nullptr;
    DesktopNotifier* notifier_ = nullptr;
    // The password kept in the desktop's keyring, where one answers.
    KeyringPassword* keyring_ = nullptr;
    // The presence history's file is being opened, or open.
    bool historyOpening_ = false;
    QPointer<HistoryDialog> historyDialog_;
    QPointer<QMenu> treeMenu_;
    QPointer<QDialog> ruleDialog_;
    QPointer<QDialog> runDialog_;
    QPointer<QDialog> quietHoursDialog_;
    // The pictures with the mark of an own rule, by picture number.
    mutable QHash<int, QIcon> markedPictures_;
    // What is wrong with the recipients, as last said: it is said once.
    QString recipientsNote_;
    SoundPlayer* sound_ = nullptr;
    TrayKeeper* tray_ = nullptr;

    bool ended_ = false;
    // Whether the status line said why a sign-on sent nothing while "Start
    // Brindle" is off; said again after the box was on.
    bool sendingOffSaid_ = false;

    // The bot; the views show its lists, so they go before it.
    std::unique_ptr<BotSession> session_;
    // A retry's wait in the status line, said again each second until its
    // attempt; any other status stops it.
    std::optional<event::ConnectionLost> retryShown_;
    std::unique_ptr<Alarm> retryTick_;
};

} // namespace brindle
