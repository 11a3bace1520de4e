#include "platform/process/Console.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {
namespace {

int stdoutError = 0;

bool IsSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

} // namespace

bool StderrIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

int StderrColumns()
{
    struct winsize size {};
    return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? int(size.ws_col) : 0;
}

bool StdoutIsTerminal()
{
    return ::isatty(STDOUT_FILENO) == 1;
}

void WriteStderr(const char* bytes, std::size_t count)
{
    while (count > 0) {
        const ssize_t n = ::write(STDERR_FILENO, bytes, count);
        if (n <= 0)
            return;
        bytes += n;
        count -= std::size_t(n);
    }
}

void HoldStandardDescriptors()
{
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lowest free descriptor: this one, the lower ones being open.
        const int held = ::open("/dev/null", O_RDONLY);
        if (held >= 0 && held != fd)
            ::close(held);
    }
}

void WriteStdout(const char* bytes, std::size_t count)
{
    while (count > 0 && stdoutError == 0) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that moves nothing and names no cause would loop for ever.
            stdoutError = n < 0 ? errno : EIO;
            return;
        }
        bytes += n;
        count -= std::size_t(n);
    }
}

int CloseStdout()
{
    // close(2) is not retried on EINTR: the descriptor is gone either way.
    if (::close(STDOUT_FILENO) != 0 && errno != EINTR && stdoutError == 0)
        stdoutError = errno;
    return stdoutError;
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
