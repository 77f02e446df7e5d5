/*
 * Drives one session from both sides and records what it reports. The constructor listens to the
 * session's events and fills the public lists; the counting and listing methods then read them
 * back from events. Frames for the session go through serverSends, which numbers them, and
 * framesWritten cuts what the session wrote back into frames. Both of these work on the fake
 * socket and must not be called when the bot was given another one.
 */
#include "support/testbot.h"

#include "session/sessionparts.h"

namespace brindle::test {

namespace {

std::unique_ptr<Socket> OrFake(std::unique_ptr<Socket> socket, FakeSocket** fake)
{
    if (socket)
        return socket;
    // The plain pointer is taken before ownership moves to the session; it lasts as long as the
    // session keeps the socket.
    auto made = std::make_unique<FakeSocket>();
    *fake = made.get();
    return made;
}

} // namespace

// fake_ is declared before session_, so its default null is set first and the value OrFake stores
// during the construction of session_ survives.
TestBot::TestBot(std::unique_ptr<Socket> socket, Timeline* timeline)
    : session_(OneSocket(OrFake(std::move(socket), &fake_)), timeline)
{
    QObject::connect(&session_, &BotSession::eventOccurred, [this](const SessionEvent& event) {
        // Recorded before anything else, so a test's onNotice already finds the event in the list.
        events.append(event);
        if (const QString line = StatusLine(event); !line.isEmpty())
            statuses.append(line);
        if (const auto* presence = std::get_if<event::Presence>(&event);
            presence && presence->plan.sound)
            ++sounds;
        // An error box's text is kept apart from the information boxes.
        if (const std::optional<Notice> notice = NoticeOf(event);
            notice && notice->kind == Notice::Kind::Error) {
            errors.append(notice->text);
        } else if (notice) {
            // Only notices that are not errors get here, so onNotice does not run for an error
            // box.
            notices.append(*notice);
            if (onNotice)
                onNotice(notices.constLast());
        }
    });
    // The step runs before the runner returns. The hook comes first, which lets a test change
    // something between two steps.
    SetContinuationRunner(session_, [this](std::function<void()> step) {
        ++pendingEventCalls;
        if (onProcessPendingEvents)
            onProcessPendingEvents();
        step();
    });
}

bool TestBot::login(const QString& server)
{
    return session_.login(QStringLiteral("Brindle Bot"), QStringLiteral("secret"), server);
}

void TestBot::serverSends(const QByteArray& payload, qint32 type)
{
    // The 16-bit number goes from 65535 back to 0.
    fake_->receive(FlapFrame(type, serverSeq_++, payload));
}

void TestBot::serverSignsOn(const QByteArray& config)
{
    serverSends(canned::ServerSignOn(), FlapSignOn);
    serverSends(canned::SignOnMessage());
    serverSends(config);
}

QList<WireFrame> TestBot::framesWritten(qsizetype from, qsizetype to) const
{
    const QByteArray greeting = FlapGreeting.toByteArray();
    FrameCutter cutter;
    // A length of -1 takes everything to the end. from should be the start of a frame or a
    // greeting, since the cutter does not search for one.
    cutter.append(fake_->written.mid(from, to < 0 ? -1 : to - from));
    QList<WireFrame> frames;
    for (;;) {
        // Looked for before every frame, because the cutter would otherwise read a greeting as a
        // frame header.
        if (cutter.pending().startsWith(greeting)) {
            cutter.take(greeting.size());
            continue;
        }
        std::optional<WireFrame> frame = cutter.next();
        // Bytes of an unfinished last frame are left out of the result.
        if (!frame)
            return frames;
        frames.append(std::move(*frame));
    }
}

QList<QByteArray> TestBot::imsWritten(qsizetype from) const
{
    QList<QByteArray> ims;
    for (const WireFrame& frame : framesWritten(from)) {
        // The blank after the word keeps out longer commands with the same beginning.
        if (frame.payload.startsWith("toc_send_im "))
            ims.append(frame.payload);
    }
    return ims;
}

int TestBot::messagesGivenUp() const
{
    int count = 0;
    for (const SessionEvent& event : events) {
        // One event can stand for several messages, so the counts are added up rather than the
        // events.
        if (const auto* dropped = std::get_if<event::MessagesGivenUp>(&event))
            count += dropped->count;
    }
    return count;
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

QList<NotifyPlan> TestBot::presencePlans() const
{
    QList<NotifyPlan> plans;
    for (const SessionEvent& event : events) {
        if (const auto* presence = std::get_if<event::Presence>(&event))
            plans.append(presence->plan);
    }
    return plans;
}

} // namespace brindle::test
