#include "notify/notification.h"

#include "protocol/toctext.h"

namespace brindle {

QString NotifyChoice::text() const
{
    QStringList words;
    for (const PresenceEvent event : AllPresenceEvents) {
        if (has(event))
            words.append(PresenceWord(event));
    }
    return words.isEmpty() ? NoNotifyWord : words.join(QLatin1Char(','));
}

NotifyChoice ParseNotify(const QString& text)
{
    NotifyChoice choice;
    QList<PresenceEvent> named;
    bool none = false;
    for (const QString& part : text.split(QLatin1Char(','))) {
        const QString word = part.trimmed();
        if (word.isEmpty())
            continue;
        if (word == NoNotifyWord) {
            none = true;
            continue;
        }
        if (const std::optional<PresenceEvent> event = PresenceOfWord(word))
            named.append(*event);
        else
            choice.unknown.append(word);
    }
    if (named.isEmpty() && choice.unknown.isEmpty() && !none)
        named.append(PresenceEvent::SignOn);
    for (const PresenceEvent event : AllPresenceEvents) {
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
        const QString name = trimmed == BuddyRecipient ? BuddyRecipient : RecipientName(trimmed);
        if (name.isEmpty())
            continue;
        const bool buddy = name == BuddyRecipient;
        const NameKey key = buddy ? NameKey() : NameKey::of(name);
        // {buddy} is told from the names by its own text.
        const QString& seenAs = buddy ? name : key.text();
        if (seen.contains(seenAs))
            continue;
        seen.append(seenAs);
        recipients.names.append(name);
        recipients.keys.append(key);
    }
    if (recipients.names.size() > MaxRecipients) {
        recipients.error = QStringLiteral("\"Person To Msg\" names %1 recipients; at most %2")
                               .arg(recipients.names.size())
                               .arg(MaxRecipients);
        recipients.names = recipients.names.mid(0, MaxRecipients);
        recipients.keys = recipients.keys.mid(0, MaxRecipients);
    }
    if (recipients.names.isEmpty())
        recipients.error = QStringLiteral("\"Person To Msg\" names no recipient");
    return recipients;
}

QStringList RecipientsFor(const Recipients& recipients, const QString& buddy)
{
    // Without {buddy} the names are final as parsed.
    const qsizetype buddyAt = recipients.names.indexOf(BuddyRecipient);
    if (buddyAt < 0)
        return recipients.names;
    // The buddy's name as a recipient, and its key.
    const QString buddyName = RecipientName(buddy);
    const NameKey buddyKey = NameKey::of(buddyName);
    QStringList out;
    QList<NameKey> seen;
    for (qsizetype i = 0; i < recipients.names.size(); ++i) {
        const bool isBuddy = i == buddyAt;
        const NameKey& key = isBuddy ? buddyKey : recipients.keys.at(i);
        if (key.isEmpty() || seen.contains(key))
            continue;
        seen.append(key);
        out.append(isBuddy ? buddyName : recipients.names.at(i));
    }
    return out;
}

const QList<Placeholder>& TemplatePlaceholders()
{
    static const QList<Placeholder> placeholders = [] {
        QStringList events;
        for (const PresenceEvent event : AllPresenceEvents)
            events << QLatin1Char('"') + PresenceText(event) + QLatin1Char('"');
        return QList<Placeholder> {
            { QStringLiteral("buddy"), QStringLiteral("the buddy's screen name"),
                &TemplateValues::buddy },
            { QStringLiteral("group"), QStringLiteral("the buddy's group"),
                &TemplateValues::group },
            { QStringLiteral("event"), QStringLiteral("what happened: ") + events.join(u", "),
                &TemplateValues::event },
            { QStringLiteral("time"), QStringLiteral("the time of the event (HH:MM)"),
                &TemplateValues::time },
        };
    }();
    return placeholders;
}

QString PlaceholdersHelp()
{
    QString text = QStringLiteral("The message may hold:\n");
    for (const Placeholder& placeholder : TemplatePlaceholders()) {
        text += QLatin1Char('{') + placeholder.word + QStringLiteral("}  ") + placeholder.meaning
            + QLatin1Char('\n');
    }
    return text
        + QStringLiteral("{{ and }}  a single brace\n\n"
                         "\"Person To Msg\" may name up to %1 screen names separated by "
                         "commas; %2 there sends the message to the buddy.")
              .arg(MaxRecipients)
              .arg(BuddyRecipient);
}

QString ExpandTemplate(const QString& text, const TemplateValues& values)
{
    if (!text.contains(QLatin1Char('{')) && !text.contains(QLatin1Char('}')))
        return text;
    const auto valueOf = [&values](QStringView word) -> const QString* {
        for (const Placeholder& placeholder : TemplatePlaceholders()) {
            if (word == placeholder.word)
                return &(values.*placeholder.value);
        }
        return nullptr;
    };
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const QChar next = i + 1 < text.size() ? text.at(i + 1) : QChar();
        if ((c == QLatin1Char('{') || c == QLatin1Char('}')) && next == c) {
            out.append(c);
            ++i;
            continue;
        }
        if (c == QLatin1Char('{')) {
            const qsizetype close = text.indexOf(QLatin1Char('}'), i + 1);
            if (close > i) {
                if (const QString* value
                    = valueOf(QStringView(text).sliced(i + 1, close - i - 1))) {
                    out.append(*value);
                    i = close;
                    continue;
                }
            }
        }
        out.append(c);
    }
    return out;
}

} // namespace brindle
