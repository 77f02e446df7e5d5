// How one run of a program named by Run ended: a fact the runner reports and
// the front ends and the log show, worded by the runner's RunStatusText.
#pragma once

#include <QMetaType>
#include <QString>

namespace brindle {

struct RunOutcome {
    enum class End {
        Exited, // with exitCode
        CouldNotStart, // detail: the system's reason, or why it was not tried
        TimedOut, // ended after timeLimitMs
        Killed, // by a signal it did not ask for
        NotSplit, // the Run value could not be split into words: detail says why
    };
    QString program; // as the user named it
    End end = End::Exited;
    int exitCode = 0;
    int timeLimitMs = 0;
    QString detail;
    // The first line of what it wrote to its output and error output
    // together, at most ProgramRunner::OutputLimit bytes of it.
    QString firstLine;

    bool succeeded() const { return end == End::Exited && exitCode == 0; }
    bool operator==(const RunOutcome&) const = default;
};

} // namespace brindle

Q_DECLARE_METATYPE(brindle::RunOutcome)
