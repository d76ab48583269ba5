// TarnvikCore: the proxy core. Started by the client with the path of the client's Unix
// socket, it connects back and answers the client's requests on that one connection.

#include "base/Log.h"
#include "service/CoreService.h"
#include "link/Link.h"

#include <boost/asio.hpp>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace asio = boost::asio;

namespace {

int run(int argc, char** argv)
{
    const char* self = argc > 0 ? argv[0] : "TarnvikCore";
    if (argc != 2 || argv[1][0] == '\0') {
        std::fprintf(stderr, "usage: %s <socket path>\n", self);
        return 2;
    }
    const std::string path = argv[1];
    if (path.size() >= sizeof(sockaddr_un::sun_path)) {
        std::fprintf(stderr, "%s: socket path is too long (%zu bytes, at most %zu)\n", self, path.size(),
                     sizeof(sockaddr_un::sun_path) - 1);
        return 2;
    }

    // The provider files and geo databases it writes into the client's home are the user's alone.
    ::umask(077);

    // No core may outlive the client that started it.
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent)
        return 0;
    // A client that vanished mid-write must not kill us with SIGPIPE; the write fails instead.
    std::signal(SIGPIPE, SIG_IGN);
    // Every carried connection takes two descriptors; the usual soft limit of 1024 is too few.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }

    // This thread runs the link, the control methods and the checks; the mixed port's
    // connections run on threads of the listener's own. Only this thread touches these
    // sockets, so asio's locks around their operations are of no use. The scheduler keeps its
    // own: the resolver's thread and the connection threads post to it.
    asio::io_context io(BOOST_ASIO_CONCURRENCY_HINT_UNSAFE_IO);
    int exitCode = 0;
    {
        tarnvik::CoreService service(io.get_executor());
        tarnvik::Link link(io, path, service);

        asio::signal_set signals(io, SIGTERM, SIGINT);
        signals.async_wait([&](const boost::system::error_code& ec, int) {
            if (ec)
                return;
            tarnvik::Log::info("stopping");
            link.stop();
            service.stop();
            io.stop();
        });
        service.onShutdownRequested([&] {
            signals.cancel();
            link.stopAfterFlush();
            service.stop();
        });

        asio::co_spawn(io, link.run(), [&](const std::exception_ptr& e, int code) {
            exitCode = e ? 1 : code;
            signals.cancel();
            service.stop();
            io.stop();
        });
        io.run();
    }
    return exitCode;
}

} // namespace

int main(int argc, char** argv)
{
    // A failure that gets this far ends the core with a message, not with an abort.
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "TarnvikCore: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "TarnvikCore: unknown failure\n");
    }
    return 1;
}
