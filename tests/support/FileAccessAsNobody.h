#pragma once

#include <sys/fsuid.h>
#include <unistd.h>

// While alive, the calling thread (the GUI thread, which does the file
// work) checks file permissions as nobody: root would open a read-only file
// for writing. A non-root user needs no change.
class FileAccessAsNobody {
public:
    FileAccessAsNobody()
    {
        if (geteuid() == 0)
            setfsuid(65534);
    }
    ~FileAccessAsNobody() { Restore(); }
    FileAccessAsNobody(const FileAccessAsNobody&) = delete;
    FileAccessAsNobody& operator=(const FileAccessAsNobody&) = delete;
    void Restore()
    {
        if (geteuid() == 0)
            setfsuid(0);
    }
};
