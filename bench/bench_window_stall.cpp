// bench_window_stall: input-to-paint delay of the real program on a real X server.
//
// Finds the window on $DISPLAY, locates its Exit button by hovering over it, clicks Fill,
// waits for the strip, starts what --mode says and from then on warps the pointer onto Exit
// and off it again every PERIOD ms, timing each warp until the button's pixels change (its
// hover highlight painted, or taken away). Modes:
//   tile, grid  click Tile or Grid; over when the run indicator is no longer gold.
//   flash       types --delay into Delay, clicks Flash, and clicks it again after --seconds
//               (or when one pass has ended); over when the indicator is no longer gold.
//   relayout    clicks Tile, then every --every ms one spinner arrow of the tile layout
//               (columns, width, height, padding, in turn; --changes of them), each of which
//               starts a new tile run beside the ones going; over once the indicator has been
//               off gold for a second after the last change.
//   none        starts nothing and hovers for --seconds: the window's own figure under the
//               same load, to set a run's figure against.
// It prints the delays: count, median, p99, worst and how many were over 30 ms. --load N
// keeps N busy processes running beside it (at normal priority) from just before the start;
// --trace FILE writes one line a probe (ms since the start, delay in ms, -1 when lost) after
// the start's time on the monotonic clock. It also prints the CPU time the program's UI thread
// (the window's _NET_WM_PID) and, with --server-pid, the X server used from the start to the
// end, and the bytes the UI thread wrote (to the X server: without MIT-SHM its images are most
// of them): the work a paint costs both sides, which the machine's load moves far less than
// the delays.
// Meant to be started by window_stall.sh, which provides Xvfb and the program.
//
//   bench_window_stall [--mode tile|grid|flash|relayout|none] [--load N] [--period MS]
//                      [--seconds S] [--delay MS] [--changes N] [--every MS] [--timeout S]
//                      [--trace FILE] [--server-pid PID]
#include "bench/kit/Figures.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;   // root coordinates
};

// The pixels of one root area, for comparing.
std::vector<unsigned long> Grab(Display* d, const Rect& r)
{
    std::vector<unsigned long> px;
    XImage* img = XGetImage(d, DefaultRootWindow(d), r.x, r.y, unsigned(r.w), unsigned(r.h), AllPlanes, ZPixmap);
    if (!img) return px;
    px.reserve(size_t(r.w) * size_t(r.h));
    for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w; ++x) px.push_back(XGetPixel(img, x, y));
    XDestroyImage(img);
    return px;
}

bool TitleStarts(Display* d, Window w, const char* prefix)
{
    char* name = nullptr;
    bool match = false;
    if (XFetchName(d, w, &name) && name) {
        match = std::strncmp(name, prefix, std::strlen(prefix)) == 0;
        XFree(name);
    }
    return match;
}

std::optional<Window> FindWindow(Display* d, Window w, const char* prefix)
{
    XWindowAttributes a;
    if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable && TitleStarts(d, w, prefix)) return w;
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return std::nullopt;
    std::optional<Window> found;
    for (unsigned i = 0; i < n && !found; ++i) found = FindWindow(d, kids[i], prefix);
    if (kids) XFree(kids);
    return found;
}

// The process that owns the window, as the window says; 0 when it does not.
long WindowPid(Display* d, Window w)
{
    const Atom prop = XInternAtom(d, "_NET_WM_PID", True);
    if (prop == None) return 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(d, w, prop, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data && format == 32 && count == 1)
        pid = long(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return pid;
}

// User and system CPU milliseconds of a /proc stat file (a process or one of its threads); -1
// when it cannot be read.
double CpuMs(const std::string& statPath)
{
    std::ifstream in(statPath);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');   // the name may hold spaces
    if (close == std::string::npos) return -1;
    unsigned long long utime = 0, stime = 0;
    // After the name: state, then 10 fields up to utime (field 14) and stime (15).
    if (std::sscanf(text.c_str() + close + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime,
                    &stime) != 2)
        return -1;
    return double(utime + stime) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// Bytes a thread has written through write-like calls (its /proc io's wchar): for the UI
// thread, what it sent the X server, images put over the socket included; -1 when it cannot
// be read.
double WrittenBytes(const std::string& ioPath)
{
    std::ifstream in(ioPath);
    std::string key;
    double value = -1;
    while (in >> key >> value)
        if (key == "wchar:") return value;
    return -1;
}

void Warp(Display* d, int x, int y)
{
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, x, y);
    XFlush(d);
}

void Sleep(double ms) { std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms)); }

// Waits until the area differs from `before`; returns the milliseconds, or -1 after `limit`.
double WaitChange(Display* d, const Rect& r, const std::vector<unsigned long>& before, double limitMs)
{
    const Clock::time_point t0 = Clock::now();
    for (;;) {
        if (Grab(d, r) != before) return MsSince(t0);
        if (MsSince(t0) > limitMs) return -1;
        Sleep(0.25);
    }
}

// The bounding box of the pixels that differ between two grabs of `r`.
std::optional<Rect> Changed(const Rect& r, const std::vector<unsigned long>& a, const std::vector<unsigned long>& b)
{
    int x0 = r.w, y0 = r.h, x1 = -1, y1 = -1;
    for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w; ++x)
            if (a[size_t(y) * size_t(r.w) + size_t(x)] != b[size_t(y) * size_t(r.w) + size_t(x)]) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    if (x1 < 0) return std::nullopt;
    return Rect{r.x + x0, r.y + y0, x1 - x0 + 1, y1 - y0 + 1};
}

std::vector<pid_t> StartLoad(int n)
{
    std::vector<pid_t> pids;
    for (int i = 0; i < n; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            volatile unsigned long spin = 0;
            for (;;) spin = spin + 1;
        }
        if (pid > 0) pids.push_back(pid);
    }
    return pids;
}

void StopLoad(const std::vector<pid_t>& pids)
{
    for (pid_t pid : pids) kill(pid, SIGKILL);
    for (pid_t pid : pids) waitpid(pid, nullptr, 0);
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: bench_window_stall [--mode tile|grid|flash|relayout|none] [--load N] [--period MS] "
                 "[--seconds S] [--delay MS] [--changes N] [--every MS] [--timeout S] [--trace FILE] "
                 "[--server-pid PID]\n");
    return 2;
}

bool Click()
{
    if (std::system("xdotool click 1") == 0) return true;
    std::fprintf(stderr, "bench_window_stall: xdotool click failed\n");
    return false;
}

}   // namespace

int main(int argc, char** argv)
{
    std::string mode = "tile", tracePath;
    int load = 0, changes = 6;
    long serverPid = 0;
    double periodMs = 10, timeoutS = 300, seconds = 15, everyMs = 1200;
    int delayMs = 100;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return Usage();
        if (a == "--mode" || a == "--button") mode = argv[++i];
        else if (a == "--load") load = std::atoi(argv[++i]);
        else if (a == "--period") periodMs = std::atof(argv[++i]);
        else if (a == "--timeout") timeoutS = std::atof(argv[++i]);
        else if (a == "--seconds") seconds = std::atof(argv[++i]);
        else if (a == "--delay") delayMs = std::atoi(argv[++i]);
        else if (a == "--changes") changes = std::atoi(argv[++i]);
        else if (a == "--every") everyMs = std::atof(argv[++i]);
        else if (a == "--trace") tracePath = argv[++i];
        else if (a == "--server-pid") serverPid = std::atol(argv[++i]);
        else return Usage();
    }
    if (mode != "tile" && mode != "grid" && mode != "flash" && mode != "relayout" && mode != "none") return Usage();
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "bench_window_stall: no X display\n");
        return 1;
    }
    std::optional<Window> win;
    for (int k = 0; k < 300 && !win; ++k, Sleep(100)) win = FindWindow(d, DefaultRootWindow(d), "Quiltmere");
    if (!win) {
        std::fprintf(stderr, "bench_window_stall: no Quiltmere window\n");
        return 1;
    }
    XWindowAttributes wa;
    XGetWindowAttributes(d, *win, &wa);
    const long appPid = WindowPid(d, *win);
    const std::string uiStat = "/proc/" + std::to_string(appPid) + "/task/" + std::to_string(appPid) + "/stat";
    const std::string serverStat = "/proc/" + std::to_string(serverPid) + "/stat";
    int wx = 0, wy = 0;
    Window child;
    XTranslateCoordinates(d, *win, DefaultRootWindow(d), 0, 0, &wx, &wy, &child);

    // Exit sits 5 pixels from the right edge of the top panel, 75 wide; the panel starts
    // below the menu bar, whose height depends on the font: hover down the button's column
    // until the pixels change, then take the changed box (the button's face) shrunk a little.
    const int exitX = wx + wa.width - 5 - 38;
    const int restX = wx + wa.width - 5 - 75 - 100;   // over the run indicator's label: no hover
    const Rect column{wx + wa.width - 5 - 75, wy, 75, std::min(120, wa.height)};
    std::optional<Rect> face;
    int restY = wy + 40;
    for (int y = 8; y < column.h && !face; y += 3) {
        Warp(d, restX, wy + y);
        Sleep(60);
        const auto before = Grab(d, column);
        Warp(d, exitX, wy + y);
        if (WaitChange(d, column, before, 150) < 0) continue;
        Sleep(30);
        face = Changed(column, before, Grab(d, column));
        restY = wy + y;
    }
    if (!face || face->w < 10 || face->h < 8) {
        std::fprintf(stderr, "bench_window_stall: could not find the Exit button's hover highlight\n");
        return 1;
    }
    const Rect exitFace{face->x + 2, face->y + 2, face->w - 4, face->h - 4};
    const int exitY = exitFace.y + exitFace.h / 2;
    // Grid (x 337, 38 wide), Tile (x 381, 34 wide) and Flash (x 421, 42 wide) on the same row
    // of the panel; a mode that starts nothing waits for Tile like the others.
    const int cmdX = wx + (mode == "grid" ? 337 + 19 : mode == "flash" ? 421 + 21 : 381 + 17);
    const Rect cmdFace{cmdX - 10, exitFace.y, 20, exitFace.h};
    // The bottom panel (32 high) sits on the status bar (19 high) at the window's foot: the
    // Delay edit at x 166 (35 wide), the layout spinners (16 wide, 21 high from y 5, an upper
    // and a lower arrow) at x 439 (columns), 530 (width), 628 (height) and 736 (padding).
    const int bottomY = wy + wa.height - 19 - 32;
    const int delayX = wx + 166 + 17, delayY = bottomY + 15;
    struct Arrow {
        int x, y;
    };
    const auto up = [&](int x) { return Arrow{wx + x + 8, bottomY + 5 + 5}; };
    const auto down = [&](int x) { return Arrow{wx + x + 8, bottomY + 5 + 16}; };
    const std::vector<Arrow> arrows{up(439), up(530), down(628), up(736), down(439), down(530), up(628), down(736)};
    // The run indicator: the panel between Cancel (ends at x 765) and the label (x 780) is
    // gold while a run goes on.
    const Rect indicator{wx + 768, exitY, 8, 1};
    const auto running = [&] {
        const auto px = Grab(d, indicator);
        return !px.empty() && std::all_of(px.begin(), px.end(), [](unsigned long p) {
            return ((p >> 16) & 0xff) == 255 && ((p >> 8) & 0xff) == 215 && (p & 0xff) == 0;
        });
    };

    // Fill (x 85, 32 wide) fills the strip from the start-up folder; the commands are enabled
    // once its visible thumbnails are shown, and only then highlight on hover.
    Warp(d, wx + 85 + 16, exitY);
    Sleep(50);
    if (!Click()) return 1;
    Warp(d, restX, restY);
    Sleep(100);
    const Clock::time_point waitStart = Clock::now();
    for (;;) {
        const auto before = Grab(d, cmdFace);
        Warp(d, cmdX, exitY);
        const bool hovered = WaitChange(d, cmdFace, before, 200) >= 0;
        Warp(d, restX, restY);
        if (hovered) break;
        if (MsSince(waitStart) > timeoutS * 1000) {
            std::fprintf(stderr, "bench_window_stall: the %s button never became enabled\n", mode.c_str());
            return 1;
        }
        Sleep(200);
    }
    if (mode == "flash") {
        // The delay is typed over the edit's text; the strip's selection follows the pictures
        // (Set Index is checked by default), as a user watching them sees it.
        Warp(d, delayX, delayY);
        Sleep(50);
        const std::string type = "xdotool click 1 key ctrl+a type " + std::to_string(delayMs);
        if (std::system(type.c_str()) != 0) {
            std::fprintf(stderr, "bench_window_stall: xdotool could not type the delay\n");
            return 1;
        }
        Sleep(100);
    }

    const std::vector<pid_t> loadPids = StartLoad(load);
    Sleep(load > 0 ? 500 : 0);
    const double ui0 = appPid > 0 ? CpuMs(uiStat) : -1, server0 = serverPid > 0 ? CpuMs(serverStat) : -1;
    const std::string uiIo = "/proc/" + std::to_string(appPid) + "/task/" + std::to_string(appPid) + "/io";
    const double written0 = appPid > 0 ? WrittenBytes(uiIo) : -1;
    if (mode != "none") {
        Warp(d, cmdX, exitY);
        Sleep(20);
        if (!Click()) {
            StopLoad(loadPids);
            return 1;
        }
    }
    const Clock::time_point clicked = Clock::now();
    Warp(d, restX, restY);

    // A run has begun once the indicator turns gold, and is over when it turns back.
    std::vector<double> delays;
    std::vector<std::pair<double, double>> trace;
    int lost = 0, changed = 0;
    bool begun = mode == "none", over = false, onExit = false, stopClicked = false, failed = false;
    double offSince = -1;   // relayout: when the indicator last went off gold
    Clock::time_point next = Clock::now();
    while (!over && !failed && MsSince(clicked) < timeoutS * 1000) {
        std::this_thread::sleep_until(next);
        next = Clock::now() + std::chrono::microseconds(int64_t(periodMs * 1000));
        const double at = MsSince(clicked);
        const auto before = Grab(d, exitFace);
        onExit = !onExit;
        Warp(d, onExit ? exitX : restX, onExit ? exitY : restY);
        const double ms = WaitChange(d, exitFace, before, 5000);
        if (ms < 0) ++lost;
        else delays.push_back(ms);
        if (!tracePath.empty()) trace.emplace_back(at, ms);
        if (mode == "none") {
            over = at > seconds * 1000;
            continue;
        }
        const bool on = running();
        if (on) begun = true, offSince = -1;
        else if (begun && offSince < 0) offSince = at;
        if (!begun && at > 5000) break;
        if (mode == "relayout" && changed < changes && at >= everyMs * (changed + 1)) {
            const Arrow& a = arrows[size_t(changed) % arrows.size()];
            Warp(d, a.x, a.y);
            failed = !Click();
            Warp(d, restX, restY);
            onExit = false;
            ++changed;
            offSince = -1;
            continue;
        }
        if (mode == "flash" && !stopClicked && begun && (at > seconds * 1000 || !on)) {
            // Flash is a toggle: released, the run stops; a pass that ended by itself left it down.
            Warp(d, cmdX, exitY);
            failed = !Click();
            Warp(d, restX, restY);
            onExit = false;
            stopClicked = true;
            continue;
        }
        if (mode == "relayout") over = changed >= changes && offSince >= 0 && at - offSince > 1000;
        else if (mode == "flash") over = stopClicked && !on;
        else over = begun && !on;
    }
    const double runMs = MsSince(clicked);
    const double uiMs = ui0 >= 0 ? CpuMs(uiStat) - ui0 : -1, serverMs = server0 >= 0 ? CpuMs(serverStat) - server0 : -1;
    const double writtenMB = written0 >= 0 ? (WrittenBytes(uiIo) - written0) / 1e6 : -1;
    StopLoad(loadPids);
    Warp(d, restX, restY);
    XCloseDisplay(d);
    if (failed) return 1;
    if (!begun) {
        std::fprintf(stderr, "bench_window_stall: the click did not start a run\n");
        return 1;
    }
    if (!tracePath.empty()) {
        if (FILE* f = std::fopen(tracePath.c_str(), "w")) {
            // The start on the monotonic clock, to line the probes up with a profile of the program.
            std::fprintf(
                f, "# start %lld ns\n",
                (long long)std::chrono::duration_cast<std::chrono::nanoseconds>(clicked.time_since_epoch()).count());
            for (const auto& [at, ms] : trace) std::fprintf(f, "%.2f %.2f\n", at, ms);
            std::fclose(f);
        }
    }
    const size_t over30 = size_t(std::count_if(delays.begin(), delays.end(), [](double v) { return v > 30; }));
    std::printf("%s run %.2f s, load %d: %zu probes, median %.1f ms, p99 %.1f ms, worst %.1f ms, over 30 ms: %zu, "
                "lost %d, UI thread CPU %.0f ms, X server CPU %.0f ms, UI thread wrote %.1f MB%s\n",
                mode.c_str(), runMs / 1000, load, delays.size(), benchkit::Median(delays),
                benchkit::Percentile(delays, 0.99), benchkit::Worst(delays), over30, lost, uiMs, serverMs, writtenMB,
                over ? "" : " (timed out)");
    return over ? 0 : 1;
}
