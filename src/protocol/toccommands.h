// The commands the client sends, as the wire bytes of one data frame's
// payload: the command line in the wire's character set with its closing NUL.
// Every command the program sends is built here.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace brindle::TocCommand {

// The longest command line, closing NUL included, that the server takes in
// one data frame.
inline constexpr int MaxCommandSize = 2048;

// The payload of the client's sign-on frame (frame type 1): version 1, TLV
// type 1 holding the bot's normalized name.
QByteArray SignOnFrame(const QString& botName);
// "toc_signon <host> <digit>234  <name> <roasted> english "AOLInstantMessenger"":
// the port argument ends in 234 and two blanks stand before the name.
QByteArray SignOn(const QString& authorizerHost, int portDigit, const QString& botName,
    const QString& roastedPassword);
// "toc_add_buddy" and, for every name, a blank and the buddy command name in
// double quotes (the batches of the sign-on).
QByteArray AddBuddies(const QStringList& names);
// "toc_add_buddy " and one buddy command name, not quoted (a label edit).
QByteArray AddBuddy(const QString& name);
// "toc_remove_buddy " and one buddy command name in double quotes.
QByteArray RemoveBuddy(const QString& name);
QByteArray SetCaps();
QByteArray InitDone();
// "toc_set_info " and the profile, escaped and quoted.
QByteArray SetInfo(const QString& profile);
// "toc_send_im ", the recipient's name (RecipientName: servers split
// arguments at blanks) escaped, a blank, and "<HTML>", the message and
// "</HTML>", escaped and quoted. A message that would make the command
// longer than MaxCommandSize is cut to fit, at a character, and ends with
// "..." (cut tells whether it was); only a recipient's name too long for
// any message leaves the command over the limit.
QByteArray SendIm(const QString& recipient, const QString& message, bool* cut = nullptr);
// The same as an auto-response: " auto" after the quoted message, so that
// clients and bots do not answer it. Cut as SendIm cuts, with room for the
// " auto".
QByteArray SendAutoResponse(const QString& recipient, const QString& message, bool* cut = nullptr);
// Lines of IM text as toc_send_im commands (auto-responses when
// autoResponse says so) to recipient: the lines joined with <BR>, as many
// whole lines in each IM as a frame takes, in order, so a first line is in
// the first IM alone; a line too long for one IM alone is cut (cut tells
// whether one was). The lines go as they stand: the caller escapes them.
QList<QByteArray> LinesAsIms(
    const QString& recipient, const QStringList& lines, bool autoResponse, bool* cut = nullptr);
// "toc_set_config " and the config text, neither escaped nor quoted.
QByteArray SetConfig(const QString& configText);

} // namespace brindle::TocCommand
