#pragma once

#include "platform/process/Descriptor.h"

#include <functional>
#include <string>
#include <string_view>

#include <sys/stat.h>

namespace platform {

// Paths walked once, then worked on by descriptor: another user who may
// write a folder on the way can swap a name between two system calls, but
// not the folder a descriptor holds.

// Where a path leads: the folder that holds its last name, held by an
// O_PATH descriptor, and that name, which exists or not but is no link
// there when the walk looked. An empty name: the path names a folder
// ("/", "dir/", "..").
struct WalkedName {
    FileDescriptor folder;
    std::string name;
};

// Walks path (absolute, or from the working folder) one name at a time with
// openat(O_PATH | O_NOFOLLOW), reading each link once, on the descriptor
// that holds it, and following only trusted links: the walker's own, or
// one that leads to a file or folder of its own owner's, so that another
// user's link does not lead the walker (root, say) to a third user's file.
// 0, or the errno that stopped it: EACCES for a link that is not followed,
// ELOOP past 40 links, ENOTDIR, ENOENT ...
int WalkToName(std::string_view path, WalkedName& walked);
// As WalkToName, for a path that names a folder: every name on it is one.
int WalkToFolder(std::string_view path, FileDescriptor& folder);
// As WalkToName, but the last name is taken as it is, a link too, never
// followed: for a name that belongs to the program.
int WalkToParent(std::string_view path, WalkedName& walked);

// Makes a new entry `prefix` + six random letters in folder through
// make(folder, name) (an openat with O_CREAT | O_EXCL, a mkdirat), another
// name while one exists. Gives make's result, -1 with errno on a failure;
// `name` is the name it was given.
int MakeUniqueAt(int folder, std::string_view prefix, std::string& name,
                 const std::function<int(int folder, const char* name)>& make);

// Removes name from folder while it still is the file `fd` holds (or that
// `file` describes, an fstat of it): never a file that took its place
// meanwhile. True when it did.
bool RemoveIfStill(int folder, const char* name, int fd) noexcept;
bool RemoveIfStill(int folder, const char* name, const struct stat& file) noexcept;

} // namespace platform
