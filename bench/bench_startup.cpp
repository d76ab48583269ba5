// Start-up and memory of the Orvane program, measured from outside it as a user meets it: the
// time from exec to its main window mapped on the X display and to the window's first drawn
// frame, and its resident memory once settled on the sign-in page and, after signing in to the
// demo panel by keyboard, on the dashboard. Needs an X display (run it under xvfb-run).
//
//   bench_startup [--runs N (default 3)] [--without-runtime-dir]
//
// It runs the program in the environment it is started in (a session bus or none, as it finds
// it), on a home of its own; --without-runtime-dir also leaves XDG_RUNTIME_DIR unset, as on a
// desktop that has no login session.

#include "support/BuildPath.h"
#include "support/FakeKeyboard.h"

#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

const char* const kEmail = "demo@orvane.test";
const char* const kPassword = "demo-password";

double millisSince(Clock::time_point t0, Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(t - t0).count();
}

long residentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return -1;
}

// Resident memory once it has stopped moving (no change above 1 % for a second), or after the limit.
long settledResidentKiB(pid_t pid, std::chrono::seconds limit)
{
    const auto until = Clock::now() + limit;
    long last = residentKiB(pid);
    auto stableSince = Clock::now();
    while (Clock::now() < until) {
        std::this_thread::sleep_for(100ms);
        const long now = residentKiB(pid);
        if (now < 0)
            return last;
        if (std::labs(now - last) * 100 > last)
            stableSince = Clock::now();
        last = now;
        if (Clock::now() - stableSince >= 1s)
            break;
    }
    return last;
}

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int stdoutFd = -1,
            const std::vector<std::string>& unset = {})
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(stdoutFd >= 0 ? stdoutFd : null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        for (const auto& e : env)
            ::putenv(const_cast<char*>(e.c_str()));
        for (const auto& name : unset)
            ::unsetenv(name.c_str());
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

void stop(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(50ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// The demo panel on a free port; its first line names the address.
struct Panel {
    pid_t pid = -1;
    int port = 0;
    Panel()
    {
        int out[2];
        if (::pipe(out) != 0)
            return;
        pid = spawn({orv::buildPathStd(ORV_BIN_DIR "/demo-panel"), "--port", "0"}, {}, out[1]);
        ::close(out[1]);
        std::string text;
        char buffer[256];
        pollfd p{out[0], POLLIN, 0};
        while (text.find('\n') == std::string::npos && ::poll(&p, 1, 5000) > 0) {
            const auto n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(out[0]);
        const auto at = text.find("127.0.0.1:");
        if (at != std::string::npos)
            port = std::atoi(text.c_str() + at + 10);
    }
    ~Panel() { stop(pid); }
};

std::string windowName(xcb_connection_t* c, xcb_window_t w)
{
    auto cookie = xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
    if (!reply)
        return {};
    std::string name(static_cast<const char*>(xcb_get_property_value(reply)),
                     static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    std::free(reply);
    return name;
}

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

std::optional<Geometry> geometryOf(xcb_connection_t* c, xcb_window_t w)
{
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
    if (!g)
        return std::nullopt;
    Geometry out{g->x, g->y, g->width, g->height};
    std::free(g);
    return out;
}

// True once anything has been drawn into the middle of the window (it starts out black).
bool hasContent(xcb_connection_t* c, xcb_window_t w, const Geometry& g)
{
    const int size = 32;
    auto cookie = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, static_cast<std::int16_t>(g.width / 2 - size / 2),
                                static_cast<std::int16_t>(g.height / 2 - size / 2), size, size, ~0u);
    xcb_get_image_reply_t* image = xcb_get_image_reply(c, cookie, nullptr);
    if (!image)
        return false;
    const std::uint8_t* data = xcb_get_image_data(image);
    const int length = xcb_get_image_data_length(image);
    const bool drawn = std::any_of(data, data + length, [](std::uint8_t b) { return b != 0; });
    std::free(image);
    return drawn;
}

// A digest of everything the window shows, to tell when a key press has been drawn.
std::size_t pictureOf(xcb_connection_t* c, xcb_window_t w, const Geometry& g)
{
    auto cookie = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, static_cast<std::uint16_t>(g.width),
                                static_cast<std::uint16_t>(g.height), ~0u);
    xcb_get_image_reply_t* image = xcb_get_image_reply(c, cookie, nullptr);
    if (!image)
        return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(xcb_get_image_data(image)),
                                 static_cast<std::size_t>(xcb_get_image_data_length(image)));
    const std::size_t digest = std::hash<std::string_view>{}(bytes);
    std::free(image);
    return digest;
}

// Samples the window's picture until it differs from `before`; false when it did not within limit.
bool pictureChanges(xcb_connection_t* c, xcb_window_t w, const Geometry& g, std::size_t before, std::chrono::milliseconds limit)
{
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
        if (pictureOf(c, w, g) != before)
            return true;
        std::this_thread::sleep_for(10ms); // the sampling interval
    }
    return false;
}

// Samples the window's picture until it has stayed the same for `quiet` (its entrance and
// first layouts are over); false when it kept changing until limit.
bool pictureSettles(xcb_connection_t* c, xcb_window_t w, const Geometry& g, std::chrono::milliseconds quiet,
                    std::chrono::seconds limit)
{
    const auto until = Clock::now() + limit;
    std::size_t last = pictureOf(c, w, g);
    auto sameSince = Clock::now();
    while (Clock::now() < until) {
        std::this_thread::sleep_for(20ms); // the sampling interval
        const std::size_t now = pictureOf(c, w, g);
        if (now != last) {
            last = now;
            sameSince = Clock::now();
        } else if (Clock::now() - sameSince >= quiet) {
            return true;
        }
    }
    return false;
}

struct Run {
    double mappedMs = -1;
    double drawnMs = -1;
    long signInKiB = -1;
    long dashboardKiB = -1;
    double signInToDashboardMs = -1; // from the last Return to the subscription imported
    std::string notReached; // why the dashboard's figure is missing
    // The chat's web engine is never opened here: neither its library nor its processes.
    bool webEngineMapped = false;
    int webEngineProcesses = 0;
};

// Whether the process has mapped the web engine's core library.
bool mapsWebEngine(pid_t pid)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("libQt6WebEngineCore") != std::string::npos)
            return true;
    return false;
}

// The children of the process that are web-engine processes or the chat's web view, which
// runs the engine.
int webEngineChildren(pid_t pid)
{
    int n = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        if (!std::getline(stat, text))
            continue;
        const auto open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= text.size())
            continue;
        const std::string name = text.substr(open + 1, close - open - 1);
        const long parent = std::strtol(text.c_str() + close + 4, nullptr, 10);
        n += parent == pid && (name.rfind("QtWebEngine", 0) == 0 || name == "OrvaneChatView");
    }
    return n;
}

void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

Run runOnce(xcb_connection_t* c, xcb_window_t root, const fs::path& home, int panelPort, bool withRuntimeDir)
{
    fs::remove_all(home);
    for (const char* sub : {"data/Orvane", "config", "cache", "runtime"})
        fs::create_directories(home / sub);
    fs::permissions(home / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    const std::string base = "http://127.0.0.1:" + std::to_string(panelPort);
    writeFile(home / "deployment.json", "{\"configSources\":[\"" + base + "/ConFigOss.json\"],\"dohResolvers\":[\"" + base +
                                            "\",\"" + base + "\"],\"updateManifestUrl\":\"" + base +
                                            "/update.json\",\"chatBaseUrl\":\"" + base + "\",\"chatHostUrl\":\"" + base + "\"}");
    // English, no update prompt, a fixed window size, and the account name remembered.
    const std::string config = "{\\\"appSetting\\\":{\\\"locale\\\":\\\"en\\\",\\\"autoCheckUpdate\\\":false},"
                               "\\\"windowProps\\\":{\\\"width\\\":1000,\\\"height\\\":700}}";
    writeFile(home / "data/Orvane/shared_preferences.json",
              "{\"config\":\"" + config + "\",\"email\":\"" + kEmail + "\",\"rememberAccount\":true}");

    std::vector<std::string> env{"XDG_DATA_HOME=" + (home / "data").string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
                                 "XDG_CACHE_HOME=" + (home / "cache").string(),
                                 "ORVANE_DEPLOYMENT=" + (home / "deployment.json").string()};
    std::vector<std::string> unset;
    if (withRuntimeDir)
        env.push_back("XDG_RUNTIME_DIR=" + (home / "runtime").string());
    else
        unset.emplace_back("XDG_RUNTIME_DIR");
    Run run;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);

    const auto t0 = Clock::now();
    const pid_t pid = spawn({orv::buildPathStd(ORV_BIN_DIR "/Orvane")}, env, -1, unset);
    xcb_window_t window = XCB_NONE;
    Geometry geometry;
    const int fd = xcb_get_file_descriptor(c);
    while (window == XCB_NONE && Clock::now() - t0 < 60s) {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 100);
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY && window == XCB_NONE) {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                const auto g = geometryOf(c, map->window);
                // The program's main window, not the toolkit's small helper windows.
                if (g && g->width >= 380 && g->height >= 500 && windowName(c, map->window) == "Orvane") {
                    run.mappedMs = millisSince(t0, Clock::now());
                    window = map->window;
                    geometry = *g;
                }
            }
            std::free(event);
        }
    }
    const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &none);
    xcb_flush(c);
    if (window == XCB_NONE) {
        stop(pid);
        return run;
    }
    while (Clock::now() - t0 < 60s) {
        if (hasContent(c, window, geometry)) {
            run.drawnMs = millisSince(t0, Clock::now());
            break;
        }
        std::this_thread::sleep_for(2ms);
    }
    run.signInKiB = settledResidentKiB(pid, 15s);

    // Sign in by keyboard: the first Tab reaches the account field (filled from the remembered
    // name), Return moves on to the password, Return there signs in. The home screen then
    // imports the subscription as a profile file. Typing starts once the page has settled, and
    // each key waits until the window has drawn what it did (the focus moving, a dot in the
    // password field), so that no key is lost to a page still coming in, however busy the machine.
    orvtest::FakeKeyboard input;
    if (!input.isReady()) {
        run.notReached = "no XTEST on this display to type with";
    } else if (!pictureSettles(c, window, geometry, 500ms, 30s)) {
        run.notReached = "the sign-in page never stopped changing";
    } else {
        input.move(geometry.x + geometry.width / 2, geometry.y + 10);
        std::vector<std::pair<unsigned long, std::string>> keys{{0xff09, "Tab"}, {0xff0d, "Return"}};
        for (const char* k = kPassword; *k; ++k)
            keys.emplace_back(static_cast<unsigned char>(*k), std::string("'") + *k + "'");
        keys.emplace_back(0xff0d, "the last Return");
        for (const auto& [keysym, name] : keys) {
            const std::size_t before = pictureOf(c, window, geometry);
            input.press(keysym);
            if (!pictureChanges(c, window, geometry, before, 10s)) {
                run.notReached = name + " changed nothing in the window";
                break;
            }
        }
    }
    const auto signedIn = Clock::now();
    if (run.notReached.empty()) {
        const auto profiles = home / "data/Orvane/profiles";
        const auto until = Clock::now() + 60s;
        bool home_ = false;
        while (!home_ && Clock::now() < until) {
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(profiles, ec))
                home_ = home_ || entry.path().extension() == ".yaml";
            if (!home_)
                std::this_thread::sleep_for(100ms); // the sampling interval
        }
        if (home_)
            run.signInToDashboardMs = millisSince(signedIn, Clock::now());
        if (home_)
            run.dashboardKiB = settledResidentKiB(pid, 20s);
        else
            run.notReached = "signed in, but no subscription was imported within 60 s";
    }
    run.webEngineMapped = mapsWebEngine(pid);
    run.webEngineProcesses = webEngineChildren(pid);
    stop(pid);
    return run;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 3;
    bool withRuntimeDir = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--without-runtime-dir") == 0)
            withRuntimeDir = false;
    }
    ::signal(SIGPIPE, SIG_IGN);
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (!c || xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no X display: run under xvfb-run\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    Panel panel;
    if (panel.port <= 0) {
        std::fprintf(stderr, "the demo panel did not start\n");
        return 1;
    }
    const fs::path home = fs::temp_directory_path() / ("bench-startup-" + std::to_string(::getpid()));
    std::vector<double> mapped, drawn, signIn, dashboard, signInToDashboard;
    std::string missing; // why a run has no dashboard figure
    bool webEngine = false;
    std::printf("Orvane from exec, %d runs\n", runs);
    for (int i = 0; i < runs; ++i) {
        const Run r = runOnce(c, root, home, panel.port, withRuntimeDir);
        const std::string dashboardText = r.dashboardKiB > 0 ? std::to_string(r.dashboardKiB / 1024) + " MB (reached "
                                                                   + std::to_string(std::lround(r.signInToDashboardMs))
                                                                   + " ms after signing in)"
                                          : "(not reached: " + (r.notReached.empty() ? std::string("the window never showed") : r.notReached) + ")";
        std::printf("  run %d: window mapped %.0f ms, first frame %.0f ms, resident %.1f MB on sign-in, %s on the dashboard\n",
                    i + 1, r.mappedMs, r.drawnMs, r.signInKiB / 1024.0, dashboardText.c_str());
        if (r.dashboardKiB <= 0)
            missing = dashboardText;
        if (r.mappedMs >= 0)
            mapped.push_back(r.mappedMs);
        if (r.drawnMs >= 0)
            drawn.push_back(r.drawnMs);
        if (r.signInKiB > 0)
            signIn.push_back(r.signInKiB / 1024.0);
        if (r.dashboardKiB > 0)
            dashboard.push_back(r.dashboardKiB / 1024.0);
        if (r.signInToDashboardMs >= 0)
            signInToDashboard.push_back(r.signInToDashboardMs);
        std::printf("         web engine (chat never opened): library %s, %d process(es)\n",
                    r.webEngineMapped ? "MAPPED" : "not mapped", r.webEngineProcesses);
        webEngine = webEngine || r.webEngineMapped || r.webEngineProcesses > 0;
    }
    std::error_code ec;
    fs::remove_all(home, ec);
    xcb_disconnect(c);
    auto verdict = [](double v, double goal) { return v >= 0 && v < goal ? "met" : "NOT MET"; };
    std::printf("medians\n");
    std::printf("  exec to window shown (mapped)    %7.0f ms  (goal: under 500 ms) %s\n", median(mapped), verdict(median(mapped), 500));
    std::printf("  exec to first frame drawn        %7.0f ms\n", median(drawn));
    std::printf("  resident on the sign-in page     %7.1f MB  (goal: under 150 MB) %s\n", median(signIn), verdict(median(signIn), 150));
    if (dashboard.empty())
        std::printf("  resident on the dashboard        no figure: %s  (goal: under 150 MB) NOT MET\n", missing.c_str());
    else
        std::printf("  resident on the dashboard        %7.1f MB  (goal: under 150 MB) %s%s\n", median(dashboard),
                    verdict(median(dashboard), 150), missing.empty() ? "" : ("; a run " + missing).c_str());
    if (!signInToDashboard.empty())
        std::printf("  signed in to the dashboard       %7.0f ms\n", median(signInToDashboard));
    std::printf("  web engine without the chat      %s  (goal: none loaded, none started) %s\n",
                webEngine ? "loaded" : "none", webEngine ? "NOT MET" : "met");
    return mapped.empty() ? 1 : 0;
}
