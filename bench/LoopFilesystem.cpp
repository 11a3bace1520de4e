/*
 * Makes a filesystem on a loop device over an image file, mounts it and can throttle the device.
 * The constructor goes step by step from image to loop device, mkfs, mount point and mount, and
 * returns at the first step that fails with the reason set. What exists so far is held in a Parts
 * object shared with the undo action, and TakeDown() undoes it from the mount back to the image.
 * External tools go through RunProgram().
 */
#include "LoopFilesystem.h"

#include "BareLoops.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

// Forks, executes and waits. Death by a signal gives false, and so does the 127 with which the
// child exits when the exec fails.
bool RunProgram(const std::vector<std::string>& arguments, std::string* output)
{
    int pipeFds[2] = {-1, -1};
    if (output && ::pipe(pipeFds) != 0)
        return false;
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(output ? pipeFds[1] : null, 1);
        ::dup2(null, 2);
        std::vector<char*> argv;
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    // The parent's copy of the write end must be closed first: while it is open, read() gets no
    // end of file and the loop would not finish.
    if (output) {
        ::close(pipeFds[1]);
        char buffer[256];
        for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
            output->append(buffer, std::size_t(n));
        ::close(pipeFds[0]);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

namespace {

bool Installed(const std::string& program)
{
    for (const char* folder : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"})
        if (::access((folder + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

std::vector<std::string> WithDeviceAndPoint(std::vector<std::string> command, const std::string& device,
                                            const std::string& point)
{
    // Replaces whole words only. With /dev/loop0 as the device, {"mkfs.xfs", "-q", "-f", "DEV"}
    // ends in "/dev/loop0", while a word such as "DEV1" stays as it is.
    for (std::string& word : command)
        word = word == "DEV" ? device : word == "MNT" ? point : word;
    return command;
}

// "MAJOR:MINOR" of a block device, as the blkio files name it.
std::string DeviceNumbers(const std::string& device)
{
    struct stat info {};
    if (::stat(device.c_str(), &info) != 0 || !S_ISBLK(info.st_mode))
        return {};
    return std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev));
}

bool PutThrottle(const std::string& numbers, long long bytesPerSecond)
{
    bool put = true;
    for (const char* file : {"blkio.throttle.write_bps_device", "blkio.throttle.read_bps_device"}) {
        std::ofstream out(std::string("/sys/fs/cgroup/blkio/") + file);
        out << numbers << ' ' << bytesPerSecond << '\n';
        // The kernel accepts or refuses the line when it is written, so the stream is flushed
        // before its state is tested.
        out.flush();
        put = put && bool(out);
    }
    return put;
}

} // namespace

// ext4's mkfs takes -F to force its way, the others -f. The empty mount command makes the other
// constructor call mount() itself.
LoopFilesystem::LoopFilesystem(const std::string& type, const std::string& folder, int megabytes)
    : LoopFilesystem(type,
                     type == "ext4" ? std::vector<std::string>{"mkfs.ext4", "-q", "-F", "DEV"}
                                    : std::vector<std::string>{"mkfs." + type, "-q", "-f", "DEV"},
                     {}, folder, megabytes)
{
}

LoopFilesystem::LoopFilesystem(const std::string& name, const std::vector<std::string>& mkfsCommand,
                               const std::vector<std::string>& mountCommand, const std::string& folder, int megabytes)
    : parts_(std::make_shared<Parts>())
{
    Parts& parts = *parts_;
    parts.image = folder + "/" + name + ".img";
    parts.point = folder + "/" + name;
    const std::string& mkfs = mkfsCommand.front();
    if (::geteuid() != 0) {
        reason_ = "needs root (a loop device and a mount)";
        return;
    }
    std::vector<std::string> programs{"losetup", mkfs};
    if (!mountCommand.empty())
        programs.push_back(mountCommand.front());
    for (const std::string& program : programs)
        if (!Installed(program)) {
            reason_ = program + " is not installed";
            return;
        }
    {
        const int fd = ::open(parts.image.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            reason_ = "cannot make " + parts.image;
            return;
        }
        NoteCreatedFile(parts.image);
        // Widened before the shift: 512 gives 536870912 bytes, and 2048 or more would no longer
        // fit an int.
        const bool sized = ::ftruncate(fd, off_t(megabytes) << 20) == 0;
        ::close(fd);
        if (!sized) {
            reason_ = "cannot size " + parts.image;
            return;
        }
    }
    std::string shown;
    if (!RunProgram({"losetup", "--find", "--show", "--direct-io=on", parts.image}, &shown) || shown.empty()) {
        reason_ = "no loop device to be had";
        return;
    }
    parts.device = shown.substr(0, shown.find('\n'));
    // A failure of the benchmark takes it down; so does the destructor.
    NoteUndo([parts = parts_] { parts->TakeDown(); });
    // Asking losetup for direct I/O does not prove it is on, so the kernel's own flag is read
    // back. For /dev/loop0 that is /sys/block/loop0/loop/dio; if it cannot be read, directIo_
    // stays false.
    std::ifstream dio("/sys/block/" + parts.device.substr(parts.device.rfind('/') + 1) + "/loop/dio");
    int on = 0;
    directIo_ = (dio >> on) && on == 1;
    if (!RunProgram(WithDeviceAndPoint(mkfsCommand, parts.device, parts.point))) {
        reason_ = mkfs + " failed";
        return;
    }
    if (::mkdir(parts.point.c_str(), 0700) != 0) {
        reason_ = "cannot make " + parts.point;
        return;
    }
    NoteCreatedFolder(parts.point);
    // Without a mount command the name also serves as the filesystem type for mount(), so it must
    // be one the kernel knows, such as "xfs".
    if (!mountCommand.empty()) {
        if (!RunProgram(WithDeviceAndPoint(mountCommand, parts.device, parts.point))) {
            reason_ = mountCommand.front() + " failed";
            return;
        }
    } else if (::mount(parts.device.c_str(), parts.point.c_str(), name.c_str(), 0, nullptr) != 0) {
        reason_ = "the kernel does not mount " + name;
        return;
    }
    parts.mounted = true;
}

bool LoopFilesystem::Throttle(long long bytesPerSecond)
{
    const std::string numbers = DeviceNumbers(parts_->device);
    if (numbers.empty() || !PutThrottle(numbers, bytesPerSecond))
        return false;
    parts_->throttled = true;
    return true;
}

LoopFilesystem::~LoopFilesystem()
{
    parts_->TakeDown();
}

void LoopFilesystem::Parts::TakeDown()
{
    // Unmounted first: a FUSE driver writes out what it holds at the end,
    // still under the throttle.
    if (mounted)
        ::umount(point.c_str());
    // Cleared flags and an empty device make a second call skip the unmount, the throttle and
    // losetup.
    mounted = false;
    // A rate of 0 removes the device's rule. The numbers are looked up from the device path, so
    // this comes before the path is cleared.
    if (throttled)
        PutThrottle(DeviceNumbers(device), 0);
    throttled = false;
    if (!device.empty())
        RunProgram({"losetup", "-d", device});
    device.clear();
    ::rmdir(point.c_str());
    ::unlink(image.c_str());
}

} // namespace bench
