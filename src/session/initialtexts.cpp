/*
 * Builds two fixed texts anew on each call, from lists of lines that one helper joins.
 */
#include "session/initialtexts.h"

#include <QStringList>

namespace brindle {

namespace {

// Breaks go only between entries, so a text ends in a line break only if its last entry is empty.
QString CrLfJoined(const QStringList& lines)
{
    return lines.join(QStringLiteral("\r\n"));
}

} // namespace

QString InitialMessage()
{
    return CrLfJoined({
        QStringLiteral("Hey , This is is  orrin. Sending you a "),
        QStringLiteral("message from my Brindle Bot"),
        QStringLiteral("Made by: Orrin"),
        QString(),
    });
}

QString InitialProfile()
{
    // Leaves the paragraph and bold tags open; the font() entry after it closes both, so the two
    // must stay paired.
    const QString paragraph = QStringLiteral("<p style=\"margin-top: 0; margin-bottom: 0\"><b>");
    // Inserts text as it is, so HTML special characters must already be escaped.
    const auto font = [](const QString& text) -> QString {
        return QStringLiteral("<font face=\"Tahoma\" color=\"#0000FF\">") + text
            + QStringLiteral("</font></b></p>");
    };
    return CrLfJoined({
        QStringLiteral("<body bgcolor=\"#000000\">"),
        QString(),
        paragraph,
        // The profile's words are fixed; they do not follow the program's
        // version.
        font(QStringLiteral("Brindle 1.0 ")),
        paragraph,
        font(QStringLiteral("Made By: Orrin")),
        paragraph,
        font(QStringLiteral("Velmora")),
        QString(),
        QStringLiteral("</body>"),
        QString(),
    });
}

} // namespace brindle
