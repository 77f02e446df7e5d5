#include "app/quiethoursdialog.h"

#include "app/accessible.h"
#include "app/ruledialog.h"
#include "notify/quiethours.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QTime>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace brindle {

namespace {

QTime TimeOf(int minutes)
{
    return QTime(minutes / 60, minutes % 60);
}

int MinutesOf(const QTime& time)
{
    return time.hour() * 60 + time.minute();
}

} // namespace

QuietHoursDialog::QuietHoursDialog(const QString& hours, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("QuietHoursDialog"));
    setWindowTitle(QStringLiteral("Quiet hours"));
    const std::optional<QuietHours> held = ParseQuietHours(hours).hours;
    const QuietHours shown = held.value_or(QuietHours(23 * 60, 7 * 60));

    auto* layout = new QVBoxLayout(this);
    auto* hint = new QLabel(QStringLiteral("Every day between these times (local time) no "
                                           "message, pop-up, sound or program; at the end each "
                                           "recipient gets one summary of what happened."),
        this);
    hint->setWordWrap(true);
    layout->addWidget(hint);

    off_ = new QCheckBox(QStringLiteral("&No quiet hours"), this);
    off_->setObjectName(QStringLiteral("QuietHoursOff"));
    off_->setChecked(!held);
    Describe(off_, QStringLiteral("No quiet hours"),
        QStringLiteral("When checked, notifications go at any time of day"));
    layout->addWidget(off_);

    auto* form = new QFormLayout;
    const auto timeBox = [this](const char* name, int minutes, const QString& accessible,
                             const QString& description) {
        auto* box = new QTimeEdit(TimeOf(minutes), this);
        box->setObjectName(QString::fromLatin1(name));
        box->setDisplayFormat(QStringLiteral("HH:mm"));
        Describe(box, accessible, description);
        return box;
    };
    from_ = timeBox("QuietHoursFrom", shown.fromMinutes(), QStringLiteral("Quiet hours from"),
        QStringLiteral("When the quiet hours start each day, local time"));
    to_ = timeBox("QuietHoursTo", shown.toMinutes(), QStringLiteral("Quiet hours to"),
        QStringLiteral("When the quiet hours end and the summaries go, local time; earlier than "
                       "the start: on the next day"));
    form->addRow(QStringLiteral("&From:"), from_);
    form->addRow(QStringLiteral("&To:"), to_);
    layout->addLayout(form);

    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("QuietHoursProblem"));
    problem_->setTextFormat(Qt::PlainText);
    layout->addWidget(problem_);
    unsaved_ = new UnsavedNote(this);
    layout->addWidget(unsaved_);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons_);

    connect(off_, &QCheckBox::toggled, this, &QuietHoursDialog::update);
    connect(from_, &QTimeEdit::timeChanged, this, &QuietHoursDialog::update);
    connect(to_, &QTimeEdit::timeChanged, this, &QuietHoursDialog::update);
    update();
}

QString QuietHoursDialog::hours() const
{
    if (off_->isChecked())
        return {};
    return QuietHours(MinutesOf(from_->time()), MinutesOf(to_->time())).text();
}

void QuietHoursDialog::update()
{
    const bool on = !off_->isChecked();
    from_->setEnabled(on);
    to_->setEnabled(on);
    // The same start and end are no quiet hours: OK waits for a change.
    const bool same = on && MinutesOf(from_->time()) == MinutesOf(to_->time());
    problem_->setText(
        same ? QStringLiteral("The quiet hours start and end at the same time") : QString());
    problem_->setVisible(same);
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(!same);
}

} // namespace brindle
