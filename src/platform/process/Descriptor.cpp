#include "Descriptor.h"

#include <cerrno>

#include <unistd.h>

namespace platform {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    if (this != &other) {
        Reset();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void FileDescriptor::Reset() noexcept
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

int FileDescriptor::Close() noexcept
{
    if (fd_ < 0)
        return EBADF;
    const int result = ::close(fd_);
    fd_ = -1;
    // close(2) must not be retried on EINTR: the descriptor is gone either way.
    return result == 0 || errno == EINTR ? 0 : errno;
}

} // namespace platform
