/*
 * Translates between the text of the settings and the notification choices, and builds the
 * recipients and messages from them. Parsing never fails outright: what is unusable is noted in
 * the result beside what could be read. Recipients take two steps, since ParseRecipients leaves
 * {buddy} standing and RecipientsFor replaces it once the buddy is known. ExpandTemplate fills in
 * message texts independently of both.
 */
#include "notify/notification.h"

#include "protocol/toctext.h"

namespace brindle {

// These words are both written by text() and matched exactly by ParseNotify, so changing one makes
// settings that already hold it unknown. The empty result is for a value outside the enum.
QString NotifyWord(NotifyEvent event)
{
    switch (event) {
    case NotifyEvent::SignOn:
        return QStringLiteral("signon");
    case NotifyEvent::SignOff:
        return QStringLiteral("signoff");
    case NotifyEvent::Back:
        return QStringLiteral("back");
    case NotifyEvent::Unidle:
        return QStringLiteral("unidle");
    case NotifyEvent::Away:
        return QStringLiteral("away");
    case NotifyEvent::Idle:
        return QStringLiteral("idle");
    }
    return {};
}

QString NotifyEventText(NotifyEvent event)
{
    switch (event) {
    case NotifyEvent::SignOn:
        return QStringLiteral("signed on");
    case NotifyEvent::SignOff:
        return QStringLiteral("signed off");
    case NotifyEvent::Back:
        return QStringLiteral("is back");
    case NotifyEvent::Unidle:
        return QStringLiteral("is no longer idle");
    case NotifyEvent::Away:
        return QStringLiteral("went away");
    case NotifyEvent::Idle:
        return QStringLiteral("went idle");
    }
    return {};
}

QString NotifyChoice::text() const
{
    QStringList words;
    for (const NotifyEvent event : AllNotifyEvents) {
        if (has(event))
            words.append(NotifyWord(event));
    }
    // An empty list needs its own word: written as empty text, it would be read back as sign-on.
    return words.isEmpty() ? NoNotifyWord : words.join(QLatin1Char(','));
}

NotifyChoice ParseNotify(const QString& text)
{
    NotifyChoice choice;
    QList<NotifyEvent> named;
    bool none = false;
    for (const QString& part : text.split(QLatin1Char(','))) {
        const QString word = part.trimmed();
        if (word.isEmpty())
            continue;
        if (word == NoNotifyWord) {
            none = true;
            continue;
        }
        bool known = false;
        for (const NotifyEvent event : AllNotifyEvents) {
            if (word == NotifyWord(event)) {
                known = true;
                named.append(event);
            }
        }
        if (!known)
            choice.unknown.append(word);
    }
    // Sign-on is the default only when nothing at all was named: "" and " , " get it, while a
    // misspelt word or the word for none leaves the events empty.
    if (named.isEmpty() && choice.unknown.isEmpty() && !none)
        named.append(NotifyEvent::SignOn);
    // Going through the fixed list puts the events in its order and drops repeats: "idle,idle"
    // gives one idle.
    for (const NotifyEvent event : AllNotifyEvents) {
        if (named.contains(event))
            choice.events.append(event);
    }
    return choice;
}

Recipients ParseRecipients(const QString& text)
{
    Recipients recipients;
    QStringList seen;
    for (const QString& part : text.split(QLatin1Char(','))) {
        const QString trimmed = part.trimmed();
        // The placeholder is compared first, so that it is kept exactly as RecipientsFor looks for
        // it.
        const QString name = trimmed == BuddyRecipient ? BuddyRecipient : RecipientName(trimmed);
        if (name.isEmpty())
            continue;
        // Names that normalize alike are one recipient, kept in the spelling that came first.
        const QString key = name == BuddyRecipient ? name : NormalizedName(name);
        if (seen.contains(key))
            continue;
        seen.append(key);
        recipients.names.append(name);
    }
    // Counted after repeats are dropped. The message is built before the cut, so it tells the full
    // number, and the first MaxRecipients names stay usable.
    if (recipients.names.size() > MaxRecipients) {
        recipients.error = QStringLiteral("\"Person To Msg\" names %1 recipients; at most %2")
                               .arg(recipients.names.size())
                               .arg(MaxRecipients);
        recipients.names = recipients.names.mid(0, MaxRecipients);
    }
    if (recipients.names.isEmpty())
        recipients.error = QStringLiteral("\"Person To Msg\" names no recipient");
    return recipients;
}

QStringList RecipientsFor(const QStringList& names, const QString& buddy)
{
    // Without {buddy} the names are final as parsed.
    if (!names.contains(BuddyRecipient))
        return names;
    QStringList out;
    QStringList seen;
    for (const QString& written : names) {
        const QString name = written == BuddyRecipient ? RecipientName(buddy) : written;
        const QString key = NormalizedName(name);
        // Repeats are checked again because the buddy may also be listed by name: {buddy} and that
        // name then give one recipient.
        if (key.isEmpty() || seen.contains(key))
            continue;
        seen.append(key);
        out.append(name);
    }
    return out;
}

// Makes one pass over the template and never rescans an inserted value, so braces in a buddy's
// name stay as they are. With the buddy x, "{{{buddy}}}" becomes "{x}": a doubled brace, the
// value, a doubled brace.
QString ExpandTemplate(const QString& text, const TemplateValues& values)
{
    // Both braces are looked for, since "}}" alone must still shrink to "}".
    if (!text.contains(QLatin1Char('{')) && !text.contains(QLatin1Char('}')))
        return text;
    const auto valueOf = [&values](QStringView word) -> const QString* {
        if (word == u"buddy")
            return &values.buddy;
        if (word == u"group")
            return &values.group;
        if (word == u"event")
            return &values.event;
        if (word == u"time")
            return &values.time;
        return nullptr;
    };
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Past the end this is a null character, which matches no brace, so a single brace at the
        // end is copied as it is.
        const QChar next = i + 1 < text.size() ? text.at(i + 1) : QChar();
        if ((c == QLatin1Char('{') || c == QLatin1Char('}')) && next == c) {
            out.append(c);
            ++i;
            continue;
        }
        if (c == QLatin1Char('{')) {
            const qsizetype close = text.indexOf(QLatin1Char('}'), i + 1);
            // indexOf gives -1 when no closing brace follows.
            if (close > i) {
                if (const QString* value
                    = valueOf(QStringView(text).sliced(i + 1, close - i - 1))) {
                    out.append(*value);
                    i = close;
                    continue;
                }
            }
        }
        // An unknown word loses nothing: only its opening brace is copied here and the scan goes
        // on behind it, so in "{x {time}" the time is still filled in.
        out.append(c);
    }
    return out;
}

} // namespace brindle
