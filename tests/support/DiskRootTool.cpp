// The root that DiskRoot chooses, for the tests written in Python: on
// stdout, or why there is none, with status 1.

#include "Disk.h"

#include <QFile>

#include <cstdio>

int main()
{
    std::string reason;
    const QString root = DiskRoot(reason);
    if (root.isEmpty()) {
        std::printf("%s\n", reason.c_str());
        return 1;
    }
    std::printf("%s\n", QFile::encodeName(root).constData());
    return 0;
}
