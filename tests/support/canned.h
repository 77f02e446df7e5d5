// Server payloads as a TOC server sends them (no trailing NUL), shared by
// the tables of several tests.
#pragma once

#include <QByteArray>
#include <QString>

namespace brindle::test::canned {

// The server's sign-on frame payload: FLAP version 1.
inline QByteArray ServerSignOn()
{
    return QByteArray("\x00\x00\x00\x01", 4);
}

inline QByteArray SignOnMessage()
{
    return QByteArrayLiteral("SIGN_ON:TOC1.0");
}

// A new account's config: empty.
inline QByteArray ConfigEmpty()
{
    return QByteArrayLiteral("CONFIG:");
}
// A stored list as the server returns it, braces included.
inline QByteArray ConfigFriends()
{
    return QByteArrayLiteral("CONFIG:{m 1\ng Friends\nb bobsmith\nb carol\n}");
}
inline QByteArray ConfigTwoGroups()
{
    return QByteArrayLiteral(
        "CONFIG:{m 1\ng coworkers\nb johndoe\nb amy\ng Friends\nb bobsmith\n}");
}
// Config text with one group "Crowd" and buddies b1..bN, one per line.
inline QByteArray ConfigWithBuddies(int count)
{
    QByteArray text = QByteArrayLiteral("CONFIG:{m 1\ng Crowd\n");
    for (int i = 1; i <= count; ++i)
        text += "b b" + QByteArray::number(i) + '\n';
    text += '}';
    return text;
}

// Presence of the fixture buddy "Bob Smith" (listed as bobsmith).
inline QByteArray UpdateBobOnline()
{
    return QByteArrayLiteral("UPDATE_BUDDY:Bob Smith:T:0:1700000000:0: O ");
}
inline QByteArray UpdateBobAway()
{
    return QByteArrayLiteral("UPDATE_BUDDY:Bob Smith:T:0:1700000000:0: OU");
}
inline QByteArray UpdateBobOffline()
{
    return QByteArrayLiteral("UPDATE_BUDDY:Bob Smith:F:0:0:0:   ");
}

// Sign-on update of any screen name with the present class.
inline QByteArray UpdateOnline(const QByteArray& name)
{
    return "UPDATE_BUDDY:" + name + ":T:0:1700000000:0: O ";
}

inline QByteArray ErrorNotAvailable()
{
    return QByteArrayLiteral("ERROR:901:bobsmith");
}
inline QByteArray ErrorTooFast()
{
    return QByteArrayLiteral("ERROR:903");
}
inline QByteArray ErrorBadPassword()
{
    return QByteArrayLiteral("ERROR:980");
}
inline QByteArray ErrorInternal()
{
    return QByteArrayLiteral("ERROR:989:internal server error");
}

} // namespace brindle::test::canned
