// "Brindle history": the presence history's events, newest first, and the
// timeline of the last day or week, read from the file and followed while the
// bot writes it.
#pragma once

#include <functional>

#include <QDialog>
#include <QString>
#include <QStringList>

class QComboBox;
class QLabel;
class QLineEdit;
class QTreeWidget;

namespace brindle {

class HistoryTimeline;
class HistoryWriter;

class HistoryDialog : public QDialog {
    Q_OBJECT

public:
    // path: the history file. writer: the bot's, to follow new events (may be
    // null). storedBuddies: the buddies of the stored list, shown as rows even
    // without events. now: the clock (the system's when empty).
    HistoryDialog(const QString& path, HistoryWriter* writer,
        std::function<QStringList()> storedBuddies, std::function<qint64()> now = {},
        QWidget* parent = nullptr);

    // Reads the file again.
    void reload();

    QLineEdit* filterBox() const { return filter_; }
    QComboBox* rangeBox() const { return range_; }
    QTreeWidget* eventList() const { return events_; }
    HistoryTimeline* timeline() const { return timeline_; }
    QString problem() const;

private:
    QString path_;
    std::function<QStringList()> storedBuddies_;
    std::function<qint64()> now_;
    QLineEdit* filter_ = nullptr;
    QComboBox* range_ = nullptr;
    HistoryTimeline* timeline_ = nullptr;
    QTreeWidget* events_ = nullptr;
    QLabel* problem_ = nullptr;
};

} // namespace brindle
