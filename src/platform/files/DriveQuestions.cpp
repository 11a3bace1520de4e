/*
 * Looks at drives' folders on helper threads, so that a mount that hangs holds up only the thread
 * looking at it. AnswerOf does the looking for both ways of asking: AskDrives blocks its caller up
 * to a deadline and returns what has come in, while DriveQuestions::Ask returns at once and posts
 * each answer to the receiver's event loop. What the threads write to or check is held by
 * shared_ptr, so a thread that finishes late still finds it alive.
 */
#include "platform/files/DriveQuestions.h"

#include "platform/process/HelperThreads.h"

#include <QMetaObject>

#include <condition_variable>
#include <mutex>
#include <system_error>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {

DriveAnswer AnswerOf(const Drive& drive)
{
    DriveAnswer answer;
    struct stat info {};
    answer.Usable = ::stat(drive.Root.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && DriveInPlace(drive) &&
                    UsableFolder(drive.Root);
    struct statvfs space {};
    // Zero blocks leave FreeBytes empty, which is not the same as a full disk's 0. Otherwise 1000
    // available blocks of 4096 bytes give 4096000.
    if (::statvfs(drive.Root.c_str(), &space) == 0 && space.f_blocks != 0)
        answer.FreeBytes = std::int64_t(space.f_bavail) * std::int64_t(space.f_frsize);
    if (drive.FsType.empty())
        answer.Mount = MountOf(drive.Root);
    else
        answer.Mount = {drive.FsType, drive.Source, drive.Root};
    return answer;
}

std::vector<std::optional<DriveAnswer>> AskDrives(const DriveList& drives, std::chrono::milliseconds deadline)
{
    struct Shared {
        std::mutex lock;
        std::condition_variable done;
        std::vector<std::optional<DriveAnswer>> answers;
        std::size_t left = 0;
    };
    const auto shared = std::make_shared<Shared>();
    shared->answers.resize(drives.size());
    for (std::size_t i = 0; i < drives.size(); ++i) {
        {
            // Counted before the thread starts: a quick thread would otherwise decrement the
            // unsigned count below zero.
            const std::lock_guard lock(shared->lock);
            ++shared->left;
        }
        try {
            // The drive is captured as a copy, since the thread may outlive the caller's list.
            StartHelperThread([shared, i, drive = drives[i]] {
                DriveAnswer answer = AnswerOf(drive);
                const std::lock_guard lock(shared->lock);
                shared->answers[i] = std::move(answer);
                --shared->left;
                shared->done.notify_all();
            });
        } catch (const std::system_error&) {
            // No thread for it: the drive stays without an answer.
            const std::lock_guard lock(shared->lock);
            --shared->left;
        }
    }
    std::unique_lock lock(shared->lock);
    shared->done.wait_for(lock, deadline, [&] { return shared->left == 0; });
    // Copied while the lock is held, because late threads may still be writing their answers.
    return shared->answers;
}

// The way back to the receiver's thread, closed when either side is gone.
struct DriveQuestions::Post {
    std::mutex lock;
    QObject* receiver;
};

DriveQuestions::DriveQuestions(QObject* receiver) : post_(std::make_shared<Post>())
{
    post_->receiver = receiver;
}

DriveQuestions::~DriveQuestions()
{
    // Waits out a post in progress; after that no thread uses the pointer. The receiver must
    // therefore still be alive here.
    const std::lock_guard lock(post_->lock);
    post_->receiver = nullptr;
}

void DriveQuestions::Ask(DriveList drives, std::function<void(const Drive&, const DriveAnswer&)> answered)
{
    const auto ask = [post = post_, answered](const Drive& drive) {
        // Looked at before the lock is taken, or a hanging mount would block the destructor and
        // the other answers.
        const DriveAnswer answer = AnswerOf(drive);
        const std::lock_guard lock(post->lock);
        // Posted while the receiver lives; an event it has not had by its
        // end goes with it.
        if (post->receiver)
            QMetaObject::invokeMethod(
                post->receiver, [answered, drive, answer] { answered(drive, answer); }, Qt::QueuedConnection);
    };
    try {
        StartHelperThread([drives = std::move(drives), ask] {
            for (const Drive& drive : drives) {
                try {
                    StartHelperThread([drive, ask] { ask(drive); });
                } catch (const std::system_error&) {
                    // No thread for it: the drive stays unanswered, and shows so.
                }
            }
        });
    } catch (const std::system_error&) {
    }
}

} // namespace platform
