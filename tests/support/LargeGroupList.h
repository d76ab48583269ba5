#pragma once

// The largest group list a test or benchmark gives the client: a profile of 1,000 proxies in
// 240 groups that each take every proxy (`include-all`), as a panel may hand it out; and the
// process's resident memory, read as the system counts it.

#include <QByteArray>

#include <cstdlib>
#include <fstream>
#include <string>

namespace orvtest {

inline QByteArray largeGroupProfile()
{
    QByteArray yaml = "mixed-port: 7890\nmode: rule\nproxies:\n";
    for (int p = 0; p < 1000; ++p)
        yaml += "  - {name: \"node-" + QByteArray::number(p) + "\", type: socks5, server: 127.0.0.1, port: "
            + QByteArray::number(20000 + p) + "}\n";
    yaml += "proxy-groups:\n";
    for (int g = 0; g < 240; ++g)
        yaml += "  - {name: \"group-" + QByteArray::number(g) + "\", type: select, include-all: true}\n";
    yaml += "rules:\n  - MATCH,group-0\n";
    return yaml;
}

// VmRSS of this process in MiB.
inline double residentMiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return double(std::atol(line.c_str() + 6)) / 1024.0;
    return 0;
}

} // namespace orvtest
