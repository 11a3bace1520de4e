// corvane-cli: the command line without the windows, for servers; it links
// no GUI library at all.
#include "shell/cli/Commands.h"

#include "platform/process/Console.h"
#include "platform/process/HelperThreads.h"
#include "platform/process/Signals.h"

#include <chrono>

int main(int argc, char* argv[])
{
    platform::HoldStandardDescriptors();
    platform::IgnoreFileSizeSignal();
    shell::SetFace(shell::Face::CommandLineOnly);
    // A drive's helper that still waits on a mount that does not answer
    // never ends: the process then ends without it.
    return platform::AfterHelperThreads(
        shell::RunWithoutWindows(argc, argv, shell::ParseCommandLine(shell::ArgumentsOf(argc, argv))),
        std::chrono::seconds(1));
}
