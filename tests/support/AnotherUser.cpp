/*
 * Runs test work in a child process that gives up root for kId, so the test itself stays root. Run
 * waits for the work and returns its exit status, while Holding reports the first step's result
 * and then leaves the child repeating the second. CanReach and FixtureRoot use Run to probe paths
 * with that user's rights.
 */
#include "AnotherUser.h"

#include <QDir>
#include <QFile>

#include "Child.h"
#include "Disk.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace another_user {
namespace {

// In the child: no account needed, so none is looked up.
bool Become()
{
    // The uids go last: without root's uid the process could no longer drop its groups.
    return ::setgroups(0, nullptr) == 0 && ::setresgid(kId, kId, kId) == 0 && ::setresuid(kId, kId, kId) == 0;
}

} // namespace

std::string Unavailable()
{
    return ::geteuid() == 0 ? std::string() : "only root can act as another user here";
}

int Run(const std::function<int()>& work)
{
    Child child([&work](int) { return Become() ? work() : 255; });
    if (!child.Started())
        return 255;
    const int status = child.Wait();
    // 254 means the wait failed or a signal ended the child; 255, that it never started or could
    // not become kId.
    return status < 0 || child.Signalled() ? 254 : status;
}

Holding::Holding(const std::function<int()>& work, const std::function<void()>& then)
    : child_(std::make_unique<Child>([&work, &then](int channel) {
          // Only one byte travels, so 256 from work would arrive as 0.
          const unsigned char result = Become() ? static_cast<unsigned char>(work()) : 255;
          (void)!::write(channel, &result, 1);
          for (;;) // until killed
              if (then && result != 255)
                  then();
              else
                  ::pause();
          return 0;
      }))
{
    // If no byte arrives, result_ keeps its initial value.
    if (const std::optional<unsigned char> result = child_->Receive())
        result_ = *result;
}

Holding::~Holding() = default;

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
        const QByteArray name = QFile::encodeName(root);
        if (!NotOnADisk(root).empty())
            continue;
        // Through the root itself too: its folders are made for kId.
        if (Run([&name] { return ::access(name.constData(), X_OK) == 0 ? 0 : 1; }) == 0)
            return root;
    }
    reason = "no folder on a disk here lets another user through to its fixtures";
    return {};
}

} // namespace another_user
