// Copies the WAL log back into the history file on a thread of its own, so
// the bot's event loop never waits for it.
#pragma once

#include <QObject>
#include <QString>

namespace brindle {

// Lives on the checkpoint thread, with a connection of its own opened
// there (a connection is used by the thread that made it only).
class HistoryCheckpointer : public QObject {
    Q_OBJECT

public:
    explicit HistoryCheckpointer(const QString& path);
    ~HistoryCheckpointer() override;

public Q_SLOTS:
    // A passive checkpoint: it takes no lock the writer waits for, and
    // copies what the log holds up to the newest commit no reader still
    // needs.
    void checkpoint();
    // Closes the connection; before the thread ends.
    void close();

Q_SIGNALS:
    void done();

private:
    QString path_;
    QString connection_;
};

} // namespace brindle
