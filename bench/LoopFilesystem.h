#pragma once

#include <memory>
#include <string>
#include <vector>

namespace bench {

// A filesystem of a given type ("xfs", "btrfs", "ext4") made on a loop
// device over a sparse image in a folder, and mounted beside it, for as
// long as the object lives (or until a failure of the benchmark removes
// what it made). Needs root, losetup, mkfs.TYPE and the kernel's driver;
// without them Mounted() is false and Reason() says what was missing.
class LoopFilesystem {
public:
    LoopFilesystem(const std::string& type, const std::string& folder, int megabytes);
    // Made and mounted by the commands given ("DEV" and "MNT" in them stand
    // for the loop device and the mount point): a FUSE driver's, say.
    // `name` names the image and the mount point.
    LoopFilesystem(const std::string& name, const std::vector<std::string>& mkfs, const std::vector<std::string>& mount,
                   const std::string& folder, int megabytes);
    ~LoopFilesystem();
    LoopFilesystem(const LoopFilesystem&) = delete;
    LoopFilesystem& operator=(const LoopFilesystem&) = delete;

    bool Mounted() const { return parts_->mounted; }
    const std::string& Reason() const { return reason_; }
    const std::string& MountPoint() const { return parts_->point; }
    // The loop device's own setting: with direct I/O on, its writes to the
    // image skip the page cache of the disk beneath, as a disk's do.
    bool DirectIo() const { return directIo_; }
    // Holds every transfer to the loop device, from any process and the
    // kernel's write-back alike, to `bytesPerSecond` each way (the root
    // blkio group's throttle for this device), until it is taken down.
    bool Throttle(long long bytesPerSecond);

private:
    // What is up, shared with the benchmark's undo list: taken down once,
    // by whichever comes first.
    struct Parts {
        std::string image, point, device;
        bool mounted = false;
        bool throttled = false;
        void TakeDown();
    };

    std::shared_ptr<Parts> parts_;
    std::string reason_;
    bool directIo_ = false;
};

// Runs a program found on the system's own paths (or named by its path),
// its output to `output` when given, else to nowhere; true when it exits 0.
bool RunProgram(const std::vector<std::string>& arguments, std::string* output = nullptr);

} // namespace bench
