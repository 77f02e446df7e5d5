// What the bot tells whom when a listed buddy's presence changes: the events
// the user asked for (the Notify key), the recipients ("Person To Msg") and
// the message template with its placeholders. Pure text rules.
#pragma once

#include "facts/namekey.h"
#include "facts/presenceevent.h"

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

namespace brindle {

// The events are the presence events (facts/presenceevent.h), each named in
// the Notify key by its PresenceWord.

// The Notify word for no event at all (a quiet buddy or group).
inline const QString NoNotifyWord = QStringLiteral("none");

// The events of a Notify value.
struct NotifyChoice {
    // The events named, each once, in table order; only sign-ons when the
    // value is empty or absent; none for "none".
    QList<PresenceEvent> events;
    // Words that name no event, as written (a settings error).
    QStringList unknown;

    bool has(PresenceEvent event) const { return events.contains(event); }
    // The value as the settings file keeps it: the words in table order,
    // "none" for no event.
    QString text() const;
};

// A comma-separated list of the event words, in any order, blanks allowed.
NotifyChoice ParseNotify(const QString& text);

// The recipient that stands for the buddy the event is about.
inline const QString BuddyRecipient = QStringLiteral("{buddy}");
inline constexpr int MaxRecipients = 10;

struct Recipients {
    // The screen names in the order written, each as RecipientName gives
    // it, the same name (normalized) only once, empty ones left out;
    // BuddyRecipient for "{buddy}".
    QStringList names;
    // Their keys, in the same order; the key of no name for BuddyRecipient.
    QList<NameKey> keys;
    // Why the value cannot be used as written (more than MaxRecipients, or
    // no name at all); empty when it can.
    QString error;
};

// "Person To Msg": screen names separated by commas. A value naming nobody
// is an error and sends nothing.
Recipients ParseRecipients(const QString& text);

// Whom one event's messages go to: the names (as ParseRecipients gives them)
// with BuddyRecipient replaced by the buddy's name, made a recipient's name
// the same way; a name that comes out empty is left out, and a name that
// comes out the same as an earlier one (normalized) is sent to once.
QStringList RecipientsFor(const Recipients& recipients, const QString& buddy);

// The values the placeholders stand for when an event happens.
struct TemplateValues {
    QString buddy; // as the server formatted the name
    QString group;
    QString event; // PresenceText
    QString time; // local time of the event, HH:MM
};

// A placeholder of the message: the word between the braces, what it stands
// for in the user's words, and its value.
struct Placeholder {
    QString word; // "buddy" for {buddy}
    QString meaning;
    QString TemplateValues::*value;
};

// Every placeholder, in the order the user reads them: {buddy}, {group},
// {event} and {time}.
const QList<Placeholder>& TemplatePlaceholders();

// Replaces each of TemplatePlaceholders; "{{" and "}}" stand for single
// braces; any other {word} stays as typed. A text without braces comes back
// unchanged.
QString ExpandTemplate(const QString& text, const TemplateValues& values);

// What the window's "Message placeholders" box says: each placeholder with
// its meaning ({event} with the words of every presence event), the braces,
// and the recipients' rule.
QString PlaceholdersHelp();

} // namespace brindle
