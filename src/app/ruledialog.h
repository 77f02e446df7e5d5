// The window's dialogs for the notification rules: the rule of one group or
// buddy ("Notifications for NAME…"), and the program run on each event
// ("Run a program…"), with its test run. What the rules look like in the
// trees (greyed, marked, the tool tip) is worded here too.
#pragma once

#include "notify/notification.h"
#include "notify/plan.h"

#include <optional>

#include <QDialog>
#include <QIcon>
#include <QList>
#include <QString>

class QCheckBox;
class QLabel;
class QPushButton;
class QLineEdit;
class QPlainTextEdit;

namespace brindle {

class ProgramRunner;

// The event's item in the Notify menu and in the rule dialog: "Signs on"...
QString EventCaption(PresenceEvent event);

// The keys a rule holds, in the rule dialog's words: "Notifies on: signs on,
// signs off. Person To Msg: alice, {buddy}. Message: own".
QString RuleSummary(const NotifyRule& rule);

// What "Person To Msg" takes, for its tool tips.
QString RecipientsHint();

// "Kept until Brindle ends: Save Settings is off" and the button that turns
// Save Settings on, in a dialog whose changes the settings file would keep.
// The button hides the note and asks for it (turnOn).
class UnsavedNote : public QWidget {
    Q_OBJECT
public:
    explicit UnsavedNote(QWidget* parent = nullptr);

Q_SIGNALS:
    void turnOn();
};

// What applies to a node of the trees, in words: "No notifications", "Own
// rules: ...", the group's rules for a buddy without its own. Empty when the
// general choices apply as they are.
QString RuleToolTip(bool quiet, const std::optional<NotifyRule>& own,
    const std::optional<NotifyRule>& group, const QString& groupName);

// The picture with the small mark of a node that has rules of its own (the
// mark alone when there is no picture).
QIcon MarkedPicture(const QIcon& picture);

// "Notifications for NAME": whether the next rule out applies, else the six
// events, the recipients, the message and the pop-up of this name's own
// rule. Its controls carry object names the tests find them by.
class RuleDialog : public QDialog {
    Q_OBJECT
public:
    // own: the rule the name has now, if any; shown: the events and the
    // pop-up that apply now, shown when it has none; outer: the recipients
    // and message that apply without an own one, shown as hints.
    RuleDialog(const QString& name, bool isGroup, const std::optional<NotifyRule>& own,
        const NotifyRule& shown, QWidget* parent = nullptr);

    // Nothing when "Use the group's / the general settings" is checked; else
    // the rule: the events and the pop-up, and the recipients and message
    // when typed (left empty, the next rule out's apply). A Run of the rule
    // as it was is kept.
    std::optional<NotifyRule> rule() const;

    // Shown by the window while Save Settings is off.
    UnsavedNote* unsavedNote() const { return unsaved_; }

private:
    void updateEnabled();

    std::optional<QString> run_;
    // The rule's QuietHours, which the dialog does not show: kept as it is.
    std::optional<QString> quietHours_;
    // Digest, which the dialog does not show: kept as the rule had it.
    std::optional<int> digest_;
    QCheckBox* useOuter_ = nullptr;
    QList<QCheckBox*> events_;
    QLineEdit* recipients_ = nullptr;
    QPlainTextEdit* message_ = nullptr;
    QCheckBox* popup_ = nullptr;
    // The pop-up box's value is kept only when the rule had one or the box
    // was changed; left alone, it keeps following the next rule out.
    bool popupSet_ = false;
    UnsavedNote* unsaved_ = nullptr;
};

// "Run a program": the program and its arguments, as the Run key holds
// them, and a test run with a sample event that shows how it ended.
class RunDialog : public QDialog {
    Q_OBJECT
public:
    // botName: BRINDLE_BOT of the sample event.
    RunDialog(const QString& command, const QString& botName, QWidget* parent = nullptr);
    ~RunDialog() override;

    QString command() const;
    // Runs the command once with the sample event; the status label shows
    // how it ended ("exit status 0").
    void test();

    // Shown by the window while Save Settings is off.
    UnsavedNote* unsavedNote() const { return unsaved_; }

private:
    QString botName_;
    QLineEdit* command_ = nullptr;
    QLabel* status_ = nullptr;
    ProgramRunner* runner_ = nullptr;
    UnsavedNote* unsaved_ = nullptr;
};

} // namespace brindle
