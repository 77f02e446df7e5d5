// "--history" and "--last-seen": the history read and printed without a
// display and without connecting.
#pragma once

#include <cstdio>
#include <optional>

#include <QDate>
#include <QString>

namespace brindle {

class HistoryCommand {
public:
    enum class Kind {
        // The events, oldest first.
        Events,
        // One line per buddy ever recorded.
        LastSeen,
    };

    // buddy: only this buddy's events (any spelling of the name), or all when
    // empty. since: from the start of that day, local time. file: the
    // history file, or the usual one when empty.
    HistoryCommand(
        Kind kind, const QString& buddy, std::optional<QDate> since, bool json, const QString& file)
        : kind_(kind)
        , buddy_(buddy)
        , since_(since)
        , json_(json)
        , file_(file)
    {
    }

    Kind kind() const { return kind_; }
    QString buddy() const { return buddy_; }
    std::optional<QDate> since() const { return since_; }
    bool json() const { return json_; }
    QString file() const { return file_; }

private:
    Kind kind_;
    QString buddy_;
    std::optional<QDate> since_;
    bool json_;
    QString file_;
};

// $XDG_STATE_HOME/brindle/history.sqlite (~/.local/state/brindle/ when the
// variable is unset or not an absolute path).
QString DefaultHistoryFile();

// Prints the answer to out: 0, or 1 with the reason on err (prefixed with
// the program's name) when the history cannot be read.
int RunHistoryCommand(
    const HistoryCommand& command, const QString& program, std::FILE* out, std::FILE* err);

} // namespace brindle
