// How often an owner's commands are answered and a stranger's message is
// logged, on a clock the caller hands in (tests give a manual one).
#pragma once

#include "facts/namekey.h"

#include <deque>
#include <functional>
#include <optional>

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace brindle {

class CommandLimits {
public:
    static constexpr int CommandsPerMinute = 10;
    // The most strangers remembered as logged within the hour: past it the
    // one logged longest ago is forgotten (and may be logged again), so a
    // flood of names costs bounded memory.
    static constexpr qsizetype MaxStrangersKept = 1024;

    // Milliseconds on a clock that never goes back.
    using Clock = std::function<qint64()>;
    explicit CommandLimits(Clock clock);

    enum class Verdict {
        Answer,
        // Dropped; the first drop of a minute says so in a log line.
        DropAndLog,
        DropSilently,
    };
    // An owner's command, counted when answered: at most CommandsPerMinute
    // reply IMs in any minute (a command is answered while the owner's IMs
    // of the last minute are fewer).
    Verdict ownerCommand(const NameKey& owner);
    // The answer to the command just answered took ims IMs: the ones past
    // the first count too, so an owner's replies on the wire stay bounded.
    void repliedWith(const NameKey& owner, qsizetype ims);
    // Whether a stranger's message is logged now: once an hour per sender,
    // in constant time whatever the number of senders.
    bool logStranger(const NameKey& sender);
    // How many strangers are remembered as logged.
    qsizetype strangersKept() const { return strangersLogged_.size(); }

private:
    struct Owner {
        // When the commands of the last minute were answered, oldest first.
        QList<qint64> answered;
        std::optional<qint64> droppedLogged;
    };
    Clock clock_;
    QHash<NameKey, Owner> owners_;
    // The strangers logged within the hour, and the same with the time of
    // each line, oldest first: each name is in both once.
    QSet<NameKey> strangersLogged_;
    std::deque<std::pair<qint64, NameKey>> strangerLines_;
};

// The log lines (category brindle.commands); the message itself is never
// logged.
QString StrangerIgnoredLine(const QString& sender);
QString CommandsDroppedLine(const QString& owner);

} // namespace brindle
