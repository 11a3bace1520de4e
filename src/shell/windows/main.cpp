#include "shell/cli/Commands.h"
#include "shell/cli/Termination.h"
#include "shell/windows/TfExplain.h"
#include "shell/windows/TfMain.h"
#include "shell/windows/TfTesting.h"
#include "shell/windows/WindowIcon.h"

#include "engine/Product.h"
#include "output/PicturePainter.h"
#include "platform/widgets/Application.h"
#include "platform/process/Console.h"
#include "platform/process/HelperThreads.h"
#include "platform/process/Signals.h"

#include <QApplication>
#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

int RunWindows(int argc, char* argv[], const shell::Invocation& invocation)
{
    QApplication app(argc, argv);
    platform::TApplication application(app);
    application.Title = QString::fromLatin1(engine::kTitle);
    // Lets the desktop match the windows to org.corvane.Corvane.desktop.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.corvane.Corvane"));

    // Hidden until shown; the first is the main window. All three live to the end.
    std::unique_ptr<shell::TfMain> fMain(application.CreateForm<shell::TfMain>());
    // Dialogs over the setup window, which window managers keep above it; being
    // its children, they must be destroyed first (declared after it).
    std::unique_ptr<shell::TfTesting> fTesting(application.CreateForm<shell::TfTesting>(*fMain, fMain.get()));
    std::unique_ptr<shell::TfExplain> fExplain(application.CreateForm<shell::TfExplain>(fMain.get()));
    shell::fMain = fMain.get();
    shell::fTesting = fTesting.get();
    shell::fExplain = fExplain.get();

    // Its six sizes are read once the setup window has painted: the icon
    // reaches the window's frame and the task bar a moment after the window.
    platform::AfterFirstPaint(*fMain, [] { QApplication::setWindowIcon(shell::WindowIcon()); });

    if (invocation.settingsGiven)
        fMain->Preset(invocation.settings);
    if (invocation.start)
        fMain->StartWhenShown();
    // Ending the message loops closes every window, modal ones included.
    shell::Termination termination(fTesting->Run, [](int status) { QCoreApplication::exit(status); });

    const int status = application.Run();

    shell::fExplain = nullptr;
    shell::fTesting = nullptr;
    shell::fMain = nullptr;
    return status;
}

} // namespace

int main(int argc, char* argv[])
{
    platform::HoldStandardDescriptors();
    platform::IgnoreFileSizeSignal();

    shell::SetPngPainter({[](int& count, char** arguments) -> std::unique_ptr<QCoreApplication> {
                              // A picture needs Qt's fonts, not a display.
                              qputenv("QT_QPA_PLATFORM", "offscreen");
                              // Qt's remarks (no XDG_RUNTIME_DIR, say) are none of the run's: stderr
                              // keeps to its errors.
                              qInstallMessageHandler(
                                  [](QtMsgType type, const QMessageLogContext&, const QString& text) {
                                      if (type == QtCriticalMsg || type == QtFatalMsg)
                                          std::fprintf(stderr, "%s\n", qPrintable(text));
                                  });
                              return std::make_unique<QGuiApplication>(count, arguments);
                          },
                          [](const output::Picture& picture) { return output::PngOf(picture); }});
    shell::Invocation invocation = shell::ParseCommandLine(shell::ArgumentsOf(argc, argv));
    // A folder given for the setup window's drive list becomes a drive of it.
    if (invocation.mode == shell::Invocation::Mode::Windows &&
        !shell::TakeFolderDrive(invocation.settings, invocation.error))
        invocation.mode = shell::Invocation::Mode::UsageError;
    // A drive's helper that still waits on a mount that does not answer
    // never ends: the process then ends without it.
    if (invocation.mode != shell::Invocation::Mode::Windows)
        return platform::AfterHelperThreads(shell::RunWithoutWindows(argc, argv, invocation), std::chrono::seconds(1));

    // Before Qt's window system starts, which would abort without a word of use.
    if (!platform::HasDisplay()) {
        std::fputs("corvane: no graphical display (DISPLAY and WAYLAND_DISPLAY are unset); use 'corvane --run' for a "
                   "run without windows, or see --help\n",
                   stderr);
        return shell::kExitFailed;
    }
    // A print server's helper that was given up ends at libcups's next
    // check, a quarter of a second away, unless it is inside a call that
    // makes none (a connect, a name lookup, a statfs of a dead mount).
    return platform::AfterHelperThreads(RunWindows(argc, argv, invocation), std::chrono::seconds(1));
}
