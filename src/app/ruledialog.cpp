/*
 * Builds the dialogs that edit one group's or buddy's notification rule and the command run on
 * events, and puts rules into words and marks for display. A dialog fills its widgets from the
 * constructor's arguments, and rule() and command() read them back on request, so a caller must
 * ask while the dialog still exists. An unset optional in a rule leaves that key to the next rule
 * out; RuleSummary skips such keys, and rule() takes care not to set them by accident. A test run
 * goes from the command box through the parser to ProgramRunner, whose ended signal brings the
 * result back to the status label.
 */
#include "app/ruledialog.h"

#include "app/accessible.h"
#include "notify/runenvironment.h"
#include "runner/commandwords.h"
#include "runner/programrunner.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace brindle {

namespace {

// The sample event a test run gets.
QProcessEnvironment SampleEvent(const QString& botName)
{
    return RunEnvironment(PresenceEvent::SignOn, QStringLiteral("Sample Buddy"),
        QStringLiteral("Buddies"), QDateTime::currentMSecsSinceEpoch(), botName);
}

// Both buttons only close the dialog with a result code; nothing is stored here. The box belongs
// to the dialog, but the caller still has to add it to a layout.
QDialogButtonBox* OkCancel(QDialog* dialog)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    Describe(buttons->button(QDialogButtonBox::Ok), QStringLiteral("OK"),
        QStringLiteral("Keeps the changes and closes the dialog"));
    Describe(buttons->button(QDialogButtonBox::Cancel), QStringLiteral("Cancel"),
        QStringLiteral("Closes the dialog without changing anything"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

} // namespace

// RuleSummary lower-cases these captions and joins them with commas, so each has to read well in a
// list as well as on a check box.
QString EventCaption(PresenceEvent event)
{
    switch (event) {
    case PresenceEvent::SignOn:
        return QStringLiteral("Signs on");
    case PresenceEvent::SignOff:
        return QStringLiteral("Signs off");
    case PresenceEvent::Back:
        return QStringLiteral("Back from away");
    case PresenceEvent::Unidle:
        return QStringLiteral("No longer idle");
    case PresenceEvent::Away:
        return QStringLiteral("Goes away");
    case PresenceEvent::Idle:
        return QStringLiteral("Goes idle");
    }
    // Reached only by a value outside the listed events. With no default case, a compiler that
    // checks switches can point out an event added later.
    return {};
}

// Each key that is set adds one piece, and the pieces are joined by a full stop and a space with
// none at the end. A rule with only SignOn and pop-ups false gives "Notifies on: signs on. Desktop
// pop-ups: off"; one with none of these keys set gives an empty string.
QString RuleSummary(const NotifyRule& rule)
{
    QStringList keys;
    // A list that is set but empty is a choice of its own, shown as "nothing"; an unset one is
    // left out altogether.
    if (rule.events) {
        QStringList words;
        for (const PresenceEvent event : *rule.events)
            words << EventCaption(event).toLower();
        keys << QStringLiteral("Notifies on: ")
                + (words.isEmpty() ? QStringLiteral("nothing") : words.join(QStringLiteral(", ")));
    }
    if (rule.recipients)
        keys << QStringLiteral("Person To Msg: ") + rule.recipients->trimmed();
    if (rule.message)
        keys << QStringLiteral("Message: own");
    if (rule.popup)
        keys << (*rule.popup ? QStringLiteral("Desktop pop-ups: on")
                             : QStringLiteral("Desktop pop-ups: off"));
    // A blank command still counts as set: it says that no program runs, which differs from having
    // no Run key. The command itself is not shown.
    if (rule.run)
        keys << (rule.run->trimmed().isEmpty() ? QStringLiteral("Run a program: none")
                                               : QStringLiteral("Run a program: own"));
    if (rule.quietHours)
        keys << QStringLiteral("Quiet hours: ")
                + (rule.quietHours->isEmpty() ? QStringLiteral("none") : *rule.quietHours);
    return keys.join(QStringLiteral(". "));
}

QString RecipientsHint()
{
    return QStringLiteral("Up to %1 screen names, separated by commas; {buddy} stands for the "
                          "buddy the message is about")
        .arg(MaxRecipients);
}

UnsavedNote::UnsavedNote(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("UnsavedNote"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* text = new QLabel(QStringLiteral("Kept until Brindle ends: Save Settings is off"), this);
    text->setObjectName(QStringLiteral("UnsavedText"));
    text->setWordWrap(true);
    row->addWidget(text, 1);
    auto* button = new QPushButton(QStringLiteral("Turn Save Settings on"), this);
    button->setObjectName(QStringLiteral("TurnSaveSettingsOn"));
    // Return accepts the dialog, not this.
    button->setAutoDefault(false);
    Describe(button, QStringLiteral("Turn Save Settings on"),
        QStringLiteral("Checks Save Settings, so that the settings file keeps the changes"));
    row->addWidget(button);
    // The note hides before the signal goes out, so directly connected slots already find it
    // hidden. It changes no setting itself; whoever receives turnOn must do that.
    connect(button, &QPushButton::clicked, this, [this] {
        hide();
        Q_EMIT turnOn();
    });
}

// Lines come in a fixed order: quiet, own, group. Own and group rules both appear if both are
// passed, so the caller decides whether the group's apply. The summary is appended after arg() has
// run, so a "%1" inside a rule's text stays as it is.
QString RuleToolTip(bool quiet, const std::optional<NotifyRule>& own,
    const std::optional<NotifyRule>& group, const QString& groupName)
{
    QStringList lines;
    if (quiet)
        lines << QStringLiteral("No notifications");
    if (own)
        lines << QStringLiteral("Own rules. ") + RuleSummary(*own);
    if (group)
        lines << QStringLiteral("Rules of group %1. ").arg(groupName) + RuleSummary(*group);
    return lines.join(QLatin1Char('\n'));
}

QIcon MarkedPicture(const QIcon& picture)
{
    constexpr int Size = 16;
    QPixmap marked(Size, Size);
    // A new pixmap's contents are undefined, so without this the area around the dot could show
    // garbage when there is no picture.
    marked.fill(Qt::transparent);
    QPainter painter(&marked);
    if (!picture.isNull())
        painter.drawPixmap(0, 0, picture.pixmap(Size, Size));
    // A dot in the lower right corner, ringed so it shows on any picture.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(QColor(214, 120, 0));
    // The circle spans 8.5 to 15.5 both ways, and the 1 wide pen adds half a pixel on each side,
    // so the ring reaches from 8 to 16 and just fits the pixmap.
    painter.drawEllipse(QRectF(Size - 7.5, Size - 7.5, 7, 7));
    // Painting has to end before the pixmap is copied into the icon.
    painter.end();
    return QIcon(marked);
}

// Values the name sets itself go into the widgets as content; those that merely apply come from
// shown. Run, QuietHours and Digest have no widget here and are held in members so that rule() can
// put them back.
RuleDialog::RuleDialog(const QString& name, bool isGroup, const std::optional<NotifyRule>& own,
    const NotifyRule& shown, QWidget* parent)
    : QDialog(parent)
    , run_(own ? own->run : std::nullopt)
    , quietHours_(own ? own->quietHours : std::nullopt)
    , digest_(own ? own->digest : std::nullopt)
{
    setObjectName(QStringLiteral("RuleDialog"));
    setWindowTitle(QStringLiteral("Notifications for ") + name);
    auto* layout = new QVBoxLayout(this);

    useOuter_ = new QCheckBox(isGroup ? QStringLiteral("Use the general settings")
                                      : QStringLiteral("Use the group's settings"),
        this);
    useOuter_->setObjectName(QStringLiteral("UseOuter"));
    useOuter_->setChecked(!own);
    Describe(useOuter_, useOuter_->text(),
        isGroup ? QStringLiteral("When checked, the group has no rule of its own and follows "
                                 "the general settings")
                : QStringLiteral("When checked, the buddy has no rule of its own and follows "
                                 "its group's settings"));
    layout->addWidget(useOuter_);

    auto* events = new QGroupBox(QStringLiteral("Notify when the buddy"), this);
    auto* grid = new QGridLayout(events);
    // When the name has no events of its own, shown.events is dereferenced directly, so the caller
    // must have set it.
    const QList<PresenceEvent> chosen = own && own->events ? *own->events : *shown.events;
    // The boxes are made in the order of AllPresenceEvents, and rule() depends on it to turn a
    // box's index back into its event.
    for (const PresenceEvent event : AllPresenceEvents) {
        auto* check = new QCheckBox(EventCaption(event), events);
        check->setObjectName(QStringLiteral("Notify_") + PresenceWord(event));
        check->setChecked(chosen.contains(event));
        Describe(check, EventCaption(event),
            QStringLiteral("When checked, the message is sent when the buddy ")
                + PresenceText(event));
        // The list's size before the append is this box's index, filling two columns row by row:
        // index 0 goes to row 0, column 0, index 3 to row 1, column 1. Appending first would shift
        // every box by one.
        grid->addWidget(check, int(events_.size()) / 2, int(events_.size()) % 2);
        events_.append(check);
    }
    layout->addWidget(events);

    auto* form = new QFormLayout;
    recipients_ = new QLineEdit(own && own->recipients ? *own->recipients : QString(), this);
    recipients_->setObjectName(QStringLiteral("RuleUser"));
    // A placeholder is not part of text(), so an inherited value shown here never ends up in the
    // rule.
    recipients_->setPlaceholderText(shown.recipients.value_or(QString()));
    recipients_->setToolTip(RecipientsHint());
    Describe(recipients_, QStringLiteral("Person To Msg"),
        RecipientsHint() + QStringLiteral("; left empty, those of the next rule out"));
    form->addRow(QStringLiteral("Person To Msg:"), recipients_);
    message_ = new QPlainTextEdit(own && own->message ? *own->message : QString(), this);
    message_->setObjectName(QStringLiteral("RuleMsg"));
    message_->setPlaceholderText(shown.message.value_or(QString()));
    // Tab moves on to the next control instead of typing a tab into the message.
    message_->setTabChangesFocus(true);
    Describe(message_, QStringLiteral("Message"),
        QStringLiteral("The message sent on these events; left empty, that of the next rule "
                       "out"));
    form->addRow(QStringLiteral("Message:"), message_);
    layout->addLayout(form);

    popup_ = new QCheckBox(QStringLiteral("Desktop pop-ups"), this);
    popup_->setObjectName(QStringLiteral("RulePopup"));
    popup_->setChecked(own && own->popup ? *own->popup : shown.popup.value_or(false));
    // Remembers whether the value is the name's own. With own->popup unset and shown.popup true,
    // the box starts checked but popupSet_ is false, so rule() leaves the key unset.
    popupSet_ = own && own->popup;
    Describe(popup_, QStringLiteral("Desktop pop-ups"),
        QStringLiteral("When checked, each of these events also shows a desktop pop-up; left "
                       "alone, it follows the next rule out"));
    layout->addWidget(popup_);

    unsaved_ = new UnsavedNote(this);
    layout->addWidget(unsaved_);
    layout->addWidget(OkCancel(this));
    // Connected after the initial setChecked, which would otherwise count as a change by the user.
    // Checking and unchecking again still leaves popupSet_ true, fixing the value even though it
    // looks the same.
    connect(popup_, &QCheckBox::toggled, this, [this] { popupSet_ = true; });
    connect(useOuter_, &QCheckBox::toggled, this, &RuleDialog::updateEnabled);
    // The box got its state before the connection existed, so the first update is made by hand.
    updateEnabled();
}

// Controls are disabled but not cleared, so what was typed is back when the box is unchecked
// again.
void RuleDialog::updateEnabled()
{
    const bool own = !useOuter_->isChecked();
    for (QCheckBox* check : std::as_const(events_))
        check->setEnabled(own);
    recipients_->setEnabled(own);
    message_->setEnabled(own);
    popup_->setEnabled(own);
}

std::optional<NotifyRule> RuleDialog::rule() const
{
    // The whole rule goes, including the Run, QuietHours and Digest values kept from before.
    if (useOuter_->isChecked())
        return std::nullopt;
    NotifyRule rule;
    QList<PresenceEvent> events;
    for (qsizetype i = 0; i < events_.size(); ++i) {
        if (events_[i]->isChecked())
            events.append(AllPresenceEvents[i]);
    }
    // Set even when no box is checked: an empty list means no events, not the next rule's. Events
    // that came from shown become the name's own here too.
    rule.events = events;
    // Trimming serves only the test; the text is stored as typed.
    if (!recipients_->text().trimmed().isEmpty())
        rule.recipients = recipients_->text();
    // Line ends as the bot sends them, as in the window's message box.
    QString message = message_->toPlainText();
    // Not trimmed, so a message of spaces alone counts as one. The editor returns bare line feeds:
    // "Hi\nthere" is stored as "Hi\r\nthere".
    if (!message.isEmpty())
        rule.message = message.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    if (popupSet_)
        rule.popup = popup_->isChecked();
    rule.run = run_;
    rule.quietHours = quietHours_;
    rule.digest = digest_;
    return rule;
}

RunDialog::RunDialog(const QString& command, const QString& botName, QWidget* parent)
    : QDialog(parent)
    , botName_(botName)
    , runner_(new ProgramRunner(this))
{
    setObjectName(QStringLiteral("RunDialog"));
    setWindowTitle(QStringLiteral("Run a program"));
    auto* layout = new QVBoxLayout(this);
    auto* hint = new QLabel(QStringLiteral("A program and its arguments, run on each event "
                                           "(quotes and backslashes as in a shell; no shell "
                                           "runs it). It gets BRINDLE_EVENT, BRINDLE_BUDDY and "
                                           "the other BRINDLE_ variables."),
        this);
    hint->setWordWrap(true);
    layout->addWidget(hint);

    auto* row = new QHBoxLayout;
    command_ = new QLineEdit(command, this);
    command_->setObjectName(QStringLiteral("RunCommand"));
    Describe(command_, QStringLiteral("Program"),
        QStringLiteral("The program and its arguments run on each event; empty runs none"));
    row->addWidget(command_);
    auto* testButton = new QPushButton(QStringLiteral("Test"), this);
    testButton->setObjectName(QStringLiteral("RunTest"));
    // Return in the box accepts the dialog, not a test run.
    testButton->setAutoDefault(false);
    Describe(testButton, QStringLiteral("Test"),
        QStringLiteral("Runs the program once with a sample event and says how it ended"));
    row->addWidget(testButton);
    layout->addLayout(row);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("RunStatus"));
    // The label shows a line that the program printed; plain text keeps any markup in it from
    // being interpreted.
    status_->setTextFormat(Qt::PlainText);
    Describe(
        status_, QStringLiteral("Test result"), QStringLiteral("How the program's test run ended"));
    layout->addWidget(status_);
    unsaved_ = new UnsavedNote(this);
    layout->addWidget(unsaved_);
    layout->addWidget(OkCancel(this));

    connect(testButton, &QPushButton::clicked, this, &RunDialog::test);
    // The outcome's first line follows the status if there is one: "exit status 0" and "hello"
    // give "exit status 0: hello".
    connect(runner_, &ProgramRunner::ended, this, [this](const RunOutcome& outcome) {
        const QString status = RunStatusText(outcome);
        status_->setText(outcome.firstLine.isEmpty()
                ? status
                : status + QStringLiteral(": ") + outcome.firstLine);
    });
}

// The runner, a child, ends what still runs as it goes.
RunDialog::~RunDialog() = default;

// A box holding only spaces gives an empty string, the value for no program.
QString RunDialog::command() const
{
    return command_->text().trimmed();
}

// Uses the box as it stands, so a command can be tried before it is accepted. A parse error or an
// empty word list ends in a message without reaching the runner.
void RunDialog::test()
{
    const CommandWords words = ParseCommandLine(command());
    if (!words.ok()) {
        status_->setText(words.error);
        return;
    }
    if (words.words.isEmpty()) {
        status_->setText(QStringLiteral("No program to run"));
        return;
    }
    // Set before the run starts, so it cannot overwrite a result that arrives while run() is still
    // working.
    status_->setText(QStringLiteral("Running..."));
    runner_->run(words.words, SampleEvent(botName_));
}

} // namespace brindle
