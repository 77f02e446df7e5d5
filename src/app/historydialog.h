// "Brindle history": the presence history's events, newest first, and the
// timeline of the last day or week, read from the file and followed while the
// bot writes it.
#pragma once

#include "history/historyevent.h"
#include "history/historystore.h"

#include <functional>
#include <map>

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

class QComboBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QTreeWidget;

namespace brindle {

class HistoryReader;
class HistoryTimeline;
class HistoryWriter;
struct HistoryRead;

class HistoryDialog : public QDialog {
    Q_OBJECT

public:
    // path: the history file. writer: the bot's, to follow new events (may be
    // null). storedBuddies: the buddies of the stored list, shown as rows even
    // without events. now: the clock (the system's when empty). Nothing is
    // read before the dialog is shown.
    HistoryDialog(const QString& path, HistoryWriter* writer,
        std::function<QStringList()> storedBuddies, std::function<qint64()> now = {},
        QWidget* parent = nullptr);
    ~HistoryDialog() override;

    // Reads the file again: now while shown, else when next shown.
    void reload();

    QLineEdit* filterBox() const { return filter_; }
    QComboBox* rangeBox() const { return range_; }
    QTreeWidget* eventList() const { return events_; }
    HistoryTimeline* timeline() const { return timeline_; }
    QWidget* legend() const { return legend_; }
    QString problem() const;
    // What the dialog says in place of its panes while the file holds no
    // presence; empty when it shows them.
    QString emptyText() const;
    // The reads of the file asked for so far: whole ones, and those of only
    // the events committed since the last.
    int wholeReads() const;
    int laterReads() const;

Q_SIGNALS:
    // What was read is shown (after each read, and after a filter change).
    void updated();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void readWhole();
    void readLater();
    void committed();
    void takeRead(const HistoryRead& result);
    void render(bool appended, qsizetype firstNew);
    void showTimeline();
    void showEmpty(bool empty);

    QString path_;
    std::function<QStringList()> storedBuddies_;
    std::function<qint64()> now_;
    QLineEdit* filter_ = nullptr;
    QComboBox* range_ = nullptr;
    HistoryTimeline* timeline_ = nullptr;
    QWidget* legend_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QTreeWidget* events_ = nullptr;
    QLabel* problem_ = nullptr;
    QLabel* empty_ = nullptr;
    HistoryReader* reader_ = nullptr;

    // What was read: the picture's span, the events from one range before
    // it (oldest first), every buddy's last sighting by compared name, the
    // highest event number seen, and why the file could not be read.
    qint64 fromMs_ = 0;
    qint64 nowMs_ = 0;
    QList<HistoryEvent> read_;
    std::map<QString, BuddyLastSeen> lastSeen_;
    qint64 lastId_ = 0;
    QString readProblem_;
    // The whole read awaited (0: none), a later read running, one more
    // wanted after it, and whether what is shown is out of date (events
    // committed or the range changed while the dialog was hidden).
    quint64 wholeRequest_ = 0;
    bool laterRunning_ = false;
    bool laterWanted_ = false;
    bool stale_ = true;
};

} // namespace brindle
