#include "Sections.h"

#include "BareLoops.h"

#include <cstdio>
#include <string>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

namespace {

constexpr int kStartReps = 21;

// VmHWM of a live process, in MB.
double PeakOf(pid_t pid)
{
    std::FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!status)
        Fail("open /proc/PID/status");
    char line[256];
    long kilobytes = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %ld kB", &kilobytes) == 1)
            break;
    std::fclose(status);
    return double(kilobytes) / 1024.0;
}

struct Child {
    double Seconds = 0;
    double PeakMegabytes = 0; // VmHWM, read at its exit
    int Status = -1;
};

// A process of its own, as a shell or a playbook starts it: output to
// /dev/null, timed from the fork to its exit. Its peak RSS is read from
// /proc as it exits (stopped there by ptrace): the rusage of a child would
// also count the bench's own memory, which the child had before its exec.
Child RunChild(std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    Child child;
    const double start = Now();
    const pid_t pid = ::fork();
    if (pid < 0)
        Fail("fork");
    if (pid == 0) {
        // Only what is safe between fork and exec in a process with threads.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    bool execed = false;
    while (::waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
        int deliver = 0;
        if (!execed && WSTOPSIG(status) == SIGTRAP) {
            execed = true;
            ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(long(PTRACE_O_TRACEEXIT)));
        } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            child.PeakMegabytes = PeakOf(pid);
        } else {
            deliver = WSTOPSIG(status);
        }
        ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(long(deliver)));
    }
    child.Seconds = Now() - start;
    child.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return child;
}

} // namespace

void Programs(Bench& b)
{
    struct Program {
        const char* Name;
        const char* Path;
        double StartSeconds = 0;
        Child Run;
    };
    Program programs[] = {{"corvane-cli", CORVANE_CLI_PROGRAM, 0, {}}, {"corvane", CORVANE_PROGRAM, 0, {}}};
    std::printf("The two programs as processes of their own: start-up (fork to exit of --version, median of %d) "
                "and a run of --run --size 1mb on drive c = %s, its two 5 s waits included\n",
                kStartReps, b.Drive.c_str());
    for (Program& program : programs) {
        std::vector<double> starts;
        for (int rep = 0; rep < kStartReps; ++rep)
            starts.push_back(RunChild({program.Path, "--version"}).Seconds);
        program.StartSeconds = Median(starts);
        program.Run = RunChild({program.Path, "--run", "--size", "1mb", "--drive", b.Drive});
        if (program.Run.Status != 0)
            FailWith(std::string(program.Name) + " --run ended with status " + std::to_string(program.Run.Status));
        std::printf("  %-12s start-up %.1f ms; the run %.2f s, peak RSS %.1f MB\n", program.Name,
                    program.StartSeconds * 1e3, program.Run.Seconds, program.Run.PeakMegabytes);
    }
    std::printf("\n");
    for (const Program& program : programs) {
        b.Rows.push_back({std::string(program.Name) + " --version: start-up",
                          Format("%.1f ms", program.StartSeconds * 1e3), "-", "-"});
        b.Rows.push_back({std::string(program.Name) + " --run --size 1mb: peak RSS (VmHWM)",
                          Format("%.1f MB", program.Run.PeakMegabytes), "-", "-"});
        b.Rows.push_back({std::string(program.Name) + " --run --size 1mb: whole run",
                          Format("%.2f s", program.Run.Seconds), "-", "-"});
    }
    b.Rows.push_back({"  corvane-cli / corvane: start-up",
                      Format("%.2f", programs[0].StartSeconds / programs[1].StartSeconds), "-", "-"});
    b.Rows.push_back({"  corvane-cli / corvane: peak RSS",
                      Format("%.2f", programs[0].Run.PeakMegabytes / programs[1].Run.PeakMegabytes), "-", "-"});
}

} // namespace bench
