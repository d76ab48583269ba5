// fake-networksetup: the stand-in for the system's networksetup in tests. It is a small native
// program because a script interpreter can take seconds to start on a loaded machine, longer
// than the client gives the tool.
//
// Every call appends {"tool": "networksetup", "args": [...]} to the file named by ORV_FAKE_LOG,
// under an exclusive lock, since the client runs a service's calls side by side.
// -listallnetworkservices prints the file named by ORV_FAKE_SERVICES. When the file named by
// ORV_FAKE_HANG exists, the first call to find it removes it and never answers.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string quoted(const char* text)
{
    std::string out = "\"";
    for (const char* p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += char(c);
        }
    }
    return out + '"';
}

void logCall(int argc, char** argv)
{
    const char* path = std::getenv("ORV_FAKE_LOG");
    if (!path || !*path)
        return;
    std::string line = "{\"tool\": \"networksetup\", \"args\": [";
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ", ";
        line += quoted(argv[i]);
    }
    line += "]}\n";
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0)
        return;
    ::flock(fd, LOCK_EX);
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
}

void printFile(const char* path)
{
    if (!path)
        return;
    std::FILE* in = std::fopen(path, "rb");
    if (!in)
        return;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
        std::fwrite(buffer, 1, n, stdout);
    std::fclose(in);
}

} // namespace

int main(int argc, char** argv)
{
    logCall(argc, argv);
    const char* hang = std::getenv("ORV_FAKE_HANG");
    if (hang && *hang && ::unlink(hang) == 0) {
        for (;;)
            ::pause();
    }
    if (argc == 2 && std::strcmp(argv[1], "-listallnetworkservices") == 0)
        printFile(std::getenv("ORV_FAKE_SERVICES"));
    return 0;
}
