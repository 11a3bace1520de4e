#include "AnotherUser.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>

#include <grp.h>
#include <linux/magic.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace another_user {
namespace {

// In the child: no account needed, so none is looked up.
bool Become()
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL); // a crashed test leaves no child behind
    return ::setgroups(0, nullptr) == 0 && ::setresgid(kId, kId, kId) == 0 && ::setresuid(kId, kId, kId) == 0;
}

int StatusOf(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
        ;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 254;
}

} // namespace

std::string Unavailable()
{
    return ::geteuid() == 0 ? std::string() : "only root can act as another user here";
}

int Run(const std::function<int()>& work)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return 255;
    if (pid == 0)
        // _exit: no exit handler of the parent's (a test file's cleanup) runs here.
        ::_exit(Become() ? work() : 255);
    return StatusOf(pid);
}

Holding::Holding(const std::function<int()>& work, const std::function<void()>& then)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(ready[0]);
        const unsigned char result = Become() ? static_cast<unsigned char>(work()) : 255;
        (void)!::write(ready[1], &result, 1);
        for (;;) // until killed
            if (then && result != 255)
                then();
            else
                ::pause();
    }
    ::close(ready[1]);
    unsigned char result = 255;
    if (pid_ > 0 && ::read(ready[0], &result, 1) == 1)
        result_ = result;
    ::close(ready[0]);
}

Holding::~Holding()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    StatusOf(pid_);
}

bool CanReach(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    return Run([&name] {
               struct stat info {};
               return ::stat(name.constData(), &info) == 0 ? 0 : 1;
           }) == 0;
}

QString FixtureRoot(std::string& reason)
{
    reason = Unavailable();
    if (!reason.empty())
        return {};
    for (const QString& root : {QStringLiteral(CORVANE_TEST_DISK_DIR), QStringLiteral("/var/tmp"), QDir::tempPath()}) {
        struct statfs fs {};
        const QByteArray name = QFile::encodeName(root);
        if (::statfs(name.constData(), &fs) != 0 || fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC)
            continue;
        // Through the root itself too: its folders are made for kId.
        if (Run([&name] { return ::access(name.constData(), X_OK) == 0 ? 0 : 1; }) == 0)
            return root;
    }
    reason = "no folder on a disk here lets another user through to its fixtures";
    return {};
}

} // namespace another_user
