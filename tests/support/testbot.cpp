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
    QObject::connect(&session_, &BotSession::statusChanged,
        [this](const QString& text) { statuses.append(text); });
    QObject::connect(
        &session_, &BotSession::notice, [this](const QString& title, const QString& text) {
            notices.append({ title, text });
            if (onNotice)
                onNotice(notices.constLast());
        });
    QObject::connect(&session_, &BotSession::errorRaised, [this](const QString& text, bool modal) {
        errors.append({ text, modal });
    });
    QObject::connect(&session_, &BotSession::soundRequested, [this] { ++sounds; });
    session_.setPendingEventsRunner([this] {
        ++pendingEventCalls;
        if (onProcessPendingEvents)
            onProcessPendingEvents();
    });
}

} // namespace brindle::test
