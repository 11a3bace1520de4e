#pragma once

#include "platform/process/Descriptor.h"

#include <string>
#include <string_view>

namespace platform {

// A folder of the program's own for as long as the object lives, for files
// that something else writes by path (Qt's settings): made only where no
// other user can change where that path leads, and emptied and removed
// through its own descriptor, never by path and never through a link.
class TemporaryFolder {
public:
    // Which folder it may be made in. Either is reached from / without a
    // link, through folders of root's or the user's that nobody else may
    // write in (or sticky ones, such as /tmp).
    enum class Parent {
        Private, // the user's own, mode 0700: a runtime folder
        Shared,  // the user's own, or sticky: a temporary folder
    };

    TemporaryFolder() = default;
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    // Makes prefix + six random letters, mode 0700, in parent (an absolute
    // path) if it qualifies; false, and nothing made, when it does not.
    bool MakeIn(std::string_view parent, Parent rule, std::string_view prefix);
    bool Valid() const { return folder_.Valid(); }
    const std::string& Path() const { return path_; }

private:
    FileDescriptor parent_;
    FileDescriptor folder_;
    std::string name_;
    std::string path_;
};

} // namespace platform
