#include "app/historydialog.h"

#include "app/historytimeline.h"
#include "history/historystore.h"
#include "history/historywriter.h"

#include <algorithm>
#include <map>

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace brindle {

namespace {

constexpr qint64 DayMs = 24 * 3600 * 1000;

} // namespace

HistoryDialog::HistoryDialog(const QString& path, HistoryWriter* writer,
    std::function<QStringList()> storedBuddies, std::function<qint64()> now, QWidget* parent)
    : QDialog(parent)
    , path_(path)
    , storedBuddies_(std::move(storedBuddies))
    , now_(now ? std::move(now) : [] { return QDateTime::currentMSecsSinceEpoch(); })
{
    setObjectName(QStringLiteral("HistoryDialog"));
    setWindowTitle(QStringLiteral("Brindle history"));
    resize(760, 560);

    filter_ = new QLineEdit(this);
    filter_->setObjectName(QStringLiteral("Filter"));
    filter_->setPlaceholderText(QStringLiteral("Buddy"));
    filter_->setClearButtonEnabled(true);
    range_ = new QComboBox(this);
    range_->setObjectName(QStringLiteral("Range"));
    range_->addItem(QStringLiteral("24 hours"), 1);
    range_->addItem(QStringLiteral("7 days"), 7);

    timeline_ = new HistoryTimeline;
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(timeline_);
    scroll->setWidgetResizable(true);
    scroll->setMinimumHeight(140);

    events_ = new QTreeWidget(this);
    events_->setObjectName(QStringLiteral("Events"));
    events_->setHeaderLabels({ QStringLiteral("Time"), QStringLiteral("Buddy"),
        QStringLiteral("Event"), QStringLiteral("Group") });
    events_->setRootIsDecorated(false);
    events_->setUniformRowHeights(true);
    events_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);

    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("Problem"));
    problem_->setWordWrap(true);
    problem_->hide();

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Buddy:"), this));
    top->addWidget(filter_, 1);
    top->addWidget(range_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(problem_);
    layout->addWidget(scroll, 2);
    layout->addWidget(events_, 3);

    connect(filter_, &QLineEdit::textChanged, this, &HistoryDialog::reload);
    connect(range_, &QComboBox::currentIndexChanged, this, &HistoryDialog::reload);
    if (writer)
        connect(writer, &HistoryWriter::written, this, &HistoryDialog::reload);
    reload();
}

QString HistoryDialog::problem() const
{
    return problem_->isHidden() ? QString() : problem_->text();
}

void HistoryDialog::reload()
{
    const qint64 now = now_();
    const qint64 days = range_->currentData().toLongLong();
    const qint64 fromMs = now - days * DayMs;
    const QString filter = HistoryName(filter_->text());
    const auto wanted = [&filter](const QString& normalized) {
        return filter.isEmpty() || normalized.contains(filter);
    };

    // The events of one more range before, so that who was online at its
    // start is known.
    QList<HistoryEvent> events;
    std::optional<QList<BuddyLastSeen>> seen;
    HistoryStore store;
    QString problem;
    if (!store.open(path_, HistoryStore::Access::Read)) {
        problem = store.errorText();
    } else {
        if (!store.readEvents(QString(), fromMs - days * DayMs,
                [&events](const HistoryEvent& event) { events.append(event); }))
            problem = store.errorText();
        seen = store.lastSeen();
        store.close();
    }
    problem_->setText(
        problem.isEmpty() ? QString() : QStringLiteral("Cannot read the history: ") + problem);
    problem_->setHidden(problem.isEmpty());

    // The timeline: the buddies of the filter, and the stored list's without
    // events; the file's last-seen times where the events read do not tell.
    TimelineData timeline = BuildTimeline(events, fromMs, now);
    std::map<QString, BuddyLastSeen> lastSeen;
    if (seen) {
        for (const BuddyLastSeen& buddy : *seen)
            lastSeen.emplace(HistoryName(buddy.buddy()), buddy);
    }
    QList<TimelineRow> rows;
    for (TimelineRow& row : timeline.rows) {
        if (!wanted(row.normalized))
            continue;
        rows.append(row);
    }
    const QStringList stored = storedBuddies_ ? storedBuddies_() : QStringList();
    for (const QString& name : stored) {
        const QString normalized = HistoryName(name);
        if (!wanted(normalized)
            || std::any_of(rows.cbegin(), rows.cend(),
                [&normalized](const TimelineRow& row) { return row.normalized == normalized; }))
            continue;
        TimelineRow row;
        row.buddy = name;
        row.normalized = normalized;
        rows.append(row);
    }
    // Buddies seen before the events read still have their row.
    for (const auto& [normalized, buddy] : lastSeen) {
        if (!wanted(normalized)
            || std::any_of(rows.cbegin(), rows.cend(),
                [&normalized](const TimelineRow& row) { return row.normalized == normalized; }))
            continue;
        TimelineRow row;
        row.buddy = buddy.buddy();
        row.normalized = normalized;
        rows.append(row);
    }
    for (TimelineRow& row : rows) {
        const auto found = lastSeen.find(row.normalized);
        if (found == lastSeen.end())
            continue;
        row.onlineAtEnd = found->second.online();
        if (!row.onlineAtEnd) {
            row.onlineSinceMs.reset();
            if (!row.lastSeenMs)
                row.lastSeenMs = found->second.lastSeenMs();
        }
    }
    std::sort(rows.begin(), rows.end(),
        [](const TimelineRow& a, const TimelineRow& b) { return a.normalized < b.normalized; });
    timeline.rows = rows;
    timeline_->setData(timeline, now);

    // The list: the range's events, newest first.
    events_->clear();
    QList<QTreeWidgetItem*> items;
    for (auto it = events.crbegin(); it != events.crend(); ++it) {
        const HistoryEvent& event = *it;
        if (event.timeMs() < fromMs)
            break;
        if (IsBotEvent(event.kind()) ? !filter.isEmpty() : !wanted(event.buddyNormalized()))
            continue;
        auto* item = new QTreeWidgetItem(
            { QDateTime::fromMSecsSinceEpoch(event.timeMs()).toString(QStringLiteral("ddd HH:mm")),
                IsBotEvent(event.kind()) ? event.bot() : event.buddy(),
                HistoryEventWords(event.kind()), event.group() });
        item->setData(0, Qt::UserRole, event.timeMs());
        items.append(item);
    }
    events_->addTopLevelItems(items);
}

} // namespace brindle
