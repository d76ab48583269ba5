#pragma once

// What the core benchmarks read of a process from /proc.

#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace benchproc {

// CPU time in seconds, in user space and in the kernel.
struct CpuTimes {
    double user = 0;
    double system = 0;

    double total() const { return user + system; }
    CpuTimes& operator+=(const CpuTimes& other)
    {
        user += other.user;
        system += other.system;
        return *this;
    }
    CpuTimes operator-(const CpuTimes& other) const { return {user - other.user, system - other.system}; }
};

// A process's CPU time so far; 0 when it cannot be read.
inline CpuTimes cpuTimes(pid_t pid)
{
    if (pid <= 0)
        return {};
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const auto nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos)
        return {};
    // After the name: state and ten more fields, then utime and stime in clock ticks.
    std::istringstream fields(text.substr(nameEnd + 2));
    std::string skipped;
    for (int i = 0; i < 11; ++i)
        fields >> skipped;
    double user = 0;
    double system = 0;
    fields >> user >> system;
    const auto tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    return {user / tick, system / tick};
}

inline double cpuSeconds(pid_t pid)
{
    return cpuTimes(pid).total();
}

// A memory figure of /proc/<pid>/status in KiB ("VmRSS:" now, "VmHWM:" the peak); -1 when it
// cannot be read.
inline long statusKiB(pid_t pid, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + field.size());
    }
    return -1;
}

// Resident memory in KiB; -1 when it cannot be read.
inline long residentKiB(pid_t pid)
{
    return statusKiB(pid, "VmRSS:");
}

} // namespace benchproc
