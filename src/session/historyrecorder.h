// Keeps the session's presence events in the presence history: every
// change of a listed buddy and the bot's own connection events, nothing
// else (no message text, never the password).
#pragma once

#include "session/sessionevent.h"

#include <QObject>

namespace brindle {

class BotSession;
class HistoryWriter;

class HistoryRecorder : public QObject {
    Q_OBJECT
public:
    // Records what session reports into writer; both must outlive it. A
    // writer that stopped working is tried again at the next sign-on.
    HistoryRecorder(BotSession& session, HistoryWriter& writer, QObject* parent = nullptr);

private:
    void record(const SessionEvent& event);

    BotSession& session_;
    HistoryWriter& writer_;
    // Between the bot's sign-on and the end of that connection: only its
    // end is recorded, never that of an attempt that did not sign on.
    bool signedOn_ = false;
};

} // namespace brindle
