/*
 * Maps drive letters to folders and turns DOS-style names into paths. One table serves the whole
 * process: it is made from the mount table on first use, or installed ready-made, and folder
 * drives are appended to it. Lookups go through DriveTable, so they trigger the making themselves.
 * Pointers from FindDrive point into the table's vector and do not survive a change to it.
 */
#include "Drives.h"

#include <QDir>
#include <QFileInfo>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

namespace platform {
namespace {

DriveList& Table()
{
    static DriveList table;
    return table;
}

bool& TableMade()
{
    static bool made = false;
    return made;
}

// /proc/self/mounts writes blanks, tabs and backslashes in a path as octal escapes.
std::string UnescapeMountField(const std::string& field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // "\040" is octal for 32, a blank: "my\040disk" becomes "my disk". A backslash with fewer
        // than three characters after it is copied unchanged.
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
        // The added slash keeps a folder such as /running from counting as /run.
        if (path == p || path.starts_with(p + "/"))
            return true;
    }
    return false;
}

} // namespace

DriveList DrivesFromMounts(std::string_view mounts, const std::string& home)
{
    DriveList drives{{'c', home, "", ""}};
    // Home is entered beforehand, so a filesystem mounted right there gets no second letter.
    std::set<std::string> seen{home};
    std::istringstream in{std::string(mounts)};
    std::string line;
    char next = 'd';
    // Letters d to z allow 23 mounts; further lines are left unread.
    while (next <= 'z' && std::getline(in, line)) {
        std::istringstream fields(line);
        std::string source, target, type, options;
        if (!(fields >> source >> target >> type >> options))
            continue;
        // Unescaped only after the split, since a decoded blank would break the field in two.
        source = UnescapeMountField(source);
        target = UnescapeMountField(target);
        const bool blockDevice = source.starts_with("/dev/");
        // The system folders are ruled out for tmpfs only; a block device mounted below /run still
        // gets a letter.
        const bool tmpfs = type == "tmpfs" && (!UnderSystemFolder(target) || target == "/dev/shm");
        // The target is recorded only once the mount qualifies, so a skipped line does not block a
        // later one at the same folder. Of several qualifying mounts there, the first wins.
        if (!(blockDevice || tmpfs) || !seen.insert(target).second)
            continue;
        drives.push_back({next++, target, type, source});
    }
    return drives;
}

const DriveList& DriveTable()
{
    if (!TableMade()) {
        std::ifstream file("/proc/self/mounts");
        std::stringstream text;
        text << file.rdbuf();
        Table() = DrivesFromMounts(text.str(), QDir::homePath().toStdString());
        TableMade() = true;
    }
    return Table();
}

void InstallDriveTable(DriveList drives)
{
    Table() = std::move(drives);
    // Marks the table as made, or the next DriveTable call would overwrite it from the mounts.
    // Letters must be lower case, as FindDrive compares them so.
    TableMade() = true;
}

const Drive* FindDrive(char letter)
{
    const char lower = char(std::tolower(static_cast<unsigned char>(letter)));
    for (const Drive& d : DriveTable())
        if (d.Letter == lower)
            return &d;
    return nullptr;
}

std::optional<std::string> ResolveName(std::string_view name)
{
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
        const Drive* drive = FindDrive(name[0]);
        if (!drive)
            return std::nullopt;
        std::string rest(name.substr(2));
        for (char& c : rest)
            if (c == '\\')
                c = '/';
        // With d at /mnt/a, "D:\sub\x" leaves "/sub/x" here, loses its leading slash and ends as
        // "/mnt/a/sub/x".
        while (rest.starts_with('/'))
            rest.erase(0, 1);
        std::string root = drive->Root;
        if (!root.ends_with('/'))
            root += '/';
        return root + rest;
    }
    // Without a letter and colon in front the name passes unchanged, backslashes included.
    return std::string(name);
}

// ---- Folder drives: a stand-in until the drive-table rewrite provides its own ----

char AddFolderDrive(const std::string& folder)
{
    const QFileInfo info(QString::fromStdString(folder));
    if (!info.isDir())
        return 0;
    const std::string root = info.canonicalFilePath().toStdString();
    DriveList& table = Table();
    DriveTable(); // made first, so that it cannot replace the folder's entry later
    // Takes the first gap, even c if an installed table lacks it; adding the same folder twice
    // uses two letters.
    for (char letter = 'c'; letter <= 'z'; ++letter)
        if (!FindDrive(letter)) {
            table.push_back({letter, root, "", ""});
            return letter;
        }
    return 0;
}

} // namespace platform
