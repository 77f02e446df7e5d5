// Every instant message the bot sends goes out here, by recipient and kind:
// an event's message (alone, or gathered with the others of its recipient in
// a digest window), an automatic message of its own, one made of lines, and
// the replies to the owner's commands. The TOC commands of the automatic
// messages are built here; all of them then wait their turn in the pacer.
#pragma once

#include "facts/namekey.h"

#include <functional>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace brindle {

class MessagePacer;

class Outbox : public QObject {
    Q_OBJECT
public:
    // Milliseconds on a monotonic clock.
    using Clock = std::function<qint64()>;
    // Asks for closeDue() after delayMs (replacing an earlier ask); a
    // negative delay: no window is open.
    using Scheduler = std::function<void(qint64 delayMs)>;

    // Sends through pacer, which must outlive the outbox; gives it the
    // digests it folds on its own (a message waiting too long).
    explicit Outbox(MessagePacer& pacer, QObject* parent = nullptr);

    void setClock(Clock clock) { clock_ = std::move(clock); }
    void setScheduler(Scheduler scheduler) { scheduler_ = std::move(scheduler); }

    // An event's message to recipient. With a digest window open for the
    // recipient it joins the window, whatever windowMs says; otherwise a
    // windowMs above 0 opens one that closes that much later, and 0 sends
    // it on its own. Returns whether it joined a window already open (its
    // sound was that window's).
    bool notify(const QString& recipient, const QString& text, qint64 windowMs);
    // One automatic message of its own.
    void sendAutomatic(const QString& recipient, const QString& text);
    // One automatic message a person asked for (an owner's watch told, a
    // message left passed on): joins no window, is never folded, and a
    // pause does not drop it.
    void sendAsked(const QString& recipient, const QString& text);
    // One automatic message made of lines: firstLine then the lines, as many
    // IMs as the frame needs (LinesAsIms), firstLine in the first alone.
    void sendAutomaticLines(
        const QString& recipient, const QString& firstLine, const QStringList& lines);
    // Replies to a command (their commands built), ahead of the automatic
    // messages waiting.
    void reply(const QList<QByteArray>& ims);

    // The windows whose time came are closed: each recipient's events, and
    // the messages of one text still waiting for the recipient, leave as one
    // digest (a window of one event with nothing waiting sends the event's
    // own message).
    void closeDue();
    // Every automatic message not yet written is dropped (those a person
    // asked for aside): the open windows' events and the messages waiting in
    // the pacer; returns how many.
    int dropWaiting();
    // The events in open windows.
    int gathering() const;

    // The first line of a digest of count events.
    static QString DigestHead(int count);

Q_SIGNALS:
    // A message was longer than the server takes and was cut to fit.
    void messageCut();
    // A digest of events to recipient was queued (in ims IMs).
    void digestQueued(const QString& recipient, int events, int ims);

private:
    qint64 now() const;
    // The command of a message of one text, and whether it was cut.
    QByteArray command(const QString& recipient, const QString& text);
    QList<QByteArray> digest(const QString& recipient, const QStringList& lines);
    void schedule();

    MessagePacer& pacer_;
    Clock clock_;
    Scheduler scheduler_;
    struct Window {
        QString recipient;
        qint64 closesAt = 0;
        QStringList lines;
    };
    QHash<NameKey, Window> windows_;
    // The commands of the last message text by recipient, and whether each
    // was cut: a burst of sign-ons sends the same text to the same few
    // people, built once. A handful at most ({buddy} names one per buddy).
    struct BuiltIm {
        QByteArray command;
        bool cut = false;
    };
    static constexpr qsizetype BuiltImsKept = 16;
    QString builtImText_;
    QHash<QString, BuiltIm> builtIms_;
};

} // namespace brindle
