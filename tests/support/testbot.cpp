#include "support/testbot.h"

namespace brindle::test {

namespace {

std::unique_ptr<Socket> OrFake(std::unique_ptr<Socket> socket, FakeSocket** fake)
{
    if (socket)
        return socket;
    auto made = std::make_unique<FakeSocket>();
    *fake = made.get();
    return made;
}

} // namespace

TestBot::TestBot(std::unique_ptr<Socket> socket, Timeline* timeline)
    : session_(OrFake(std::move(socket), &fake_), timeline)
{
    QObject::connect(&session_, &BotSession::eventOccurred, [this](const SessionEvent& event) {
        events.append(event);
        if (const QString line = StatusLine(event); !line.isEmpty())
            statuses.append(line);
    });
    QObject::connect(
        &session_, &BotSession::notice, [this](const QString& title, const QString& text) {
            notices.append({ title, text });
            if (onNotice)
                onNotice(notices.constLast());
        });
    QObject::connect(
        &session_, &BotSession::errorRaised, [this](const QString& text) { errors.append(text); });
    QObject::connect(&session_, &BotSession::soundRequested, [this] { ++sounds; });
    session_.setContinuationRunner([this](std::function<void()> step) {
        ++pendingEventCalls;
        if (onProcessPendingEvents)
            onProcessPendingEvents();
        step();
    });
}

QList<PresenceChange> TestBot::presenceChanges() const
{
    QList<PresenceChange> changes;
    for (const SessionEvent& event : events) {
        if (const auto* presence = std::get_if<event::Presence>(&event))
            changes.append(presence->change);
    }
    return changes;
}

} // namespace brindle::test
