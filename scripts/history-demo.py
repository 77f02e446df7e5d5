#!/usr/bin/env python3
"""Writes a presence history of a made-up week, for the history dialog's
picture: a few buddies coming and going every day over the last 7 days, some
of them away or idle for a while, one who signs on already away, and the bot
offline for a few hours one night.

    scripts/history-demo.py FILE

The same file every time for the same moment: the days follow a fixed seed.
The tables are those of the program's first version; the program brings the
file up to date when it opens it, as it would any old file.
"""
import random
import sqlite3
import sys
import time

HOUR = 3600 * 1000
MINUTE = 60 * 1000
DAY = 24 * HOUR

SIGNON, SIGNOFF, AWAY, BACK, IDLE, UNIDLE = 1, 2, 3, 4, 5, 6
BOT_SIGNON, BOT_LOST = 7, 8

# (name, group, local hours of a usual day's sessions (start, end), whether
# the buddy often signs on already away)
BUDDIES = [
    ("Bob Smith", "Friends", [(8.0, 12.5), (19.0, 23.0)], False),
    ("Carol", "Friends", [(9.5, 17.5)], False),
    ("Dave Jones", "Work", [(8.5, 12.0), (13.0, 18.0)], False),
    ("Erin", "Work", [(20.0, 23.5)], True),
    ("Frank", "Family", [(7.0, 8.0), (18.5, 21.0)], False),
]


def normalized(name):
    return name.replace(" ", "").lower()


def local_midnight(ms):
    t = time.localtime(ms / 1000)
    return int(time.mktime((t.tm_year, t.tm_mon, t.tm_mday, 0, 0, 0, 0, 0, -1)) * 1000)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: history-demo.py FILE")
    now = int(time.time() * 1000)
    start = now - 7 * DAY
    rnd = random.Random(37)
    bot = "brindlebot"
    db = sqlite3.connect(sys.argv[1])
    db.executescript(
        "CREATE TABLE events (id INTEGER PRIMARY KEY, time_ms INTEGER NOT NULL,"
        " bot TEXT NOT NULL, event INTEGER NOT NULL, buddy TEXT, buddy_norm TEXT, grp TEXT,"
        " signon_time INTEGER, idle INTEGER, class TEXT, messages INTEGER);"
        "CREATE INDEX events_time ON events (time_ms);"
        "PRAGMA user_version=1;")
    rows = []

    def bot_event(t, event):
        rows.append((t, bot, event, None, None, None, None, None, None, None))

    # The bot: on all week but for a few hours one night, three days ago.
    outage_from = local_midnight(now - 3 * DAY) + 1 * HOUR
    outage_to = outage_from + 5 * HOUR
    bot_event(start - HOUR, BOT_SIGNON)
    bot_event(outage_from, BOT_LOST)
    bot_event(outage_to, BOT_SIGNON)

    def offline_at(t):
        return outage_from <= t < outage_to

    first_day = local_midnight(start)
    for name, group, sessions, signs_on_away in BUDDIES:
        events = []
        day = first_day
        while day < now:
            for begin, end in sessions:
                if rnd.random() < 0.15:
                    continue  # not on that time
                on = day + int((begin + rnd.uniform(-0.5, 0.5)) * HOUR)
                off = day + int((end + rnd.uniform(-0.5, 0.5)) * HOUR)
                if off <= start or on >= now or offline_at(on) or offline_at(off):
                    continue
                away = signs_on_away and rnd.random() < 0.6
                events.append((on, SIGNON, away))
                t = on
                if away:
                    t += int(rnd.uniform(0.3, 1.0) * HOUR)
                    events.append((t, BACK, False))
                # An away or idle while in the middle of the session.
                if off - t > 2 * HOUR and rnd.random() < 0.7:
                    kind = rnd.choice([AWAY, IDLE])
                    a = t + int(rnd.uniform(0.3, 0.5) * (off - t))
                    b = a + int(rnd.uniform(0.4, 1.2) * HOUR)
                    if b < off:
                        events.append((a, kind, False))
                        events.append((b, BACK if kind == AWAY else UNIDLE, False))
                if off < now:
                    events.append((off, SIGNOFF, False))
            day += DAY
        signon = None
        # Nothing after now: a session still going has no end yet.
        for t, event, away in sorted(e for e in events if e[0] < now):
            if event == SIGNON:
                signon = t // 1000
            idle = 14 if event == IDLE else 0
            klass = " OU" if event == AWAY or away else " O "
            signon_time = signon
            if event == SIGNOFF:
                klass, signon_time = "   ", 0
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
