// How often an owner's commands are answered and a stranger's message is
// logged, on a clock the caller hands in (tests give a manual one).
#pragma once

#include "facts/namekey.h"

#include <functional>
#include <optional>

#include <QHash>
#include <QList>
#include <QString>

namespace brindle {

class CommandLimits {
public:
    static constexpr int CommandsPerMinute = 10;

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
    // in any minute.
    Verdict ownerCommand(const NameKey& owner);
    // Whether a stranger's message is logged now: once an hour per sender.
    bool logStranger(const NameKey& sender);

private:
    struct Owner {
        // When the commands of the last minute were answered, oldest first.
        QList<qint64> answered;
        std::optional<qint64> droppedLogged;
    };
    Clock clock_;
    QHash<NameKey, Owner> owners_;
    QHash<NameKey, qint64> strangersLogged_;
};

// The log lines (category brindle.commands); the message itself is never
// logged.
QString StrangerIgnoredLine(const QString& sender);
QString CommandsDroppedLine(const QString& owner);

} // namespace brindle
