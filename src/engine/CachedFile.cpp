/*
 * Reads and writes a named file through one descriptor at a position the object keeps itself. Bind
 * stores the name, Create or Open then gets the descriptor, and the transfers, Size and Close go
 * through Handle, which raises when nothing is open. Read is ReadUpTo with a short count turned
 * into an error.
 */
#include "CachedFile.h"

#include "platform/files/FileNames.h"
#include "platform/process/Exceptions.h"
#include "platform/process/IoErrors.h"

namespace engine {

using platform::EInOutError;
namespace IoCode = platform::IoCode;

void CachedFile::Bind(const QString& name)
{
    fd_.Reset();
    name_ = platform::NameBytes(name);
}

void CachedFile::OpenAs(platform::OpenKind kind)
{
    // Reset comes before the name check, so an attempt with an empty name still leaves the object
    // closed and at position 0.
    fd_.Reset();
    position_ = 0;
    // No name (a cancelled chooser) opens nothing: a standard handle would
    // make a GUI program read its terminal.
    if (name_.empty())
        throw EInOutError(IoCode::FileNotFound);
    fd_ = platform::CachedOpen(name_, kind);
}

void CachedFile::Create()
{
    OpenAs(platform::OpenKind::CreateTestFile);
}

void CachedFile::Open(platform::OpenKind kind)
{
    OpenAs(kind);
}

int CachedFile::Handle() const
{
    if (!fd_.Valid())
        throw EInOutError(IoCode::FileNotOpen);
    return fd_.Get();
}

void CachedFile::Seek(std::int64_t offset)
{
    // Called only for its check: a seek on a closed object raises and leaves the position alone.
    Handle();
    position_ = offset;
}

void CachedFile::Read(void* buffer, std::int32_t count)
{
    if (ReadUpTo(buffer, count) < count)
        throw EInOutError(IoCode::ReadBeyondEof);
}

std::int32_t CachedFile::ReadUpTo(void* buffer, std::int32_t count)
{
    // Taken before the count is looked at, so even an empty transfer raises on a closed object.
    const int fd = Handle();
    if (count <= 0)
        return 0;
    const auto n = std::int32_t(platform::CachedReadAt(fd, buffer, std::size_t(count), position_));
    position_ += n;
    return n;
}

void CachedFile::Write(const void* buffer, std::int32_t count)
{
    const int fd = Handle();
    if (count <= 0)
        return;
    const std::size_t n = platform::CachedWriteAt(fd, buffer, std::size_t(count), position_);
    // Advanced before the short write is reported, so the position counts the bytes that did get
    // written.
    position_ += std::int64_t(n);
    if (n < std::size_t(count))
        throw EInOutError(IoCode::DiskFull);
}

void CachedFile::Close()
{
    Handle();
    platform::CachedClose(fd_);
}

std::int64_t CachedFile::Size()
{
    // One fstat(2) rather than three seeks: a 1-byte data file asks 32768 times.
    return platform::CachedLength(Handle());
}

} // namespace engine
