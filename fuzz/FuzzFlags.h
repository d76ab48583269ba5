#pragma once

// libFuzzer flags a target runs best with, added to its command line in its set-up hook (which
// libFuzzer calls before it reads the flags) unless the command line sets them itself. A target
// names flags of its own with a DefaultFlags object at namespace scope.

#include <cstring>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace orv::fuzz {

inline std::vector<const char*>& targetFlags()
{
    static std::vector<const char*> flags;
    return flags;
}

struct DefaultFlags {
    DefaultFlags(std::initializer_list<const char*> flags) { targetFlags().insert(targetFlags().end(), flags); }
};

// flags: "-name=value" each; the target's own come first and win.
inline void addDefaultFlags(int* argc, char*** argv, std::initializer_list<const char*> flags)
{
    static std::vector<char*> args;
    args.assign(*argv, *argv + *argc);
    std::vector<const char*> wanted = targetFlags();
    wanted.insert(wanted.end(), flags);
    for (const char* flag : wanted) {
        const std::string_view named(flag, static_cast<std::size_t>(std::strchr(flag, '=') - flag + 1));
        bool given = false;
        for (const char* arg : args)
            given = given || std::string_view(arg).starts_with(named);
        if (!given)
            args.push_back(const_cast<char*>(flag));
    }
    *argc = static_cast<int>(args.size());
    args.push_back(nullptr);
    *argv = args.data();
}

} // namespace orv::fuzz
