#include "notify/runenvironment.h"

#include <cstdlib>

#include <QDateTime>

namespace brindle {

namespace {

// Written out by hand: Qt's ISO form says "Z" for an offset of 0, and a
// script reading the offset wants the same form every time.
QString IsoTime(qint64 atMs)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(atMs);
    const int offset = local.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
        + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        + QStringLiteral("%1:%2")
              .arg(minutes / 60, 2, 10, QLatin1Char('0'))
              .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QProcessEnvironment RunEnvironment(PresenceEvent event, const QString& buddy, const QString& group,
    qint64 atMs, const QString& bot)
{
    QProcessEnvironment variables;
    variables.insert(QStringLiteral("BRINDLE_EVENT"), PresenceWord(event));
    variables.insert(QStringLiteral("BRINDLE_EVENT_TEXT"), PresenceText(event));
    variables.insert(QStringLiteral("BRINDLE_BUDDY"), buddy);
    variables.insert(QStringLiteral("BRINDLE_GROUP"), group);
    variables.insert(QStringLiteral("BRINDLE_TIME"), IsoTime(atMs));
    variables.insert(QStringLiteral("BRINDLE_BOT"), bot);
    return variables;
}

} // namespace brindle
