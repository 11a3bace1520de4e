/*
 * Redirects this process's CUPS clients through CUPS_SERVER, and provides a server that accepts
 * connections but leaves them unanswered. SilentPrintServer listens first and then points the
 * clients at itself with a PrintServerAt. Connections are taken by a socket notifier, so the event
 * loop must run for them to be counted.
 */
#include "PrintServers.h"

#include <QFile>
#include <QSocketNotifier>

#include <gtest/gtest.h>

#include <cups/cups.h>

#include <cstring>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

PrintServerAt::PrintServerAt(const QByteArray& server) : previous_(qgetenv("CUPS_SERVER"))
{
    qputenv("CUPS_SERVER", server);
    // Read anew from the environment, and the cached connection closed.
    cupsSetServer(nullptr);
}

PrintServerAt::~PrintServerAt()
{
    qputenv("CUPS_SERVER", previous_);
    cupsSetServer(nullptr);
}

SilentPrintServer::SilentPrintServer(Kind kind)
{
    if (kind == Kind::LocalSocket) {
        const QByteArray path = QFile::encodeName(dir_.filePath(QStringLiteral("silent.sock")));
        listener_ = platform::FileDescriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The structure is zeroed and one byte is held back, so the path always ends in a null.
        std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(listener_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        name_ = QFile::decodeName(path);
    } else {
        listener_ = platform::FileDescriptor(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        // The port stays 0, which lets the kernel pick a free one; getsockname then tells which.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(listener_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        socklen_t length = sizeof address;
        EXPECT_EQ(::getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
        name_ = QStringLiteral("127.0.0.1:%1").arg(ntohs(address.sin_port));
    }
    EXPECT_EQ(::listen(listener_.Get(), 16), 0);
    notifier_ = std::make_unique<QSocketNotifier>(listener_.Get(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
        int fd;
        // The listener is non-blocking, so the loop takes all that is waiting and ends when
        // accept4 would block.
        while ((fd = ::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC)) >= 0) {
            // Kept open for the object's lifetime, so that a client waits for an answer instead of
            // seeing the connection close.
            accepted_.emplace_back(fd);
            if (onConnection)
                onConnection();
        }
    });
    pointed_ = std::make_unique<PrintServerAt>(QFile::encodeName(name_));
}

// Members go in reverse order: CUPS_SERVER is put back first, then the notifier goes before the
// descriptor it watches is closed. Defined here because the header only declares QSocketNotifier.
SilentPrintServer::~SilentPrintServer() = default;
