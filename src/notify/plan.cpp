#include "notify/plan.h"

#include <algorithm>

#include <QDateTime>

namespace brindle {

namespace {

bool IsPlain(const QString& text)
{
    return !text.contains(QLatin1Char('{')) && !text.contains(QLatin1Char('}'));
}

// The first of the scopes (buddy, group, general) that holds the key.
template <typename Scope, typename Member>
RuleSource SourceOf(const Scope* buddy, const Scope* group, Member member)
{
    if (buddy && (buddy->*member))
        return RuleSource::Buddy;
    if (group && (group->*member))
        return RuleSource::Group;
    return RuleSource::General;
}

// The key's value in that scope.
template <typename Scope, typename Member>
const auto& Pick(const Scope* buddy, const Scope* group, const Scope& general, Member member)
{
    switch (SourceOf(buddy, group, member)) {
    case RuleSource::Buddy:
        return *(buddy->*member);
    case RuleSource::Group:
        return *(group->*member);
    case RuleSource::General:
        break;
    }
    return *(general.*member);
}

} // namespace

NotifyRules::NotifyRules()
{
    general_.events = QList<PresenceEvent> { PresenceEvent::SignOn };
    general_.recipientsText = QString();
    general_.recipients = ParseRecipients(QString());
    general_.message = QString();
    general_.popup = false;
    general_.run = QString();
    general_.quietHoursText = QString();
    general_.quietHours = std::optional<QuietHours>();
    general_.digest = 0;
}

void NotifyRules::setQuietHours(const std::optional<QuietHours>& hours)
{
    general_.quietHours = hours;
    general_.quietHoursText = hours ? hours->text() : QString();
}

std::optional<qint64> NotifyRules::quietUntil(qint64 atMs) const
{
    if (!quietHours())
        return std::nullopt;
    return quietHours()->endAfter(atMs, zone_);
}

void NotifyRules::setEvents(const QList<PresenceEvent>& events)
{
    general_.events = events;
}

void NotifyRules::setRecipients(const QString& text)
{
    if (text == *general_.recipientsText)
        return;
    general_.recipientsText = text;
    general_.recipients = ParseRecipients(text);
}

void NotifyRules::setMessage(const QString& text)
{
    if (text == *general_.message)
        return;
    general_.message = text;
    // Planning relies on this flag instead of looking at the text, so it must change with the
    // message; a stale true would send "{buddy}" unexpanded.
    general_.messagePlain = IsPlain(text);
}

NotifyRules::Scope NotifyRules::compile(const NotifyRule& rule)
{
    Scope scope;
    scope.rule = rule;
    scope.events = rule.events;
    if (rule.recipients) {
        scope.recipientsText = *rule.recipients;
        scope.recipients = ParseRecipients(*rule.recipients);
    }
    if (rule.message) {
        scope.message = *rule.message;
        scope.messagePlain = IsPlain(*rule.message);
    }
    scope.popup = rule.popup;
    scope.run = rule.run;
    if (rule.quietHours) {
        scope.quietHoursText = *rule.quietHours;
        scope.quietHours = ParseQuietHours(*rule.quietHours).hours;
    }
    scope.digest = rule.digest;
    return scope;
}

void NotifyRules::setGroupRule(const NameKey& name, const NotifyRule& rule)
{
    groups_.insert(name, compile(rule));
}

void NotifyRules::setBuddyRule(const NameKey& name, const NotifyRule& rule)
{
    buddies_.insert(name, compile(rule));
}

void NotifyRules::removeGroupRule(const NameKey& name)
{
    groups_.remove(name);
}

void NotifyRules::removeBuddyRule(const NameKey& name)
{
    buddies_.remove(name);
}

void NotifyRules::clearRules()
{
    groups_.clear();
    buddies_.clear();
}

void NotifyRules::setSectionRules(const QList<SectionRule>& sections)
{
    clearRules();
    changed_.clear();
    for (const SectionRule& section : sections) {
        QHash<NameKey, Scope>& scopes
            = section.scope == SectionRule::Scope::Group ? groups_ : buddies_;
        // A section's name comes in here.
        const NameKey name = NameKey::of(section.name);
        if (!scopes.contains(name))
            scopes.insert(name, compile(section.rule));
    }
}

std::optional<NotifyRule> NotifyRules::groupRule(const NameKey& name) const
{
    if (const Scope* scope = groupScope(name))
        return scope->rule;
    return std::nullopt;
}

std::optional<NotifyRule> NotifyRules::buddyRule(const NameKey& name) const
{
    if (const Scope* scope = buddyScope(name))
        return scope->rule;
    return std::nullopt;
}

void NotifyRules::setRule(
    SectionRule::Scope scope, const QString& name, const std::optional<NotifyRule>& rule)
{
    QHash<NameKey, Scope>& scopes = scope == SectionRule::Scope::Group ? groups_ : buddies_;
    // A name the user chose comes in here.
    const NameKey key = NameKey::of(name);
    if (rule && *rule != NotifyRule())
        scopes.insert(key, compile(*rule));
    else
        scopes.remove(key);
    if (std::none_of(changed_.cbegin(), changed_.cend(), [&](const SectionRule& section) {
            return section.scope == scope && NameKey::of(section.name) == key;
        }))
        changed_.append(SectionRule { scope, name, {} });
}

QList<SectionRule> NotifyRules::changedSections() const
{
    QList<SectionRule> sections = changed_;
    for (SectionRule& section : sections) {
        const NameKey key = NameKey::of(section.name);
        const std::optional<NotifyRule> rule
            = section.scope == SectionRule::Scope::Group ? groupRule(key) : buddyRule(key);
        section.rule = rule.value_or(NotifyRule());
    }
    return sections;
}

EffectiveRule NotifyRules::effectiveRule(const NameKey& buddy, const NameKey& group) const
{
    const Scope* own = buddy.isEmpty() ? nullptr : buddyScope(buddy);
    const Scope* outer = group.isEmpty() ? nullptr : groupScope(group);
    EffectiveRule effective;
    effective.rule.events = Pick(own, outer, general_, &Scope::events);
    effective.events = SourceOf(own, outer, &Scope::events);
    effective.rule.recipients = Pick(own, outer, general_, &Scope::recipientsText);
    effective.recipients = SourceOf(own, outer, &Scope::recipientsText);
    effective.rule.message = Pick(own, outer, general_, &Scope::message);
    effective.message = SourceOf(own, outer, &Scope::message);
    effective.rule.popup = Pick(own, outer, general_, &Scope::popup);
    effective.popup = SourceOf(own, outer, &Scope::popup);
    effective.rule.run = Pick(own, outer, general_, &Scope::run);
    effective.run = SourceOf(own, outer, &Scope::run);
    effective.rule.quietHours = Pick(own, outer, general_, &Scope::quietHoursText);
    effective.quietHours = SourceOf(own, outer, &Scope::quietHoursText);
    return effective;
}

const NotifyRules::Scope* NotifyRules::groupScope(const NameKey& group) const
{
    if (groups_.isEmpty())
        return nullptr;
    const auto found = groups_.constFind(group);
    return found == groups_.cend() ? nullptr : &found.value();
}

const NotifyRules::Scope* NotifyRules::buddyScope(const NameKey& buddy) const
{
    if (buddies_.isEmpty())
        return nullptr;
    const auto found = buddies_.constFind(buddy);
    return found == buddies_.cend() ? nullptr : &found.value();
}

bool NotifyRules::isQuiet(const NameKey& buddy, const NameKey& group) const
{
    return Pick(buddyScope(buddy), groupScope(group), general_, &Scope::events).isEmpty();
}

struct PlanAccess {
    static NotifyPlan plan(const NotifyRules& rules, const PresenceChange& change)
    {
        using Scope = NotifyRules::Scope;
        const Scope* buddy = rules.buddyScope(change.buddyKey);
        const Scope* group = rules.groupScope(change.groupKey);
        const Scope& general = rules.general_;
        NotifyPlan plan;
        if (!Pick(buddy, group, general, &Scope::events).contains(change.kind))
            return plan;
        const PresenceEvent event = change.kind;
        plan.event = event;
        // A pause holds everything back, and nothing is kept for later.
        if (rules.pausedAt(change.atMs)) {
            plan.paused = true;
            return plan;
        }
        const std::optional<QuietHours>& quiet = Pick(buddy, group, general, &Scope::quietHours);
        // Quiet hours hold the pop-up, the sound and the program too; the
        // messages wait for the summaries.
        const bool held = quiet && quiet->holds(change.atMs, rules.zone_);
        if (held) {
            plan.quietHours = quiet;
        } else {
            plan.popup = Pick(buddy, group, general, &Scope::popup);
            plan.sound = rules.sound();
            plan.run = Pick(buddy, group, general, &Scope::run).trimmed();
        }
        if (!rules.sending())
            return plan;
        // The message and its plainness come from the same scope.
        const RuleSource from = SourceOf(buddy, group, &Scope::message);
        const Scope* messageScope = from == RuleSource::Buddy ? buddy
            : from == RuleSource::Group                       ? group
                                                              : &general;
        // A message without braces goes as it stands: no clock, no template
        // (a burst of sign-ons is answered at full speed).
        const QString text = messageScope->messagePlain
            ? *messageScope->message
            : ExpandTemplate(*messageScope->message,
                { change.buddy, change.group, PresenceText(event),
                    QDateTime::fromMSecsSinceEpoch(change.atMs)
                        .toString(QStringLiteral("HH:mm")) });
        const QStringList recipients
            = RecipientsFor(Pick(buddy, group, general, &Scope::recipients), change.buddy);
        QList<Delivery>& messages = held ? plan.held : plan.messages;
        messages.reserve(recipients.size());
        for (const QString& recipient : recipients)
            messages.append({ recipient, text });
        if (!messages.isEmpty()) {
            plan.recipientsText = Pick(buddy, group, general, &Scope::recipientsText);
            plan.digestSeconds = Pick(buddy, group, general, &Scope::digest);
        }
        return plan;
    }
};

NotifyPlan PlanNotification(const NotifyRules& rules, const PresenceChange& change)
{
    return PlanAccess::plan(rules, change);
}

QString NotifyError(const NotifyChoice& choice)
{
    if (choice.unknown.isEmpty())
        return {};
    QStringList known;
    for (const PresenceEvent event : AllPresenceEvents)
        known.append(PresenceWord(event));
    known.append(NoNotifyWord);
    return QStringLiteral("Notify names no event %1 (known: %2)")
        .arg(choice.unknown.join(QStringLiteral(", ")), known.join(QStringLiteral(", ")));
}

} // namespace brindle
