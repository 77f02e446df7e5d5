// One incoming message through the owner's commands: whether it is read at
// all, who is answered and how often, the replies and the pause they ask
// for. No connection and no clock of its own: the session hands in the
// message, the owners and the facts, and does what comes out.
#pragma once

#include "commands/commandlimits.h"
#include "commands/errands.h"
#include "commands/ownercommands.h"
#include "protocol/servermessage.h"

#include <functional>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>

namespace brindle {

class CommandDesk {
public:
    // clock: milliseconds on a clock that never goes back (the limits').
    explicit CommandDesk(CommandLimits::Clock clock);

    // The owner's watches and messages left (next, forget, tell, untell)
    // are answered by errands (not owned); without, those words are
    // unknown.
    void setErrands(Errands* errands) { errands_ = errands; }

    // Off, every message is ignored without a word.
    void setEnabled(bool on) { enabled_ = on; }
    bool enabled() const { return enabled_; }

    struct Outcome {
        enum class Note {
            None,
            // A message from someone not among the owners (said once an hour
            // per sender).
            StrangerIgnored,
            // An owner's command over the limit (said once a minute).
            CommandsDropped,
        };
        Note note = Note::None;
        // toc_send_im commands to the sender, in order.
        QList<QByteArray> replies;
        std::optional<PauseChange> pause;
        // Automatic IMs to send after the replies (a message left for a
        // buddy online now), and what they told.
        QList<ErrandIm> ims;
        QList<ErrandTold> told;
    };
    // A message as the server sent it; owners: the keys of the general
    // "Person To Msg". facts is asked only for a command that is answered.
    Outcome take(const server::InstantMessage& message, const QList<NameKey>& owners,
        const std::function<CommandFacts()>& facts);

private:
    CommandLimits limits_;
    Errands* errands_ = nullptr;
    bool enabled_ = true;
};

} // namespace brindle
