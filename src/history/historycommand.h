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
        : m_kind(kind)
        , m_buddy(buddy)
        , m_since(since)
        , m_json(json)
        , m_file(file)
    {
    }

    Kind kind() const { return m_kind; }
    QString buddy() const { return m_buddy; }
    std::optional<QDate> since() const { return m_since; }
    bool json() const { return m_json; }
    QString file() const { return m_file; }

private:
    Kind m_kind;
    QString m_buddy;
    std::optional<QDate> m_since;
    bool m_json;
    QString m_file;
};

// $XDG_STATE_HOME/brindle/history.sqlite (~/.local/state/brindle/ when the
// variable is unset or not an absolute path).
QString DefaultHistoryFile();

// Prints the answer to out: 0, or 1 with the reason on err (prefixed with
// the program's name) when the history cannot be read.
int RunHistoryCommand(
    const HistoryCommand& command, const QString& program, std::FILE* out, std::FILE* err);

} // namespace brindle
