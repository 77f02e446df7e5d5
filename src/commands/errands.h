// The owner's one-shot watches ("next": told once when a buddy is next
// online) and messages left for a buddy ("tell": passed on at the buddy's
// next sign-on): their commands and replies, their limits, and what a
// listed buddy's presence change sets off, kept in the store handed in.
// No connection and no clock of its own.
#pragma once

#include "commands/ownercommands.h"
#include "facts/presencechange.h"
#include "facts/waitingitem.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace brindle {

// An automatic instant message for the session to send.
struct ErrandIm {
    QString recipient;
    // IM text (HTML), ready to send.
    QString text;
    bool operator==(const ErrandIm&) const = default;
};

// A watch or a message told, for the log: never the message's text.
struct ErrandTold {
    WaitingKind kind = WaitingKind::Watch;
    QString owner;
    QString buddy;
    // Not told now: the store would not let the item go (it waits for a
    // later sign-on, so that it is never told twice).
    QString failure;
    bool operator==(const ErrandTold&) const = default;
};

struct ErrandOutcome {
    // The reply to the owner who asked, one line each.
    QStringList reply;
    // Sent after the reply, in order.
    QList<ErrandIm> ims;
    QList<ErrandTold> told;
};

class Errands {
public:
    static constexpr int MaxWatches = 20;
    static constexpr int MaxMessages = 10;
    // Characters (code points) of a message's text, as typed.
    static constexpr int MaxTextLength = 800;

    // Keeps its items in store (not owned), read from it at the first use.
    explicit Errands(WaitingItems& store);

    // Another store (the history turned on or off, another file): the
    // items are read from it at the next use.
    void setStore(WaitingItems& store);
    // The items are read again from the store at the next use (its file was
    // replaced).
    void reload() { loaded_ = false; }

    // Whether word (lower-cased) is one of these commands.
    static bool handles(QStringView word);
    // A command of the owner (the sender as the server wrote the name) with
    // a word handles() takes. facts: online (a buddy there is online now),
    // listedName (only a listed buddy's presence is heard of) and nowMs.
    ErrandOutcome answer(
        const QString& owner, const OwnerCommand& command, const CommandFacts& facts);
    // A listed buddy's presence changed: a watch on the buddy is told at a
    // sign-on, a return from away or the end of idle; a message at a
    // sign-on. Each item leaves the store before its IM is handed out.
    ErrandOutcome presenceChanged(const PresenceChange& change);

private:
    bool load();
    QString problem() const;
    // The buddy's watches (when watches) and messages (when messages) told
    // now; shown: the buddy's name as the IMs say it.
    void deliver(const NameKey& buddy, const QString& shown, bool messages, bool watches,
        ErrandOutcome& outcome);
    ErrandOutcome next(const QString& owner, const QString& name, const CommandFacts& facts);
    ErrandOutcome forget(const QString& owner, const QString& name);
    ErrandOutcome tell(const QString& owner, const QString& argument, const CommandFacts& facts);
    ErrandOutcome untell(const QString& owner, const QString& name);

    WaitingItems* store_;
    bool loaded_ = false;
    // In the order added, each kept in the store under its id.
    QList<WaitingItem> watches_;
    QList<WaitingItem> messages_;
};

// The IM a buddy gets: "Message from alice (2027-01-04 21:47): TEXT", the
// time in local time, the text HTML-escaped.
QString PassedMessage(const WaitingItem& message);

} // namespace brindle
