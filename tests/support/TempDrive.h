#pragma once

#include "QtPrinters.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <string>

// A temporary folder on the build's own disk (or under `root`), installed
// as drive c (and as no other drive), for the length of a test.
class TempDrive {
public:
    explicit TempDrive(const QString& root = QStringLiteral(CORVANE_TEST_DISK_DIR));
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
// so that tests elsewhere that read the mount table never see them. Empty
// then; else why not (no CAP_SYS_ADMIN, a root that is no mount point), for
// the test to skip with.
std::string NoPrivateMounts();

// A small tmpfs mounted at a folder (made if missing) for the length of a
// test, detached however the test ends. Mounting needs CAP_SYS_ADMIN:
// without it Mounted() is false and the test should skip.
class TestMount {
public:
    explicit TestMount(const QString& point);
    ~TestMount() { Unmount(); }
    TestMount(const TestMount&) = delete;
    TestMount& operator=(const TestMount&) = delete;
    bool Mount();
    void Unmount();
    bool Mounted() const { return mounted_; }

private:
    QByteArray point_;
    bool mounted_ = false;
};
