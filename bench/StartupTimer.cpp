// Times programs' start-up from outside, on an X display of its own: from
// the spawn to the moment the X server maps the program's top-level window,
// and to its first drawing into it (DAMAGE), then the program's VmHWM once
// it has been idle a while. Optionally in a private mount namespace whose
// mount table has a given number of mounts, and a windowed run whose peak
// VmHWM is read once the run's test file has been removed for the second
// time. corvane-bench runs it and makes its rows; it prints one line per
// sample, tab-separated:
//
//   mounts  N                         the table's mounts, as the programs see it
//   start   NAME  MAP_MS  PAINT_MS  IDLE_HWM_KB
//   run     PEAK_HWM_KB  SECONDS      NAME's windowed run
//   probe   LINE                      a line of a program whose NAME begins
//                                     with "probe", run to its end instead
//                                     (it is given its spawn time as
//                                     CORVANE_BENCH_SPAWNED, nanoseconds)
//   skip    REASON                    nothing measured
//
//   corvane-bench-startup [--mounts N --mount-dir DIR] [--reps N] [--run NAME:DRIVE_FOLDER] NAME=PROGRAM[,ARG...]...
//
// Single-threaded and without Qt, so that it may take a mount namespace of
// its own (root only) and spawn the programs in it.

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The pause after the first drawing before the idle VmHWM is read: what
// start-up defers to its event loop is done by then.
constexpr double kIdleSeconds = 0.7;
constexpr double kStartDeadline = 20;
constexpr double kRunDeadline = 180;

double Now()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

[[noreturn]] void Skip(const std::string& reason)
{
    std::printf("skip\t%s\n", reason.c_str());
    std::exit(0);
}

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "corvane-bench-startup: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

int CountMounts()
{
    std::ifstream table("/proc/self/mounts");
    int lines = 0;
    for (std::string line; std::getline(table, line);)
        ++lines;
    return lines;
}

// A private mount namespace whose table has `wanted` mounts: one tmpfs at
// `folder`, and more tmpfs below it, in that mount alone, so that nothing
// but the empty folder is left outside when the namespace goes.
void MakeMountTable(int wanted, const std::string& folder)
{
    if (::unshare(CLONE_NEWNS) != 0)
        Skip(std::string("no private mount namespace (") + std::strerror(errno) + "; needs root)");
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        Fail("mount --make-rprivate /");
    if (CountMounts() >= wanted) {
        std::printf("mounts\t%d\n", CountMounts());
        return;
    }
    ::mkdir(folder.c_str(), 0755);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0755") != 0)
        Fail("mount tmpfs " + folder);
    for (int n = 0; CountMounts() < wanted; ++n) {
        const std::string point = folder + "/m" + std::to_string(n);
        if (::mkdir(point.c_str(), 0755) != 0)
            Fail("mkdir " + point);
        if (::mount("tmpfs", point.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0777") != 0)
            Fail("mount tmpfs " + point);
    }
    std::printf("mounts\t%d\n", CountMounts());
}

struct Program {
    std::string Name;
    std::vector<std::string> Argv;
};

Program ParseProgram(const std::string& text)
{
    const auto equals = text.find('=');
    if (equals == std::string::npos)
        Skip("a program is NAME=PATH[,ARG...], not " + text);
    Program program{text.substr(0, equals), {}};
    std::stringstream rest(text.substr(equals + 1));
    for (std::string part; std::getline(rest, part, ',');)
        program.Argv.push_back(part);
    return program;
}

// The environment the programs get: a display, a home and run-time folder
// of their own, and nothing of the caller's desktop.
std::vector<std::string> ProgramEnvironment(const std::string& display, const std::string& home)
{
    std::vector<std::string> env = {"DISPLAY=" + display, "HOME=" + home, "XDG_RUNTIME_DIR=" + home + "/run",
                                    "QT_QPA_PLATFORM=xcb",
                                    // As the packages are linked (-z now).
                                    "LD_BIND_NOW=1", "LANG=C.UTF-8"};
    if (const char* path = std::getenv("PATH"))
        env.push_back(std::string("PATH=") + path);
    return env;
}

pid_t Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment, int out = -1)
{
    std::vector<char*> argv, envp;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out >= 0)
        posix_spawn_file_actions_adddup2(&actions, out, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        errno = error;
        Fail("spawn " + arguments[0]);
    }
    return pid;
}

long HighWaterKilobytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:"))
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

void End(pid_t pid)
{
    ::kill(pid, SIGTERM);
    for (const double until = Now() + 5; Now() < until; ::usleep(2000))
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

class Display {
public:
    Display()
    {
        int fds[2];
        if (::pipe(fds) != 0 || ::fcntl(fds[0], F_SETFD, FD_CLOEXEC) != 0)
            Fail("pipe");
        const std::string fd = std::to_string(fds[1]);
        server_ = Spawn({"/usr/bin/Xvfb", "-displayfd", fd, "-nolisten", "tcp", "-screen", "0", "1280x1024x24"},
                        {"PATH=/usr/bin:/bin"});
        // posix_spawn keeps fds[1] open in the server: it writes the number there.
        ::close(fds[1]);
        std::string number;
        char c = 0;
        pollfd wait{fds[0], POLLIN, 0};
        while (::poll(&wait, 1, 10000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (number.empty())
            Skip("Xvfb did not start");
        name_ = ":" + number;
        connection_ = xcb_connect(name_.c_str(), nullptr);
        if (xcb_connection_has_error(connection_))
            Skip("no connection to Xvfb " + name_);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_damage_query_version_reply_t* version = xcb_damage_query_version_reply(
            connection_, xcb_damage_query_version(connection_, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
            nullptr);
        if (!version)
            Skip("Xvfb has no DAMAGE extension");
        std::free(version);
        damageEvent_ = xcb_get_extension_data(connection_, &xcb_damage_id)->first_event + XCB_DAMAGE_NOTIFY;
        xcb_flush(connection_);
    }
    ~Display()
    {
        xcb_disconnect(connection_);
        End(server_);
    }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    const std::string& Name() const { return name_; }

    struct Start {
        double Map = -1;   // seconds from the spawn to the map of its first top-level window
        double Paint = -1; // to its first drawing into that window
    };

    // Watches the windows made on the display from `since` until the first
    // top-level window is mapped and drawn into, or the deadline.
    Start Watch(double since, double deadline)
    {
        Start start;
        std::vector<xcb_window_t> created;
        xcb_window_t mapped = XCB_NONE;
        const int fd = xcb_get_file_descriptor(connection_);
        while (start.Paint < 0 && Now() < deadline) {
            xcb_generic_event_t* event = xcb_poll_for_event(connection_);
            if (!event) {
                pollfd ready{fd, POLLIN, 0};
                ::poll(&ready, 1, 50);
                continue;
            }
            const double at = Now() - since;
            const int type = event->response_type & 0x7f;
            if (type == XCB_CREATE_NOTIFY) {
                const auto* create = reinterpret_cast<xcb_create_notify_event_t*>(event);
                if (!create->override_redirect) {
                    // Tracked from its making: whatever is drawn after the map counts.
                    const xcb_damage_damage_t damage = xcb_generate_id(connection_);
                    xcb_damage_create(connection_, damage, create->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                    created.push_back(create->window);
                    damages_.push_back(damage);
                    xcb_flush(connection_);
                }
            } else if (type == XCB_MAP_NOTIFY) {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                if (mapped == XCB_NONE && !map->override_redirect && map->event == root_ &&
                    std::find(created.begin(), created.end(), map->window) != created.end()) {
                    mapped = map->window;
                    start.Map = at;
                }
            } else if (type == damageEvent_) {
                const auto* damage = reinterpret_cast<xcb_damage_notify_event_t*>(event);
                if (mapped != XCB_NONE && damage->drawable == mapped && start.Paint < 0)
                    start.Paint = at;
                xcb_damage_subtract(connection_, damage->damage, XCB_NONE, XCB_NONE);
                xcb_flush(connection_);
            }
            std::free(event);
        }
        return start;
    }

    // The damage objects of windows that are gone.
    void Forget()
    {
        for (const xcb_damage_damage_t damage : damages_)
            xcb_damage_destroy(connection_, damage);
        damages_.clear();
        xcb_flush(connection_);
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_))
            std::free(event);
    }

private:
    pid_t server_ = -1;
    std::string name_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    int damageEvent_ = -1;
    std::vector<xcb_damage_damage_t> damages_;
};

void Idle(double seconds)
{
    ::usleep(useconds_t(seconds * 1e6));
}

// A probe: run to its end, its lines passed on.
void RunProbe(Display& display, const Program& program, std::vector<std::string> environment)
{
    int fds[2];
    if (::pipe(fds) != 0 || ::fcntl(fds[0], F_SETFD, FD_CLOEXEC) != 0)
        Fail("pipe");
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    environment.push_back("CORVANE_BENCH_SPAWNED=" + std::to_string(now.tv_sec * 1000000000LL + now.tv_nsec));
    const pid_t pid = Spawn(program.Argv, environment, fds[1]);
    ::close(fds[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, std::size_t(got));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    display.Forget();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        Skip(program.Name + " failed");
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        std::printf("probe\t%s\n", line.c_str());
    std::fflush(stdout);
}

void TimeStart(Display& display, const Program& program, const std::vector<std::string>& environment)
{
    if (program.Name.starts_with("probe")) {
        RunProbe(display, program, environment);
        return;
    }
    const double since = Now();
    const pid_t pid = Spawn(program.Argv, environment);
    const Display::Start start = display.Watch(since, since + kStartDeadline);
    long hwm = -1;
    if (start.Paint >= 0) {
        Idle(kIdleSeconds);
        hwm = HighWaterKilobytes(pid);
    }
    End(pid);
    display.Forget();
    if (start.Paint < 0)
        Skip(program.Name + " showed no window within " + std::to_string(int(kStartDeadline)) + " s");
    std::printf("start\t%s\t%.3f\t%.3f\t%ld\n", program.Name.c_str(), start.Map * 1e3, start.Paint * 1e3, hwm);
    std::fflush(stdout);
}

// A windowed run of `program`, which is over once its test file in `folder`
// has been removed and not made again for a while (the run may remove it
// between its cached and non-cached passes, and make it anew at once).
void TimeRun(Display& display, const Program& program, const std::string& folder,
             const std::vector<std::string>& environment)
{
    constexpr double kQuiet = 1.5;
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0 || ::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_TO) < 0)
        Fail("inotify " + folder);
    const double since = Now();
    const pid_t pid = Spawn(program.Argv, environment);
    double removed = -1;
    alignas(inotify_event) char events[4096];
    while ((removed < 0 || Now() - removed < kQuiet) && Now() < since + kRunDeadline) {
        pollfd ready{watch, POLLIN, 0};
        ::poll(&ready, 1, 100);
        display.Forget();
        const ssize_t got = ::read(watch, events, sizeof events);
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            if (event->len > 0 && std::strcmp(event->name, "KORVA.$$$") == 0)
                removed = (event->mask & IN_DELETE) ? Now() : -1;
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            Skip(program.Name + " ended before its run did");
    }
    const long hwm = HighWaterKilobytes(pid);
    End(pid);
    ::close(watch);
    if (removed < 0)
        Skip(program.Name + "'s run did not end within " + std::to_string(int(kRunDeadline)) + " s");
    std::printf("run\t%ld\t%.2f\n", hwm, removed - since);
}

} // namespace

int main(int argc, char* argv[])
{
    int mounts = 0, reps = 15;
    std::string mountFolder, runName, runFolder;
    std::vector<Program> programs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool valued = i + 1 < argc;
        if (arg == "--mounts" && valued)
            mounts = std::atoi(argv[++i]);
        else if (arg == "--mount-dir" && valued)
            mountFolder = argv[++i];
        else if (arg == "--reps" && valued)
            reps = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--run" && valued) {
            const std::string run = argv[++i];
            runName = run.substr(0, run.find(':'));
            runFolder = run.find(':') == std::string::npos ? "" : run.substr(run.find(':') + 1);
        } else
            programs.push_back(ParseProgram(arg));
    }
    if (programs.empty())
        Skip("no program to start");
    if (mounts > 0) {
        if (mountFolder.empty())
            Skip("--mounts needs --mount-dir");
        MakeMountTable(mounts, mountFolder);
    } else {
        std::printf("mounts\t%d\n", CountMounts());
    }

    char home[] = "/tmp/corvane-bench-home-XXXXXX";
    if (!::mkdtemp(home))
        Fail("mkdtemp");
    const std::string run = std::string(home) + "/run";
    ::mkdir(run.c_str(), 0700);
    {
        Display display;
        const std::vector<std::string> environment = ProgramEnvironment(display.Name(), home);
        // Interleaved, each first in every other round: neither always
        // starts with the other's files warm in the page cache.
        for (int rep = 0; rep < reps; ++rep)
            for (std::size_t k = 0; k < programs.size(); ++k)
                TimeStart(display, programs[(k + std::size_t(rep)) % programs.size()], environment);
        const auto runs =
            std::find_if(programs.begin(), programs.end(), [&](const Program& p) { return p.Name == runName; });
        if (!runFolder.empty() && runs != programs.end()) {
            Program windowed = *runs;
            for (const char* extra : {"--start", "--size", "16mb", "--drive"})
                windowed.Argv.push_back(extra);
            windowed.Argv.push_back(runFolder);
            TimeRun(display, windowed, runFolder, environment);
        }
    }
    const std::string removeHome = std::string("rm -rf '") + home + "'";
    if (std::system(removeHome.c_str()) != 0)
        std::fprintf(stderr, "corvane-bench-startup: could not remove %s\n", home);
    if (mounts > 0) {
        ::umount2(mountFolder.c_str(), MNT_DETACH);
        ::rmdir(mountFolder.c_str());
    }
    return 0;
}
