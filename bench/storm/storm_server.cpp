// The server of the sign-on storm and of the long run, and the driver that
// starts the clients as separate processes against it. The server is the
// tests' TestTocServer (greeting, sign-on frame, SIGN_ON and CONFIG); this
// program adds what happens after toc_init_done and keeps the clock.
//
// Storm: every connection gets a CONFIG of N buddies (groups of 100); once
// the client sends toc_init_done, all N buddies sign on in one write. The
// time runs from that write to the arrival of the N-th toc_send_im. The
// same server measures the client under test and the baseline client.
//
//   storm_server --bin DIR [--sizes 1000,10000] [--reps 5] [--probe-reps 3]
//                [--kinds baseline,brindle,headless,nohistory,...]
//
// --kinds runs only the clients named (a first look at one row); every
// client by default.
//
// Long run: one client that logs in again after every end of a connection.
// Each connection gets a list of 100 buddies and its share of the sign-on
// and sign-off updates spread over its share of the time, then the server
// ends it (closing, or signing the bot off first, in turn). The client's
// memory is read from /proc at the end of the warm-up and at the end.
//
//   storm_server --soak --client PATH [--updates 100000] [--cycles 100]
//                [--duration 600] [--warmup 60] [--log FILE]

#include "common/benchutil.h"
#include "support/flapframe.h"
#include "support/testserver.h"

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

using namespace brindle::bench;
using brindle::TestTocServer;
using brindle::test::FlapFrame;

namespace {

// StormConfig starts a new group line at each multiple of this, so 10,000 buddies come in 100
// groups, G0 to G99.
constexpr int BuddiesPerGroup = 100;
// The events in the history file the dialog of the "historydialog" runs reads.
constexpr int HistoryDialogEvents = 300000;

// Short names keep a CONFIG of 10,000 buddies inside one frame (65,535
// bytes): three base-36 digits, so no two names fold to the same key.
QByteArray StormName(int i)
{
    // Adding 36 * 36 = 1296, which is "100" in base 36, keeps small numbers from giving fewer than
    // three digits: 0 becomes "100" and 9999 becomes "8pr". Names stay distinct for up to 46,656
    // buddies, after which the last three digits repeat.
    return QByteArray::number(i + 36 * 36, 36).right(3);
}

// The list the server sends after "CONFIG:".
QByteArray StormConfig(int n)
{
    // A worked size for N = 10000: 4 bytes here, 590 for the 100 group lines and 6 for each buddy
    // line make 60,594 bytes, which still fits one frame with "CONFIG:" in front. Longer names
    // would break that limit.
    QByteArray text = QByteArrayLiteral("m 1\n");
    for (int i = 0; i < n; ++i) {
        if (i % BuddiesPerGroup == 0)
            text += "g G" + QByteArray::number(i / BuddiesPerGroup) + '\n';
        text += "b " + StormName(i) + '\n';
    }
    return text;
}

QByteArray SoakName(int i)
{
    return "Soak Buddy " + QByteArray::number(i);
}

// Builds the payload of one presence update, for example "UPDATE_BUDDY:100:T:0:1700000000:0: O"
// for a sign-on, with " OU" at the end when away. A sign-off has F, zeros and a lone space as its
// class, and ignores the away argument.
QByteArray Update(const QByteArray& name, bool on, bool away)
{
    return "UPDATE_BUDDY:" + name + (on ? ":T:0:1700000000:0:" : ":F:0:0:0:")
        + (on ? (away ? " OU" : " O") : " ");
}

// The server both drivers share: it answers the greeting, toc_signon (with
// the given list) and nothing else, and keeps no record of the frames, so a
// long run does not grow it.
void SetUpServer(TestTocServer& server, const QByteArray& config)
{
    server.setRecording(false);
    // The soak driver sets its list once here. The storm driver passes an empty one and replaces
    // it in next() before each client starts.
    server.setSignOnReply(config);
}

// One run in which exactly the expected number of messages arrived. Failed runs are never stored,
// so a kind and size can have fewer results than repetitions.
struct StormResult {
    QString kind;
    int n = 0;
    bool probe = false;
    qint64 ns = 0;
    // The client's whole output line, kept unparsed; printProbes() picks its values out with
    // Field().
    QString clientLine;
};

// Returns the text between "key=" and the next space. The search includes a space before the key,
// so "gap_us" does not match inside "max_gap_us"; a line that begins with the key therefore needs
// a space put in front. A missing key gives a null string, which toLongLong() turns into 0.
QString Field(const QString& line, const QString& key)
{
    const QString prefix = key + QLatin1Char('=');
    const qsizetype at = line.indexOf(QLatin1Char(' ') + prefix);
    if (at < 0)
        return {};
    const qsizetype start = at + 1 + prefix.size();
    const qsizetype end = line.indexOf(QLatin1Char(' '), start);
    // A length of -1 takes everything up to the end, for a key that is the last on its line.
    return line.mid(start, end < 0 ? -1 : end - start);
}

// Runs a fixed list of jobs one client process at a time. next() prepares and starts a job,
// received() times it from the server's side, finished() stores the result and schedules the next
// one, and report() prints the tables once the list is used up. The per-run fields hold the state
// of a single run, so two clients must never overlap.
class StormDriver {
public:
    StormDriver(QString binDir, std::vector<int> sizes, int reps, int probeReps,
        std::vector<int> windowSizes, const QStringList& kinds)
        : binDir_(std::move(binDir))
        , sizes_(std::move(sizes))
        , reps_(reps)
        , probeReps_(probeReps)
        , windowSizes_(std::move(windowSizes))
    {
        // Each repetition loop covers all sizes before the next repetition, which spreads the runs
        // of one size over time. With two sizes, 5 repetitions, 3 probe repetitions and no window
        // sizes the list holds 20 + 20 + 20 + 3 = 63 jobs.
        for (int rep = 0; rep < reps_; ++rep) {
            for (int n : sizes_) {
                // Alternate the order so a drift of the machine's load hits
                // both clients alike.
                const bool baselineFirst = rep % 2 == 0;
                // Repetition 0 runs baseline and then brindle at each size, repetition 1 brindle
                // and then baseline, and so on.
                jobs_.push_back(
                    { baselineFirst ? QStringLiteral("baseline") : QStringLiteral("brindle"), n,
                        false });
                jobs_.push_back(
                    { baselineFirst ? QStringLiteral("brindle") : QStringLiteral("baseline"), n,
                        false });
            }
        }
        // The headless service's bot, logging every event, on the same storm;
        // its presence history on (as installed) and off, one after the other.
        for (int rep = 0; rep < reps_; ++rep) {
            for (int n : sizes_) {
                jobs_.push_back({ QStringLiteral("headless"), n, false });
                jobs_.push_back({ QStringLiteral("nohistory"), n, false });
            }
        }
        // Four events and two recipients with a template: every sign-on
        // sends two messages.
        for (int rep = 0; rep < reps_; ++rep) {
            for (int n : sizes_) {
                jobs_.push_back({ QStringLiteral("notify"), n, false });
                jobs_.push_back({ QStringLiteral("notifyrules"), n, false });
            }
        }
        // Probe runs use 10,000 buddies whatever sizes were asked for. Their flag keeps them out
        // of the timing tables, because times() matches on it.
        for (int rep = 0; rep < probeReps_; ++rep)
            jobs_.push_back({ QStringLiteral("brindle"), 10000, true });
        // The same client with the real window and its tree views.
        for (int rep = 0; rep < reps_; ++rep) {
            for (int n : windowSizes_)
                jobs_.push_back({ QStringLiteral("window"), n, false });
        }
        // The emptiness test in the condition must hold before back() is called. back() is the
        // last size as listed, which need not be the largest.
        for (int rep = 0; rep < probeReps_ && !windowSizes_.empty(); ++rep)
            jobs_.push_back({ QStringLiteral("window"), windowSizes_.back(), true });
        // The real window again, its history dialog open over the file of a
        // bot that has run for months.
        for (int rep = 0; rep < probeReps_ && !windowSizes_.empty(); ++rep)
            jobs_.push_back({ QStringLiteral("historydialog"), windowSizes_.back(), true });
        // Filtering comes last, so the jobs that remain keep their order. An empty list of kinds
        // keeps them all.
        if (!kinds.isEmpty())
            std::erase_if(jobs_, [&kinds](const Job& job) { return !kinds.contains(job.kind); });
    }

    // Connects the signals once for all runs and starts the first client. Returns false if the
    // server cannot listen; the port passed to the clients is known only after listen().
    bool start()
    {
        SetUpServer(server_, {});
        if (!server_.listen())
            return false;
        // The newest connection is the one of the current client.
        QObject::connect(&server_, &TestTocServer::clientAccepted, &server_,
            [this](int connection) { connection_ = connection; });
        QObject::connect(&server_, &TestTocServer::frameReceived, &server_,
            [this](const TestTocServer::Frame& frame) { received(frame); });
        // next() arms this for each run and finished() disarms it. Killing the process does not
        // advance the list by itself: the process's finished signal does, and finished() then
        // reports the run as failed unless all its messages were already in.
        watchdog_.setSingleShot(true);
        QObject::connect(&watchdog_, &QTimer::timeout, &server_, [this] {
            std::fprintf(stderr, "  client took too long; stopping it\n");
            if (process_)
                process_->kill();
        });
        next();
        return true;
    }

private:
    // The kind both selects the program and its arguments in next() and labels the results that
    // report() looks up, so a new kind has to be handled in both places.
    struct Job {
        QString kind;
        int n;
        bool probe;
    };

    // Starts the job at index_, or prints the report and quits when none is left. Everything a run
    // depends on is reset before the process starts, since its frames are matched against these
    // fields as soon as it connects.
    void next()
    {
        if (index_ >= jobs_.size()) {
            report();
            QCoreApplication::exit(0);
            return;
        }
        // The reference stays valid because jobs_ does not change after the constructor.
        const Job& job = jobs_[index_];
        std::fprintf(stderr, "  storm %zu/%zu: %s N=%d%s\n", index_ + 1, jobs_.size(),
            qPrintable(job.kind), job.n, job.probe ? " (probe)" : "");
        server_.setSignOnReply(StormConfig(job.n));
        // The burst is put together before the client exists, so the time to build it does not
        // count in the measured interval. It is one block of N complete frames, ready for a single
        // sendRaw().
        burst_.clear();
        for (int i = 0; i < job.n; ++i)
            burst_ += FlapFrame(2, quint16(i + 100), Update(StormName(i), true, false));
        // These zeros have meaning: endNs_ == 0 tells finished() that the last expected message
        // never came, and firstImSize_ == 0 tells received() that no message has been measured
        // yet.
        ims_ = 0;
        firstImSize_ = 0;
        startNs_ = 0;
        endNs_ = 0;
        process_ = std::make_unique<QProcess>();
        // Separate channels keep the result line on standard output free of the client's error
        // output.
        process_->setProcessChannelMode(QProcess::SeparateChannels);
        QStringList args { QStringLiteral("--port"), QString::number(server_.port()) };
        // The baseline client does not know this option; no baseline job is ever created with the
        // probe flag.
        if (job.probe)
            args << QStringLiteral("--probe");
        if (job.kind == QLatin1StringView("notify"))
            args << QStringLiteral("--notify");
        if (job.kind == QLatin1StringView("notifyrules"))
            args << QStringLiteral("--notify") << QStringLiteral("--rules") << QStringLiteral("50");
        if (job.kind == QLatin1StringView("headless")
            || job.kind == QLatin1StringView("nohistory")) {
            args << QStringLiteral("--headless");
            if (job.kind == QLatin1StringView("nohistory"))
                args << QStringLiteral("--no-history");
            // Its log lines go where a service's go, and nobody reads them here.
            process_->setStandardErrorFile(QProcess::nullDevice());
        }
        // A "historydialog" job also passes the next test and so gets --window, without which the
        // client ignores the dialog option.
        if (job.kind == QLatin1StringView("historydialog"))
            args << QStringLiteral("--history-dialog") << QString::number(HistoryDialogEvents);
        if (job.kind == QLatin1StringView("window")
            || job.kind == QLatin1StringView("historydialog")) {
            args << QStringLiteral("--window");
            // The child gets a copy of this process's environment with just the platform plugin
            // replaced, so the window needs no display.
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            process_->setProcessEnvironment(env);
        }
        // All kinds except the baseline are the same program with different switches.
        const QString program = binDir_ + QLatin1Char('/')
            + (job.kind == QLatin1StringView("baseline") ? QStringLiteral("baseline_client")
                                                         : QStringLiteral("storm_client"));
        QObject::connect(
            process_.get(), &QProcess::finished, process_.get(), [this] { finished(); });
        // Three minutes for the whole run, from process start to exit, including sign-on and any
        // filling of the history file.
        watchdog_.start(180'000);
        process_->start(program, args);
    }

    // toc_init_done starts the clock and the burst; the N-th toc_send_im
    // stops it and ends the connection.
    void received(const TestTocServer::Frame& frame)
    {
        // Frames from a connection other than the newest are dropped, as are those that are not
        // data frames (type 2), such as the baseline client's keepalive answers.
        if (frame.connection != connection_ || frame.type != 2)
            return;
        const QByteArray& p = frame.payload;
        if (p.startsWith("toc_send_im")) {
            if (firstImSize_ == 0)
                firstImSize_ = p.size();
            const Job& job = jobs_[index_];
            // The prefix covers both "notify" and "notifyrules", whose clients send to two
            // recipients: N = 10000 means 20,000 messages.
            const int expected
                = job.kind.startsWith(QLatin1StringView("notify")) ? 2 * job.n : job.n;
            // Equality makes this happen once per run. A surplus message still raises the count
            // without moving the end time, and finished() then rejects the run.
            if (++ims_ == expected) {
                // The clock is read before the connection is closed, so closing is not part of the
                // measurement.
                endNs_ = MonotonicNs();
                server_.closeClient(connection_);
            }
        } else if (p.startsWith("toc_init_done")) {
            // Taken before sendRaw(), so the cost of handing over the burst counts for every kind
            // of client alike.
            startNs_ = MonotonicNs();
            server_.sendRaw(connection_, burst_);
        }
    }

    // Ends a run however the process ended, stores its result if it is complete, and moves on. A
    // failed run is reported on standard error and does not stop the others.
    void finished()
    {
        watchdog_.stop();
        const Job job = jobs_[index_];
        QString line = QString::fromLatin1(process_->readAllStandardOutput()).trimmed();
        const QByteArray err = process_->readAllStandardError();
        if (!err.isEmpty())
            std::fprintf(stderr, "%s", err.constData());
        const int expected = job.kind.startsWith(QLatin1StringView("notify")) ? 2 * job.n : job.n;
        // Both too few and too many messages fail the run: ims_ has to match exactly.
        if (endNs_ == 0 || ims_ != expected) {
            std::fprintf(stderr, "  run failed: %d of %d messages arrived (%s)\n", ims_, expected,
                qPrintable(line));
        } else {
            results_.push_back({ job.kind, job.n, job.probe, endNs_ - startNs_, line });
        }
        // One size per kind is kept, that of the latest run with any message, to show that the
        // kinds are compared with messages of known length.
        if (firstImSize_ > 0 && !job.probe)
            imSize_[job.kind] = firstImSize_;
        connection_ = 0;
        // This runs inside a signal of the process object, so the object must not be destroyed
        // here. deleteLater() leaves that to the event loop, and release() then makes the
        // unique_ptr let go, so that next() does not delete it a second time. The order matters:
        // after release() the pointer is null.
        process_->deleteLater();
        process_.release();
        ++index_;
        // Going through a timer lets this slot return and the event loop finish with the old
        // connection before the next client starts.
        QTimer::singleShot(200, &server_, [this] { next(); });
    }

    // Collects the nanosecond times of the successful runs of one kind, size and probe setting.
    // The result is empty if none succeeded or the kind was filtered out.
    std::vector<qint64> times(const QString& kind, int n, bool probe) const
    {
        std::vector<qint64> v;
        for (const StormResult& r : results_) {
            if (r.kind == kind && r.n == n && r.probe == probe)
                v.push_back(r.ns);
        }
        return v;
    }

    // Prints medians per table from results_. Times are in nanoseconds: a median of 20,000,000 at
    // N = 1000 prints as 20.0 ms and 20.00 us per update. Ratios are guarded against a zero
    // divisor and then print as 0.00x.
    void report()
    {
        std::printf("\nSign-on storm through loopback, pacing lifted (median of %d runs; "
                    "time from the burst to the last toc_send_im)\n",
            reps_);
        std::printf("%8s %12s %12s %7s %14s %14s\n", "N", "baseline ms", "brindle ms", "ratio",
            "base us/upd", "brindle us/upd");
        std::vector<double> perBase, perBot;
        for (int n : sizes_) {
            const qint64 b = Median(times(QStringLiteral("baseline"), n, false));
            const qint64 c = Median(times(QStringLiteral("brindle"), n, false));
            const double ub = b / 1000.0 / n, uc = c / 1000.0 / n;
            perBase.push_back(ub);
            perBot.push_back(uc);
            std::printf("%8d %12.1f %12.1f %6.2fx %14.2f %14.2f\n", n, b / 1e6, c / 1e6,
                b > 0 ? double(c) / b : 0.0, ub, uc);
        }
        std::printf("\nThe same storm through the headless service's bot (HeadlessBot, one log "
                    "line per event; median of %d runs)\n",
            reps_);
        std::printf("%8s %12s %12s %7s\n", "N", "baseline ms", "headless ms", "ratio");
        for (int n : sizes_) {
            const qint64 b = Median(times(QStringLiteral("baseline"), n, false));
            const qint64 h = Median(times(QStringLiteral("headless"), n, false));
            std::printf(
                "%8d %12.1f %12.1f %6.2fx\n", n, b / 1e6, h / 1e6, b > 0 ? double(h) / b : 0.0);
        }
        std::printf("\nThe headless storm with its presence history on (History=1, the "
                    "default) and off (History=0); median of %d runs\n",
            reps_);
        std::printf("%8s %12s %12s %7s\n", "N", "off ms", "on ms", "ratio");
        // Here the run without history is the divisor, so 1.10x means that recording history adds
        // a tenth to the time.
        for (int n : sizes_) {
            const qint64 off = Median(times(QStringLiteral("nohistory"), n, false));
            const qint64 on = Median(times(QStringLiteral("headless"), n, false));
            std::printf("%8d %12.1f %12.1f %6.2fx\n", n, off / 1e6, on / 1e6,
                off > 0 ? double(on) / off : 0.0);
        }
        std::printf("\nThe same storm with Notify=signon,signoff,back,unidle, two recipients and "
                    "a template (two messages per update; median of %d runs)\n",
            reps_);
        std::printf("%8s %12s %12s %7s %14s %7s\n", "N", "brindle ms", "notify ms", "ratio",
            "50 rules ms", "ratio");
        // Both ratios are against the plain client, which sends half as many messages. A ratio of
        // 2.00x therefore means the same time per message.
        for (int n : sizes_) {
            const qint64 c = Median(times(QStringLiteral("brindle"), n, false));
            const qint64 x = Median(times(QStringLiteral("notify"), n, false));
            const qint64 r = Median(times(QStringLiteral("notifyrules"), n, false));
            std::printf("%8d %12.1f %12.1f %6.2fx %14.1f %6.2fx\n", n, c / 1e6, x / 1e6,
                c > 0 ? double(x) / c : 0.0, r / 1e6, c > 0 ? double(r) / c : 0.0);
        }
        // Compares the last listed size with the first, using the per-update costs gathered in the
        // first table. With 10 us at N = 1000 and 12 us at N = 10000 it prints 1.20x. It needs two
        // sizes and nonzero first values to divide by.
        if (sizes_.size() >= 2 && perBase.front() > 0 && perBot.front() > 0) {
            std::printf("cost per update, N=%d against N=%d: baseline %.2fx, brindle %.2fx "
                        "(flat = 1.00x)\n",
                sizes_.back(), sizes_.front(), perBase.back() / perBase.front(),
                perBot.back() / perBot.front());
        }
        if (!windowSizes_.empty()) {
            std::printf("\nThe same storm with the real window (frmAIM, tree views shown, "
                        "offscreen platform; median of %d runs)\n",
                reps_);
            std::printf("%8s %12s %12s %7s %14s\n", "N", "baseline ms", "window ms", "ratio",
                "window us/upd");
            for (int n : windowSizes_) {
                // A baseline time exists only if this window size was also among the ordinary
                // sizes; otherwise a dash is printed for it and for the ratio.
                const qint64 b = Median(times(QStringLiteral("baseline"), n, false));
                const qint64 w = Median(times(QStringLiteral("window"), n, false));
                std::printf("%8d %12s %12.1f %7s %14.2f\n", n,
                    b > 0 ? qPrintable(QString::number(b / 1e6, 'f', 1)) : "-", w / 1e6,
                    b > 0 ? qPrintable(QString::number(double(w) / b, 'f', 2) + QLatin1Char('x'))
                          : "-",
                    w / 1000.0 / n);
            }
        }
        for (const auto& [kind, size] : imSize_)
            std::printf("toc_send_im payload: %s %lld bytes\n", qPrintable(kind), qint64(size));
        printProbes(QStringLiteral("brindle"), "the minimal window");
        printProbes(QStringLiteral("window"), "the real window");
        // Kept in a named variable so the character pointer passed below stays valid during the
        // call.
        const QByteArray dialogTitle = "the real window, its history dialog open over "
            + QByteArray::number(HistoryDialogEvents) + " events";
        printProbes(QStringLiteral("historydialog"), dialogTitle.constData());
        std::fflush(stdout);
    }

    // Summarises the probe runs of one kind and prints nothing if there were none. The heading
    // shows the size of the last run, which holds for all of them because a kind's probe runs
    // share one size.
    void printProbes(const QString& kind, const char* title)
    {
        std::vector<QString> lines;
        int n = 0;
        for (const StormResult& r : results_) {
            if (r.probe && r.kind == kind) {
                lines.push_back(r.clientLine);
                n = r.n;
            }
        }
        if (!lines.empty()) {
            std::vector<qint64> gaps, reads, frames;
            for (const QString& p : lines) {
                const QString line = QLatin1Char(' ') + p;
                gaps.push_back(Field(line, QStringLiteral("max_gap_us")).toLongLong());
                reads.push_back(Field(line, QStringLiteral("max_read_us")).toLongLong());
                frames.push_back(Field(line, QStringLiteral("max_frames_per_read")).toLongLong());
            }
            std::printf("\nEvent loop during a %d-update storm, %s (1 ms probe timer, %zu runs)\n",
                n, title, lines.size());
            std::printf("  longest gap between two turns: median %.1f ms, worst %.1f ms "
                        "(goal < 50 ms)\n",
                Median(gaps) / 1000.0, Maximum(gaps) / 1000.0);
            // Only the client with the minimal window times its reads. With the real window these
            // values stay 0, and the line is left out.
            if (Maximum(reads) > 0)
                std::printf("  longest single delivery of received bytes: median %.1f ms, "
                            "up to %lld frames in one read\n",
                    Median(reads) / 1000.0, Maximum(frames));
        }
    }

    QString binDir_;
    std::vector<int> sizes_;
    int reps_;
    int probeReps_;
    std::vector<Job> jobs_;
    size_t index_ = 0;
    TestTocServer server_;
    int connection_ = 0;
    std::unique_ptr<QProcess> process_;
    QTimer watchdog_;
    // The current run's sign-on frames, built in next() and sent by received().
    QByteArray burst_;
    int ims_ = 0;
    qsizetype firstImSize_ = 0;
    qint64 startNs_ = 0;
    qint64 endNs_ = 0;
    std::vector<StormResult> results_;
    std::vector<int> windowSizes_;
    std::map<QString, qsizetype> imSize_;
};

// --- the long run ---

class SoakDriver {
public:
    // Main sets all of these except the number of buddies, which keeps its default.
    struct Options {
        QString client;
        QString log;
        int updates = 100000;
        int cycles = 100;
        int durationS = 600;
        int warmupS = 60;
        int buddies = 100;
    };

    // Prepares the list and one cycle's frames, which every connection replays. With the defaults,
    // 100000 / 100 gives 1000 updates per cycle, or 5 rounds of 100 sign-ons and 100 sign-offs,
    // and 500 expected messages.
    explicit SoakDriver(Options options)
        : o_(std::move(options))
    {
        perCycle_ = o_.updates / o_.cycles;
        QByteArray config = QByteArrayLiteral("m 1\n");
        for (int i = 0; i < o_.buddies; ++i) {
            if (i % 25 == 0)
                config += "g Soak group " + QByteArray::number(i / 25) + '\n';
            config += "b " + SoakName(i) + '\n';
        }
        config_ = config;
        // One cycle: rounds of every buddy signing on, then every buddy
        // signing off; every other round signs on as away.
        const int rounds = std::max(1, perCycle_ / (2 * o_.buddies));
        // Whole rounds only: 1500 updates per cycle with 100 buddies give 7 rounds, which is 1400
        // updates. A smaller request still gets one round. Signing everyone off at the end of a
        // round makes each sign-on of the next one a real change of state.
        for (int r = 0; r < rounds; ++r) {
            for (int i = 0; i < o_.buddies; ++i)
                cycleUpdates_.push_back(FlapFrame(2, 0, Update(SoakName(i), true, r % 2 == 1)));
            for (int i = 0; i < o_.buddies; ++i)
                cycleUpdates_.push_back(FlapFrame(2, 0, Update(SoakName(i), false, false)));
        }
        // Only sign-ons are counted, because this client is started without --notify and sends one
        // message for each.
        expectedImsPerCycle_ = rounds * o_.buddies;
    }

    bool start()
    {
        SetUpServer(server_, config_);
        if (!server_.listen())
            return false;
        QObject::connect(&server_, &TestTocServer::clientAccepted, &server_,
            [this](int connection) { connection_ = connection; });
        QObject::connect(&server_, &TestTocServer::frameReceived, &server_,
            [this](const TestTocServer::Frame& frame) { received(frame); });
        // The timer does not run yet. received() starts it at toc_init_done and feed() stops it at
        // the end of the cycle.
        feed_.setInterval(10);
        QObject::connect(&feed_, &QTimer::timeout, &server_, [this] { feed(); });
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        if (!o_.log.isEmpty())
            process_.setStandardErrorFile(o_.log);
        QObject::connect(&process_, &QProcess::finished, &server_, [this] { finished(); });
        // All cycle deadlines are counted from here, so the client's start-up time comes out of
        // the first cycle.
        startNs_ = MonotonicNs();
        // The client gets the same number of cycles as the server, so it logs in again after each
        // closed connection and exits by itself after the last.
        process_.start(o_.client,
            { QStringLiteral("--port"), QString::number(server_.port()), QStringLiteral("--cycles"),
                QString::number(o_.cycles) });
        // VmHWM is the highest resident size so far and VmRSS the present one. Both must be read
        // while the process is alive.
        QTimer::singleShot(o_.warmupS * 1000, &server_, [this] {
            warmPeak_ = ProcStatusKib(process_.processId(), "VmHWM");
            warmRss_ = ProcStatusKib(process_.processId(), "VmRSS");
            std::fprintf(stderr, "  after %d s: peak %ld KiB, resident %ld KiB (%d updates sent)\n",
                o_.warmupS, warmPeak_, warmRss_, sentTotal_ + sent_);
        });
        return true;
    }

private:
    double cycleSeconds() const { return double(o_.durationS) / o_.cycles; }

    void received(const TestTocServer::Frame& frame)
    {
        if (frame.connection != connection_ || frame.type != 2)
            return;
        if (frame.payload.startsWith("toc_send_im")) {
            // One count for the current connection, which decides when the cycle may end, and one
            // for the whole run.
            ++ims_;
            ++imsTotal_;
        } else if (frame.payload.startsWith("toc_init_done")) {
            sent_ = 0;
            ims_ = 0;
            // Cycle k is due to end at k+1 cycle lengths from the start;
            // its updates go out over most of what is left of it.
            const qint64 cycleEnd = startNs_ + qint64((cycle_ + 1) * cycleSeconds() * 1e9);
            feedStartNs_ = MonotonicNs();
            // With 6-second cycles and sign-on done 0.5 s into the first, the updates spread over
            // 5.5 * 0.9 = 4.95 s. Deadlines are absolute, so a late cycle gets a shorter window
            // instead of delaying those after it; 100 ms is the least, which also keeps the
            // divisor in feed() above zero.
            feedWindowNs_ = std::max<qint64>(100'000'000, qint64((cycleEnd - feedStartNs_) * 0.9));
            cycleEndNs_ = cycleEnd;
            feed_.start();
        }
    }

    // Runs every 10 ms during a connection: first it sends the updates that are due, then it waits
    // for the messages and the deadline, and finally it closes the connection.
    void feed()
    {
        if (connection_ == 0)
            return;
        const qint64 now = MonotonicNs();
        const int total = int(cycleUpdates_.size());
        if (sent_ < total) {
            const double share = std::min(1.0, double(now - feedStartNs_) / feedWindowNs_);
            // The number that should be out by now, not the number to send: at a quarter of the
            // window 251 of 1000 are due, and if 240 have gone, 11 follow. A late tick thus
            // catches up. The extra one sends something on the first tick, and min() keeps the
            // index in range.
            const int due = std::min(total, int(share * total) + 1);
            QByteArray bytes;
            for (; sent_ < due; ++sent_)
                bytes += cycleUpdates_[size_t(sent_)];
            server_.sendRaw(connection_, bytes);
            return;
        }
        // Every update is out: end the connection once the messages are in
        // (or a little later) and the cycle's time is up.
        const bool imsIn = ims_ >= expectedImsPerCycle_;
        // Missing messages hold the cycle open for at most 5 s past the feeding window. Apart from
        // that it ends up to 150 ms before its deadline, while the client waits 100 ms before it
        // logs in again.
        if ((!imsIn && now - feedStartNs_ < feedWindowNs_ + 5'000'000'000LL)
            || now < cycleEndNs_ - 150'000'000)
            return;
        // Stopped before the connection goes, so no tick falls between two connections.
        feed_.stop();
        sentTotal_ += sent_;
        if (!imsIn)
            ++shortCycles_;
        ++cycle_;
        // Closing the last connection makes the client exit, and its /proc entry goes with it, so
        // the final figures have to be read first.
        if (cycle_ == o_.cycles) {
            // The end: the figures before the client lets go of anything.
            endPeak_ = ProcStatusKib(process_.processId(), "VmHWM");
            endRss_ = ProcStatusKib(process_.processId(), "VmRSS");
        }
        // cycle_ has already been raised, so the 2nd, 4th and later even connections get a
        // sign-off frame (type 4) before the close, and the odd ones are just closed.
        if (cycle_ % 2 == 0)
            server_.sendFrame(
                connection_, 4, QByteArray()); // signed off by the server, then closed
        server_.closeClient(connection_);
        connection_ = 0;
        if (cycle_ % 10 == 0)
            std::fprintf(stderr, "  cycle %d of %d, %d updates, %lld messages, %.0f s\n", cycle_,
                o_.cycles, sentTotal_, imsTotal_, (now - startNs_) / 1e9);
    }

    // Runs once, when the client exits for whatever reason, then prints the figures and sets this
    // program's exit code.
    void finished()
    {
        const double seconds = (MonotonicNs() - startNs_) / 1e9;
        const QString line = QString::fromLatin1(process_.readAllStandardOutput()).trimmed();
        QByteArray err;
        // With a log file the error output went there and not through the pipe, so it is read back
        // from the file.
        if (!o_.log.isEmpty()) {
            QFile file(o_.log);
            if (file.open(QIODevice::ReadOnly))
                err = file.readAll();
        } else {
            err = process_.readAllStandardError();
        }
        // The sanitizers are recognised by their text. UBSan by default prints its message and
        // lets the program go on, so the exit code alone would not show it.
        const bool leak = err.contains("LeakSanitizer");
        const bool asan = err.contains("ERROR: AddressSanitizer");
        const bool ubsan = err.contains("runtime error:");
        std::printf("\nLong run: %d sign-on/sign-off updates, %d connections, %.0f s\n", sentTotal_,
            cycle_, seconds);
        // The expected total covers all planned cycles, so a client that exits early shows up as a
        // shortfall.
        std::printf("  messages sent by the bot: %lld (expected %lld); cycles that ended "
                    "before every message was in: %d\n",
            imsTotal_, qint64(expectedImsPerCycle_) * o_.cycles, shortCycles_);
        // A peak of 50,000 KiB after the warm-up and 51,000 at the end prints +2.0%. Without a
        // warm-up figure it prints 0.
        std::printf("  client peak RSS after %d s: %ld KiB; at the end: %ld KiB (%+.1f%%, goal "
                    "within 5%%)\n",
            o_.warmupS, warmPeak_, endPeak_,
            warmPeak_ > 0 ? 100.0 * (endPeak_ - warmPeak_) / warmPeak_ : 0.0);
        std::printf("  client resident after %d s: %ld KiB; at the end: %ld KiB\n", o_.warmupS,
            warmRss_, endRss_);
        std::printf("  client exit code %d; LeakSanitizer report: %s; AddressSanitizer "
                    "error: %s; UBSan error: %s\n",
            process_.exitCode(), leak ? "YES (see log)" : "none", asan ? "YES" : "none",
            ubsan ? "YES" : "none");
        std::printf("  client: %s\n", qPrintable(line));
        std::fflush(stdout);
        // Only sanitizer findings and a nonzero client exit code fail the run. Missing messages
        // and memory growth are printed but do not change the result.
        QCoreApplication::exit(leak || asan || ubsan || process_.exitCode() != 0 ? 1 : 0);
    }

    Options o_;
    TestTocServer server_;
    int connection_ = 0;
    QProcess process_;
    QTimer feed_;
    QByteArray config_;
    // The frames of one cycle in sending order; sent_ is the index of the next one.
    std::vector<QByteArray> cycleUpdates_;
    int perCycle_ = 0;
    int expectedImsPerCycle_ = 0;
    int cycle_ = 0;
    int sent_ = 0;
    int sentTotal_ = 0;
    int ims_ = 0;
    qint64 imsTotal_ = 0;
    int shortCycles_ = 0;
    qint64 startNs_ = 0;
    qint64 feedStartNs_ = 0;
    qint64 feedWindowNs_ = 0;
    qint64 cycleEndNs_ = 0;
    // -1 means not measured, as when the client exits before the warm-up is over.
    long warmPeak_ = -1, warmRss_ = -1, endPeak_ = -1, endRss_ = -1;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    // Without a value name the option is a plain switch; the default is set only where one is
    // given.
    const auto opt = [](const char* name, const char* help, const char* value = nullptr,
                         const char* def = nullptr) {
        QCommandLineOption o(QString::fromLatin1(name), QString::fromLatin1(help));
        if (value)
            o.setValueName(QString::fromLatin1(value));
        if (def)
            o.setDefaultValue(QString::fromLatin1(def));
        return o;
    };
    const auto bin = opt("bin", "folder of the client programs", "dir", ".");
    const auto sizes = opt("sizes", "storm sizes", "list", "1000,10000");
    const auto reps = opt("reps", "runs per size and client", "count", "5");
    const auto probeReps = opt("probe-reps", "probe runs at N=10000", "count", "3");
    const auto windowSizes = opt("window-sizes", "storm sizes with the real window", "list", "");
    const auto soak = opt("soak", "the long run instead of the storm");
    const auto client = opt("client", "client program of the long run", "path");
    const auto updates = opt("updates", "updates in the long run", "count", "100000");
    const auto cycles = opt("cycles", "connections in the long run", "count", "100");
    const auto duration = opt("duration", "seconds of the long run", "s", "600");
    const auto warmup = opt("warmup", "seconds before the first memory figure", "s", "60");
    const auto log = opt("log", "file for the client's error output", "path");
    const auto kinds = opt("kinds", "only these clients of the storm", "list");
    parser.addOptions({ bin, sizes, reps, probeReps, windowSizes, soak, client, updates, cycles,
        duration, warmup, log, kinds });
    parser.process(app);

    // Declared outside the branches because the chosen driver has to live until exec() returns:
    // its timers and signal handlers do all the work.
    std::unique_ptr<StormDriver> storm;
    std::unique_ptr<SoakDriver> soaker;
    if (parser.isSet(soak)) {
        SoakDriver::Options o;
        o.client = parser.value(client);
        o.log = parser.value(log);
        o.updates = parser.value(updates).toInt();
        o.cycles = parser.value(cycles).toInt();
        o.durationS = parser.value(duration).toInt();
        o.warmupS = parser.value(warmup).toInt();
        soaker = std::make_unique<SoakDriver>(o);
        if (!soaker->start())
            return 2;
    } else {
        // Turns "1000,10000" into two numbers. Empty parts are skipped, so an empty text gives an
        // empty list, and a part that is not a number becomes 0.
        const auto list = [](const QString& text) {
            std::vector<int> values;
            for (const QString& s : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
                values.push_back(s.toInt());
            return values;
        };
        storm = std::make_unique<StormDriver>(parser.value(bin), list(parser.value(sizes)),
            parser.value(reps).toInt(), parser.value(probeReps).toInt(),
            list(parser.value(windowSizes)),
            parser.value(kinds).split(QLatin1Char(','), Qt::SkipEmptyParts));
        if (!storm->start())
            return 2;
    }
    // Returns the code the driver passed to QCoreApplication::exit(). A server that could not
    // listen has already returned 2.
    return QCoreApplication::exec();
}
