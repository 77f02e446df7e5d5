/*
 * Turns a history event or a last-seen result into a single line, with no state kept between
 * calls. The text lines take local time and pass names and groups through OneLine(). The JSON
 * lines take UTC time and pass strings through JsonString() and optional numbers through
 * JsonNumber(). Both JSON functions write all their keys in a fixed order, with null where there
 * is no value.
 */
#include "history/historyformat.h"

#include <QDateTime>

namespace brindle {

namespace {

const QString Separator = QStringLiteral("  ");

// Names and groups come from the server: a line break in one must not start
// another line of the listing.
QString OneLine(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        // Replaced one for one, so "A\nB" becomes "A B"; tabs and other control characters go the
        // same way.
        if (c.unicode() < 0x20) {
            c = QLatin1Char(' ');
        }
    }
    return out;
}

// An absent number becomes a bare null, which keeps "not known" apart from a real 0.
QString JsonNumber(const std::optional<qint64>& value)
{
    return value ? QString::number(*value) : QStringLiteral("null");
}

QString JsonNumber(const std::optional<int>& value)
{
    return value ? QString::number(*value) : QStringLiteral("null");
}

} // namespace

QString IsoUtcTime(qint64 timeMs)
{
    // The final Z is literal text in the format: it is true only because the time is built as UTC.
    return QDateTime::fromMSecsSinceEpoch(timeMs, Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

QString LocalTimeText(qint64 timeMs)
{
    return QDateTime::fromMSecsSinceEpoch(timeMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString JsonString(const QString& text)
{
    // Tested first because the loop below would give a null string the same "" as an empty one.
    if (text.isNull()) {
        return QStringLiteral("null");
    }
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QLatin1StringView("\\\"");
            break;
        case '\\':
            out += QLatin1StringView("\\\\");
            break;
        case '\n':
            out += QLatin1StringView("\\n");
            break;
        case '\r':
            out += QLatin1StringView("\\r");
            break;
        case '\t':
            out += QLatin1StringView("\\t");
            break;
        default:
            // Other control characters, and the line separators JavaScript
            // reads as line ends, as escapes.
            if (c.unicode() < 0x20 || c.unicode() == 0x2028 || c.unicode() == 0x2029) {
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            } else {
                out += c;
            }
        }
    }
    out += QLatin1Char('"');
    return out;
}

QString HistoryTextLine(const HistoryEvent& event)
{
    QString line = LocalTimeText(event.timeMs()) + Separator;
    // The bot's own events have no buddy or group, so they end here.
    if (IsBotEvent(event.kind())) {
        return line + OneLine(event.bot()) + Separator + HistoryEventWords(event.kind());
    }
    line += OneLine(event.buddy()) + Separator + HistoryEventWords(event.kind());
    // Without a group its separator is left out too, so the line has no trailing blanks.
    if (!event.group().isEmpty()) {
        line += Separator + OneLine(event.group());
    }
    return line;
}

QString HistoryJsonLine(const HistoryEvent& event)
{
    const bool bot = IsBotEvent(event.kind());
    // The time and the event keyword go between quotes unescaped, so a keyword must never contain
    // a quote, backslash or control character.
    return QStringLiteral("{\"time\":\"") + IsoUtcTime(event.timeMs())
        + QStringLiteral("\",\"bot\":") + JsonString(event.bot()) + QStringLiteral(",\"buddy\":")
        + (bot ? QStringLiteral("null") : JsonString(event.buddy())) + QStringLiteral(",\"group\":")
        + (bot ? QStringLiteral("null") : JsonString(event.group()))
        + QStringLiteral(",\"event\":\"") + HistoryEventKeyword(event.kind())
        + QStringLiteral("\",\"signon_time\":") + JsonNumber(event.signOnTime())
        + QStringLiteral(",\"idle\":") + JsonNumber(event.idleMinutes())
        + QStringLiteral(",\"class\":") + JsonString(event.userClass())
        + QStringLiteral(",\"messages\":") + JsonNumber(event.queuedMessages()) + QLatin1Char('}');
}

QString LastSeenTextLine(const BuddyLastSeen& seen)
{
    if (seen.online() || !seen.lastSeenMs()) {
        return OneLine(seen.buddy()) + Separator + QStringLiteral("online now");
    }
    // Reached only when lastSeenMs() holds a value, so it can be dereferenced.
    return OneLine(seen.buddy()) + Separator + QStringLiteral("last seen ")
        + LocalTimeText(*seen.lastSeenMs());
}

QString LastSeenJsonLine(const BuddyLastSeen& seen)
{
    // While the buddy is online last_seen is null, even if a time is set.
    return QStringLiteral("{\"buddy\":") + JsonString(seen.buddy()) + QStringLiteral(",\"online\":")
        + (seen.online() ? QStringLiteral("true") : QStringLiteral("false"))
        + QStringLiteral(",\"last_seen\":")
        + (seen.online() || !seen.lastSeenMs()
                ? QStringLiteral("null")
                : QLatin1Char('"') + IsoUtcTime(*seen.lastSeenMs()) + QLatin1Char('"'))
        + QLatin1Char('}');
}

} // namespace brindle
