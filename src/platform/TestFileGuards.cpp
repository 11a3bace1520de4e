#include "TestFileGuards.h"

#include "Drives.h"

#include <QtGlobal>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <algorithm>

#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {
namespace {

// Plain data, readable from a signal handler or an exit handler.
struct CreatedFile {
    char path[PATH_MAX];
    dev_t device;
    ino_t inode;
    volatile std::sig_atomic_t known;
};
CreatedFile created{};

QtMessageHandler previousHandler = nullptr;
std::terminate_handler previousTerminate = nullptr;

void RemoveAtExit()
{
    RemoveCreatedFile();
}

// A fatal Qt message aborts the program; the test file goes first.
void FatalMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg)
        RemoveCreatedFile();
    if (previousHandler)
        previousHandler(type, context, message);
}

void Terminate()
{
    RemoveCreatedFile();
    if (previousTerminate)
        previousTerminate();
    std::abort();
}

// Every way out of the program but a signal's: exit() (the X connection
// lost ends the program so), a Qt fatal, an escaped exception.
void InstallExitCleanup()
{
    static const bool installed = [] {
        std::atexit(RemoveAtExit);
        previousHandler = qInstallMessageHandler(FatalMessageHandler);
        previousTerminate = std::set_terminate(Terminate);
        return true;
    }();
    (void)installed;
}

} // namespace

void RememberCreatedFile(int fd, std::string_view name) noexcept
{
    InstallExitCleanup();
    created.known = 0;
    struct stat info {};
    const auto path = ResolveName(name);
    if (!path || path->size() >= sizeof created.path || ::fstat(fd, &info) != 0)
        return;
    std::memcpy(created.path, path->c_str(), path->size() + 1);
    created.device = info.st_dev;
    created.inode = info.st_ino;
    created.known = 1;
}

void ForgetCreatedFile() noexcept
{
    created.known = 0;
}

bool RemoveCreatedFile() noexcept
{
    if (!created.known)
        return false;
    created.known = 0;
    struct stat info {};
    if (::lstat(created.path, &info) != 0 || info.st_dev != created.device || info.st_ino != created.inode)
        return false;
    return ::unlink(created.path) == 0;
}

TestFileClaim::TestFileClaim(std::string_view name)
{
    const auto path = ResolveName(name);
    if (!path)
        return;
    const std::size_t slash = path->rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path->substr(0, slash);
    const std::string file = slash == std::string::npos ? *path : path->substr(slash + 1);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        return;

    // An abstract socket name: the folder by device and inode, so that
    // every path to it (links, bind mounts) names the same claim.
    char text[sizeof(sockaddr_un::sun_path)];
    const int written = std::snprintf(text, sizeof text, "org.corvane.Corvane/%llx:%llx/%s",
                                      (unsigned long long)info.st_dev, (unsigned long long)info.st_ino, file.c_str());
    const auto length = std::min(std::size_t(written), sizeof text - 1);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, text, length);
    const auto size = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + length);

    socket_ = FileDescriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket_.Valid())
        return;
    if (::bind(socket_.Get(), reinterpret_cast<const sockaddr*>(&address), size) == 0)
        state_ = Held;
    else if (errno == EADDRINUSE)
        state_ = Taken;
    if (state_ != Held)
        socket_.Reset();
}

} // namespace platform
