#!/usr/bin/env python3
"""Writes a presence history of a made-up day, for the history dialog's
picture: a few buddies coming and going over the last 24 hours, one of them
away for a while, one idle, and the bot offline for an hour in between.

    scripts/history-demo.py FILE

The tables are those of the program's first version; the program brings the
file up to date when it opens it, as it would any old file.
"""
import sqlite3
import sys
import time

HOUR = 3600 * 1000
MINUTE = 60 * 1000

SIGNON, SIGNOFF, AWAY, BACK, IDLE, UNIDLE = 1, 2, 3, 4, 5, 6
BOT_SIGNON, BOT_LOST = 7, 8

# (name, group, [(hours ago, event)...])
BUDDIES = [
    ("Bob Smith", "Friends", [(23.5, SIGNON), (20.0, AWAY), (18.5, BACK), (15.2, SIGNOFF),
                              (9.0, SIGNON), (2.1, SIGNOFF)]),
    ("Carol", "Friends", [(22.0, SIGNON), (13.0, SIGNON), (12.0, IDLE), (10.5, UNIDLE), (4.0, SIGNOFF),
                          (1.5, SIGNON)]),
    ("Dave Jones", "Work", [(16.0, SIGNON), (13.0, SIGNON), (12.5, AWAY), (11.5, BACK), (7.5, SIGNOFF)]),
    ("Erin", "Work", [(19.0, SIGNON), (17.5, SIGNOFF), (6.0, SIGNON), (5.0, AWAY)]),
    ("Frank", "Family", [(21.0, SIGNON), (21.5 - 0.75, SIGNOFF)]),
]


def normalized(name):
    return name.replace(" ", "").lower()


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: history-demo.py FILE")
    now = int(time.time() * 1000)
    bot = "brindlebot"
    db = sqlite3.connect(sys.argv[1])
    db.executescript(
        "CREATE TABLE events (id INTEGER PRIMARY KEY, time_ms INTEGER NOT NULL,"
        " bot TEXT NOT NULL, event INTEGER NOT NULL, buddy TEXT, buddy_norm TEXT, grp TEXT,"
        " signon_time INTEGER, idle INTEGER, class TEXT, messages INTEGER);"
        "CREATE INDEX events_time ON events (time_ms);"
        "PRAGMA user_version=1;")
    rows = []
    # The bot: on all day but for an hour; who was on is reported again
    # when it is back.
    rows.append((now - 24 * HOUR, bot, BOT_SIGNON, None, None, None, None, None, None, None))
    rows.append((now - 14 * HOUR, bot, BOT_LOST, None, None, None, None, None, None, None))
    rows.append((now - 13 * HOUR, bot, BOT_SIGNON, None, None, None, None, None, None, None))
    for name, group, events in BUDDIES:
        signon = None
        for hours, event in events:
            t = now - int(hours * HOUR)
            if event == SIGNON:
                signon = t // 1000
            idle = 14 if event == IDLE else 0
            klass = " OU" if event == AWAY else " O "
            if event == SIGNOFF:
                klass, signon_time = "   ", 0
            else:
                signon_time = signon
            messages = 1 if event == SIGNON else 0
            rows.append((t, bot, event, name, normalized(name), group, signon_time, idle, klass,
                         messages))
    rows.sort(key=lambda r: r[0])
    db.executemany(
        "INSERT INTO events (time_ms, bot, event, buddy, buddy_norm, grp, signon_time, idle,"
        " class, messages) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", rows)
    db.commit()
    db.close()


if __name__ == "__main__":
    main()
