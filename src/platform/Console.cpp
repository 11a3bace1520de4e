/*
 * Checks whether standard error and a display are there to be used, and writes raw bytes to
 * descriptor 2.
 */
#include "Console.h"

#include <cstdlib>
#include <string_view>

#include <unistd.h>

namespace platform {
namespace {

bool IsSet(const char* name)
{
    const char* value = std::getenv(name);
    // A variable set to an empty string counts as unset.
    return value && *value;
}

} // namespace

bool StderrIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

void WriteStderr(const char* bytes, std::size_t count)
{
    while (count > 0) {
        const ssize_t n = ::write(STDERR_FILENO, bytes, count);
        if (n <= 0)
            return;
        // write(2) may take only part of the bytes; the next round sends the rest.
        bytes += n;
        count -= std::size_t(n);
    }
}

bool HasDisplay()
{
    if (IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY"))
        return true;
    // xcb and wayland need the variables above; the other platforms do not.
    const std::string_view platform = IsSet("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "";
    return !platform.empty() && !platform.starts_with("xcb") && !platform.starts_with("wayland");
}

} // namespace platform
