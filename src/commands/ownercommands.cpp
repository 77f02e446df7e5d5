/*
 * Turns an owner's IM into a command and the command into a reply. ReadCommand() strips the HTML
 * and parts the first word from the rest, AnswerCommand() picks the branch for that word and
 * builds plain lines out of CommandFacts, and ReplyIms() escapes the lines and packs them for the
 * wire. No state is kept between calls: the current time comes in with the facts, and a pause goes
 * back as a PauseChange for the caller to apply.
 */
#include "commands/ownercommands.h"

#include "protocol/toccommands.h"

#include <algorithm>
#include <utility>

#include <QDateTime>

namespace brindle {

namespace {

constexpr qint64 MinuteMs = 60 * 1000;

// A <BR> parts words; any other tag is left out where it stands, so a tag
// inside a word keeps it whole. A "<" that no ">" closes is text.
QString WithoutTags(QStringView html)
{
    QString text;
    text.reserve(html.size());
    qsizetype i = 0;
    while (i < html.size()) {
        // Stays -1 both for an ordinary character and for a "<" that is never closed, so both are
        // copied as text.
        const qsizetype close
            = html.at(i) == QLatin1Char('<') ? html.indexOf(QLatin1Char('>'), i) : -1;
        if (close < 0) {
            text.append(html.at(i++));
            continue;
        }
        // Trimmed, so "< br >" counts too. The character after "br" must not be a letter or digit:
        // "br/" and "br clear=all" give a blank, "brx" does not. The size is tested first, so
        // at(2) is never read past the end.
        const QStringView tag = html.mid(i + 1, close - i - 1).trimmed();
        if (tag.startsWith(QLatin1StringView("br"), Qt::CaseInsensitive)
            && (tag.size() == 2 || !tag.at(2).isLetterOrNumber()))
            text.append(QLatin1Char(' '));
        i = close + 1;
    }
    return text;
}

// The character an entity's name (between "&" and ";") stands for.
std::optional<QString> Entity(QStringView name)
{
    // Compared with regard to letter case: "&AMP;" stays as typed.
    static const std::pair<QLatin1StringView, QLatin1StringView> named[] = {
        { QLatin1StringView("amp"), QLatin1StringView("&") },
        { QLatin1StringView("lt"), QLatin1StringView("<") },
        { QLatin1StringView("gt"), QLatin1StringView(">") },
        { QLatin1StringView("quot"), QLatin1StringView("\"") },
        { QLatin1StringView("nbsp"), QLatin1StringView("\xa0") },
    };
    for (const auto& [entity, character] : named) {
        if (name == entity)
            return QString(character);
    }
    // Between one and seven digits may follow the "#". Seven are enough for the highest code
    // point, 1114111, and at most make 9999999, so the sum below cannot overflow.
    if (name.size() < 2 || name.size() > 8 || name.front() != QLatin1Char('#'))
        return std::nullopt;
    char32_t code = 0;
    for (const QChar digit : name.mid(1)) {
        if (digit < QLatin1Char('0') || digit > QLatin1Char('9'))
            return std::nullopt;
        code = code * 10 + char32_t(digit.unicode() - '0');
    }
    // NUL, a surrogate half or beyond Unicode stands for no character.
    if (code == 0 || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff)
        return std::nullopt;
    return QString::fromUcs4(&code, 1);
}

// One pass: "&amp;lt;" is "&lt;", not "<".
QString DecodeEntities(QStringView text)
{
    QString decoded;
    decoded.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text.at(i) == QLatin1Char('&')) {
            // When the name is unknown, only the "&" is copied and reading goes on right behind
            // it. In "&x &lt;" the first try sees "x &lt" and fails, and the second "&" still
            // gives "<".
            const qsizetype semicolon = text.indexOf(QLatin1Char(';'), i + 1);
            if (semicolon > i) {
                if (const auto character = Entity(text.mid(i + 1, semicolon - i - 1))) {
                    decoded += *character;
                    i = semicolon + 1;
                    continue;
                }
            }
        }
        decoded.append(text.at(i++));
    }
    return decoded;
}

// "1 message", "2 messages".
QString Counted(int count, const char* one, const char* many)
{
    return QString::number(count) + QLatin1Char(' ') + QLatin1StringView(count == 1 ? one : many);
}

// An end equal to now is already over, the same rule as in PauseEnd().
bool IsPaused(const CommandFacts& facts)
{
    return facts.pausedUntilMs && *facts.pausedUntilMs > facts.nowMs;
}

// With every part present the line reads "bob (Friends) since 09:05, away, idle 12 min"; a part
// that is not known or does not apply is left out.
QString WhoLine(const OnlineBuddy& buddy, qint64 nowMs)
{
    QString line = buddy.name;
    if (!buddy.group.isEmpty())
        line += QStringLiteral(" (") + buddy.group + QLatin1Char(')');
    if (buddy.signOnMs)
        line += QStringLiteral(" since ") + CommandTime(*buddy.signOnMs, nowMs);
    if (buddy.away)
        line += QStringLiteral(", away");
    if (buddy.idleMinutes > 0)
        line += QStringLiteral(", idle %1 min").arg(buddy.idleMinutes);
    return line;
}

QStringList Who(const CommandFacts& facts)
{
    if (facts.online.isEmpty())
        return { QStringLiteral("Nobody on your list is online.") };
    QStringList lines { QStringLiteral("%1 online:").arg(facts.online.size()) };
    for (const OnlineBuddy& buddy : facts.online)
        lines.append(WhoLine(buddy, facts.nowMs));
    return lines;
}

QString Last(const QString& name, const CommandFacts& facts)
{
    if (name.isEmpty())
        return QStringLiteral("Usage: last NAME");
    // The name asked for comes in here.
    const NameKey key = NameKey::of(name);
    // The online list is searched before the history, so a buddy who is online gets an answer even
    // with the history off.
    for (const OnlineBuddy& buddy : facts.online) {
        if (buddy.key != key)
            continue;
        if (!buddy.signOnMs)
            return buddy.name + QStringLiteral(" is online.");
        return buddy.name + QStringLiteral(" has been online since ")
            + CommandTime(*buddy.signOnMs, facts.nowMs) + QLatin1Char('.');
    }
    if (!facts.historyOn)
        return QStringLiteral("The presence history is off.");
    // A missing lastSeen function is taken as never seen.
    const std::optional<Sighting> seen = facts.lastSeen ? facts.lastSeen(key) : std::nullopt;
    if (!seen)
        return name + QStringLiteral(" has not been seen.");
    return seen->name + QStringLiteral(" was last seen ") + CommandTime(seen->atMs, facts.nowMs)
        + QLatin1Char('.');
}

CommandAnswer Pause(const QString& argument, const CommandFacts& facts)
{
    int minutes = DefaultPauseMinutes;
    if (!argument.isEmpty()) {
        // At most four digits and nothing else: toInt() cannot overflow, and "+5" or "1.5" is
        // refused. A refused argument becomes 0, which the range check below turns into the usage
        // line, as it does 1441.
        bool digits = argument.size() <= 4;
        for (const QChar c : argument)
            digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        minutes = digits ? argument.toInt() : 0;
    }
    if (minutes < 1 || minutes > MaxPauseMinutes)
        return { { QStringLiteral("Usage: pause [MINUTES], 1 to %1").arg(MaxPauseMinutes) }, {} };
    const qint64 asked = facts.nowMs + minutes * MinuteMs;
    // Differs from asked only when a running pause ends later. With one until 20:00, a pause asked
    // for until 19:00 leaves until at 20:00.
    const qint64 until = PauseEnd(facts.pausedUntilMs, facts.nowMs, asked);
    const QString end = CommandTime(until, facts.nowMs);
    // The pause asked for is handed on as it is: the session keeps the later
    // end the same way, and says so.
    if (until != asked)
        return { { QStringLiteral("Notifications stay paused until ") + end
                     + QStringLiteral(", longer than asked; resume ends the pause.") },
            PauseChange { asked } };
    return { { QStringLiteral("Notifications paused until ") + end + QLatin1Char('.') },
        PauseChange { asked } };
}

CommandAnswer Resume(const CommandFacts& facts)
{
    if (!IsPaused(facts))
        return { { QStringLiteral("Notifications are not paused.") }, {} };
    // An empty PauseChange ends the pause, whereas the reply above carries no change at all.
    return { { QStringLiteral("Notifications resumed.") }, PauseChange {} };
}

QString Status(const CommandFacts& facts)
{
    // The end of the pause is read only after IsPaused() has found it set.
    const QString notifications = IsPaused(facts) ? QStringLiteral("notifications paused until ")
            + CommandTime(*facts.pausedUntilMs, facts.nowMs)
                                                  : QStringLiteral("notifications on");
    return QStringLiteral("Signed on as ") + facts.botName + QStringLiteral(" since ")
        + CommandTime(facts.signedOnMs, facts.nowMs) + QStringLiteral("; ")
        + Counted(facts.messagesSent, "message", "messages") + QStringLiteral(" sent; ")
        + notifications
        + (facts.quietUntilMs && *facts.quietUntilMs > facts.nowMs
                ? QStringLiteral("; quiet hours until ")
                    + QDateTime::fromMSecsSinceEpoch(*facts.quietUntilMs)
                          .toString(QStringLiteral("HH:mm"))
                : QString())
        + (facts.historyOn ? QStringLiteral("; history on; ") : QStringLiteral("; history off; "))
        + QStringLiteral("Brindle ") + facts.version + QLatin1Char('.');
}

QString Unknown(QString word)
{
    // A NUL cannot go in the reply: it is shown as U+FFFD, so the word
    // echoed is never another, known one ("wh\0o" is not "who").
    word.replace(QChar(0), QChar(QChar::ReplacementCharacter));
    // A cut never parts a surrogate pair.
    qsizetype length = std::min<qsizetype>(word.size(), MaxQuotedWord);
    // Only a real cut is looked at. In a word of 40 units whose 32nd is a high surrogate, 31 are
    // kept.
    if (length < word.size() && word.at(length - 1).isHighSurrogate())
        --length;
    return QStringLiteral("Unknown command \"") + word.left(length)
        + QStringLiteral("\". Send help for the list.");
}

} // namespace

// Built in one pass, so the "&" of an added entity is not escaped again. Text must come through
// here just once: a second call would turn "&lt;" into "&amp;lt;". Quotes are left alone, so the
// result suits text between tags, not attribute values.
QString HtmlEscaped(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() == 0)
            continue;
        if (c == QLatin1Char('&'))
            escaped += QLatin1StringView("&amp;");
        else if (c == QLatin1Char('<'))
            escaped += QLatin1StringView("&lt;");
        else if (c == QLatin1Char('>'))
            escaped += QLatin1StringView("&gt;");
        else
            escaped += c;
    }
    return escaped;
}

OwnerCommand ReadCommand(const QString& html)
{
    // Tags go before entities are decoded, so a typed "&lt;b&gt;" ends up as the text "<b>" and is
    // not stripped. simplified() comes last because it also turns the no-break space of "&nbsp;"
    // into a blank.
    const QString text = DecodeEntities(WithoutTags(html)).simplified();
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    if (blank < 0)
        return { text.toLower(), {} };
    // Only the word is lower-cased: "<B>Last</B>&nbsp;Mary Ann" gives "last" and "Mary Ann".
    return { text.left(blank).toLower(), text.mid(blank + 1) };
}

bool IsOwner(const NameKey& sender, const QList<NameKey>& owners)
{
    // A sender whose key is empty is refused even if the list holds an empty key.
    return !sender.isEmpty() && owners.contains(sender);
}

CommandAnswer AnswerCommand(const OwnerCommand& command, const CommandFacts& facts)
{
    const QString& word = command.word;
    if (word.isEmpty())
        return {};
    if (word == u"help")
        return { { QStringLiteral(
                     "Commands: who, last NAME, pause [MINUTES], resume, status, next [NAME], "
                     "forget NAME, tell [NAME TEXT], untell NAME, help") },
            {} };
    if (word == u"who")
        return { Who(facts), {} };
    if (word == u"last")
        return { { Last(command.argument, facts) }, {} };
    if (word == u"pause")
        return Pause(command.argument, facts);
    if (word == u"resume")
        return Resume(facts);
    if (word == u"status")
        return { { Status(facts) }, {} };
    // next, forget, tell and untell stand in the help line but have no branch here, so the caller
    // has to hand them to Errands::answer() first or they are reported as unknown.
    return { { Unknown(word) }, {} };
}

QString CommandTime(qint64 atMs, qint64 nowMs)
{
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(atMs);
    // Compares calendar days, not hours gone by: at 00:10 a time twenty minutes back is shown with
    // its date.
    return at.toString(at.date() == QDateTime::fromMSecsSinceEpoch(nowMs).date()
            ? QStringLiteral("HH:mm")
            : QStringLiteral("yyyy-MM-dd HH:mm"));
}

qint64 PauseEnd(std::optional<qint64> pausedUntilMs, qint64 nowMs, qint64 askedMs)
{
    return pausedUntilMs && *pausedUntilMs > nowMs ? std::max(*pausedUntilMs, askedMs) : askedMs;
}

QList<QByteArray> ReplyIms(const QString& sender, const QStringList& lines)
{
    QStringList escaped;
    escaped.reserve(lines.size());
    // Escaped line by line before the joining, so the <BR> put between lines stays a tag.
    for (const QString& line : lines)
        escaped.append(HtmlEscaped(line));
    return TocCommand::LinesAsIms(sender, escaped, true);
}

} // namespace brindle
