// The text form of TOC commands: escaping, roasting, names, wire bytes.
// (The form names are compared in is facts/namekey.h.)
#pragma once

#include <QByteArray>
#include <QString>

namespace brindle {

// Backslash-escapes the characters TOC treats specially in free text.
QString EscapeTocArg(const QString& text);
// "0x" and two lower-case hex digits per character, XORed with "Tic/Toc".
// The password must be Latin-1 (log-in refuses anything else).
QString RoastPassword(const QString& password);
// Every blank removed, letter case kept.
QString CompactName(const QString& name);
// A buddy's name as the buddy commands carry it: the compact name, with the
// double quote, the backslash and NUL left out. A name read from the server
// holding one of those would otherwise change how the server splits the
// command (or end it early); no screen name contains them.
QString BuddyCommandName(const QString& name);
// A screen name as an instant message's recipient: the compact name without
// NULs (a NUL would end the command line). toc_send_im escapes it besides.
QString RecipientName(const QString& name);

// True when every character fits the wire's single-byte set (ISO-8859-1).
bool IsLatin1(const QString& text);
// Free text (messages, profile): characters outside ISO-8859-1 become HTML
// numeric character references (&#NNNN;), so the text arrives readable.
QString EncodeFreeText(const QString& text);
// The wire bytes of a command line: one byte per character, ISO-8859-1;
// a character it cannot carry becomes "?".
QByteArray ToWire(const QString& text);
// Received bytes as text, one character per byte.
QString FromWire(const QByteArray& bytes);

} // namespace brindle
