#include "app/menuitems.h"

#include "commands/ownercommands.h"

#include <QAction>

namespace brindle {

QChar AccessKey(const QString& text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('&'))
            continue;
        if (text.at(i + 1) != QLatin1Char('&'))
            return text.at(i + 1).toLower();
        ++i;
    }
    return {};
}

void GiveAccessKeys(const QList<QAction*>& items)
{
    QString taken;
    for (const QAction* item : items) {
        if (const QChar key = AccessKey(item->text()); !key.isNull())
            taken += key;
    }
    for (QAction* item : items) {
        const QString text = item->text();
        if (item->isSeparator() || text.isEmpty() || !AccessKey(text).isNull())
            continue;
        const auto free = [&taken, &text](qsizetype i) {
            return text.at(i).isLetterOrNumber() && !taken.contains(text.at(i).toLower());
        };
        qsizetype chosen = -1;
        // The first letters of the words, then any letter.
        for (qsizetype i = 0; i < text.size() && chosen < 0; ++i) {
            if ((i == 0 || text.at(i - 1).isSpace()) && free(i))
                chosen = i;
        }
        for (qsizetype i = 0; i < text.size() && chosen < 0; ++i) {
            if (free(i))
                chosen = i;
        }
        if (chosen < 0)
            continue;
        taken += text.at(chosen).toLower();
        // Any ampersand of a text without a key is a doubled one already.
        item->setText(text.left(chosen) + QLatin1Char('&') + text.mid(chosen));
    }
}

QString PauseItemText(std::optional<qint64> untilMs, qint64 nowMs)
{
    if (!untilMs)
        return QStringLiteral("&Pause for an hour");
    return QStringLiteral("&Paused until ") + CommandTime(*untilMs, nowMs);
}

} // namespace brindle
