#pragma once

#include "platform/files/FileServices.h"

#include <QString>

#include <cstdint>
#include <string>

namespace engine {

// A file of the cached path. Counts and positions are bytes. Every operation
// completes or raises EInOutError: 103 on a closed object, 100 for a read
// and 101 for a write that moves fewer bytes than asked. The position is
// the object's own: a seek only records it, and each transfer is one
// pread(2) or pwrite(2) there.
class CachedFile {
public:
    // Binding closes the object (releasing any descriptor) and takes the
    // name, whose bytes platform::NameBytes gives.
    void Bind(const QString& name);
    void Create(); // made, or an existing file cut to zero length
    void Open(platform::OpenKind kind = platform::OpenKind::OpenTestFile);
    void Seek(std::int64_t offset);
    void Read(void* buffer, std::int32_t count);
    // As Read, but fewer bytes than asked (the end of the file) are no
    // error; gives the count read.
    std::int32_t ReadUpTo(void* buffer, std::int32_t count);
    void Write(const void* buffer, std::int32_t count);
    void Close();
    // Length in bytes, position kept.
    std::int64_t Size();

    bool IsOpen() const { return fd_.Valid(); }
    int Descriptor() const { return fd_.Get(); }
    // Lets go of the descriptor without a report, after a failure.
    void Release() noexcept { fd_.Reset(); }

private:
    void OpenAs(platform::OpenKind kind);
    int Handle() const;

    std::string name_; // as the system takes it (platform::NameBytes)
    platform::FileDescriptor fd_;
    std::int64_t position_ = 0;
};

} // namespace engine
