#include "platform/files/Drives.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {
namespace {

// Filesystems that hold no user data (kernel interfaces, automount
// triggers) or that no write can ever land on (read-only images, huge pages).
struct FilesystemType {
    std::string_view name;
    FilesystemUse use;
};
constexpr FilesystemType kOtherFilesystems[] = {
    {"proc", FilesystemUse::Interface},         {"sysfs", FilesystemUse::Interface},
    {"cgroup", FilesystemUse::Interface},       {"cgroup2", FilesystemUse::Interface},
    {"devpts", FilesystemUse::Interface},       {"devtmpfs", FilesystemUse::Interface},
    {"mqueue", FilesystemUse::Interface},       {"debugfs", FilesystemUse::Interface},
    {"tracefs", FilesystemUse::Interface},      {"securityfs", FilesystemUse::Interface},
    {"pstore", FilesystemUse::Interface},       {"bpf", FilesystemUse::Interface},
    {"configfs", FilesystemUse::Interface},     {"fusectl", FilesystemUse::Interface},
    {"autofs", FilesystemUse::Interface},       {"binfmt_misc", FilesystemUse::Interface},
    {"nsfs", FilesystemUse::Interface},         {"efivarfs", FilesystemUse::Interface},
    {"rpc_pipefs", FilesystemUse::Interface},   {"nfsd", FilesystemUse::Interface},
    {"selinuxfs", FilesystemUse::Interface},    {"fuse.lxcfs", FilesystemUse::Interface},
    {"hugetlbfs", FilesystemUse::ReadOnly},     {"squashfs", FilesystemUse::ReadOnly},
    {"erofs", FilesystemUse::ReadOnly},         {"fuse.squashfuse", FilesystemUse::ReadOnly},
    {"fuse.snapfuse", FilesystemUse::ReadOnly},
};

constexpr char kFirstMountLetter = 'd';

struct TableState {
    DriveList drives;
    std::string lettersUsed; // every letter handed out in this program run
    bool made = false;
};

TableState& State()
{
    static TableState state;
    return state;
}

FilesystemUse UseOfType(std::string_view type)
{
    for (const FilesystemType& other : kOtherFilesystems)
        if (other.name == type)
            return other.use;
    return FilesystemUse::Storage;
}

// /proc/self/mounts writes blanks, tabs and backslashes in a path as octal escapes.
std::string UnescapeMountField(const std::string& field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && std::isdigit(static_cast<unsigned char>(field[i + 1]))) {
            out += char(std::stoi(field.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

bool UnderSystemFolder(const std::string& path)
{
    for (const char* prefix : {"/proc", "/sys", "/dev", "/run"}) {
        const std::string p(prefix);
        if (path == p || path.starts_with(p + "/"))
            return true;
    }
    return false;
}

bool MountedReadOnly(const std::string& options)
{
    std::istringstream in(options);
    std::string option;
    while (std::getline(in, option, ','))
        if (option == "ro")
            return true;
    return false;
}

struct MountEntry {
    Drive drive;
    std::string options;
};

bool UsableMount(const MountEntry& entry)
{
    const Drive& d = entry.drive;
    if (MountedReadOnly(entry.options) || UseOfType(d.FsType) != FilesystemUse::Storage)
        return false;
    if (d.FsType == "tmpfs")
        return !UnderSystemFolder(d.Root) || d.Root == "/dev/shm";
    return true;
}

std::optional<dev_t> DeviceOf(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return info.st_dev;
}

bool UsableDirectory(const std::string& path, struct stat& info)
{
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && UsableFolder(path);
}

char TakeNextLetter(std::string& used)
{
    for (char letter = kFirstMountLetter; letter <= 'z'; ++letter) {
        if (used.find(letter) == std::string::npos) {
            used += letter;
            return letter;
        }
    }
    return 0;
}

void SortByLetter(DriveList& drives)
{
    std::sort(drives.begin(), drives.end(), [](const Drive& a, const Drive& b) { return a.Letter < b.Letter; });
}

std::string ReadFile(const char* path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The superblock's options repeat "rw" or "ro", which the mount's decide.
std::string MountOptions(const std::string& mount, const std::string& superblock)
{
    const std::size_t comma = superblock.find(',');
    return comma == std::string::npos ? mount : mount + superblock.substr(comma);
}

std::string ReadMountTable()
{
    return ReadFile("/proc/self/mounts");
}

// The first reading: c, then the usable mounts from d on.
void MakeTable(std::string_view mounts)
{
    TableState& state = State();
    state.made = true;
    // c is the home folder's letter even where there is none.
    state.lettersUsed = "c";
    state.drives.clear();
    if (const auto home = HomeFolder())
        state.drives.push_back({'c', *home, "", "", DeviceOf(*home)});
    RefreshDriveTable(mounts);
}

} // namespace

MountOfPath MountOf(const std::string& path)
{
    return MountOf(path, ReadFile("/proc/self/mountinfo"));
}

MountOfPath MountOf(const std::string& path, std::string_view mountinfo)
{
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    const std::string where = real ? real.get() : path;
    const std::optional<dev_t> device = DeviceOf(where);

    MountOfPath best;
    bool bestOnDevice = false;
    std::istringstream in{std::string(mountinfo)};
    for (std::string line; std::getline(in, line);) {
        // ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS
        std::istringstream fields(line);
        std::string id, parent, numbers, root, point, options, field;
        if (!(fields >> id >> parent >> numbers >> root >> point >> options))
            continue;
        while (fields >> field && field != "-") {
        }
        std::string type, source, superOptions;
        if (field != "-" || !(fields >> type >> source))
            continue;
        fields >> superOptions;
        point = UnescapeMountField(point);
        const bool holds = where == point || point == "/" ||
                           (where.starts_with(point) && where.size() > point.size() && where[point.size()] == '/');
        if (!holds)
            continue;
        unsigned major = 0, minor = 0;
        const bool onDevice =
            device && std::sscanf(numbers.c_str(), "%u:%u", &major, &minor) == 2 && makedev(major, minor) == *device;
        // The path's own filesystem first: a mount point that a later mount
        // hides is no longer on the way. Without a match (a btrfs subvolume
        // has a device number of its own) the longest mount point.
        if ((onDevice && !bestOnDevice) || (onDevice == bestOnDevice && point.size() >= best.MountPoint.size())) {
            best = {type, UnescapeMountField(source), point,
                    MountOptions(UnescapeMountField(options), UnescapeMountField(superOptions))};
            bestOnDevice = onDevice;
        }
    }
    return best;
}

DriveList MountsForDrives(std::string_view mounts)
{
    std::vector<MountEntry> entries;
    std::istringstream in{std::string(mounts)};
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string source, target, type, options;
        if (!(fields >> source >> target >> type >> options))
            continue;
        MountEntry entry{{0, UnescapeMountField(target), type, UnescapeMountField(source)}, options};
        // A later line for the same mount point is a mount over it: only the
        // top one is reachable there, so it decides, in the first one's place.
        const auto same = std::find_if(entries.begin(), entries.end(),
                                       [&](const MountEntry& e) { return e.drive.Root == entry.drive.Root; });
        if (same != entries.end())
            *same = std::move(entry);
        else
            entries.push_back(std::move(entry));
    }
    DriveList drives;
    for (const MountEntry& entry : entries)
        if (UsableMount(entry))
            drives.push_back(entry.drive);
    return drives;
}

const DriveList& DriveTable()
{
    if (!State().made)
        MakeTable(ReadMountTable());
    return State().drives;
}

void RefreshDriveTable()
{
    RefreshDriveTable(ReadMountTable());
}

void RefreshDriveTable(std::string_view mounts)
{
    TableState& state = State();
    if (!state.made) {
        MakeTable(mounts);
        return;
    }
    DriveList next;
    for (Drive drive : state.drives) {
        if (drive.Letter == 'c') {
            // The home folder keeps its letter whatever lies under it now.
            drive.Device = DeviceOf(drive.Root);
            next.push_back(std::move(drive));
        } else if (drive.Folder && DriveInPlace(drive)) {
            next.push_back(std::move(drive));
        }
    }
    for (Drive mount : MountsForDrives(mounts)) {
        struct stat info {};
        if (!UsableDirectory(mount.Root, info))
            continue;
        mount.Device = info.st_dev;
        const auto covered =
            std::find_if(next.begin(), next.end(), [&](const Drive& d) { return d.Root == mount.Root; });
        if (covered != next.end())
            continue;
        const auto known = std::find_if(state.drives.begin(), state.drives.end(), [&](const Drive& d) {
            return !d.Folder && d.Letter != 'c' && d.Root == mount.Root && d.Device == mount.Device;
        });
        mount.Letter = known != state.drives.end() ? known->Letter : TakeNextLetter(state.lettersUsed);
        if (mount.Letter)
            next.push_back(std::move(mount));
    }
    SortByLetter(next);
    state.drives = std::move(next);
}

char AddFolderDrive(const std::string& folder)
{
    if (folder.empty())
        return 0;
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.c_str(), nullptr), &std::free);
    struct stat info {};
    if (!real || CheckFolder(real.get()) != FolderProblem::None || ::stat(real.get(), &info) != 0)
        return 0;
    DriveTable();
    TableState& state = State();
    for (const Drive& drive : state.drives) {
        struct stat root {};
        if (DriveInPlace(drive) && ::stat(drive.Root.c_str(), &root) == 0 && root.st_dev == info.st_dev &&
            root.st_ino == info.st_ino)
            return drive.Letter;
    }
    const char letter = TakeNextLetter(state.lettersUsed);
    if (!letter)
        return 0;
    state.drives.push_back({letter, real.get(), "", "", info.st_dev, true});
    SortByLetter(state.drives);
    return letter;
}

bool UsableFolder(const std::string& folder)
{
    return ::access(folder.c_str(), W_OK) == 0;
}

FolderProblem CheckFolder(const std::string& folder)
{
    struct stat info {};
    if (folder.empty() || ::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return FolderProblem::NotAFolder;
    if (UseOfFilesystem(info.st_dev) != FilesystemUse::Storage)
        return FolderProblem::NotForBenchmarks;
    if (UsableFolder(folder))
        return FolderProblem::None;
    return errno == EROFS ? FolderProblem::NotForBenchmarks : FolderProblem::NotWritable;
}

std::string MountTypeOf(dev_t device)
{
    // "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw": the
    // device third, the type after the "-" that ends the optional fields.
    std::ifstream file("/proc/self/mountinfo");
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string id, parent, numbers, field;
        unsigned major = 0, minor = 0;
        if (!(fields >> id >> parent >> numbers) || std::sscanf(numbers.c_str(), "%u:%u", &major, &minor) != 2 ||
            makedev(major, minor) != device)
            continue;
        while (fields >> field && field != "-") {
        }
        std::string type;
        if (fields >> type)
            return type;
    }
    return {};
}

FilesystemUse UseOfFilesystem(dev_t device)
{
    return UseOfType(MountTypeOf(device));
}

void InstallDriveTable(DriveList drives)
{
    TableState& state = State();
    state.lettersUsed = "c";
    for (Drive& drive : drives) {
        if (!drive.Device)
            drive.Device = DeviceOf(drive.Root);
        drive.Folder = drive.Letter != 'c';
        if (state.lettersUsed.find(drive.Letter) == std::string::npos)
            state.lettersUsed += drive.Letter;
    }
    SortByLetter(drives);
    state.drives = std::move(drives);
    state.made = true;
}

void ForgetDriveTable()
{
    State() = TableState{};
}

std::optional<std::string> HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home);
    std::vector<char> buffer(4096);
    for (;;) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error == 0 && found && found->pw_dir && *found->pw_dir)
            return std::string(found->pw_dir);
        return std::nullopt;
    }
}

const Drive* FindDrive(char letter)
{
    const char lower = char(std::tolower(static_cast<unsigned char>(letter)));
    for (const Drive& d : DriveTable())
        if (d.Letter == lower)
            return &d;
    return nullptr;
}

bool DriveInPlace(const Drive& drive)
{
    return drive.Device && DeviceOf(drive.Root) == drive.Device;
}

std::optional<std::string> ResolveName(std::string_view name)
{
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
        const Drive* drive = FindDrive(name[0]);
        if (!drive || !DriveInPlace(*drive))
            return std::nullopt;
        std::string rest(name.substr(2));
        for (char& c : rest)
            if (c == '\\')
                c = '/';
        while (rest.starts_with('/'))
            rest.erase(0, 1);
        std::string root = drive->Root;
        if (!root.ends_with('/'))
            root += '/';
        return root + rest;
    }
    return std::string(name);
}

} // namespace platform
