#include "runner/programrunner.h"

#include "runner/commandwords.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <iterator>
#include <signal.h>
#include <thread>
#include <utility>

#include <QDeadlineTimer>
#include <QProcess>
#include <QTimer>

#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brindle {

QString RunStatusText(const RunOutcome& outcome)
{
    using End = RunOutcome::End;
    switch (outcome.end) {
    case End::Exited:
        return QStringLiteral("exit status %1").arg(outcome.exitCode);
    case End::CouldNotStart:
        return QStringLiteral("could not start: ") + outcome.detail;
    case End::TimedOut:
        return QStringLiteral("ended after %1 s").arg(outcome.timeLimitMs / 1000.0);
    case End::Killed:
        return QStringLiteral("killed by a signal");
    case End::NotSplit:
        return outcome.detail;
    }
    return {};
}

QString WarningText(const RunOutcome& outcome)
{
    QString text = outcome.program + QStringLiteral(": ") + RunStatusText(outcome);
    if (!outcome.firstLine.isEmpty())
        text += QStringLiteral(": ") + outcome.firstLine;
    return text;
}

// One program running: its process, its process group, its alarms and the
// start of its output.
class ProgramRunner::Run : public QObject {
public:
    explicit Run(QObject* parent)
        : QObject(parent)
    {
        limit.setSingleShot(true);
        grace.setSingleShot(true);
    }

    // The program leads a process group of its own (see start()): a signal
    // to the group reaches what it started as well as the program; until it
    // has made the group (between the fork and the exec), the program alone.
    void sendSignal(int signal)
    {
        const auto pid = pid_t(process.processId()); // 0 once reaped
        if (group > 0 && ::kill(-group, signal) != 0 && pid > 0)
            ::kill(pid, signal);
    }

    // Once the program has ended (and QProcess has reaped it): reaps what of
    // its group was handed to this process, and says whether any of the
    // group is left. The group's number is not reused while any of it is.
    bool groupGone()
    {
        if (group <= 0)
            return true;
        while (::waitpid(-group, nullptr, WNOHANG) > 0) { }
        return ::kill(-group, 0) != 0 && errno == ESRCH;
    }

    // Keeps the output up to its first line break or OutputLimit, and reads
    // and drops the rest so the pipe never fills.
    void readOutput()
    {
        if (!outputKept) {
            output += process.read(OutputLimit - output.size());
            outputKept = output.contains('\n') || output.size() >= OutputLimit;
        }
        process.skip(process.bytesAvailable());
    }

    QString firstLine() const
    {
        const qsizetype end = output.indexOf('\n');
        return QString::fromUtf8(end < 0 ? output : output.first(end)).trimmed();
    }

    QString program;
    QProcess process;
    pid_t group = 0; // the program's process id, once it is started
    QTimer limit;
    QTimer grace;
    QTimer poll; // while the group outlives the program
    QByteArray output;
    bool outputKept = false;
    bool timedOut = false;
    bool programEnded = false;
    RunOutcome outcome;
};

ProgramRunner::ProgramRunner(QObject* parent)
    : QObject(parent)
{
}

ProgramRunner::~ProgramRunner()
{
    blockSignals(true);
    finish(0);
}

void ProgramRunner::setTimeLimits(int timeLimitMs, int killGraceMs)
{
    timeLimitMs_ = timeLimitMs;
    killGraceMs_ = killGraceMs;
}

void ProgramRunner::run(const QStringList& words, const QProcessEnvironment& extra)
{
    if (finished_ || words.isEmpty())
        return;
    if (running() < MaxRunning && waiting_.empty()) {
        start({ words, extra });
    } else if (waiting() < MaxWaiting) {
        waiting_.push_back({ words, extra });
    } else {
        ++givenUp_;
    }
}

void ProgramRunner::start(const Request& request)
{
    auto* run = new Run(this);
    running_.push_back(run);
    run->program = request.words.first();
    if (const QString error = RelativeProgramError(run->program); !error.isEmpty()) {
        run->outcome.end = RunOutcome::End::CouldNotStart;
        run->outcome.detail = error;
        end(run);
        return;
    }
    // What the programs leave behind when they exit comes to this process
    // rather than to process 1, which may never reap it (a container's).
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    QProcess& process = run->process;
    process.setProgram(run->program);
    process.setArguments(request.words.mid(1));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(request.extra);
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Between the fork and the exec, so only calls safe in a signal handler:
    // the signals as a new program expects them (the mask and the ignored
    // ones would be inherited through the exec), and a process group of its
    // own, so that the run can be ended with all it started.
    process.setChildProcessModifier([] {
        struct sigaction byDefault { };
        byDefault.sa_handler = SIG_DFL;
        for (int signal = 1; signal < NSIG; ++signal)
            ::sigaction(signal, &byDefault, nullptr);
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::setpgid(0, 0);
    });

    connect(&run->limit, &QTimer::timeout, run, [run, grace = killGraceMs_] {
        run->timedOut = true;
        run->sendSignal(SIGTERM);
        run->grace.start(grace);
    });
    connect(&run->grace, &QTimer::timeout, run, [run] { run->sendSignal(SIGKILL); });
    connect(&run->poll, &QTimer::timeout, this, [this, run] {
        if (run->groupGone())
            end(run);
    });
    connect(&process, &QProcess::readyReadStandardOutput, run, [run] { run->readOutput(); });
    connect(&process, &QProcess::started, this, [this, run] { Q_EMIT started(run->program); });
    connect(&process, &QProcess::errorOccurred, this, [this, run](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            run->outcome.end = RunOutcome::End::CouldNotStart;
            run->outcome.detail = run->process.errorString();
            end(run);
        }
    });
    connect(&process, &QProcess::finished, this, [this, run](int code, QProcess::ExitStatus how) {
        run->readOutput();
        RunOutcome& outcome = run->outcome;
        if (run->timedOut) {
            outcome.end = RunOutcome::End::TimedOut;
            outcome.timeLimitMs = timeLimitMs_;
        } else if (how == QProcess::CrashExit) {
            outcome.end = RunOutcome::End::Killed;
        } else {
            outcome.end = RunOutcome::End::Exited;
            outcome.exitCode = code;
        }
        programEnded(run);
    });
    // A program that cannot start may say so at once, inside start(): the
    // run is counted and timed before.
    run->limit.start(timeLimitMs_);
    process.start();
    if (process.state() != QProcess::NotRunning)
        run->group = pid_t(process.processId());
}

void ProgramRunner::programEnded(Run* run)
{
    run->programEnded = true;
    run->limit.stop();
    if (run->groupGone()) {
        end(run);
        return;
    }
    // Something it started still runs: ended as at the time limit, and the
    // run keeps its place until all of it is gone.
    run->sendSignal(SIGTERM);
    if (!run->grace.isActive())
        run->grace.start(killGraceMs_);
    run->poll.start(GroupPollMs);
}

void ProgramRunner::end(Run* run)
{
    run->limit.stop();
    run->grace.stop();
    run->poll.stop();
    QObject::disconnect(&run->process, nullptr, nullptr, nullptr);
    std::erase(running_, run);
    RunOutcome outcome = run->outcome;
    outcome.program = run->program;
    outcome.firstLine = run->firstLine();
    run->deleteLater();

    while (!finished_ && running() < MaxRunning && !waiting_.empty()) {
        const Request next = std::move(waiting_.front());
        waiting_.pop_front();
        reportGivenUp();
        start(next);
    }
    Q_EMIT ended(outcome);
    if (!outcome.succeeded())
        Q_EMIT failed(outcome);
}

void ProgramRunner::reportGivenUp()
{
    if (givenUp_ > 0)
        Q_EMIT givenUp(std::exchange(givenUp_, 0));
}

void ProgramRunner::finish(int waitMs)
{
    finished_ = true;
    waiting_.clear();
    reportGivenUp();
    const auto runs = [this](bool programEnded) {
        std::vector<Run*> found;
        std::copy_if(running_.begin(), running_.end(), std::back_inserter(found),
            [programEnded](const Run* run) { return run->programEnded == programEnded; });
        return found;
    };
    // Waiting here blocks the loop, which only the program's end may do; a
    // run that ends meanwhile is reported and leaves running_. First the
    // programs, then what they left behind.
    const QDeadlineTimer deadline(waitMs);
    for (Run* run : runs(false)) {
        if (std::find(running_.begin(), running_.end(), run) != running_.end())
            run->process.waitForFinished(int(deadline.remainingTime()));
    }
    for (std::vector<Run*> left = runs(true); !left.empty(); left = runs(true)) {
        for (Run* run : left) {
            if (run->groupGone())
                end(run);
        }
        if (deadline.hasExpired())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(GroupPollMs));
    }

    const std::vector<Run*> killed = std::exchange(running_, {});
    for (Run* run : killed) {
        QObject::disconnect(&run->process, nullptr, nullptr, nullptr);
        run->sendSignal(SIGKILL);
    }
    // A process that cannot die (in an uninterruptible wait of the kernel's)
    // is not waited for longer than the grace.
    const QDeadlineTimer reaping(killGraceMs_);
    for (Run* run : killed) {
        run->process.waitForFinished();
        while (!run->groupGone() && !reaping.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        delete run;
    }
}

} // namespace brindle
