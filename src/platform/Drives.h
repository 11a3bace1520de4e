#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Stands in for DOS drive letters. Drive c is the user's home folder, so that
// the default run needs no privileges; d, e, ... are the other mounted
// filesystems on block devices and tmpfs mounts, in mount-table order.
struct Drive {
    char Letter;        // lower case
    std::string Root;   // folder the letter stands for
    std::string FsType; // "ext4", "tmpfs", ...
    std::string Source; // "/dev/sda1", "tmpfs", ...
};

using DriveList = std::vector<Drive>;

// Made from $HOME and /proc/self/mounts on first use.
const DriveList& DriveTable();

// Replaces the table, for tests (c as a temporary folder).
void InstallDriveTable(DriveList drives);

// Builds the table from a mount-table text in /proc/self/mounts format.
DriveList DrivesFromMounts(std::string_view mounts, const std::string& home);

const Drive* FindDrive(char letter);

// "x:\NAME" becomes the drive's root joined with NAME ("\" read as "/");
// a name starting with "/" is used as it is. Empty when the letter has no
// drive behind it.
std::optional<std::string> ResolveName(std::string_view name);

// ---- Folder drives: a stand-in until the drive-table rewrite provides its own ----

// Adds a folder as a drive of its own under the next free letter and gives
// that letter; 0 when no letter is left or the folder is unusable.
char AddFolderDrive(const std::string& folder);

} // namespace platform
