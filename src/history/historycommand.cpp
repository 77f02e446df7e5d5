/*
 * Answers one history query from the command line. RunHistoryCommand() opens the store for
 * reading, so no file is made or upgraded, and passes each result through a formatter to Output,
 * which gathers the lines for the stream. A failure of the store or of the writing ends as one
 * line on err and the status 1.
 */
#include "history/historycommand.h"

#include "history/historyformat.h"
#include "history/historystore.h"

#include <limits>

#include <QByteArray>
#include <QDateTime>
#include <QDir>

namespace brindle {

namespace {

// Lines are gathered and written in large pieces: a listing of a million
// events must not cost a million writes.
class Output {
public:
    explicit Output(std::FILE* file)
        : file_(file)
    {
    }
    void line(const QString& text)
    {
        buffer_ += text.toUtf8();
        buffer_ += '\n';
        // The shift binds before the comparison: at 65536 bytes or more the buffer goes out,
        // ending on a whole line.
        if (buffer_.size() >= 1 << 16) {
            flush();
        }
    }
    // A short write is remembered in failed_, so line() may ignore the result and the last flush()
    // still reports it. The buffer is emptied even then: lost bytes are not tried again.
    bool flush()
    {
        if (!buffer_.isEmpty()
            && std::fwrite(buffer_.constData(), 1, size_t(buffer_.size()), file_)
                != size_t(buffer_.size())) {
            failed_ = true;
        }
        buffer_.clear();
        return !failed_ && std::fflush(file_) == 0;
    }

private:
    std::FILE* file_;
    QByteArray buffer_;
    bool failed_ = false;
};

int Fail(const QString& program, std::FILE* err, const QString& reason)
{
    std::fprintf(err, "%s: %s\n", qPrintable(program), reason.toLocal8Bit().constData());
    return 1;
}

} // namespace

QString DefaultHistoryFile()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state)) {
        state = QDir::homePath() + QStringLiteral("/.local/state");
    }
    return state + QStringLiteral("/brindle/history.sqlite");
}

int RunHistoryCommand(
    const HistoryCommand& command, const QString& program, std::FILE* out, std::FILE* err)
{
    const QString file = command.file().isEmpty() ? DefaultHistoryFile() : command.file();
    HistoryStore store;
    if (!store.open(file, HistoryStore::Access::Read)) {
        return Fail(program, err, store.errorText());
    }
    Output output(out);
    if (command.kind() == HistoryCommand::Kind::LastSeen) {
        const std::optional<QList<BuddyLastSeen>> seen = store.lastSeen();
        // No value means the read failed; an empty list is a valid answer that prints nothing and
        // returns 0.
        if (!seen) {
            return Fail(program, err, store.errorText());
        }
        for (const BuddyLastSeen& buddy : *seen) {
            output.line(command.json() ? LastSeenJsonLine(buddy) : LastSeenTextLine(buddy));
        }
    } else {
        // Without a date, the smallest qint64 lets the store's "time_ms >= ?" pass every row, even
        // one dated before 1970.
        const qint64 since = command.since()
            ? QDateTime(*command.since(), QTime(0, 0)).toMSecsSinceEpoch()
            : std::numeric_limits<qint64>::min();
        const bool json = command.json();
        const bool read = store.readEvents(
            NameKey::of(command.buddy()), since, [&output, json](const HistoryEvent& event) {
                output.line(json ? HistoryJsonLine(event) : HistoryTextLine(event));
            });
        if (!read) {
            // The rows read before the failure are still printed; the status is 1 whether or not
            // this write works.
            output.flush();
            return Fail(program, err, store.errorText());
        }
    }
    if (!output.flush()) {
        return Fail(program, err, QStringLiteral("cannot write the listing"));
    }
    return 0;
}

} // namespace brindle
