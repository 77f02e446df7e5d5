#include "session/historyrecorder.h"

#include "history/historyevent.h"
#include "history/historystore.h"
#include "history/historywriter.h"

#include <utility>

namespace brindle {

HistoryRecorder::HistoryRecorder(HistoryWriter& writer, std::function<QString()> botName,
    std::function<qint64()> now, QObject* parent)
    : QObject(parent)
    , writer_(writer)
    , botName_(std::move(botName))
    , now_(std::move(now))
{
    // The file was removed or replaced, and the writer went on in the one at
    // the path: so does the lookup. Not before: until the writer lets the
    // old file go, its log lies beside the path, and a connection opened
    // there would take it for the new file's.
    connect(&writer_, &HistoryWriter::reopenedAtPath, this, [this] { reader_.reset(); });
}

HistoryRecorder::~HistoryRecorder() = default;

bool HistoryRecorder::isOn() const
{
    // A file that is no history, cannot be written or failed since is off.
    return writer_.isWorking();
}

std::optional<Sighting> HistoryRecorder::lastSeen(const NameKey& buddy)
{
    if (!reader_) {
        auto reader = std::make_unique<HistoryStore>();
        reader->setBusyTimeout(LookupBusyTimeoutMs);
        if (!reader->open(writer_.path(), HistoryStore::Access::Read))
            return std::nullopt;
        reader_ = std::move(reader);
    }
    std::optional<BuddyLastSeen> seen;
    qint64 lastEventMs = 0;
    if (!reader_->lastSeenOf(buddy, &seen, &lastEventMs)) {
        // Opened afresh next time (a file replaced, a lock held too long).
        reader_.reset();
        return std::nullopt;
    }
    if (!seen)
        return std::nullopt;
    // Not online now, though the history's last word says so (another
    // bot's file, an end never recorded): the buddy's last event is the last
    // sure sighting.
    return Sighting { seen->buddy(), seen->lastSeenMs().value_or(lastEventMs) };
}

void HistoryRecorder::record(const SessionEvent& event)
{
    const QString bot = botName_();
    if (const auto* presence = std::get_if<event::Presence>(&event)) {
        // The change's own time, the one its message's {time} shows.
        const PresenceChange& c = presence->change;
        writer_.record(HistoryEvent::forBuddy(c.kind, c.atMs, bot, c.buddy, c.buddyKey, c.group,
            c.signOnTime, c.idleMinutes, c.userClass, int(presence->plan.messages.size())));
        return;
    }
    const qint64 now = now_();
    if (std::holds_alternative<event::SignedOn>(event)) {
        // A history that could not be written is tried again at each sign-on.
        if (!writer_.isWorking())
            writer_.reopen();
        writer_.record(HistoryEvent::forBot(BotEvent::SignOn, now, bot));
        signedOn_ = true;
    } else if (std::holds_alternative<event::ConnectionLost>(event)
        || std::holds_alternative<event::ConnectionEnded>(event)) {
        // An attempt that never signed on ends nothing the history shows.
        if (std::exchange(signedOn_, false))
            writer_.record(HistoryEvent::forBot(BotEvent::Lost, now, bot));
    } else if (std::holds_alternative<event::LoggedOut>(event)) {
        if (std::exchange(signedOn_, false))
            writer_.record(HistoryEvent::forBot(BotEvent::Logout, now, bot));
    }
}

} // namespace brindle
