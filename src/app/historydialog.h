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

    QLineEdit* filterBox() const { return m_filter; }
    QComboBox* rangeBox() const { return m_range; }
    QTreeWidget* eventList() const { return m_events; }
    HistoryTimeline* timeline() const { return m_timeline; }
    QString problem() const;

private:
    QString m_path;
    std::function<QStringList()> m_storedBuddies;
    std::function<qint64()> m_now;
    QLineEdit* m_filter = nullptr;
    QComboBox* m_range = nullptr;
    HistoryTimeline* m_timeline = nullptr;
    QTreeWidget* m_events = nullptr;
    QLabel* m_problem = nullptr;
};

} // namespace brindle
