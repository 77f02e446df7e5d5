// The history dialog's reads of the file, on a thread of their own with a
// read-only connection of their own: a large file never holds up the bot's
// event loop, which the window shares.
#pragma once

#include "history/historyevent.h"
#include "history/historystore.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QThread>

namespace brindle {

// What one read found.
struct HistoryRead {
    // The request it answers.
    quint64 request = 0;
    // A whole read (the range's events and every buddy's last sighting), or
    // only the events stored after a number.
    bool whole = false;
    // Oldest first.
    QList<HistoryEvent> events;
    // The highest number among the events read (the afterId asked for when
    // none was): the next read asks for what came after it.
    qint64 lastId = 0;
    // A whole read's; empty otherwise.
    QList<BuddyLastSeen> lastSeen;
    // Why the file could not be read; empty when it was.
    QString problem;
};

class HistoryReader : public QObject {
    Q_OBJECT

public:
    explicit HistoryReader(const QString& path, QObject* parent = nullptr);
    // Waits for a read still running.
    ~HistoryReader() override;

    // Asks for the events from sinceMs on and every buddy's last sighting;
    // answered by read(). Returns the request's number.
    quint64 readWhole(qint64 sinceMs);
    // Asks for the events from sinceMs on stored after the one numbered
    // afterId; answered by read().
    quint64 readAfter(qint64 sinceMs, qint64 afterId);

    // How many reads were asked for, of each kind.
    int wholeReads() const { return wholeReads_; }
    int laterReads() const { return laterReads_; }

Q_SIGNALS:
    // On this object's thread, in the order the reads were asked for.
    void read(const brindle::HistoryRead& result);

private:
    quint64 ask(bool whole, qint64 sinceMs, qint64 afterId);

    QString path_;
    QThread thread_;
    // Lives on thread_: the reads run there.
    QObject* worker_ = nullptr;
    quint64 requests_ = 0;
    int wholeReads_ = 0;
    int laterReads_ = 0;
};

} // namespace brindle
