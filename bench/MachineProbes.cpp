#include "MachineProbes.h"

#include "BareLoops.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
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
    char resolved[PATH_MAX];
    const std::string path = ::realpath(folder.c_str(), resolved) ? resolved : folder;
    std::ifstream mounts("/proc/self/mounts");
    Filesystem best;
    for (std::string source, point, type, rest; mounts >> source >> point >> type && std::getline(mounts, rest);) {
        const bool inside = path == point || point == "/" ||
                            (path.starts_with(point) && path.size() > point.size() && path[point.size()] == '/');
        if (inside && point.size() >= best.MountPoint.size())
            best = {type, source, point};
    }
    return best;
}

std::int64_t FreeBytes(const std::string& folder)
{
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0)
        Fail("statvfs " + folder);
    return std::int64_t(info.f_bavail) * std::int64_t(info.f_frsize);
}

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
    return st.st_size == size && std::int64_t(st.st_blocks) * 512 >= size && ::lseek(fd.Get(), 0, SEEK_HOLE) == size;
}

} // namespace bench
