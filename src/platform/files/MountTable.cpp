/*
 * Turns the text of /proc/self/mountinfo into a table and tells from it which mount a path lies on
 * and whether a mount can still be reached at its point. A lookup resolves the path, asks statx
 * for its mount id and finds that id in the table. Failing that, it compares mount points as text,
 * and the reachability test keeps out mounts hidden under others. The table is read afresh for
 * each lookup by path alone.
 */
#include "platform/files/MountTable.h"

#include "platform/process/Signals.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace platform {
namespace {

// The kernel writes a blank, a tab, a newline and a backslash in a field as
// \040, \011, \012 and \134.
std::string Unescape(std::string_view field)
{
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto octal = [&](std::size_t at) { return at < field.size() && field[at] >= '0' && field[at] <= '7'; };
        // Three octal digits must follow the backslash, or it is kept as it stands. "\040" gives 0
        // * 64 + 4 * 8 + 0 = 32, a blank.
        if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            out += char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

bool HasOption(std::string_view options, std::string_view wanted)
{
    while (!options.empty()) {
        const std::size_t comma = options.find(',');
        // Whole options are compared, so "errors=remount-ro" does not count as "ro". Without a
        // comma, substr takes all that is left.
        if (options.substr(0, comma) == wanted)
            return true;
        if (comma == std::string_view::npos)
            break;
        options.remove_prefix(comma + 1);
    }
    return false;
}

bool Holds(const std::string& point, const std::string& path)
{
    // The character after the point must be a slash: "/mnt" holds "/mnt/a" but not "/mnt2".
    return path == point || point == "/" ||
           (path.starts_with(point) && path.size() > point.size() && path[point.size()] == '/');
}

// The superblock's options repeat "rw" or "ro", which the mount's decide.
std::string MountOptions(const MountEntry& mount)
{
    const std::size_t comma = mount.SuperOptions.find(',');
    // The cut keeps the comma: "rw,relatime" and "rw,errors=remount-ro" join as
    // "rw,relatime,errors=remount-ro".
    return comma == std::string::npos ? mount.Options : mount.Options + mount.SuperOptions.substr(comma);
}

MountOfPath OfMount(const MountEntry& mount)
{
    return {mount.Type, mount.Source, mount.Point, MountOptions(mount)};
}

std::string RealPath(const std::string& path)
{
    // With a null buffer realpath allocates the result, which free must release. A path that
    // cannot be resolved is used as given.
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : path;
}

} // namespace

bool MountEntry::ReadOnly() const
{
    return HasOption(Options, "ro") || HasOption(SuperOptions, "ro");
}

MountTable ParseMountInfo(std::string_view text)
{
    MountTable table;
    std::istringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);) {
        // ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS
        std::istringstream fields(line);
        MountEntry entry;
        std::string numbers, root, point, field;
        if (!(fields >> entry.Id >> entry.Parent >> numbers >> root >> point >> entry.Options))
            continue;
        unsigned major = 0, minor = 0;
        if (std::sscanf(numbers.c_str(), "%u:%u", &major, &minor) != 2)
            continue;
        // The number of optional fields varies, from none up, so only the lone "-" tells where the
        // type begins.
        while (fields >> field && field != "-") {
        }
        std::string type, source;
        if (field != "-" || !(fields >> type >> source))
            continue;
        fields >> entry.SuperOptions;
        // Unescaping waits until the line is split, since a blank restored earlier would break a
        // field in two.
        entry.Options = Unescape(entry.Options);
        entry.SuperOptions = Unescape(entry.SuperOptions);
        entry.Device = makedev(major, minor);
        entry.Root = Unescape(root);
        entry.Point = Unescape(point);
        entry.Type = Unescape(type);
        entry.Source = Unescape(source);
        table.push_back(std::move(entry));
    }
    return table;
}

std::string ReadMountInfo()
{
    std::ifstream file("/proc/self/mountinfo");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

MountTable ReadMountTable()
{
    return ParseMountInfo(ReadMountInfo());
}

namespace {

const MountEntry* ParentOf(const MountTable& table, const MountEntry& mount)
{
    // An entry that names itself as its parent is passed over. Null means the table does not list
    // the parent, as at the top of the tree.
    for (const MountEntry& parent : table)
        if (parent.Id == mount.Parent && &parent != &mount)
            return &parent;
    return nullptr;
}

// Mounted over: a mount on the same point that has this one as its parent,
// or (as propagation can leave them) a later one beside it.
bool Covered(const MountTable& table, const MountEntry& mount)
{
    bool later = false;
    for (const MountEntry& other : table) {
        // Entries are told apart by address, so the mount must be an element of this table; for a
        // copy, `later` would stay false and siblings would be missed.
        if (&other == &mount) {
            later = true;
            continue;
        }
        if (other.Point == mount.Point && (other.Parent == mount.Id || (later && other.Parent == mount.Parent)))
            return true;
    }
    return false;
}

// Whether what the mount is mounted on answers at its point. A mount on the
// same point as its parent covers it: then the parent's own footing counts.
// `depth` stops a table that loops.
bool Attached(const MountTable& table, const MountEntry& mount, int depth)
{
    const MountEntry* parent = ParentOf(table, mount);
    if (!parent || depth > 64)
        return true;
    // Such a parent is always Covered, by this very mount, so testing it would wrongly hide the
    // top of a stack.
    if (parent->Point == mount.Point)
        return Attached(table, *parent, depth + 1);
    return !Covered(table, *parent) && Attached(table, *parent, depth + 1);
}

} // namespace

bool Reachable(const MountTable& table, const MountEntry& mount)
{
    return !Covered(table, mount) && Attached(table, mount, 0);
}

std::uint64_t MountIdOf(int fd)
{
    struct statx info {};
    // The call can succeed without filling in the id, which only the mask shows.
    if (::statx(fd, "", AT_EMPTY_PATH | AT_NO_AUTOMOUNT, STATX_MNT_ID, &info) != 0 || !(info.stx_mask & STATX_MNT_ID))
        return 0;
    return info.stx_mnt_id;
}

std::uint64_t MountIdOf(const std::string& path)
{
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), AT_NO_AUTOMOUNT, STATX_MNT_ID, &info) != 0 || !(info.stx_mask & STATX_MNT_ID))
        return 0;
    return info.stx_mnt_id;
}

MountOfPath MountOf(const std::string& path)
{
    return MountOf(path, ReadMountInfo());
}

MountOfPath MountOf(const std::string& path, std::string_view mountinfo)
{
    const MountTable table = ParseMountInfo(mountinfo);
    std::string where;
    std::uint64_t id = 0;
    {
        // Both calls ask the filesystem itself and may wait on a server that does not answer; the
        // block ends the guard's life right after them.
        const BlockingCall mayHang;
        where = RealPath(path);
        id = MountIdOf(where);
    }
    if (id)
        for (const MountEntry& mount : table)
            if (mount.Id == id)
                return OfMount(mount);
    MountOfPath best;
    // An id that is 0 or not in the table ends up here. For "/home/u" the point "/home" (5
    // characters) beats "/" (1), and of equal points the later entry wins.
    for (const MountEntry& mount : table)
        if (Holds(mount.Point, where) && Reachable(table, mount) && mount.Point.size() >= best.MountPoint.size())
            best = OfMount(mount);
    return best;
}

} // namespace platform
