// The texts the window's boxes start with and the profile the bot starts
// with, written out once for every test that expects them (the program's
// own copies are what these tests check).
#pragma once

#include <QString>

namespace brindle::test::initial {

inline const QString ScreenName = QStringLiteral("Your Bot Name");
inline const QString Password = QStringLiteral("Your Bot Password");
inline const QString Recipient = QStringLiteral("Person To Msg");
inline const QString Message = QStringLiteral(
    "Hey , This is is  orrin. Sending you a \r\nmessage from my Brindle Bot\r\nMade by: Orrin\r\n");
inline const QString Server = QStringLiteral("toc.oscar.aol.com");
inline const QString Profile
    = QStringLiteral("<body bgcolor=\"#000000\">\r\n"
                     "\r\n"
                     "<p style=\"margin-top: 0; margin-bottom: 0\"><b>\r\n"
                     "<font face=\"Tahoma\" color=\"#0000FF\">Brindle 1.0 </font></b></p>\r\n"
                     "<p style=\"margin-top: 0; margin-bottom: 0\"><b>\r\n"
                     "<font face=\"Tahoma\" color=\"#0000FF\">Made By: Orrin</font></b></p>\r\n"
                     "<p style=\"margin-top: 0; margin-bottom: 0\"><b>\r\n"
                     "<font face=\"Tahoma\" color=\"#0000FF\">Velmora</font></b></p>\r\n"
                     "\r\n"
                     "</body>\r\n");

} // namespace brindle::test::initial
