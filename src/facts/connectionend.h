// The connection's state, and why a connection ended, as a value: the
// socket, the connection and the session say what happened, and only the
// session's events put it in words.
#pragma once

#include <QMetaType>
#include <QString>

namespace brindle {

enum class ConnectionState { Closed, Connecting, Connected };

// Why the values of a log-in cannot be used: the wire's character set cannot
// carry the screen name or the password, or the server text is no host.
enum class LoginRefusal { None, ScreenNameNotLatin1, PasswordNotLatin1, NotAServer };

struct ConnectionEnd {
    enum class Cause {
        // A new log-in closed it: nothing to tell.
        Replaced,
        // The socket's.
        ClosedByServer,
        Refused,
        HostNotFound,
        TimedOut,
        NetworkError,
        Failed,
        // The bot's own side.
        LoggedOut,
        NoAnswer,
        WrongPassword,
        SignOnTooOften,
        SignedOffByServer,
        // The server's bytes are no frames of TOC's: a frame without its
        // '*' marker, or of a type the protocol does not name.
        ProtocolViolation,
    };
    Cause cause = Cause::Replaced;
    // The system's own text for a failure, when it gave one.
    QString detail;
    bool operator==(const ConnectionEnd&) const = default;
};

} // namespace brindle

Q_DECLARE_METATYPE(brindle::ConnectionEnd)
Q_DECLARE_METATYPE(brindle::LoginRefusal)
