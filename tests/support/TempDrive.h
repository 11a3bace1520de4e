#pragma once

#include "Disk.h"
#include "QtPrinters.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <string>

// A temporary folder under TestFolderRoot() (or under `root`), installed
// as drive c (and as no other drive), for the length of a test.
class TempDrive {
public:
    explicit TempDrive(const QString& root = TestFolderRoot());
    ~TempDrive();
    bool Valid() const { return dir_.isValid(); }
    QString Path() const { return dir_.path(); }
    QString File(const QString& name) const { return dir_.filePath(name); }
    // c:\KORVA.$$$ on this drive.
    QString TestFile() const { return File(QStringLiteral("KORVA.$$$")); }

private:
    QTemporaryDir dir_;
};

// Writes a file of the given bytes and returns its path.
QString WriteFile(const QString& path, const QByteArray& bytes);

// Makes the file at path immutable, or mutable again: no open for writing
// and no removal, by root neither, as a test file that cannot be removed.
// False where the filesystem has no such flag.
bool SetImmutable(const QString& path, bool immutable);

// From the first call on, the mounts this test process (and its children)
// makes are its own: a mount namespace of its own, with nothing passed back,
// so that tests elsewhere that read the mount table never see them, nor
// what the test leaves mounted should it die. Empty then; else why not (no
// CAP_SYS_ADMIN, a root that is no mount point), for the test to skip
// with. The test programs' main asks first, before any thread starts (a
// process with threads cannot have a namespace of its own); every helper
// that mounts asks again.
std::string NoPrivateMounts();

// A small filesystem (a tmpfs unless told) mounted at a folder (made if
// missing) for the length of a test, in the test's private mount namespace
// (NoPrivateMounts), detached however the test ends. Without such a
// namespace, or without CAP_SYS_ADMIN, Mounted() is false and Reason()
// says why, for the test to skip with.
struct MountKind {
    const char* type = "tmpfs";
    const char* source = "tmpfs"; // the mount table's first field
    QByteArray options = "size=4m";
};
class TestMount {
public:
    explicit TestMount(const QString& point, MountKind kind = {});
    ~TestMount() { Unmount(); }
    TestMount(const TestMount&) = delete;
    TestMount& operator=(const TestMount&) = delete;
    bool Mount();
    void Unmount();
    bool Mounted() const { return mounted_; }
    std::string Reason() const { return reason_; }

private:
    QByteArray point_;
    MountKind kind_;
    bool mounted_ = false;
    std::string reason_;
};
