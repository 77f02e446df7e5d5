// What the window's menus say: an access key for every item, and the pause
// item's words.
#pragma once

#include <optional>

#include <QChar>
#include <QList>
#include <QString>

class QAction;

namespace brindle {

// The access key of a menu text ("&Pause" gives 'p'), in lower case; a null
// character for a text without one ("&&" is a plain ampersand).
QChar AccessKey(const QString& text);

// Gives every item of one menu (or of the menu bar) an access key of its
// own. The keys already written into a text ("&Pause") stay and are taken
// first; an item without one gets the first letter of one of its words that
// no other item has, else any letter of it that is free, else none.
void GiveAccessKeys(const QList<QAction*>& items);

// The Notify menu's pause item: "&Pause for an hour", or while paused
// "&Paused until 14:05" (with the date when the end is on another day than
// nowMs).
QString PauseItemText(std::optional<qint64> untilMs, qint64 nowMs);

} // namespace brindle
