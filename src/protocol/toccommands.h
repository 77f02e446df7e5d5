// The commands the client sends, as the wire bytes of one data frame's
// payload: the command line in the wire's character set with its closing NUL.
// Every command the program sends is built here.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace brindle::TocCommand {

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
// "toc_send_im " and the recipient's compact name (servers split arguments
// at blanks), a blank and the text, escaped and quoted.
QByteArray SendIm(const QString& recipient, const QString& text);
// "toc_set_config " and the config text, neither escaped nor quoted.
QByteArray SetConfig(const QString& configText);

} // namespace brindle::TocCommand
