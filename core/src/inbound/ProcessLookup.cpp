/*
 * Finds a socket's owner in two steps: the kernel's TCP tables turn the port into a socket inode
 * and user id, then a walk over each process's open descriptors looks for that inode. The walk
 * ends at the first process that yields a name.
 */
#include "inbound/ProcessLookup.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace tarnvik {

// The local process that owns the client end of a loopback connection, from /proc.
std::pair<std::string, std::int64_t> findProcess(std::uint16_t sourcePort)
{
    std::string inode;
    std::int64_t uid = 0;
    char portHex[8];
    // Port 8080 gives ":1F90", which ends a local column such as "0100007F:1F90".
    std::snprintf(portHex, sizeof portHex, ":%04X", sourcePort);
    for (const char* table : { "/proc/net/tcp", "/proc/net/tcp6" }) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (inode.empty() && std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uidText, timeout, node;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uidText >> timeout >> node;
            // The accepting end's row has this port in its remote column, so only the client's own
            // row matches.
            if (local.size() > 5 && local.compare(local.size() - 5, 5, portHex) == 0 && state == "01") {
                inode = node;
                uid = std::atoll(uidText.c_str());
            }
        }
        if (!inode.empty())
            break;
    }
    if (inode.empty() || inode == "0")
        return {};
    const std::string wanted = "socket:[" + inode + "]";
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return {};
    std::string name;
    while (name.empty()) {
        dirent* entry = ::readdir(proc);
        if (!entry)
            break;
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        const std::string base = std::string("/proc/") + entry->d_name;
        DIR* fds = ::opendir((base + "/fd").c_str());
        // Typically another user's process, or one that has just exited; the search goes on
        // without it.
        if (!fds)
            continue;
        while (dirent* fd = ::readdir(fds)) {
            char target[64];
            const auto n = ::readlink((base + "/fd/" + fd->d_name).c_str(), target, sizeof target - 1);
            // readlink writes no terminating zero, so the comparison is bounded by n.
            if (n > 0 && wanted.compare(0, std::string::npos, target, static_cast<std::size_t>(n)) == 0) {
                std::ifstream comm(base + "/comm");
                std::getline(comm, name);
                break;
            }
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    // The uid comes from the table, so it is set even when no process was found.
    return { name, uid };
}

} // namespace tarnvik
