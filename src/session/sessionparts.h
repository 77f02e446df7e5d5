// The session's parts, for the tests and benchmarks that drive one of them
// directly. The front ends never include this.
#pragma once

#include "buddylist/onlinelist.h"
#include "runner/programrunner.h"
#include "session/botsession.h"
#include "session/connectionsupervisor.h"
#include "session/listsync.h"
#include "toc/pacer.h"
#include "toc/tocclient.h"
#include "transport/connection.h"
#include "transport/socket.h"

#include <memory>

namespace brindle {

struct SessionParts {
    Socket& socket;
    BotConnection& connection;
    TocClient& client;
    MessagePacer& pacer;
    ConnectionSupervisor& supervisor;
    ListSync& list;
    OnlineList& online;
    ProgramRunner& runner;
};

SessionParts PartsOf(BotSession& session);
// How the session runs the next step of a group deletion.
void SetContinuationRunner(BotSession& session, BotSession::ContinuationRunner run);

// A factory that hands out the one socket given (a session asks once).
inline SocketFactory OneSocket(std::unique_ptr<Socket> socket)
{
    auto held = std::make_shared<std::unique_ptr<Socket>>(std::move(socket));
    return [held] { return std::move(*held); };
}

} // namespace brindle
