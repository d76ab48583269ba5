#pragma once

// The entry point of the application library and what it exchanges with the host executable.
// Only plain types cross: the host links nothing of the library but this function.

#include "bridge/MethodChannel.h"

#include <QString>

#include <functional>

namespace orv {

// The two directions of the method channels between host and library.
struct HostLink {
    using Call = std::function<MethodReply(const QString& channel, const MethodCall& call)>;
    // Set by the host: the channels it serves ("launch_at_startup").
    Call callHost;
    // Set by the library when it starts: the channels it listens on ("window_ext").
    Call callApp;
    // Set by the host: a later launch of the program asks to bring it back.
    std::function<void()> reopen;
};

// Brings the client up and runs its event loop; gives the process's exit code. Uses the
// application object the host made (one is made when there is none). Without a host link the
// host channels answer "not implemented".
int runApp(int argc, char** argv, HostLink* host = nullptr);

} // namespace orv
