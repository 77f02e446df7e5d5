#include "headless/logging.h"

#include <cstdio>

#include <QDateTime>

#include <unistd.h>

namespace brindle {

// Information and above by default; --verbose adds debug.
Q_LOGGING_CATEGORY(lcConnection, "brindle.connection", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPresence, "brindle.presence", QtInfoMsg)
Q_LOGGING_CATEGORY(lcServer, "brindle.server", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSettings, "brindle.settings", QtInfoMsg)
Q_LOGGING_CATEGORY(lcRun, "brindle.run", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCommands, "brindle.commands", QtInfoMsg)

namespace {

// The line of a message: the time when stderr is a terminal (read now
// unless the event carries its own), the category, the level, the text.
void WriteLineAt(QtMsgType type, const char* category, const QString& message, qint64 atMs)
{
    // One event, one line: a line break in server text must not start a
    // second one.
    QString text = message;
    text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    QByteArray line;
    // Asked once: where stderr goes does not change while the program runs.
    static const bool terminal = ::isatty(STDERR_FILENO) == 1;
    if (terminal) {
        const QDateTime at
            = atMs > 0 ? QDateTime::fromMSecsSinceEpoch(atMs) : QDateTime::currentDateTime();
        line += at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")).toUtf8();
    }
    line += category ? QByteArray(category) : QByteArrayLiteral("brindle");
    if (type == QtWarningMsg) {
        line += " (warning)";
    } else if (type == QtCriticalMsg || type == QtFatalMsg) {
        line += " (error)";
    }
    line += ": " + text.toUtf8() + '\n';
    // stderr is unbuffered: one write per line, whole.
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

void WriteLine(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    WriteLineAt(type, context.category, message, 0);
}

} // namespace

void InstallLogHandler(bool verbose)
{
    if (verbose) {
        QLoggingCategory::setFilterRules(QStringLiteral("brindle.*.debug=true"));
    }
    qInstallMessageHandler(WriteLine);
}

void LogInfoAt(const QLoggingCategory& category, const QString& text, qint64 atMs)
{
    if (category.isInfoEnabled())
        WriteLineAt(QtInfoMsg, category.categoryName(), text, atMs);
}

} // namespace brindle
