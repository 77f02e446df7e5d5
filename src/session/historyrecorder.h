// Keeps the session's presence events in the presence history: every
// change of a listed buddy and the bot's own connection events, nothing
// else (no message text, never the password).
#pragma once

#include "commands/ownercommands.h"
#include "session/sessionevent.h"

#include <memory>
#include <optional>

#include <QObject>
#include <QPointer>

namespace brindle {

class BotSession;
class HistoryStore;
class HistoryWriter;

class HistoryRecorder : public QObject {
    Q_OBJECT
public:
    // Records what session reports into writer; both must outlive it. A
    // writer that stopped working is tried again at the next sign-on. The
    // session's "last" command reads the file through a connection of its
    // own, never waiting for the writer's thread.
    HistoryRecorder(BotSession& session, HistoryWriter& writer, QObject* parent = nullptr);
    ~HistoryRecorder() override;

    // How long a lookup waits for another connection's lock on the file.
    static constexpr int LookupBusyTimeoutMs = 250;

private:
    void record(const SessionEvent& event);
    std::optional<Sighting> lastSeen(const NameKey& buddy);

    BotSession& session_;
    HistoryWriter& writer_;
    // Between the bot's sign-on and the end of that connection: only its
    // end is recorded, never that of an attempt that did not sign on.
    bool signedOn_ = false;
    // The session the lookup was given to, while it exists.
    QPointer<BotSession> lookupGiven_;
    // Opened at the first lookup (and again after a failure, or once the
    // writer went on in another file at the path).
    std::unique_ptr<HistoryStore> reader_;
};

} // namespace brindle
