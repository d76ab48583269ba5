// Set up once for the targets that run the core's request handlers whole: those listen on
// ports, dial the proxies and test addresses they are given and download files, so the run is
// moved into a network namespace of its own that has nothing but a loopback device. A dial off
// this machine then fails at once (the network is unreachable), a port bound there is seen by
// no one else, and no name server can be reached. The core's files go to a scratch home folder
// (coreSandboxHome), which holds a few profiles for the requests to name.

#include "CoreSandbox.h"
#include "FuzzFlags.h"

#include "base/Log.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string& home()
{
    static std::string path;
    return path;
}

[[noreturn]] void refuse(const char* what)
{
    std::fprintf(stderr, "core sandbox: %s: %s; the handlers are not run outside it\n", what, std::strerror(errno));
    std::_Exit(1);
}

void writeMap(const char* file, const std::string& text)
{
    std::ofstream out(file);
    out << text;
    out.close();
    if (!out)
        refuse(file);
}

void enterNetworkNamespace()
{
    if (::geteuid() == 0) {
        if (::unshare(CLONE_NEWNET) != 0)
            refuse("cannot make a network namespace");
        return;
    }
    // Without root, a user namespace of our own grants the right to make one.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        refuse("cannot make a user and network namespace");
    writeMap("/proc/self/setgroups", "deny");
    writeMap("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
    writeMap("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
}

void raiseLoopback()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        refuse("no socket for the loopback device");
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0)
        refuse("cannot read the loopback device");
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0)
        refuse("cannot raise the loopback device");
    ::close(fd);
}

// A datagram socket connects without sending anything; one to an address off this machine must
// find no route, or the namespace is not what it should be.
bool reaches(const char* address)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        refuse("no socket to check the sandbox");
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(53);
    ::inet_pton(AF_INET, address, &to.sin_addr);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    ::close(fd);
    return ok;
}

void writeFile(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Profiles the requests may apply: every kind of proxy and group the core knows, pointed at
// loopback ports nothing listens on, providers of every vehicle, and a DNS section with a
// listener.
void writeProfiles(const std::filesystem::path& folder)
{
    writeFile(folder / "profiles" / "seed.yaml", R"(mixed-port: 17890
mode: rule
log-level: debug
dns:
  enable: true
  listen: 127.0.0.1:17853
  enhanced-mode: fake-ip
  fake-ip-range: 198.18.0.1/16
  nameserver: [127.0.0.1:9, 'tls://127.0.0.1:9', 'https://127.0.0.1:9/dns-query']
  fallback: [127.0.0.1:9]
  fallback-filter: {geoip: true, geoip-code: CN, ipcidr: [240.0.0.0/4], domain: [+.test]}
  nameserver-policy: {'+.lan': 127.0.0.1:9}
hosts:
  a.test: 127.0.0.1
proxies:
  - {name: Http, type: http, server: 127.0.0.1, port: 9, username: u, password: p}
  - {name: Https, type: http, server: 127.0.0.1, port: 9, tls: true, sni: a.test}
  - {name: Socks, type: socks5, server: localhost, port: 9}
  - {name: SS, type: ss, server: 127.0.0.1, port: 9, cipher: aes-128-gcm, password: x}
  - {name: SS-Chacha, type: ss, server: 127.0.0.1, port: 9, cipher: chacha20-ietf-poly1305, password: x}
  - {name: Trojan, type: trojan, server: 127.0.0.1, port: 9, password: x, sni: a.test}
  - {name: Far, type: http, server: 192.0.2.1, port: 80}
  - {name: Unknown, type: vmess, server: 127.0.0.1, port: 9, uuid: 00000000-0000-0000-0000-000000000000}
proxy-providers:
  listed: {type: file, path: providers/listed.yaml}
proxy-groups:
  - {name: Pick, type: select, proxies: [Http, Socks, DIRECT, REJECT]}
  - {name: Fast, type: url-test, proxies: [Http, SS, Trojan, Far], url: 'http://127.0.0.1:9/', interval: 1, tolerance: 10}
  - {name: Safe, type: fallback, proxies: [Unknown, Socks, Https], url: 'https://127.0.0.1:9/', interval: 1}
  - {name: Spread, type: load-balance, strategy: consistent-hashing, proxies: [Http, SS-Chacha], url: 'http://127.0.0.1:9/'}
  - {name: Chain, type: relay, proxies: [Http, Socks, SS]}
  - {name: Listed, type: select, use: [listed], filter: '(?i)one'}
rule-providers:
  local: {type: file, behavior: domain, path: providers/local.yaml}
  remote: {type: http, behavior: classical, format: text, interval: 1, url: 'http://127.0.0.1:9/set.txt', path: providers/remote.txt}
  far: {type: http, behavior: ipcidr, url: 'https://rules.example/set.yaml', path: providers/far.yaml}
  inline: {type: inline, behavior: classical, payload: ['DOMAIN,b.test', 'IP-CIDR,10.0.0.0/8']}
rules:
  - DOMAIN,a.test,Pick
  - DOMAIN-SUFFIX,test,Fast
  - DOMAIN-KEYWORD,far,Safe
  - IP-CIDR,127.0.0.0/8,DIRECT,no-resolve
  - IP-CIDR6,::1/128,DIRECT
  - GEOIP,LAN,DIRECT
  - GEOIP,CN,Chain
  - RULE-SET,local,Spread
  - RULE-SET,remote,REJECT
  - RULE-SET,inline,Listed
  - DST-PORT,1-1024,Pick
  - MATCH,Fast
)");
    writeFile(folder / "providers" / "listed.yaml",
              "proxies:\n  - {name: One, type: socks5, server: 127.0.0.1, port: 9}\n"
              "  - {name: Two, type: http, server: 127.0.0.1, port: 9}\n");
    writeFile(folder / "providers" / "local.yaml", "payload:\n  - '+.local.test'\n  - c.test\n");
    writeFile(folder / "profiles" / "empty.yaml", "");
    writeFile(folder / "profiles" / "broken.yaml", "proxies: [\n");
}

} // namespace

const std::string& coreSandboxHome()
{
    return home();
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // A run reaches most of the core, and the rarest-feature bookkeeping of the entropic
    // schedule walks that coverage on every input: it took seven tenths of the time.
    orv::fuzz::addDefaultFlags(argc, argv, {"-entropic=0"});
    enterNetworkNamespace();
    raiseLoopback();
    if (reaches("192.0.2.1") || !reaches("127.0.0.1"))
        refuse("the network namespace is not loopback only");
    // The core's own resolver refuses name servers off this machine too (without a report).
    ::setenv("TARNVIK_LOOPBACK_ONLY", "", 1);
    std::signal(SIGPIPE, SIG_IGN);
    ::umask(077);

    std::string folder = (std::filesystem::temp_directory_path() / "orvane-core-fuzz-XXXXXX").string();
    if (!::mkdtemp(folder.data()))
        refuse("cannot make the scratch home folder");
    home() = folder;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(home(), ec);
    });
    ::setenv("HOME", folder.c_str(), 1);
    writeProfiles(folder);

    // The core logs every rejected input; printing each would slow a run tenfold.
    tarnvik::Log::setEcho(false);
    tarnvik::Log::setSink([](tarnvik::LogLevel, const std::string&) {});
    return 0;
}
