/*
 * Shows recorded presence as a timeline above an event list and keeps both current while the bot
 * writes more. Showing the window for the first time or changing the range asks for a whole read,
 * which replaces everything held; a commit asks for a later read, whose events are appended. Both
 * answers arrive in takeRead, which updates the events, last sightings and highest event number
 * together and then renders. Typing in the filter renders again from memory without touching the
 * file. Requests are sequenced by wholeRequest_, laterRunning_ and laterWanted_, while stale_ puts
 * reading off until the window is visible.
 */
#include "app/historydialog.h"

#include "app/historyreader.h"
#include "app/historytimeline.h"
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

// The product, 86,400,000, still fits an int, so the arithmetic is done before the widening to
// qint64 without loss.
constexpr qint64 DayMs = 24 * 3600 * 1000;

const QString EmptyText = QStringLiteral(
    "No presence recorded yet: events appear here once the bot has signed on and a listed "
    "buddy's presence changes.");

// The last sightings after one more event, as the file would tell them.
void FollowLastSeen(std::map<QString, BuddyLastSeen>& seen, const QList<HistoryEvent>& read,
    const HistoryEvent& event)
{
    // A buddy's own event replaces the entry outright. Only an offline buddy carries a time: a
    // sign-off at 5000 stores "offline, last seen 5000", while going away stores "online" with no
    // time.
    if (!IsBotEvent(event.kind())) {
        const bool online = LeavesBuddyOnline(event.kind());
        seen.insert_or_assign(event.buddyNormalized(),
            BuddyLastSeen(event.buddy(), online,
                online ? std::nullopt : std::optional<qint64>(event.timeMs())));
        return;
    }
    // A bot event touches just the buddies still held as online; the others keep the time they
    // already have. After a lost connection at 9000 has marked them offline, the next sign-on
    // therefore changes nothing.
    for (auto& [normalized, buddy] : seen) {
        if (!buddy.online())
            continue;
        // The bot's connection ended: whoever was online was last seen then.
        // A sign-on with no end before it (the bot was stopped hard): their
        // own last event is the last sure sighting.
        const auto ownLast = [&read, &normalized]() -> std::optional<qint64> {
            // Searches from the newest event back, so the first match is the buddy's latest. With
            // no match among the events read, the time stays unknown.
            const auto own = std::find_if(read.crbegin(), read.crend(),
                [&normalized](const HistoryEvent& e) { return e.buddyNormalized() == normalized; });
            if (own == read.crend())
                return std::nullopt;
            return own->timeMs();
        };
        // With a buddy idle at 4000 and a bot sign-on at 9000 but no end between them, the
        // sighting becomes 4000; a logout at 9000 would have made it 9000.
        buddy = BuddyLastSeen(buddy.buddy(), false,
            event.kind() == BotEvent::SignOn ? ownLast() : std::optional<qint64>(event.timeMs()));
    }
}

// The item has no parent yet; the tree it is added to takes ownership.
QTreeWidgetItem* EventItem(const HistoryEvent& event)
{
    auto* item = new QTreeWidgetItem(
        { QDateTime::fromMSecsSinceEpoch(event.timeMs()).toString(QStringLiteral("ddd HH:mm")),
            IsBotEvent(event.kind()) ? event.bot() : event.buddy(), HistoryEventWords(event.kind()),
            event.group() });
    // The text shows just weekday and minute, so the exact time is kept beside it.
    item->setData(0, Qt::UserRole, event.timeMs());
    return item;
}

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
    // The item's data is its number of days, which readWhole and readLater multiply by DayMs.
    range_->addItem(QStringLiteral("24 hours"), 1);
    range_->addItem(QStringLiteral("7 days"), 7);

    // Created without a parent because setWidget below hands it to the scroll area, which then
    // owns it.
    timeline_ = new HistoryTimeline;
    scroll_ = new QScrollArea(this);
    scroll_->setWidget(timeline_);
    // The timeline follows the area's width, while its own minimum height, set from the number of
    // rows, makes the area scroll vertically.
    scroll_->setWidgetResizable(true);
    scroll_->setMinimumHeight(140);
    legend_ = new TimelineLegend(this);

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
    empty_ = new QLabel(EmptyText, this);
    empty_->setObjectName(QStringLiteral("Empty"));
    empty_->setWordWrap(true);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->hide();

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Buddy:"), this));
    top->addWidget(filter_, 1);
    top->addWidget(range_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(problem_);
    // The stretch of 5 equals the 2 and 3 of the panes this label stands in for, as hidden widgets
    // take no space.
    layout->addWidget(empty_, 5);
    layout->addWidget(scroll_, 2);
    layout->addWidget(legend_);
    layout->addWidget(events_, 3);

    reader_ = new HistoryReader(path_, this);
    connect(reader_, &HistoryReader::read, this, &HistoryDialog::takeRead);
    // The filter picks among what was read; another range is another read.
    connect(filter_, &QLineEdit::textChanged, this, [this] { render(false, 0); });
    // Connected after the items were added: the first addItem moves the index from -1 to 0, which
    // would otherwise already call reload.
    connect(range_, &QComboBox::currentIndexChanged, this, &HistoryDialog::reload);
    if (writer)
        connect(writer, &HistoryWriter::written, this, &HistoryDialog::committed);
}

// The reader is a child of the dialog, so it is destroyed along with it, and that waits for a read
// still running.
HistoryDialog::~HistoryDialog() = default;

QString HistoryDialog::problem() const
{
    // isHidden tells whether the label itself was hidden, so the answer is the same when the
    // dialog is not on screen.
    return problem_->isHidden() ? QString() : problem_->text();
}

QString HistoryDialog::emptyText() const
{
    return empty_->isHidden() ? QString() : empty_->text();
}

int HistoryDialog::wholeReads() const
{
    return reader_->wholeReads();
}

int HistoryDialog::laterReads() const
{
    return reader_->laterReads();
}

void HistoryDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // stale_ starts out true, which makes the first showing read the file; later showings read
    // only if something marked them out of date.
    if (stale_)
        readWhole();
}

void HistoryDialog::reload()
{
    stale_ = true;
    if (isVisible())
        readWhole();
}

void HistoryDialog::readWhole()
{
    stale_ = false;
    // A later read asked for before this one is left unanswered: this one
    // sees all it would.
    laterWanted_ = false;
    // The clock is read once so that both ends of the picture agree. With 7 days chosen on day
    // 100, the picture starts at day 93 and the read at day 86.
    nowMs_ = now_();
    const qint64 days = range_->currentData().toLongLong();
    fromMs_ = nowMs_ - days * DayMs;
    // The events of one more range before, so that who was online at its
    // start is known.
    wholeRequest_ = reader_->readWhole(fromMs_ - days * DayMs);
}

void HistoryDialog::readLater()
{
    laterWanted_ = false;
    laterRunning_ = true;
    const qint64 days = range_->currentData().toLongLong();
    // Uses the same lower bound as the whole read, since fromMs_ does not move between whole
    // reads; lastId_ keeps out the events already held.
    reader_->readAfter(fromMs_ - days * DayMs, lastId_);
}

// The bot committed events: while the dialog is shown only those are read
// (once the read running has answered); while it is hidden nothing is.
void HistoryDialog::committed()
{
    if (!isVisible()) {
        stale_ = true;
        return;
    }
    // One flag is enough for many commits: the next later read asks for everything after lastId_,
    // so ten commits during one read cost a single further read.
    if (wholeRequest_ != 0 || laterRunning_) {
        laterWanted_ = true;
        return;
    }
    readLater();
}

void HistoryDialog::takeRead(const HistoryRead& result)
{
    if (result.whole) {
        // Only the last whole read asked for counts.
        if (result.request != wholeRequest_)
            return;
        wholeRequest_ = 0;
        read_ = result.events;
        lastSeen_.clear();
        // Keyed by the compared form of the name, which is what timeline rows are looked up by. If
        // two names compare equal, emplace keeps the first.
        for (const BuddyLastSeen& buddy : result.lastSeen)
            lastSeen_.emplace(NameKey::of(buddy.buddy()).text(), buddy);
        lastId_ = result.lastId;
        readProblem_ = result.problem;
        render(false, 0);
    } else {
        laterRunning_ = false;
        // A whole read asked for since sees these events as well.
        if (wholeRequest_ != 0)
            return;
        // A failed later read changes nothing: lastId_ stays, so the next one asks for the same
        // events again.
        if (result.problem.isEmpty()) {
            const qsizetype firstNew = read_.size();
            for (const HistoryEvent& event : result.events) {
                // Runs before the append, so that read_ holds just the earlier events when a bot
                // sign-on looks for a buddy's last one.
                FollowLastSeen(lastSeen_, read_, event);
                read_.append(event);
            }
            lastId_ = result.lastId;
            // The picture's end never moves back, even if the clock does. It advances when no
            // events came, too.
            nowMs_ = std::max(nowMs_, now_());
            render(true, firstNew);
        }
    }
    if (laterWanted_ && isVisible() && wholeRequest_ == 0)
        readLater();
}

// Shows what was read: the timeline again, and the list again or, after
// a later read, the new events put on top.
void HistoryDialog::render(bool appended, qsizetype firstNew)
{
    problem_->setText(readProblem_.isEmpty()
            ? QString()
            : QStringLiteral("Cannot read the history: ") + readProblem_);
    problem_->setHidden(readProblem_.isEmpty());
    showTimeline();

    // The typed text is brought to the same compared form as the names, so the match does not
    // depend on how either is written.
    const QString filter = NameKey::of(filter_->text()).text();
    QList<QTreeWidgetItem*> items;
    // Runs from newest to oldest. With 40 events held and 3 appended, firstNew is 40 and the loop
    // takes 42, 41, 40; a full render passes 0 and walks back through them all.
    for (qsizetype i = read_.size() - 1; i >= firstNew; --i) {
        const HistoryEvent& event = read_.at(i);
        // Stopping here relies on the events being oldest first. Those before fromMs_ only tell
        // the timeline who was online at its start.
        if (event.timeMs() < fromMs_)
            break;
        // The bot's own events belong to no buddy, so any filter hides them.
        const bool shown = IsBotEvent(event.kind())
            ? filter.isEmpty()
            : filter.isEmpty() || event.buddyNormalized().contains(filter);
        if (shown)
            items.append(EventItem(event));
    }
    if (appended) {
        events_->insertTopLevelItems(0, items);
    } else {
        events_->clear();
        events_->addTopLevelItems(items);
    }
    // Judged by what was read and not by the filter: a filter that matches nobody leaves the panes
    // visible.
    showEmpty(read_.isEmpty() && lastSeen_.empty());
    Q_EMIT updated();
}

void HistoryDialog::showEmpty(bool empty)
{
    empty_->setVisible(empty);
    scroll_->setHidden(empty);
    legend_->setHidden(empty);
    events_->setHidden(empty);
}

// The timeline: the buddies of the filter, and the stored list's without
// events; the file's last-seen times where the events read do not tell.
void HistoryDialog::showTimeline()
{
    const QString filter = NameKey::of(filter_->text()).text();
    const auto wanted = [&filter](const QString& normalized) {
        return filter.isEmpty() || normalized.contains(filter);
    };
    // Built from all the events and filtered by row afterwards, because the bot's events decide
    // when every buddy's bars end.
    TimelineData timeline = BuildTimeline(read_, fromMs_, nowMs_);
    QList<TimelineRow> rows;
    for (TimelineRow& row : timeline.rows) {
        if (!wanted(row.normalized))
            continue;
        rows.append(row);
    }
    // Asked again at each render, so changes to the stored list show up with the next one.
    const QStringList stored = storedBuddies_ ? storedBuddies_() : QStringList();
    for (const QString& name : stored) {
        const QString normalized = NameKey::of(name).text();
        // The search covers rows added in this loop as well, so a name stored twice gets one row.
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
    for (const auto& [normalized, buddy] : lastSeen_) {
        if (!wanted(normalized)
            || std::any_of(rows.cbegin(), rows.cend(),
                [&normalized](const TimelineRow& row) { return row.normalized == normalized; }))
            continue;
        TimelineRow row;
        row.buddy = buddy.buddy();
        row.normalized = normalized;
        rows.append(row);
    }
    // The followed sightings overrule the state worked out from events. A buddy online since
    // before the events read becomes online with no start time; for one offline, a time from the
    // events wins over the file's.
    for (TimelineRow& row : rows) {
        const auto found = lastSeen_.find(row.normalized);
        if (found == lastSeen_.end())
            continue;
        row.onlineAtEnd = found->second.online();
        if (!row.onlineAtEnd) {
            row.onlineSinceMs.reset();
            if (!row.lastSeenMs)
                row.lastSeenMs = found->second.lastSeenMs();
        }
    }
    // The rows come from three sources, so they are sorted by compared name to keep their order
    // steady between renders.
    std::sort(rows.begin(), rows.end(),
        [](const TimelineRow& a, const TimelineRow& b) { return a.normalized < b.normalized; });
    timeline.rows = rows;
    timeline_->setData(timeline, nowMs_);
}

} // namespace brindle
