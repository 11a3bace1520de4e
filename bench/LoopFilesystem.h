#pragma once

#include <memory>
#include <string>

namespace bench {

// A filesystem of a given type ("xfs", "btrfs", "ext4") made on a loop
// device over a sparse image in a folder, and mounted beside it, for as
// long as the object lives (or until a failure of the benchmark removes
// what it made). Needs root, losetup, mkfs.TYPE and the kernel's driver;
// without them Mounted() is false and Reason() says what was missing.
class LoopFilesystem {
public:
    LoopFilesystem(const std::string& type, const std::string& folder, int megabytes);
    ~LoopFilesystem();
    LoopFilesystem(const LoopFilesystem&) = delete;
    LoopFilesystem& operator=(const LoopFilesystem&) = delete;

    bool Mounted() const { return parts_->mounted; }
    const std::string& Reason() const { return reason_; }
    const std::string& MountPoint() const { return parts_->point; }
    // The loop device's own setting: with direct I/O on, its writes to the
    // image skip the page cache of the disk beneath, as a disk's do.
    bool DirectIo() const { return directIo_; }

private:
    // What is up, shared with the benchmark's undo list: taken down once,
    // by whichever comes first.
    struct Parts {
        std::string image, point, device;
        bool mounted = false;
        void TakeDown();
    };

    std::shared_ptr<Parts> parts_;
    std::string reason_;
    bool directIo_ = false;
};

} // namespace bench
