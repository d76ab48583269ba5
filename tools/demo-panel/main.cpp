// demo-panel [--port N] [--email E] [--password P] [--node-ports A,B,C] [--geo-dir DIR] [--offer-update]
// Prints the address and the seeded account, then serves until killed.
#include "DemoPanel.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

namespace {
// Points at the panel on main's stack and does not own it. It stays null until the port is bound,
// hence the null check in the handler.
demo::DemoPanel* g_panel = nullptr;
void onSignal(int)
{
    if (g_panel)
        g_panel->stop();
}
} // namespace

// Exit codes: 2 for bad arguments, 1 when the port cannot be bound, 0 after --help or once
// listen() returns.
int main(int argc, char** argv)
{
    demo::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Captures i by reference, so taking a value also moves the loop past it: with "--port
        // 9000" at i = 1, it returns argv[2] and the loop resumes at 3. Call it once per option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "missing value for " << arg << "\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--port")
            options.port = std::atoi(value().c_str());
        else if (arg == "--email")
            options.email = value();
        else if (arg == "--password")
            options.password = value();
        else if (arg == "--node-ports") {
            const std::string list = value();
            // sscanf returns how many numbers it stored, so "1,2" gives 2 and is rejected.
            if (std::sscanf(list.c_str(), "%d,%d,%d", &options.nodePorts[0], &options.nodePorts[1], &options.nodePorts[2]) != 3) {
                std::cerr << "--node-ports takes three ports: A,B,C\n";
                return 2;
            }
        } else if (arg == "--geo-dir") {
            options.geoDir = value();
        } else if (arg == "--offer-update") {
            options.offerUpdate = true;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << "usage: demo-panel [--port N (0: any free port, default 8787)] [--email E] [--password P]\n"
                         "                  [--node-ports A,B,C (the subscription's node ports)]\n"
                         "                  [--geo-dir DIR (the geo databases served under /geo/)]\n"
                         "                  [--offer-update (the update manifest offers a newer release)]\n"
                         "defaults: --port 8787 --email demo@orvane.test --password demo-password\n"
                         "          --node-ports 18081,18082,18083 --geo-dir <this program's folder>/assets/data\n";
            return 0;
        } else {
            std::cerr << "unknown option " << arg << "\n";
            return 2;
        }
    }
    // Options.port cannot show whether a port was given, because 0 is a valid request for any free
    // port. The arguments are therefore scanned again for the flag itself, and 8787 applies only
    // without it.
    bool portGiven = false;
    for (int i = 1; i < argc; ++i)
        portGiven = portGiven || std::string(argv[i]) == "--port";
    if (!portGiven)
        options.port = 8787;
    if (options.geoDir.empty()) {
        // The sample databases the build puts beside the programs.
        std::error_code error;
        const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
        // If the link cannot be read, argv[0] supplies the folder instead. A program at
        // /opt/demo/demo-panel gets /opt/demo/assets/data.
        options.geoDir = ((error ? std::filesystem::path(argv[0]) : self).parent_path() / "assets" / "data").string();
    }

    demo::DemoPanel panel(options);
    // Binding is separate from serving so that the real port is known, and can be printed, before
    // listen() blocks.
    const int port = panel.bind();
    if (port <= 0) {
        std::cerr << "demo-panel: cannot listen on 127.0.0.1:" << options.port << "\n";
        return 1;
    }
    // Set before the handlers are installed, so a signal they catch finds the panel.
    g_panel = &panel;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // Flushed because listen() blocks next, and a reader on a pipe would otherwise wait for the
    // address.
    std::cout << "demo-panel listening on http://127.0.0.1:" << port << "\n"
              << "account: " << options.email << " / " << options.password << "\n"
              << std::flush;
    panel.listen();
    return 0;
}
