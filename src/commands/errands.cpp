/*
 * Runs the owners' watches and messages on two lists in memory that mirror the store. load() fills
 * both at the first use after construction, setStore() or reload(), and answer() and
 * presenceChanged() go through it before they touch an item. The command handlers change the store
 * first and the lists after it, so a refusal by the store leaves the lists as they were. A sign-on
 * and a tell for a buddy already online both end in deliver(), which turns the due items into IMs
 * and log records in the outcome handed back; nothing is sent from here.
 */
#include "commands/errands.h"

#include <QDateTime>

namespace brindle {

namespace {

bool Owns(const WaitingItem& item, const NameKey& owner)
{
    return NameKey::of(item.owner()) == owner;
}

bool For(const WaitingItem& item, const NameKey& buddy)
{
    return NameKey::of(item.buddy()) == buddy;
}

QList<WaitingItem> Of(const QList<WaitingItem>& items, const NameKey& owner)
{
    QList<WaitingItem> found;
    for (const WaitingItem& item : items) {
        if (Owns(item, owner))
            found.append(item);
    }
    return found;
}

// The items of owner for buddy.
QList<WaitingItem> OwnedFor(
    const QList<WaitingItem>& items, const NameKey& owner, const NameKey& buddy)
{
    QList<WaitingItem> found;
    for (const WaitingItem& item : items) {
        if (Owns(item, owner) && For(item, buddy))
            found.append(item);
    }
    return found;
}

QList<qint64> Ids(const QList<WaitingItem>& items)
{
    QList<qint64> ids;
    for (const WaitingItem& item : items)
        ids.append(item.id());
    return ids;
}

// Matches by id alone. deliver() passes the ids of watches and messages together to both lists, so
// an id must name one item across the two kinds.
void Forget(QList<WaitingItem>& items, const QList<qint64>& ids)
{
    items.removeIf([&ids](const WaitingItem& item) { return ids.contains(item.id()); });
}

ErrandOutcome Reply(const QString& line)
{
    return { { line }, {}, {} };
}

QString NotListed(const QString& name)
{
    return name + QStringLiteral(" is not on the buddy list.");
}

// The pointer leads into facts.online and holds only as long as the facts do; null means the buddy
// is not online.
const OnlineBuddy* Online(const CommandFacts& facts, const NameKey& key)
{
    for (const OnlineBuddy& buddy : facts.online) {
        if (buddy.key == key)
            return &buddy;
    }
    return nullptr;
}

// An empty key, or facts without a listedName function, counts as not listed; calling an empty
// std::function would throw.
std::optional<QString> Listed(const CommandFacts& facts, const NameKey& key)
{
    return facts.listedName && !key.isEmpty() ? facts.listedName(key) : std::nullopt;
}

} // namespace

Errands::Errands(WaitingItems& store)
    : store_(&store)
{
}

// The lists keep the old store's items until load() overwrites them, so nothing may read them
// before load() has succeeded. The store is not owned and must outlive its use here.
void Errands::setStore(WaitingItems& store)
{
    store_ = &store;
    loaded_ = false;
}

bool Errands::handles(QStringView word)
{
    return word == u"next" || word == u"forget" || word == u"tell" || word == u"untell";
}

bool Errands::load()
{
    if (loaded_)
        return true;
    const std::optional<QList<WaitingItem>> watches = store_->all(WaitingKind::Watch);
    // Both kinds are read before either list is assigned: when one read fails, the lists and
    // loaded_ stay as they were and the next use tries again.
    const std::optional<QList<WaitingItem>> messages
        = watches ? store_->all(WaitingKind::Message) : std::nullopt;
    if (!messages)
        return false;
    watches_ = *watches;
    messages_ = *messages;
    loaded_ = true;
    return true;
}

// The reason is taken from the store at the time of the call, so this is called right after the
// store call that failed.
QString Errands::problem() const
{
    return QStringLiteral("Cannot keep watches or messages now: ") + store_->problem()
        + QLatin1Char('.');
}

ErrandOutcome Errands::answer(
    const QString& owner, const OwnerCommand& command, const CommandFacts& facts)
{
    if (!load())
        return Reply(problem());
    const QString& word = command.word;
    const QString& argument = command.argument;
    // next and tell take an empty argument as a request for the owner's list; forget and untell
    // need a name.
    if (word == u"next")
        return next(owner, argument, facts);
    if (word == u"forget")
        return argument.isEmpty() ? Reply(QStringLiteral("Usage: forget NAME"))
                                  : forget(owner, argument);
    if (word == u"tell")
        return tell(owner, argument, facts);
    if (word == u"untell")
        return argument.isEmpty() ? Reply(QStringLiteral("Usage: untell NAME"))
                                  : untell(owner, argument);
    return {};
}

ErrandOutcome Errands::next(const QString& owner, const QString& name, const CommandFacts& facts)
{
    const QList<WaitingItem> mine = Of(watches_, NameKey::of(owner));
    if (name.isEmpty()) {
        if (mine.isEmpty())
            return Reply(QStringLiteral("No watches."));
        QStringList names;
        for (const WaitingItem& watch : mine)
            names.append(watch.buddy());
        return Reply(
            QStringLiteral("Watching: ") + names.join(QStringLiteral(", ")) + QLatin1Char('.'));
    }
    const NameKey key = NameKey::of(name);
    // The name as listed, not as typed, goes into the promise and the stored item.
    const std::optional<QString> listed = Listed(facts, key);
    if (!listed)
        return Reply(NotListed(name));
    // Online and neither away nor idle: there is no "next time" to wait for.
    if (const OnlineBuddy* buddy = Online(facts, key);
        buddy && !buddy->away && buddy->idleMinutes == 0)
        return Reply(buddy->name + QStringLiteral(" is online now."));
    // Made before the search for a watch already held, so asking twice gets the same reply as
    // asking once.
    const QString promise
        = QStringLiteral("I will tell you when ") + *listed + QStringLiteral(" is next online.");
    for (const WaitingItem& watch : mine) {
        // Asked again: the one watch holds.
        if (For(watch, key))
            return Reply(promise);
    }
    // Checked after the search above: an owner with 20 watches who repeats one of them still gets
    // the promise, and only a new buddy is refused.
    if (mine.size() >= MaxWatches)
        return Reply(QStringLiteral("You have %1 watches, the most there can be; forget one first.")
                         .arg(MaxWatches));
    const WaitingItem watch(WaitingKind::Watch, owner, *listed, QString(), facts.nowMs);
    // The watch joins the list only once the store has given it an id, which forget() and
    // deliver() later need to remove it.
    const std::optional<qint64> id = store_->add(watch);
    if (!id)
        return Reply(problem());
    watches_.append(watch.stored(*id));
    return Reply(promise);
}

ErrandOutcome Errands::forget(const QString& owner, const QString& name)
{
    // The buddy list is not asked here, so a watch on a buddy who has since left the list can
    // still be dropped.
    const QList<WaitingItem> found = OwnedFor(watches_, NameKey::of(owner), NameKey::of(name));
    if (found.isEmpty())
        return Reply(QStringLiteral("You are not watching ") + name + QLatin1Char('.'));
    const QList<qint64> ids = Ids(found);
    if (!store_->remove(ids))
        return Reply(problem());
    Forget(watches_, ids);
    return Reply(QStringLiteral("Stopped watching ") + found.first().buddy() + QLatin1Char('.'));
}

ErrandOutcome Errands::tell(
    const QString& owner, const QString& argument, const CommandFacts& facts)
{
    const QList<WaitingItem> mine = Of(messages_, NameKey::of(owner));
    if (argument.isEmpty()) {
        if (mine.isEmpty())
            return Reply(QStringLiteral("No waiting messages."));
        // Each buddy once, in the order of their first message.
        QList<std::pair<NameKey, QString>> buddies;
        // Runs parallel to buddies: counts[i] belongs to buddies[i]. Messages for Bob, Amy and Bob
        // give "Bob (2), Amy".
        QList<int> counts;
        for (const WaitingItem& message : mine) {
            const NameKey key = NameKey::of(message.buddy());
            qsizetype at = 0;
            while (at < buddies.size() && buddies.at(at).first != key)
                ++at;
            if (at == buddies.size()) {
                buddies.append({ key, message.buddy() });
                counts.append(0);
            }
            ++counts[at];
        }
        QStringList parts;
        for (qsizetype i = 0; i < buddies.size(); ++i) {
            parts.append(buddies.at(i).second
                + (counts.at(i) > 1 ? QStringLiteral(" (%1)").arg(counts.at(i)) : QString()));
        }
        return Reply(QStringLiteral("Waiting messages: ") + parts.join(QStringLiteral(", "))
            + QLatin1Char('.'));
    }
    // A name may hold blanks: the longest words in front that name a
    // listed buddy are the name, the rest is the text.
    const QStringList words = argument.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() < 2)
        return Reply(QStringLiteral("Usage: tell NAME TEXT"));
    std::optional<QString> listed;
    NameKey key;
    // One word at least is left for the text. With "mary ann hi there" the names tried are "mary
    // ann hi" and then "mary ann"; if the second is listed, nameWords is 2 and the text is "hi
    // there".
    qsizetype nameWords = words.size() - 1;
    for (; nameWords > 0; --nameWords) {
        key = NameKey::of(words.first(nameWords).join(QLatin1Char(' ')));
        listed = Listed(facts, key);
        if (listed)
            break;
    }
    // Where the name was meant to end cannot be told here, so the reply names the first word only.
    if (!listed)
        return Reply(NotListed(words.first()));
    const QString text = words.sliced(nameWords).join(QLatin1Char(' '));
    // Counted in code points: an emoji that takes two QChars counts as one character.
    const qsizetype length = text.toUcs4().size();
    if (length > MaxTextLength)
        return Reply(
            QStringLiteral("Your message is %1 characters long; at most %2 can be passed on.")
                .arg(length)
                .arg(MaxTextLength));
    // Counts the owner's messages to all buddies together, not those to this one.
    if (mine.size() >= MaxMessages)
        return Reply(
            QStringLiteral("You have %1 messages waiting, the most there can be; untell one first.")
                .arg(MaxMessages));
    const WaitingItem message(WaitingKind::Message, owner, *listed, text, facts.nowMs);
    const std::optional<qint64> id = store_->add(message);
    if (!id)
        return Reply(problem());
    messages_.append(message.stored(*id));
    // The promise is made first because deliver() only adds to an outcome. For a buddy online,
    // away or idle included, the outcome then also holds the passed message and the notice of
    // delivery, or a record of the failure if the store would not let the item go.
    ErrandOutcome outcome = Reply(QStringLiteral("I will pass your message to ") + *listed
        + QStringLiteral(" when they are next online."));
    // Online now: they are reached now.
    if (const OnlineBuddy* buddy = Online(facts, key))
        deliver(key, buddy->name, true, false, outcome);
    return outcome;
}

ErrandOutcome Errands::untell(const QString& owner, const QString& name)
{
    // Takes all of this owner's messages to the buddy at once; those of other owners to the same
    // buddy stay.
    const QList<WaitingItem> found = OwnedFor(messages_, NameKey::of(owner), NameKey::of(name));
    if (found.isEmpty())
        return Reply(QStringLiteral("No message of yours waits for ") + name + QLatin1Char('.'));
    const QList<qint64> ids = Ids(found);
    if (!store_->remove(ids))
        return Reply(problem());
    Forget(messages_, ids);
    // found holds copies, so the name can still be read after the items have left the list.
    const QString buddy = found.first().buddy();
    if (found.size() == 1)
        return Reply(QStringLiteral("Withdrew your message to ") + buddy + QLatin1Char('.'));
    return Reply(QStringLiteral("Withdrew your %1 messages to ").arg(found.size()) + buddy
        + QLatin1Char('.'));
}

ErrandOutcome Errands::presenceChanged(const PresenceChange& change)
{
    ErrandOutcome outcome;
    const bool signOn = change.kind == PresenceEvent::SignOn;
    const bool available
        = signOn || change.kind == PresenceEvent::Back || change.kind == PresenceEvent::Unidle;
    // A store that cannot be read now is read at the next change.
    if (!available || !load())
        return outcome;
    // signOn doubles as the switch for messages: a return from away or idle tells watches only,
    // since a buddy who was online already could be reached when the message was left.
    deliver(change.buddyKey, change.buddy, signOn, true, outcome);
    return outcome;
}

void Errands::deliver(
    const NameKey& buddy, const QString& shown, bool messages, bool watches, ErrandOutcome& outcome)
{
    // Items of every owner for this buddy are gathered, watches before messages, each kind in the
    // order added; the IMs follow that order.
    QList<WaitingItem> due;
    if (watches) {
        for (const WaitingItem& watch : watches_) {
            if (For(watch, buddy))
                due.append(watch);
        }
    }
    if (messages) {
        for (const WaitingItem& message : messages_) {
            if (For(message, buddy))
                due.append(message);
        }
    }
    if (due.isEmpty())
        return;
    // Gone from the store before anything is told: a restart never tells an
    // item again. One that cannot go waits for a later sign-on.
    const QList<qint64> ids = Ids(due);
    // On a refusal no IM is made and both lists keep their items. Each due item still gets a
    // record, with the store's reason in it, for the log.
    if (!store_->remove(ids)) {
        for (const WaitingItem& item : due)
            outcome.told.append({ item.kind(), item.owner(), item.buddy(), store_->problem() });
        return;
    }
    Forget(watches_, ids);
    Forget(messages_, ids);
    // Escaped for use inside IM text only. The recipient below is shown itself, as escaping would
    // alter the screen name.
    const QString name = HtmlEscaped(shown);
    // A watch gives one IM, to its owner; a message gives two, to the buddy and then to its owner.
    // One of each makes three IMs and two records.
    for (const WaitingItem& item : due) {
        if (item.kind() == WaitingKind::Watch) {
            outcome.ims.append({ item.owner(), name + QStringLiteral(" is online now.") });
        } else {
            outcome.ims.append({ shown, PassedMessage(item) });
            outcome.ims.append({ item.owner(),
                QStringLiteral("Delivered your message to ") + name + QLatin1Char('.') });
        }
        outcome.told.append({ item.kind(), item.owner(), shown, QString() });
    }
}

// The time shown is when the message was left, not when it is passed on, and the owner's name is
// escaped as the text is.
QString PassedMessage(const WaitingItem& message)
{
    return QStringLiteral("Message from ") + HtmlEscaped(message.owner()) + QStringLiteral(" (")
        + QDateTime::fromMSecsSinceEpoch(message.timeMs())
              .toString(QStringLiteral("yyyy-MM-dd HH:mm"))
        + QStringLiteral("): ") + HtmlEscaped(message.text());
}

} // namespace brindle
