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
#include <sys/wait.h>
#include <unistd.h>

namespace bench {
namespace {

// Runs a program found on the system's own paths, its output to `output`
// when given, else to nowhere; true when it exits 0.
bool RunProgram(const std::vector<std::string>& arguments, std::string* output = nullptr)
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

bool Installed(const std::string& program)
{
    for (const char* folder : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"})
        if (::access((folder + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

} // namespace

LoopFilesystem::LoopFilesystem(const std::string& type, const std::string& folder, int megabytes)
    : parts_(std::make_shared<Parts>())
{
    Parts& parts = *parts_;
    parts.image = folder + "/" + type + ".img";
    parts.point = folder + "/" + type;
    const std::string mkfs = "mkfs." + type;
    if (::geteuid() != 0) {
        reason_ = "needs root (a loop device and a mount)";
        return;
    }
    for (const std::string& program : {std::string("losetup"), mkfs})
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
    std::ifstream dio("/sys/block/" + parts.device.substr(parts.device.rfind('/') + 1) + "/loop/dio");
    int on = 0;
    directIo_ = (dio >> on) && on == 1;
    const std::vector<std::string> format = type == "ext4" ? std::vector<std::string>{mkfs, "-q", "-F", parts.device}
                                                           : std::vector<std::string>{mkfs, "-q", "-f", parts.device};
    if (!RunProgram(format)) {
        reason_ = mkfs + " failed";
        return;
    }
    if (::mkdir(parts.point.c_str(), 0700) != 0) {
        reason_ = "cannot make " + parts.point;
        return;
    }
    NoteCreatedFolder(parts.point);
    if (::mount(parts.device.c_str(), parts.point.c_str(), type.c_str(), 0, nullptr) != 0) {
        reason_ = "the kernel does not mount " + type;
        return;
    }
    parts.mounted = true;
}

LoopFilesystem::~LoopFilesystem()
{
    parts_->TakeDown();
}

void LoopFilesystem::Parts::TakeDown()
{
    if (mounted)
        ::umount(point.c_str());
    mounted = false;
    if (!device.empty())
        RunProgram({"losetup", "-d", device});
    device.clear();
    ::rmdir(point.c_str());
    ::unlink(image.c_str());
}

} // namespace bench
