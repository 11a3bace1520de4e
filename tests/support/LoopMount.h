#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A filesystem made on a loop device over an image under TestFolderRoot()
// and mounted for the length of a test in its private mount namespace
// (NoPrivateMounts), taken apart however the test ends. Needs root, such a
// namespace, a free loop device, /dev/fuse and the tools named; without
// them Mounted() is false, Missing() true and Reason() says why, for the
// test to skip with. A tool that fails leaves Missing() false: that fails.
class LoopMount {
public:
    // mkfs and mount are commands; "DEV" and "MNT" in them stand for the
    // loop device and the mount point.
    LoopMount(const QStringList& mkfs, const QStringList& mount, int megabytes = 64);
    // An ext4 of `megabytes`, mounted in a mount namespace of the test
    // process's own (NoPrivateMounts), which no other test's mount table shows.
    static LoopMount PrivateExt4(int megabytes = 64);
    ~LoopMount();
    LoopMount(const LoopMount&) = delete;
    LoopMount& operator=(const LoopMount&) = delete;

    bool Mounted() const { return mounted_; }
    bool Missing() const { return missing_; }
    QString Reason() const { return reason_; }
    QString Point() const { return point_; }
    QString Device() const { return device_; }

private:
    explicit LoopMount(const QString& refusal) : reason_(refusal) {}
    bool Run(QStringList command, QString* output = nullptr);

    QTemporaryDir dir_;
    QString image_, device_, point_, reason_;
    bool mounted_ = false;
    bool missing_ = true;
};

// Skips the test where its loop mount cannot be had here (no root, no loop
// device, a tool not installed); a tool that failed fails it.
#define SKIP_UNLESS_MOUNTED(mount)                                                                                     \
    do {                                                                                                               \
        if (!(mount).Mounted()) {                                                                                      \
            ASSERT_TRUE((mount).Missing()) << (mount).Reason().toStdString();                                          \
            GTEST_SKIP() << (mount).Reason().toStdString();                                                            \
        }                                                                                                              \
    } while (false)
