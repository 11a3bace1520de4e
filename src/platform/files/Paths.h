#pragma once

#include <string_view>

#include <sys/stat.h>

namespace platform {

// A path's folder and its last name, as the system reads them:
// "/a/b" is "/a" and "b", "/b" is "/" and "b", "b" is "." and "b".
struct PathParts {
    std::string_view Folder;
    std::string_view Name;
};
inline PathParts SplitPath(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {".", path};
    return {slash == 0 ? std::string_view("/") : path.substr(0, slash), path.substr(slash + 1)};
}

// Whether two stat results are of one file: device and inode.
inline bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace platform
