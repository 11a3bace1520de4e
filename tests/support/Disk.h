#pragma once

#include <QString>

#include <string>

// Where the non-cached passes give a figure: a folder whose filesystem
// takes O_DIRECT and hands its transfers to a device. tmpfs and ramfs keep
// their files in memory, a FUSE driver may answer from a cache of its own,
// and some filesystems refuse O_DIRECT: none of them is a disk here.

// Why `folder` is no disk, in a sentence that names it, for a skip; empty
// when it is one. Asks the folder's filesystem by a file of its own, made
// and removed at once.
std::string NotOnADisk(const QString& folder);

// The root below which a test that needs a disk makes its folders (each a
// private one of its own): the build's test folder when it is on a disk,
// else /var/tmp when that is. Empty, with why in `reason`, when neither
// is. Decided once a process.
QString DiskRoot(std::string& reason);

// The root below which any test makes its folders: DiskRoot's where there
// is one, else the build's test folder all the same.
QString TestFolderRoot();

// Ends a test as skipped, with the reason, where DiskRoot finds no disk;
// TempDrive and TestFolderRoot() are on the disk where there is one.
#define SKIP_WITHOUT_DISK()                                                                                            \
    do {                                                                                                               \
        std::string noDisk_;                                                                                           \
        if (DiskRoot(noDisk_).isEmpty())                                                                               \
            GTEST_SKIP() << noDisk_;                                                                                   \
    } while (false)
