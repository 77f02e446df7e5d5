// What the server says in a data frame, as typed values: the text is read
// once here, and the client only acts on the values.
#pragma once

#include "facts/namekey.h"

#include <variant>

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>

namespace brindle {

namespace server {

// CONFIG:<config text>; without a colon the stored list is empty.
struct Config {
    QString text;
    bool operator==(const Config&) const = default;
};

// SIGN_ON:<client version>
struct SignOn {
    QString version;
    bool operator==(const SignOn&) const = default;
};

// UPDATE_BUDDY:<name>:<online>:<evil>:<sign-on time>:<idle>:<class>
struct BuddyUpdate {
    QString name;
    // The name's key, made here once for every lookup of the update.
    NameKey key;
    // A text without the online flag counts as a sign-on; only "T" is
    // online when the flag is there.
    bool online = true;
    // The warning level in percent.
    int evil = 0;
    // Seconds since the epoch; 0 when unknown (missing, 0, unreadable,
    // before the epoch or past the year 9999).
    qint64 signOnTime = 0;
    int idleMinutes = 0;
    // The user class as sent (its last field keeps any further colons).
    QString userClass;
    bool operator==(const BuddyUpdate&) const = default;
};

// The error codes the bot acts on; every other code is only shown.
enum class ErrorCode : int {
    // No code, or one that is not a number.
    None = 0,
    MessageDropped = 903,
    BadLogin = 980,
    SignOnTooOften = 983,
    // Newer servers' answer to a command they cannot parse.
    NotUnderstood = 913,
    // Also the answer of older servers to a command they cannot parse.
    UnknownSignOn = 989,
};

// ERROR:<code>[:<args>...]; the NULs some servers end a payload with
// are not part of the last argument.
struct Error {
    // The code as a number; 0 (ErrorCode::None) when there is none or it
    // is no number.
    int code = 0;
    QStringList args;
    bool is(ErrorCode known) const { return code == int(known); }
    bool operator==(const Error&) const = default;
};

// IM_IN:<screen name>:<T|F>:<message>; the message keeps any colons.
struct InstantMessage {
    QString sender;
    // The sender's key, made here once.
    NameKey senderKey;
    // "T" (in any letter case): an away message or another automatic
    // answer, which is never answered back.
    bool autoResponse = false;
    // The message as sent, HTML and all.
    QString text;
    bool operator==(const InstantMessage&) const = default;
};

// Every other word (NICK, EVILED, RVOUS_PROPOSE...), upper-cased.
struct Other {
    QString word;
    bool operator==(const Other&) const = default;
};

} // namespace server

using ServerMessage = std::variant<server::Config, server::SignOn, server::BuddyUpdate,
    server::Error, server::InstantMessage, server::Other>;

// Reads a data frame's payload (one character per byte). The command word
// is matched in any letter case; an empty payload is Other with no word.
ServerMessage ParseServerMessage(const QByteArray& payload);

// What a user class says of presence. Unknown: nothing that can be read
// (a buddy's away mark stays as it was).
enum class ClassPresence { Unknown, Present, Away };

// The user class is positional: in a class of three characters the third
// is 'U' for an away buddy and a blank for a present one, whatever the
// first two say ("AU " is an AOL user, unconfirmed, present). Other classes
// are read with their spaces removed: capitals from A, O and U, two or more
// ending in U carrying the away mark, fewer or without it meaning present.
ClassPresence PresenceOfClass(const QString& userClass);

} // namespace brindle

Q_DECLARE_METATYPE(brindle::server::Error)
