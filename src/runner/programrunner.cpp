#include "runner/programrunner.h"

#include <algorithm>
#include <signal.h>
#include <utility>

#include <QDeadlineTimer>
#include <QProcess>
#include <QTimer>

#include <sys/types.h>
#include <unistd.h>

namespace brindle {

QString WarningText(const RunOutcome& outcome)
{
    QString text = outcome.program + QStringLiteral(": ") + outcome.status;
    if (!outcome.firstLine.isEmpty())
        text += QStringLiteral(": ") + outcome.firstLine;
    return text;
}

// One program running: its process, its two alarms and the start of its
// output.
class ProgramRunner::Run : public QObject {
public:
    explicit Run(QObject* parent)
        : QObject(parent)
    {
        limit.setSingleShot(true);
        grace.setSingleShot(true);
    }

    // Each run leads a process group of its own (see start()), so a signal
    // reaches what a script started as well as the script.
    void sendSignal(int signal)
    {
        const auto pid = pid_t(process.processId());
        if (pid <= 0)
            return;
        if (::kill(-pid, signal) != 0)
            ::kill(pid, signal);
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
    QTimer limit;
    QTimer grace;
    QByteArray output;
    bool outputKept = false;
    bool timedOut = false;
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
    QProcess& process = run->process;
    process.setProgram(run->program);
    process.setArguments(request.words.mid(1));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(request.extra);
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::MergedChannels);
    // A process group of its own: the time limit and finish() end a script
    // together with the programs it started.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });

    connect(&run->limit, &QTimer::timeout, run, [run, grace = killGraceMs_] {
        run->timedOut = true;
        run->sendSignal(SIGTERM);
        run->grace.start(grace);
    });
    connect(&run->grace, &QTimer::timeout, run, [run] { run->sendSignal(SIGKILL); });
    connect(&process, &QProcess::readyReadStandardOutput, run, [run] { run->readOutput(); });
    connect(&process, &QProcess::started, this, [this, run] { Q_EMIT started(run->program); });
    connect(&process, &QProcess::errorOccurred, this, [this, run](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            end(run, QStringLiteral("could not start: ") + run->process.errorString(), false);
    });
    connect(&process, &QProcess::finished, this, [this, run](int code, QProcess::ExitStatus how) {
        run->readOutput();
        if (run->timedOut)
            end(run, QStringLiteral("ended after %1 s").arg(timeLimitMs_ / 1000.0), false);
        else if (how == QProcess::CrashExit)
            end(run, QStringLiteral("killed by a signal"), false);
        else
            end(run, QStringLiteral("exit status %1").arg(code), code == 0);
    });
    // A program that cannot start may say so at once, inside start(): the
    // run is counted and timed before.
    run->limit.start(timeLimitMs_);
    process.start();
}

void ProgramRunner::end(Run* run, const QString& status, bool succeeded)
{
    run->limit.stop();
    run->grace.stop();
    QObject::disconnect(&run->process, nullptr, nullptr, nullptr);
    std::erase(running_, run);
    const RunOutcome outcome { run->program, status, run->firstLine(), succeeded };
    run->deleteLater();

    while (!finished_ && running() < MaxRunning && !waiting_.empty()) {
        const Request next = std::move(waiting_.front());
        waiting_.pop_front();
        reportGivenUp();
        start(next);
    }
    Q_EMIT ended(outcome);
    if (!succeeded)
        Q_EMIT warning(WarningText(outcome));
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
    // Waiting here blocks the loop, which only the program's end may do; a
    // run that ends meanwhile is reported and leaves running_.
    const QDeadlineTimer deadline(waitMs);
    const std::vector<Run*> runs = running_;
    for (Run* run : runs) {
        if (std::find(running_.begin(), running_.end(), run) != running_.end())
            run->process.waitForFinished(int(deadline.remainingTime()));
    }
    for (Run* run : std::exchange(running_, {})) {
        QObject::disconnect(&run->process, nullptr, nullptr, nullptr);
        run->sendSignal(SIGKILL);
        run->process.waitForFinished();
        delete run;
    }
}

} // namespace brindle
