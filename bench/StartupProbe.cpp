// The windowed program's start-up taken apart: its steps, in its order, each
// timed in this fresh process with the memory it added (VmRSS), on the X
// display and mount table that corvane-bench-startup gives it. One line a
// step, tab-separated: step NAME MILLISECONDS KILOBYTES. The first step runs
// from the spawn (CORVANE_BENCH_SPAWNED, CLOCK_MONOTONIC nanoseconds) to
// main(): loading and relocating the libraries it links, as corvane does.
// Built beside the programs, where the printout's library is found.

#include "shell/windows/TfExplain.h"
#include "shell/windows/TfMain.h"
#include "shell/windows/TfTesting.h"
#include "shell/windows/WindowIcon.h"

#include "engine/Product.h"
#include "output/Printout.h"
#include "platform/files/Drives.h"
#include "platform/process/Exceptions.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/DriveComboBox.h"

#include <QAccessible>
#include <QApplication>
#include <QDirIterator>
#include <QEvent>
#include <QFontMetrics>
#include <QIcon>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>

namespace {

double Now()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

long ResidentKilobytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:"))
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

class Steps {
public:
    explicit Steps(double since) : since_(since) {}

    // The step from the last one's end to now.
    void End(const char* name)
    {
        const double now = Now();
        const long resident = ResidentKilobytes();
        std::printf("step\t%s\t%.3f\t%ld\n", name, (now - since_) * 1e3, resident - resident_);
        since_ = Now();
        resident_ = resident;
    }

private:
    double since_;
    long resident_ = 0;
};

// Notes the window's first paint.
class FirstPaint : public QObject {
public:
    bool Painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            Painted = true;
        return QObject::eventFilter(watched, event);
    }
};

// What a screen reader asks of a window when it first meets it: every
// control's name, role and state.
int ReadLikeAScreenReader(QAccessibleInterface* node)
{
    if (!node)
        return 0;
    (void)node->text(QAccessible::Name);
    (void)node->role();
    (void)node->state();
    int count = 1;
    for (int i = 0; i < node->childCount(); ++i)
        count += ReadLikeAScreenReader(node->child(i));
    return count;
}

} // namespace

int main(int argc, char* argv[])
{
    const char* spawned = std::getenv("CORVANE_BENCH_SPAWNED");
    Steps steps(spawned ? std::strtod(spawned, nullptr) * 1e-9 : Now());
    steps.End("libraries loaded and relocated (spawn to main)");

    QApplication app(argc, argv);
    platform::TApplication application(app);
    application.Title = QString::fromLatin1(engine::kTitle);
    steps.End("QApplication: platform plugin, X connection, theme");

    (void)QFontMetrics(platform::TForm::WindowFont()).height();
    steps.End("fonts: fontconfig and the window font");

    (void)platform::DriveTable();
    steps.End("drive table: the mount table read");

    for (const platform::Drive& drive : platform::DriveTable())
        (void)platform::TDriveComboBox::EntryText(drive);
    steps.End("drive list entries: type and free space per drive");

    std::unique_ptr<shell::TfMain> fMain(application.CreateForm<shell::TfMain>());
    steps.End("setup window made: controls, layout, drive list");

    std::unique_ptr<shell::TfTesting> fTesting(application.CreateForm<shell::TfTesting>(*fMain, fMain.get()));
    std::unique_ptr<shell::TfExplain> fExplain(application.CreateForm<shell::TfExplain>(fMain.get()));
    steps.End("results and information windows made");

    FirstPaint paint;
    fMain->installEventFilter(&paint);
    fMain->show();
    for (const double until = Now() + 10; !paint.Painted && Now() < until;)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    steps.End("setup window shown, to its first paint");

    QApplication::setWindowIcon(shell::WindowIcon());
    steps.End("window icon: its six PNGs (after the first paint)");

    // Without a screen reader no one asks: not on the way to the window.
    const int read = ReadLikeAScreenReader(QAccessible::queryAccessibleInterface(fMain.get()));
    steps.End(read > 1 ? "accessibility, as a screen reader reads the window" : "accessibility: nothing to read");

    try {
        (void)output::LoadedPrintout();
        steps.End("print stack loaded (at the first printout)");
    } catch (const platform::Exception& e) {
        std::fprintf(stderr, "corvane-bench-probe: %s\n", e.what());
        return 1;
    }

    // As the icon was read before: Qt left to find each file's format.
    QIcon icon;
    for (QDirIterator it(QStringLiteral(":/icon"), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        icon.addFile(it.next());
    (void)icon.availableSizes();
    steps.End("window icon by QIcon::addFile (every image plugin)");
    return 0;
}
