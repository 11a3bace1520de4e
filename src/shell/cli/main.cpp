// corvane-cli: the command line without the windows, for servers; it links
// no GUI library at all.
#include "shell/cli/CommandLine.h"

#include "platform/process/Console.h"
#include "platform/process/Signals.h"

int main(int argc, char* argv[])
{
    platform::HoldStandardDescriptors();
    platform::IgnoreFileSizeSignal();
    shell::SetFace(shell::Face::CommandLineOnly);
    return shell::RunWithoutWindows(argc, argv, shell::ParseCommandLine(shell::ArgumentsOf(argc, argv)));
}
