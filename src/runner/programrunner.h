// The programs the user names in the Run key, started for each event beside
// the bot's loop and never waited for on it. They go through QProcess, the
// standard way to start a program from Qt: the words go to the program as
// they are, with no shell in between to expand or reinterpret them, and its
// end and output come back as signals on the loop.
#pragma once

#include "facts/runoutcome.h"

#include <deque>
#include <vector>

#include <QObject>
#include <QProcessEnvironment>
#include <QStringList>

namespace brindle {

// "exit status 3", "could not start: <why>", "ended after 10 s", "killed by a
// signal", or for a value that is no words the reason alone; "exit status 0"
// when it succeeded.
QString RunStatusText(const RunOutcome& outcome);
// "program: status: first line", the warning about a run that failed.
QString WarningText(const RunOutcome& outcome);

class ProgramRunner : public QObject {
    Q_OBJECT
public:
    // A storm of events must not start a storm of programs: this many run at
    // once, this many more wait their turn in order, the rest are given up.
    static constexpr int MaxRunning = 4;
    static constexpr int MaxWaiting = 100;
    // A run is sent SIGTERM after the time limit and SIGKILL after the grace.
    static constexpr int TimeLimitMs = 10'000;
    static constexpr int KillGraceMs = 2'000;
    // How often a run whose program has ended looks whether what the
    // program left behind (its process group) is gone.
    static constexpr int GroupPollMs = 20;
    // The output kept of a run: enough for its first line; the rest is read
    // and dropped so the program never blocks on a full pipe.
    static constexpr qsizetype OutputLimit = 4096;

    explicit ProgramRunner(QObject* parent = nullptr);
    // Ends what still runs at once (finish(0)).
    ~ProgramRunner() override;

    // Runs words.first() with the rest as its arguments, stdin from
    // /dev/null, in this process's environment plus extra. An empty list runs
    // nothing, as does any run after finish(). A program named by a relative
    // path is not started (see RelativeProgramError).
    //
    // The program starts as a program started from a login shell would, not
    // with what this process set for itself: no signal blocked (the service
    // blocks SIGTERM and SIGINT for its own use), every signal at its default
    // action (the service ignores SIGXFSZ). It leads a process group of its
    // own, and the run is that group: what the program starts in the
    // background is sent SIGTERM when the program exits and SIGKILL after
    // the grace, and with the program at the time limit and at finish(); the
    // run ends, and frees its place among the MaxRunning, when the whole
    // group is gone. This process becomes the reaper of what the programs
    // leave behind (PR_SET_CHILD_SUBREAPER), so a job reparented when its
    // program exits is reaped here, whoever process 1 is.
    void run(const QStringList& words, const QProcessEnvironment& extra);

    // At the program's end: drops the waiting runs, waits at most waitMs in
    // all for the running ones and kills what is left (each process group),
    // without warnings. Blocks, which only the end of the program may.
    void finish(int waitMs = 2000);

    int running() const { return int(running_.size()); }
    int waiting() const { return int(waiting_.size()); }

    // For tests: shorter limits than the real ones.
    void setTimeLimits(int timeLimitMs, int killGraceMs);

Q_SIGNALS:
    void started(const QString& program);
    // Every run's end, whether it succeeded or not.
    void ended(const brindle::RunOutcome& outcome);
    // A run that could not start, exited non-zero or was ended (WarningText
    // words it in one line).
    void failed(const brindle::RunOutcome& outcome);
    // Runs given up because MaxWaiting were already waiting: one signal per
    // burst, with its count, as soon as the queue has room again (or at
    // finish()).
    void givenUp(int count);

private:
    struct Request {
        QStringList words;
        QProcessEnvironment extra;
    };
    class Run;

    void start(const Request& request);
    // The program has ended: what it left of its group is ended too before
    // the run ends with status.
    void programEnded(Run* run);
    void end(Run* run);
    void reportGivenUp();

    std::vector<Run*> running_; // owned as children
    std::deque<Request> waiting_;
    int givenUp_ = 0;
    bool finished_ = false;
    int timeLimitMs_ = TimeLimitMs;
    int killGraceMs_ = KillGraceMs;
};

} // namespace brindle
