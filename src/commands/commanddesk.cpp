#include "commands/commanddesk.h"

#include <utility>

namespace brindle {

CommandDesk::CommandDesk(CommandLimits::Clock clock)
    : limits_(std::move(clock))
{
}

CommandDesk::Outcome CommandDesk::take(const server::InstantMessage& message,
    const QList<NameKey>& owners, const std::function<CommandFacts()>& facts)
{
    Outcome outcome;
    // An automatic answer is never answered back, not even an owner's: two
    // bots must never talk to each other forever.
    if (!enabled_ || message.autoResponse)
        return outcome;
    if (!IsOwner(message.senderKey, owners)) {
        if (limits_.logStranger(message.senderKey))
            outcome.note = Outcome::Note::StrangerIgnored;
        return outcome;
    }
    const OwnerCommand command = ReadCommand(message.text);
    // A message with no word in it (an empty one, tags alone) asks nothing
    // and does not count.
    if (command.word.isEmpty())
        return outcome;
    switch (limits_.ownerCommand(message.senderKey)) {
    case CommandLimits::Verdict::Answer:
        break;
    case CommandLimits::Verdict::DropAndLog:
        outcome.note = Outcome::Note::CommandsDropped;
        return outcome;
    case CommandLimits::Verdict::DropSilently:
        return outcome;
    }
    if (errands_ && Errands::handles(command.word)) {
        ErrandOutcome errand = errands_->answer(message.sender, command, facts());
        outcome.replies = ReplyIms(message.sender, errand.reply);
        outcome.ims = std::move(errand.ims);
        outcome.told = std::move(errand.told);
        return outcome;
    }
    const CommandAnswer answer = AnswerCommand(command, facts());
    outcome.replies = ReplyIms(message.sender, answer.lines);
    limits_.repliedWith(message.senderKey, outcome.replies.size());
    outcome.pause = answer.pause;
    return outcome;
}

} // namespace brindle
