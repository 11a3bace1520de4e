#pragma once

#include "platform/files/Drives.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

// What a drive's folder says when it is looked at: the stat, statfs and
// access(2) that a list must not wait for, since a mount whose server does
// not answer never returns from them.
struct DriveAnswer {
    bool Usable = false;                   // still in place, and the user may create files in it
    std::optional<std::int64_t> FreeBytes; // none where the filesystem tells no size (fusefat)
    MountOfPath Mount;                     // the folder's mount: c's and an added folder's type
};

// Looks at the drive's folder on the calling thread (it may never return).
DriveAnswer AnswerOf(const Drive& drive);

// How long the lists wait for a drive before they show it unavailable.
inline constexpr std::chrono::milliseconds kDriveAnswerDeadline{2000};

// Asks every drive at once, each on a helper thread, and waits until all
// have answered or the deadline has passed: a drive that has not answered
// by then has no answer here. A thread whose mount never answers is left
// behind (see AfterHelperThreads).
std::vector<std::optional<DriveAnswer>> AskDrives(const DriveList& drives,
                                                  std::chrono::milliseconds deadline = kDriveAnswerDeadline);

// Asks drives on helper threads for a receiver on the event loop's thread:
// each answer is handed to it there, from the loop, and dropped once the
// receiver (or this object) is gone.
class DriveQuestions {
public:
    explicit DriveQuestions(QObject* receiver);
    ~DriveQuestions();
    DriveQuestions(const DriveQuestions&) = delete;
    DriveQuestions& operator=(const DriveQuestions&) = delete;

    // Each drive on a helper thread of its own, all started from one more:
    // the caller's thread starts one thread, however many drives there are.
    void Ask(DriveList drives, std::function<void(const Drive&, const DriveAnswer&)> answered);

private:
    struct Post;
    std::shared_ptr<Post> post_;
};

} // namespace platform
