/*
 * Compares how fast and how large the windowed program starts against a bare dialog, and turns the
 * result into report rows with verdicts. For each mount table, Startup has TimeStartUps run an
 * external timer process and parse its tab-separated output into a Timing. It then takes medians,
 * divides them by the dialog's, and has AddAtMost judge those ratios that have a target. A second
 * set of dialog starts, the control, shows how far two equal programs differ by chance, and
 * JudgeAtMost uses that as its tolerance. A non-empty Skipped ends the work on that table early.
 */
#include "Sections.h"

#include <QProcess>
#include <QStringList>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

namespace {

constexpr int kStartReps = 15;

// One element per "start" line in each vector, so equal indexes belong to the same start. Map and
// Paint are milliseconds.
struct StartSamples {
    std::vector<double> Map, Paint, IdleMegabytes;
};

// One element per pass of the probe. Megabytes holds differences in resident memory, so a value
// can be negative.
struct StepSamples {
    std::vector<double> Milliseconds, Megabytes;
};

// When Skipped is set, the other fields may be empty or half filled, since the timer can give up
// after printing some samples; test it before reading them.
struct Timing {
    std::string Skipped; // why nothing was measured
    int Mounts = 0;
    std::map<std::string, StartSamples> Starts; // by program
    std::vector<std::string> StepNames;         // in their order
    std::map<std::string, StepSamples> Steps;
    // Stays negative unless a "run" line arrives.
    double RunPeakMegabytes = -1;
    double RunSeconds = 0;
};

// Runs the outside timer and reads its lines.
Timing TimeStartUps(const Bench& b, int mounts, bool windowedRun)
{
    Timing timing;
#ifdef CORVANE_STARTUP_TIMER
    QStringList arguments{QStringLiteral("--reps"), QString::number(kStartReps)};
    // With 0 the option is left out, and the timer counts the mounts it finds instead of building
    // a table.
    if (mounts > 0)
        arguments << QStringLiteral("--mounts") << QString::number(mounts) << QStringLiteral("--mount-dir")
                  << QString::fromStdString(b.Opts.Folder + "/mounts");
    // The timer splits this at the first colon, and the part before it must equal one of the
    // program names given below, or no run takes place.
    if (windowedRun)
        arguments << QStringLiteral("--run") << QString::fromStdString("corvane:" + b.Drive);
    // "dialog" and "control" start the same executable under two names, which keeps their samples
    // apart. The timer treats a name that begins with "probe" differently: it runs that program to
    // its end and passes its lines on.
    arguments << QStringLiteral("dialog=" CORVANE_BARE_DIALOG) << QStringLiteral("corvane=" CORVANE_PROGRAM)
              << QStringLiteral("control=" CORVANE_BARE_DIALOG) << QStringLiteral("probe=" CORVANE_STARTUP_PROBE);
    QProcess timer;
    timer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    timer.start(QStringLiteral(CORVANE_STARTUP_TIMER), arguments);
    // -1 lifts QProcess's default limit of 30 seconds, which many repetitions and a windowed run
    // can exceed. A skip exits with 0 and is reported as a line, so a non-zero code means a real
    // failure, whose message has gone to stderr.
    if (!timer.waitForFinished(-1) || timer.exitStatus() != QProcess::NormalExit || timer.exitCode() != 0) {
        timing.Skipped = "the timer failed";
        return timing;
    }
    // The output ends in a newline, so the last piece is empty. Splitting it still gives one
    // field, so f[0] exists, and it matches no branch.
    for (const QString& line : QString::fromUtf8(timer.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f[0] == QLatin1String("skip")) {
            timing.Skipped = f.value(1).toStdString();
        } else if (f[0] == QLatin1String("mounts")) {
            timing.Mounts = f.value(1).toInt();
        } else if (f[0] == QLatin1String("start") && f.size() == 5) {
            StartSamples& s = timing.Starts[f[1].toStdString()];
            s.Map.push_back(f[2].toDouble());
            s.Paint.push_back(f[3].toDouble());
            s.IdleMegabytes.push_back(f[4].toDouble() / 1024);
        } else if (f[0] == QLatin1String("probe") && f.size() == 5 && f[1] == QLatin1String("step")) {
            // The probe's own line follows the timer's prefix, so the name is field 2. With 1.250
            // and 512 in the last fields, the step gets 1.25 ms and 0.5 MB.
            const std::string name = f[2].toStdString();
            // The map sorts by name, so the order of first appearance is kept apart. This test
            // must come before the lookups below, which insert the name.
            if (!timing.Steps.count(name))
                timing.StepNames.push_back(name);
            timing.Steps[name].Milliseconds.push_back(f[3].toDouble());
            timing.Steps[name].Megabytes.push_back(f[4].toDouble() / 1024);
        } else if (f[0] == QLatin1String("run") && f.size() == 3) {
            timing.RunPeakMegabytes = f[1].toDouble() / 1024;
            timing.RunSeconds = f[2].toDouble();
        }
    }
#else
    (void)b, (void)mounts, (void)windowedRun;
    timing.Skipped = "built without libxcb's DAMAGE (libxcb-damage0-dev, make test-deps)";
#endif
    return timing;
}

// A ratio that must stay at or below its target, read at the resolution of
// its control (the bare dialog against itself).
std::string JudgeAtMost(double ratio, double control, double target)
{
    // The distance counts in both directions: a control of 0.97 or 1.03 gives 0.03. With a target
    // of 1.25, a ratio of 1.27 is then within noise (over by 0.02), while 1.29 fails (over by
    // 0.04).
    const double noise = std::fabs(1 - control);
    if (ratio <= target)
        return "PASS";
    if (ratio - target < noise)
        return Format("within noise (over by %.3f,", ratio - target) + Format(" control off by %.3f)", noise);
    return "FAIL";
}

void AddAtMost(std::vector<Row>& rows, const std::string& measure, double ratio, double control, double target,
               const std::string& figures)
{
    rows.push_back({measure + " " + figures, Format("%.3f", ratio), Format("<= %.2f", target),
                    JudgeAtMost(ratio, control, target)});
}

} // namespace

void Startup(Bench& b)
{
    std::printf("Start-up on an X display of the bench's own (Xvfb), timed from outside: from the spawn to the map\n"
                "of the top-level window (MapNotify) and to the first drawing into it (DAMAGE); VmHWM after 0.7 s\n"
                "idle; medians of %d interleaved starts of corvane and the bare dialog (and the dialog again, the\n"
                "control); LD_BIND_NOW=1, as the packages are linked\n",
                kStartReps);
    struct Table {
        const char* Name;
        int Mounts; // 0: the machine's own
        bool WindowedRun;
    };
    for (const Table& table : {Table{"this machine's mount table", 0, true}, Table{"40 mounts", 40, false},
                               Table{"220 mounts", 220, false}}) {
        // Each table gets a new timer process, so a private mount table made for one does not
        // carry over to the next.
        const Timing t = TimeStartUps(b, table.Mounts, table.WindowedRun);
        if (!t.Skipped.empty()) {
            std::printf("  %s: skipped, %s\n", table.Name, t.Skipped.c_str());
            b.Rows.push_back({std::string("start-up, ") + table.Name, "skipped", "-", t.Skipped});
            continue;
        }
        // at() throws for an unknown name, so these three must match the names passed to the
        // timer.
        const StartSamples& dialog = t.Starts.at("dialog");
        const StartSamples& corvane = t.Starts.at("corvane");
        const StartSamples& control = t.Starts.at("control");
        const double map = Median(corvane.Map) / Median(dialog.Map);
        const double mapControl = Median(control.Map) / Median(dialog.Map);
        const double paint = Median(corvane.Paint) / Median(dialog.Paint);
        const double idle = Median(corvane.IdleMegabytes) / Median(dialog.IdleMegabytes);
        const double idleControl = Median(control.IdleMegabytes) / Median(dialog.IdleMegabytes);
        std::printf("  %s (%d mounts): mapped: corvane %.1f ms, dialog %.1f ms, control %.1f ms; first drawing: "
                    "corvane %.1f ms, dialog %.1f ms; idle VmHWM: corvane %.1f MB, dialog %.1f MB\n",
                    table.Name, t.Mounts, Median(corvane.Map), Median(dialog.Map), Median(control.Map),
                    Median(corvane.Paint), Median(dialog.Paint), Median(corvane.IdleMegabytes),
                    Median(dialog.IdleMegabytes));
        // Uses the counted mounts, not the requested number: a machine that already has 52 keeps
        // them when 40 are asked for, and the row then says 52.
        const std::string where = Format(", %d mounts", t.Mounts);
        AddAtMost(b.Rows, "setup window mapped / bare dialog" + where, map, mapControl, 1.25,
                  Format("(%.1f", Median(corvane.Map)) + Format(" / %.1f ms)", Median(dialog.Map)));
        // Rows with "-" as their target are for information and get no verdict.
        b.Rows.push_back({"  control: the dialog against itself", Format("%.3f", mapControl), "-", "-"});
        b.Rows.push_back({"  first drawing / bare dialog" + Format(" (%.1f", Median(corvane.Paint)) +
                              Format(" / %.1f ms)", Median(dialog.Paint)),
                          Format("%.3f", paint), "-", "-"});
        AddAtMost(b.Rows, "idle VmHWM / bare dialog" + where, idle, idleControl, 1.15,
                  Format("(%.1f", Median(corvane.IdleMegabytes)) + Format(" / %.1f MB)", Median(dialog.IdleMegabytes)));
        std::printf("  the windowed program's start-up step by step, each timed inside a probe that takes them in\n"
                    "  its order (medians; memory is VmRSS added):\n");
        for (const std::string& name : t.StepNames) {
            const StepSamples& step = t.Steps.at(name);
            std::printf("    %-78s %6.1f ms %+5.1f MB\n", name.c_str(), Median(step.Milliseconds),
                        Median(step.Megabytes));
            b.Rows.push_back({"  step: " + name, Format("%.1f ms", Median(step.Milliseconds)), "-",
                              Format("%+.1f MB", Median(step.Megabytes))});
        }
        // Only the first table asks for a windowed run. An unreadable peak arrives as -1 and stays
        // below zero after the division by 1024, so it is left out too.
        if (t.RunPeakMegabytes > 0) {
            const double peak = t.RunPeakMegabytes / Median(dialog.IdleMegabytes);
            std::printf("  a windowed run (--start --size 16mb on drive %s): %.1f s, peak VmHWM %.1f MB\n",
                        b.Drive.c_str(), t.RunSeconds, t.RunPeakMegabytes);
            // The peak is a single sample, not a median. It is divided by the dialog's idle
            // median, so the idle control serves as its tolerance.
            AddAtMost(b.Rows, "windowed 16mb run's peak VmHWM / bare dialog idle", peak, idleControl, 1.3,
                      Format("(%.1f", t.RunPeakMegabytes) + Format(" / %.1f MB)", Median(dialog.IdleMegabytes)));
        }
    }
    std::printf("\n");
}

} // namespace bench
