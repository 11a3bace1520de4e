/*
 * Collects a file in pieces of up to 64 KiB until read gives 0, without asking its size, which a
 * pipe cannot tell.
 */
#include "platform/files/WholeFile.h"

#include "platform/process/Descriptor.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

int ReadWholeFile(std::string_view name, std::size_t most, std::string& bytes)
{
    bytes.clear();
    const std::string path(name);
    // No O_NONBLOCK: a FIFO waits for its writer, as `cat` does.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd.Valid())
        return errno;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return 0;
        // Checked before the append, so bytes never outgrows most; exactly most still passes.
        // After an error the earlier pieces stay in bytes.
        if (bytes.size() + std::size_t(n) > most)
            return EFBIG;
        bytes.append(buffer, std::size_t(n));
    }
}

} // namespace platform
