// The bot as a front end sees it: one session, built here for every test,
// the fuzz target and the benchmarks, with what it reports recorded.
#pragma once

#include "session/botsession.h"
#include "support/canned.h"
#include "support/fakes.h"
#include "support/flapframe.h"

#include <functional>
#include <memory>

#include <QList>
#include <QString>
#include <QStringList>

namespace brindle::test {

// Whether the event is the start of a connection attempt.
inline bool Connecting(const SessionEvent& event)
{
    const auto* changed = std::get_if<event::StateChanged>(&event);
    return changed && changed->state == ConnectionState::Connecting;
}

class TestBot {
public:
    using Notice = brindle::Notice;

    // On a fake socket (fakeSocket() is it) unless another socket is given;
    // on the event loop's timers unless a timeline is given (it must
    // outlive the bot).
    explicit TestBot(std::unique_ptr<Socket> socket = {}, Timeline* timeline = nullptr);
    TestBot(const TestBot&) = delete;
    TestBot& operator=(const TestBot&) = delete;

    BotSession& session() { return session_; }
    // The fake socket, or nullptr when the bot runs on another one.
    FakeSocket* fakeSocket() const { return fake_; }

    // --- the server's side, on the fake socket ---
    // "Login Bot" as "Brindle Bot" with the password "secret".
    bool login(const QString& server = QStringLiteral("127.0.0.1:9898"));
    // One frame from the server, numbered on from the one before.
    void serverSends(const QByteArray& payload, qint32 type = FlapData);
    // The number of the server's next frame, for a test that builds its own
    // (several in one read, a frame with the close).
    quint16 nextServerSeq() { return serverSeq_++; }
    // The server's side of a sign-on up to the stored list: its sign-on
    // frame, SIGN_ON and CONFIG.
    void serverSignsOn(const QByteArray& config = canned::ConfigFriends());
    // The frames the bot wrote between bytes from and to of all it wrote
    // (to the end when to is negative), in order, greetings left out.
    QList<WireFrame> framesWritten(qsizetype from = 0, qsizetype to = -1) const;
    // The toc_send_im payloads among them.
    QList<QByteArray> imsWritten(qsizetype from = 0) const;

    // --- recorded ---
    QList<SessionEvent> events;
    // The status lines of the events, in order.
    QStringList statuses;
    // The notices the window would box (NoticeOf the events).
    QList<Notice> notices;
    QStringList errors;
    // The presence changes whose plan plays the sound.
    int sounds = 0;
    int pendingEventCalls = 0;
    QString lastStatus() const { return statuses.value(statuses.size() - 1); }
    // The automatic messages given up, as the events said.
    int messagesGivenUp() const;
    // The presence changes among the events, in order.
    QList<PresenceChange> presenceChanges() const;
    // What the session planned for each of them, in the same order.
    QList<NotifyPlan> presencePlans() const;

    // Runs inside a notice (after it was recorded).
    std::function<void(const Notice&)> onNotice;
    // Runs before the next step of a group deletion, which the test bot
    // runs at once instead of on a later turn.
    std::function<void()> onProcessPendingEvents;

private:
    FakeSocket* fake_ = nullptr;
    quint16 serverSeq_ = 0;
    BotSession session_;
};

} // namespace brindle::test
