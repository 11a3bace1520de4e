/*
 * Answers questions about the machine and its files from /proc, the mount table and file system
 * calls. A system call that fails goes to Fail(), whereas an unknown processor or mount is
 * reported as "unknown".
 */
#include "MachineProbes.h"

#include "BareLoops.h"

#include "platform/files/MountTable.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace bench {

std::string CpuModel()
{
    std::ifstream info("/proc/cpuinfo");
    for (std::string line; std::getline(info, line);)
        if (line.starts_with("model name")) {
            const auto colon = line.find(':');
            return colon == std::string::npos ? line : line.substr(colon + 2);
        }
    return "unknown";
}

Filesystem FilesystemOf(const std::string& folder)
{
    const platform::MountOfPath mount = platform::MountOf(folder);
    Filesystem found;
    if (!mount.Type.empty())
        found = {mount.Type, mount.Source, mount.MountPoint};
    return found;
}

std::int64_t FreeBytes(const std::string& folder)
{
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0)
        Fail("statvfs " + folder);
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize.
    return std::int64_t(info.f_bavail) * std::int64_t(info.f_frsize);
}

// Maps the file and asks mincore() about its pages. Nothing reads through the mapping, so the
// probe does not load the pages it counts.
double Residency(const std::string& path)
{
    platform::FileDescriptor fd = Open(path, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
        Fail("fstat " + path);
    if (st.st_size == 0)
        return 0;
    const auto size = std::size_t(st.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd.Get(), 0);
    if (map == MAP_FAILED)
        Fail("mmap " + path);
    const auto page = std::size_t(::sysconf(_SC_PAGESIZE));
    // Rounded up, since a partial last page counts too: 4097 bytes with 4096-byte pages need 2
    // entries.
    std::vector<unsigned char> pages((size + page - 1) / page);
    if (::mincore(map, size, pages.data()) != 0)
        Fail("mincore " + path);
    ::munmap(map, size);
    const auto resident = std::count_if(pages.begin(), pages.end(), [](unsigned char p) { return p & 1; });
    return double(resident) / double(pages.size());
}

bool Whole(const std::string& path, std::int32_t size)
{
    platform::FileDescriptor fd = Open(path, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
        Fail("fstat " + path);
    // st_blocks counts units of 512 bytes. SEEK_HOLE gives the end of the file when there is no
    // earlier hole.
    return st.st_size == size && std::int64_t(st.st_blocks) * 512 >= size && ::lseek(fd.Get(), 0, SEEK_HOLE) == size;
}

} // namespace bench
