#include "notify/plan.h"

#include <QDateTime>

namespace brindle {

void NotifyRules::setRecipients(const QString& text)
{
    if (text == recipientsText_)
        return;
    recipientsText_ = text;
    recipients_ = ParseRecipients(text);
}

void NotifyRules::setMessage(const QString& text)
{
    if (text == message_)
        return;
    message_ = text;
    messagePlain_ = !text.contains(QLatin1Char('{')) && !text.contains(QLatin1Char('}'));
}

NotifyPlan PlanNotification(const NotifyRules& rules, const PresenceFacts& facts)
{
    NotifyPlan plan;
    if (!facts.event || !rules.chose(*facts.event))
        return plan;
    const NotifyEvent event = *facts.event;
    plan.event = event;
    plan.popup = rules.popup();
    plan.sound = rules.sound();
    if (!rules.sending())
        return plan;
    // A message without braces goes as it stands: no clock, no template (a
    // burst of sign-ons is answered at full speed).
    const QString text = rules.messageIsPlain()
        ? rules.message()
        : ExpandTemplate(rules.message(),
            { facts.buddy, facts.group, NotifyEventText(event),
                QDateTime::fromMSecsSinceEpoch(facts.atMs).toString(QStringLiteral("HH:mm")) });
    const QStringList recipients = RecipientsFor(rules.recipients(), facts.buddy);
    plan.messages.reserve(recipients.size());
    for (const QString& recipient : recipients)
        plan.messages.append({ recipient, text });
    return plan;
}

QString NotifyError(const NotifyChoice& choice)
{
    if (choice.unknown.isEmpty())
        return {};
    QStringList known;
    for (const NotifyEvent event : AllNotifyEvents)
        known.append(NotifyWord(event));
    return QStringLiteral("Notify names no event %1 (known: %2)")
        .arg(choice.unknown.join(QStringLiteral(", ")), known.join(QStringLiteral(", ")));
}

} // namespace brindle
