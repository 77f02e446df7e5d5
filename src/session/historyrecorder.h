// Keeps the session's presence events in the presence history: every
// change of a listed buddy and the bot's own connection events, nothing
// else (no message text, never the password).
#pragma once

#include "commands/ownercommands.h"
#include "session/sessionevent.h"

#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>

namespace brindle {

class HistoryStore;
class HistoryWriter;

// A part of the session, made by it when its configuration keeps the
// history.
class HistoryRecorder : public QObject {
    Q_OBJECT
public:
    // Records into writer, which must outlive it, the events the session
    // hands to record(); botName and now are the session's. A writer that
    // stopped working is tried again at the next sign-on. The owner's "last"
    // command reads the file through a connection of its own, never waiting
    // for the writer's thread.
    HistoryRecorder(HistoryWriter& writer, std::function<QString()> botName,
        std::function<qint64()> now, QObject* parent = nullptr);
    ~HistoryRecorder() override;

    // How long a lookup waits for another connection's lock on the file.
    static constexpr int LookupBusyTimeoutMs = 250;

    void record(const SessionEvent& event);
    // Whether the history works now: the file open and taking events,
    // whatever the settings asked for.
    bool isOn() const;
    // A buddy's last sighting, read from the file; nothing when the file
    // cannot be read or has none.
    std::optional<Sighting> lastSeen(const NameKey& buddy);

private:
    HistoryWriter& writer_;
    std::function<QString()> botName_;
    std::function<qint64()> now_;
    // Between the bot's sign-on and the end of that connection: only its
    // end is recorded, never that of an attempt that did not sign on.
    bool signedOn_ = false;
    // Opened at the first lookup (and again after a failure, or once the
    // writer went on in another file at the path).
    std::unique_ptr<HistoryStore> reader_;
};

} // namespace brindle
